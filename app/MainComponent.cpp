#include "MainComponent.h"

#include "CVQ_OpenGLSupport.h"
#include "CVQ_UpdateBox.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_SimpleMessageBox.h"

MainComponent::MainComponent()
    : themes (AppPaths::imagesCacheFolder(), AppPaths::languagesFolder()),
      calloutPresenter (*this),
      lookAndFeel (themes),
      pageFrame (themes),
      header (themes),
      headerController (header, *this, manager, calloutPresenter),
      loginView (themes),
      loginController (loginView, *this, manager.getAccountAndLicenseManager(), pageFrame),
      splashScreen (themes),
      offlinePage (themes),
      mainView (themes),
      mainViewController (mainView, pageFrame, *this, manager, themes, calloutPresenter),
      mainMenu (themes),
      mainMenuController (mainMenu, pageFrame, *this, manager, themes, calloutPresenter),
      openFailures (calloutPresenter, themes, manager.getApiManager())
{
    JUCE_ASSERT_MESSAGE_THREAD
    setName ("Main Component");
    self = this;

    onQuitRequested = [] { juce::JUCEApplicationBase::quit(); };
    startInstaller = [this] (const juce::File& file, const juce::StringArray& arguments)
    {
        return manager.startApplicationUpdateInstaller (file, arguments);
    };

    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (pageFrame);
    addAndMakeVisible (offlinePage);

    offlinePage.retryButton.onClick = [this] { retryConnection(); };
    shortcuts.perform = [this] (CVQ_KeyboardShortcuts::Action action) { performShortcut (action); };

    auto& settings = manager.getSettings();
    setOpenGLRendering (settings.getOpenGLRenderValue().getValue());

    settings.getUserSettings().addListener (this);
    settings.getCommonSettings().addListener (this);
    manager.getAccountAndLicenseManager().addListener (this);
    manager.getApiManager().addListener (this);

    updateAppearance();

    // Laying out now puts the checking page in, since a probe is under way.
    const auto size = getContentSizeForMainDisplay();
    setSize (size.getWidth(), size.getHeight());

    // Before the window shows, so that it opens on the right page.
    manager.getAccountAndLicenseManager().checkServerConnection();

    manager.addListener (this);
    calloutPresenter.addListener (this);

    stateDump = CVQ_StateDump::createIfRequested (*this);
}

MainComponent::~MainComponent()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Waits for a reachability report, or a login's end, in progress on a
    // worker; none comes later.
    manager.getApiManager().removeListener (this);
    manager.getAccountAndLicenseManager().removeListener (this);
    manager.getSettings().getUserSettings().removeListener (this);
    manager.getSettings().getCommonSettings().removeListener (this);
    manager.removeListener (this);

    if (openGLContext.isAttached())
        openGLContext.detach();

    windowKeys.attachTo (nullptr);
    setLookAndFeel (nullptr);
    calloutPresenter.removeListener (this);
    offlinePage.retryButton.onClick = nullptr;
}

//==============================================================================
juce::Rectangle<int> MainComponent::getContentSizeFor (std::optional<juce::Rectangle<int>> area)
{
    if (! area.has_value())
        return { maxWidth, maxHeight };

    return { juce::jmin (maxWidth, juce::roundToInt (area->getWidth() * 0.95)),
             juce::jmin (maxHeight, juce::roundToInt (area->getHeight() * 0.95)) };
}

juce::Rectangle<int> MainComponent::getContentSizeForMainDisplay()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        if (display->isMain)
            return getContentSizeFor (display->totalArea);

    return getContentSizeFor (std::nullopt);
}

//==============================================================================
void MainComponent::resized()
{
    const auto isChecking = retrying.load();
    const auto isOfflineNow = offline.load();

    pageFrame.setVisible (isChecking || ! isOfflineNow);
    offlinePage.setVisible (isOfflineNow && ! isChecking);

    if (isChecking)
    {
        showSplashScreen (checkingConnectionText);
        pageFrame.setBounds (getLocalBounds());
    }
    else if (isOfflineNow)
    {
        offlinePage.setBounds (getLocalBounds());
    }
    else
    {
        pageFrame.setBounds (getLocalBounds());
    }
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    JUCE_ASSERT_MESSAGE_THREAD
    return shortcuts.keyPressed (key, getShortcutState());
}

void MainComponent::parentHierarchyChanged()
{
    auto* topLevel = getTopLevelComponent();
    windowKeys.attachTo (topLevel != this ? topLevel : nullptr);
}

void MainComponent::WindowKeys::attachTo (juce::Component* newWindow)
{
    if (newWindow == window.getComponent())
        return;

    if (window != nullptr)
        window->removeKeyListener (this);

    window = newWindow;

    if (window != nullptr)
        window->addKeyListener (this);
}

bool MainComponent::WindowKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (focused == &owner || owner.isParentOf (focused))
        return false;

    return owner.keyPressed (key);
}

CVQ_KeyboardShortcuts::State MainComponent::getShortcutState() const
{
    const auto* content = pageFrame.getContent();

    CVQ_KeyboardShortcuts::State state;
    state.pageHasShortcuts = content != nullptr && content != &splashScreen && content != &loginView;
    state.sidePanelShown = pageFrame.isSidePanelShown();
    state.canGoBack = mainMenuController.canGoBack();
    state.doneHasFocus = mainMenu.header.doneButton.hasKeyboardFocus (false);
    state.calloutShown = calloutPresenter.isShowingCallout();
    return state;
}

void MainComponent::performShortcut (CVQ_KeyboardShortcuts::Action action)
{
    JUCE_ASSERT_MESSAGE_THREAD
    using Action = CVQ_KeyboardShortcuts::Action;

    switch (action)
    {
        case Action::closeSidePanel:            pageFrame.hideSidePanel(); break;
        case Action::goBack:                    mainMenu.header.backButton.triggerClick(); break;
        case Action::clickDone:                 mainMenu.header.doneButton.triggerClick(); break;
        case Action::refresh:                   mainViewController.triggerRefresh(); break;
        case Action::installAll:                mainViewController.installAll(); break;
        case Action::logOut:                    manager.requestLogOut (&calloutPresenter, &themes); break;
        case Action::openMainMenu:              showMainMenu (MainMenuCaptions::mainMenu); break;
        case Action::openGeneral:               showMainMenu (MainMenuCaptions::general); break;
        case Action::openPluginsFormatsAndPath: showMainMenu (MainMenuCaptions::pluginsFormatsAndPath); break;
        case Action::openAccessibility:         showMainMenu (MainMenuCaptions::accessibility); break;
        case Action::openAbout:                 showMainMenu (MainMenuCaptions::about); break;
        case Action::reserved:                  break;
    }
}

void MainComponent::navigate (juce::String page, juce::StringArray arguments)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (page == "Splash Screen")
        showSplashScreen (loadingUserText);
    else if (page == "Login")
        showLoginView();
    else if (page == "Main View")
        showMainView();
    else if (page == MainMenuCaptions::mainMenu)
        showMainMenu (arguments.isEmpty() ? juce::String ("Root") : arguments[0]);
}

void MainComponent::setReconnectionBackoff (CVQ_Reconnection::Backoff backoff)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const std::lock_guard<std::mutex> l (reconnectionLock);
    reconnection.setBackoff (backoff);
}

bool MainComponent::isAutomaticLoginHeldBack() const
{
    const std::lock_guard<std::mutex> l (reconnectionLock);
    return reconnection.isLoginHeldBack();
}

void MainComponent::retryConnection()
{
    JUCE_ASSERT_MESSAGE_THREAD

    {
        // A probe under way now (the periodic one) went out before the user
        // asked: its answer is not Retry's, whatever it says.
        const std::lock_guard<std::mutex> l (reconnectionLock);
        probesBeforeRetry = manager.getApiManager().getNumProbesStarted();
        retrying = true;
    }

    resized();

    // The checking page paints while the probe waits for its answer.
    manager.getAccountAndLicenseManager().checkServerConnectionAsync();
}

//==============================================================================
void MainComponent::showSplashScreen (const juce::String& text)
{
    splashScreen.setVisible (true);
    splashScreen.setLogo();
    splashScreen.titleText.setText ({ CV_FormattedText::TextInfo (text, juce::Colour (0xff000000),
                                                                  CV_Fonts::getFont (23.0f, CV_Fonts::regular)) });
    splashScreen.refresh();
    pageFrame.setContent (&splashScreen, true);
}

void MainComponent::showLoginView()
{
    loginView.setVisible (true);
    loginView.setLogo();
    pageFrame.setContent (&loginView, true);
}

void MainComponent::showMainView()
{
    mainView.setVisible (true);
    pageFrame.setContent (&mainView, false);
    pageFrame.setHeader (&header);
}

void MainComponent::showMainMenu (const juce::String& section)
{
    mainMenu.setVisible (true);
    mainMenuController.jumpToSection (section);
    pageFrame.setSidePanel (&mainMenu);
    pageFrame.showSidePanel();
}

//==============================================================================
void MainComponent::updateAppearance()
{
    auto& settings = manager.getSettings();
    const auto previousTheme = themes.getCurrentThemeName();
    themes.setTheme ((bool) settings.getDarkModeValue().getValue() ? ThemeIds::dark : ThemeIds::bright);
    themes.showFocusOutline = settings.getOutlineFocusValue().getValue();

    // The offline page keeps the logo it was given; the dark-marked one would
    // all but vanish on the dark background.
    if (themes.getCurrentThemeName() != previousTheme)
        offlinePage.setLogo();
}

void MainComponent::setOpenGLRendering (bool shouldBeOn)
{
    if (! shouldBeOn)
    {
        if (openGLContext.isAttached())
            openGLContext.detach();

        return;
    }

    if (openGLContext.isAttached())
        return;

    // Attaching without a usable GL leaves the window blank, so it is tried
    // only where the display offers one; elsewhere the software renderer stays.
    if (! CVQ_OpenGLSupport::isAvailable())
    {
        juce::Logger::writeToLog ("OpenGL rendering is not available on this display; drawing in software");
        return;
    }

    openGLContext.attachTo (*this);
}

//==============================================================================
void MainComponent::serverStatusNotify (ApiManager::ServerStatus status, int, const ApiManager::ReportSource& source)
{
    const auto online = status == ApiManager::ServerStatus::online;

    // No reply: to the probe or the login's own request, or to another
    // request and then to the connection check that the REST client asks
    // after it (see ApiManager). The rows go, but what the busy ones showed
    // is kept for the list that the next login brings, whose downloads go on
    // (see CVQ_MainViewController::clearList).
    if (! online)
        post ([] (MainComponent& mc) { mc.mainViewController.clearList(); });

    CVQ_Reconnection::Decision decision;

    {
        // Decided and set together, so that the message thread never reads
        // "unreachable" in between, and so that of several replies racing in
        // after an outage only one starts the automatic login.
        const std::lock_guard<std::mutex> l (reconnectionLock);
        const auto loginUnderWay = manager.getAccountAndLicenseManager().isLoggingIn();

        // Only the answer to a probe started at or after the user's Retry
        // (or the start-up's probe) answers it: another request that fails
        // meanwhile (a login's check, say), or the periodic probe that was
        // under way when Retry was pressed, neither ends the checking page
        // nor makes Retry's own answer pass for an automatic one.
        const auto answersRetry = retrying.load() && source.isProbe() && source.probeNumber > probesBeforeRetry;

        if (online)
            decision = reconnection.requestAnswered (loginUnderWay, answersRetry, juce::Time::getMillisecondCounter());
        else
            reconnection.requestFailed (loginUnderWay);

        followReachabilityLocked();

        if (answersRetry)
            retrying = false;
    }

    follow (decision);
    post ([] (MainComponent& mc) { mc.resized(); });
}

void MainComponent::loginEnded()
{
    CVQ_Reconnection::Decision decision;

    {
        const std::lock_guard<std::mutex> l (reconnectionLock);

        // Another login still runs: its end decides.
        if (manager.getAccountAndLicenseManager().isLoggingIn())
            return;

        decision = reconnection.loginEnded (juce::Time::getMillisecondCounter());
        followReachabilityLocked();
    }

    follow (decision);
    post ([] (MainComponent& mc) { mc.resized(); });
}

void MainComponent::followReachabilityLocked()
{
    offline = ! reconnection.isReachable();

    // While the offline page is up, the probe goes on whatever downloads
    // run, so that the page lifts by itself once the backend answers.
    manager.getAccountAndLicenseManager().backendUnreachable = offline.load();
}

void MainComponent::follow (CVQ_Reconnection::Decision decision)
{
    if (decision.startLoginNow)
        post ([] (MainComponent& mc) { mc.startAutomaticLogin (false); });

    if (decision.loginDueInMs >= 0)
        post ([due = decision.loginDueInMs] (MainComponent& mc) { mc.heldBackLogin.startIn (due); });
}

void MainComponent::startAutomaticLogin (bool heldBack)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (heldBack)
    {
        const std::lock_guard<std::mutex> l (reconnectionLock);

        // Retry, or a reply to what the user asked for, came first.
        if (! reconnection.isLoginHeldBack())
            return;

        reconnection.heldBackLoginStarting (juce::Time::getMillisecondCounter());
    }

    if (manager.getAccountAndLicenseManager().logInFromKeyStore())
        return;

    // Nothing is remembered: no login to wait for, and the login page is next.
    {
        const std::lock_guard<std::mutex> l (reconnectionLock);
        reconnection.loginEnded (juce::Time::getMillisecondCounter());
        followReachabilityLocked();
    }

    resized();
}

void MainComponent::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == SettingsIds::openGLRender)
        setOpenGLRendering (manager.getSettings().getOpenGLRenderValue().getValue());

    updateAppearance();
}

void MainComponent::selfUpdateDownloadStarted (juce::File)
{
    // Escape leaves it alone, as it did the plain waiting box: Cancel is the
    // one way out, and it says what it does.
    auto* box = new CVQ_UpdateBox ("Update Available", "Updating Corvane Quillet", themes);
    box->cancelButton.onClick = [this] { cancelUpdate(); };
    calloutPresenter.showCallout (box, nullptr, false, false);
}

void MainComponent::cancelUpdate()
{
    JUCE_ASSERT_MESSAGE_THREAD
    updateCancelled = true;
    manager.cancelApplicationUpdate();
    calloutPresenter.hideCurrentCallout();
}

void MainComponent::selfUpdateDownloadFinished (juce::File installer)
{
    if (updateCancelled)
        return;

    calloutPresenter.hideCurrentCallout();

    if (installer == juce::File() || ! installer.existsAsFile())
    {
        showUpdateFailure ("The update of " + juce::String (AppInfo::name) + " could not be downloaded. This version goes on working.\n"
                           "The update is offered again at the next start. If the problem persists, contact the Corvane support.");
        return;
    }

    installer.setExecutePermission (true);

    if (! startInstaller (installer, InstallerArgs::unattendedArguments()))
    {
        showUpdateFailure ("The update could not be started.");
        return;
    }

    onQuitRequested();
}

void MainComponent::showUpdateFailure (const juce::String& message)
{
    calloutPresenter.showSimpleMessageBox (new CV_SimpleMessageBox ("Update Failed", message, "OK", themes), nullptr);
}

void MainComponent::post (std::function<void (MainComponent&)> action)
{
    juce::MessageManager::callAsync ([weak = self, action = std::move (action)]
    {
        if (auto* component = weak.getComponent())
            action (*component);
    });
}
