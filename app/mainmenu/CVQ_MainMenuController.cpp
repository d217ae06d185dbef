#include "CVQ_MainMenuController.h"

#include "CVQ_MainMenuAbout.h"
#include "CVQ_MainMenuAccessibility.h"
#include "CVQ_MainMenuGeneral.h"
#include "CVQ_MainMenuInstallationPaths.h"
#include "CVQ_MainMenuRoot.h"
#include "CVQ_MainMenuWelcome.h"
#include "CVQ_MenuIcons.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_Icons.h"
#include "CV_ImageHelpers.h"
#include "CV_LookAndFeel.h"
#include "CV_SimpleMessageBox.h"
#include "CV_TwoOptionMessageBox.h"
#include "FileModes.h"
#include "PlatformFolders.h"

namespace
{
    // The root page's entries as the list shows them.
    constexpr float rootIconScale = 0.4f;

    // The property of a page that holds its title.
    const juce::Identifier pageTitleProperty ("menuPageTitle");

    juce::String getTitleOf (const juce::Component& page)
    {
        return page.getProperties()[pageTitleProperty].toString();
    }

    // AU and AAX plug-ins do not exist on Linux: there is no folder to put
    // them in, so nothing may be installed or reinstalled for them.
    bool existsOnThisSystem (const juce::String& format)
    {
        return format != "AAX" && format != "AU";
    }
}

CVQ_MainMenuController::CVQ_MainMenuController (CVQ_MainMenu& mm, CV_PageFrame& f,
                                                CV_NavigationInstructions& n, Manager& m,
                                                CV_GraphicThemes& t, CV_CalloutPresenter& p)
    : mainMenu (mm), pageFrame (f), navigation (n), manager (m), themes (t), presenter (p),
      directoryChooser (std::make_unique<CVQ_FolderChooser>())
{
    mainMenu.stackPanel.carousel.addListener (this);
    mainMenu.header.backButton.onClick = [this] { goBack(); };
    mainMenu.header.doneButton.onClick = [this] { closeMenu(); };
    manager.getSettings().addListener (this);
    pageFrame.addListener (this);
}

CVQ_MainMenuController::~CVQ_MainMenuController()
{
    CV_CancellableLambdaInvoker::cancel (pendingJump);
    cancelPendingUpdate();

    // The header's buttons outlive the controller; they must not call into it.
    mainMenu.header.backButton.onClick = nullptr;
    mainMenu.header.doneButton.onClick = nullptr;

    mainMenu.stackPanel.carousel.removeListener (this);

    // The pages are this controller's work, and their buttons, switches and
    // entries (even an entry's action already posted) call into it: they go
    // with it.
    mainMenu.rootPage.reset();
    mainMenu.generalPage.reset();
    mainMenu.installationPathsPage.reset();
    mainMenu.accessibilityPage.reset();
    mainMenu.welcomePage.reset();
    mainMenu.aboutPage.reset();

    manager.getSettings().removeListener (this);
    pageFrame.removeListener (this);
    directoryChooser.reset();
}

//==============================================================================
void CVQ_MainMenuController::jumpToSection (const juce::String& section)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Pages waiting for a slide belong to what is being left.
    pagesToPush.clear();

    for (auto* page : mainMenu.getPages())
        mainMenu.stackPanel.carousel.removePage (page);

    // Only the latest jump is made: an earlier one not made yet is dropped.
    CV_CancellableLambdaInvoker::cancel (pendingJump);
    pendingJump = CV_CancellableLambdaInvoker::callAfterDelay (jumpDelayMs, [this, section] { openSection (section); });
}

void CVQ_MainMenuController::openSection (const juce::String& section)
{
    if (section == MainMenuCaptions::general)
        showGeneralPage();
    else if (section == MainMenuCaptions::pluginsFormatsAndPath)
        showInstallationPathsPage();
    else if (section == MainMenuCaptions::accessibility)
        showAccessibilityPage();
    else if (section == MainMenuCaptions::about)
        showAboutPage();
    else
        showRootPage();
}

bool CVQ_MainMenuController::canGoBack() const
{
    const auto& carousel = mainMenu.stackPanel.carousel;
    return carousel.getCurrentIndex() > 0 && ! carousel.isAnimating();
}

void CVQ_MainMenuController::goBack()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (canGoBack())
        mainMenu.stackPanel.popPage();
}

void CVQ_MainMenuController::closeMenu()
{
    pageFrame.hideSidePanel();
}

//==============================================================================
void CVQ_MainMenuController::setPageTitle (juce::Component& page, const juce::String& title)
{
    mainMenu.header.titleLabel.setText (title, juce::dontSendNotification);
    page.getProperties().set (pageTitleProperty, title);
}

juce::StringArray CVQ_MainMenuController::getPageTitles() const
{
    // Read from the pages themselves, so that a page destroyed in its slot
    // leaves no title behind. Above the current page is only the page a Back
    // is sliding away from; with no current page (it was destroyed during
    // its slide) every page left counts.
    const auto& carousel = mainMenu.stackPanel.carousel;
    auto pages = carousel.getPages();

    if (const int current = carousel.getCurrentIndex(); current >= 0)
        pages.removeRange (current + 1, pages.size());

    for (const auto& waiting : pagesToPush)
        if (auto* page = waiting.getComponent())
            pages.add (page);

    juce::StringArray titles;

    for (auto* page : pages)
        titles.add (getTitleOf (*page));

    return titles;
}

void CVQ_MainMenuController::pushPage (juce::Component* page)
{
    auto& carousel = mainMenu.stackPanel.carousel;

    // Pushed during a slide, the page would be lost: it waits for the
    // slide's end instead, behind any page waiting already.
    if (carousel.isAnimating() || ! pagesToPush.isEmpty())
    {
        pagesToPush.add (page);
        return;
    }

    const int numPages = carousel.getNumPages();
    carousel.addPage (page);
    carousel.setCurrentPage (page, numPages > 0);
}

void CVQ_MainMenuController::animationEnded()
{
    // The stack panel removes the page a Back left only after this listener
    // has been told; the waiting pages go on once it has.
    if (! pagesToPush.isEmpty())
        triggerAsyncUpdate();
}

void CVQ_MainMenuController::handleAsyncUpdate()
{
    auto& carousel = mainMenu.stackPanel.carousel;

    while (! pagesToPush.isEmpty() && ! carousel.isAnimating())
    {
        // A page replaced in its slot before it could be shown is skipped.
        if (auto* page = pagesToPush.removeAndReturn (0).getComponent())
        {
            const int numPages = carousel.getNumPages();
            carousel.addPage (page);
            carousel.setCurrentPage (page, numPages > 0);
        }
    }
}

void CVQ_MainMenuController::currentPageChanged (int newIndex, int previousIndex)
{
    verifyAndApplyCriticalActions();

    mainMenu.header.showBackButton = newIndex > 0;
    mainMenu.header.refresh();

    // A step forward changes no title: the page builder has set it already.
    if (newIndex < 0)
        pagesToPush.clear();
    else if (newIndex < previousIndex)
        if (auto* page = mainMenu.stackPanel.carousel.getCurrentPage())
            mainMenu.header.titleLabel.setText (getTitleOf (*page), juce::dontSendNotification);
}

void CVQ_MainMenuController::sidePanelHidden()
{
    verifyAndApplyCriticalActions();
}

//==============================================================================
void CVQ_MainMenuController::showRootPage()
{
    mainMenu.rootPage = std::make_unique<CVQ_MainMenuRoot> (themes);
    auto& list = mainMenu.rootPage->menuList;

    list.addItem (MainMenuCaptions::general, "User Account & Settings", CVQ_MenuIcons::createGearIcon(),
                  rootIconScale, [this] { showGeneralPage(); });

    // While a download runs the folders must not change under it: the entry
    // is dimmed until the root page is built again.
    std::function<void()> pathsAction;

    if (manager.getProductsInstallerManager().getNumRunning() < 1)
        pathsAction = [this] { showInstallationPathsPage(); };

    list.addItem (MainMenuCaptions::pluginsFormatsAndPath, "Application, Plugin, and Resource paths",
                  CV_Icons::createFolderIcon(), rootIconScale, pathsAction);

    list.addItem (MainMenuCaptions::accessibility, "GUI Settings", CVQ_MenuIcons::createScreenIcon(),
                  rootIconScale, [this] { showAccessibilityPage(); });

    list.addItem (MainMenuCaptions::about, "Company and Software Information", CVQ_MenuIcons::createInfoIcon(),
                  rootIconScale, [this] { showAboutPage(); });

    setPageTitle (*mainMenu.rootPage, MainMenuCaptions::mainMenu);
    pushPage (mainMenu.rootPage.get());
}

void CVQ_MainMenuController::showGeneralPage()
{
    mainMenu.generalPage = std::make_unique<CVQ_MainMenuGeneral> (themes);
    auto& page = *mainMenu.generalPage;

    if (auto* user = manager.getUserInfo())
    {
        page.setUsername (user->getUsername());
        page.setName (user->getFirstname() + " " + user->getLastname());
        page.setEmail (user->getEmail());

        page.setLogoutCallback ([this] { manager.requestLogOut (&presenter, &themes); });

        // The picture comes from the image cache, or arrives later: the
        // message thread never waits for the network. The cache calls back
        // only while the page, its owner here, still exists.
        const auto picture = getImageFromCacheOrUrl (themes, user->getUsername(), juce::URL (user->getProfileImage()),
                                                     "png", page,
                                                     [p = &page] (const juce::Image& image) { p->setAccountImage (image); });

        if (picture.isValid())
            page.setAccountImage (picture);
    }

    auto& settings = manager.getSettings();
    page.getExcludeFreeProductsToggle().getToggleStateValue().referTo (settings.getExcludeFreeProductsFromInstallAllValue());
    page.getOpenGLToggle().getToggleStateValue().referTo (settings.getOpenGLRenderValue());

    setPageTitle (page, MainMenuCaptions::general);
    pushPage (&page);
}

void CVQ_MainMenuController::showAccessibilityPage()
{
    mainMenu.accessibilityPage = std::make_unique<CVQ_MainMenuAccessibility> (themes);
    auto& page = *mainMenu.accessibilityPage;
    auto& settings = manager.getSettings();

    // Bound before the reactions are set, so that binding changes nothing.
    page.darkModeToggle.getToggleStateValue().referTo (settings.getDarkModeValue());
    page.darkModeToggle.onStateChange = [this, &toggle = page.darkModeToggle]
    {
        themes.setTheme (toggle.getToggleState() ? ThemeIds::dark : ThemeIds::bright);
    };

    page.outlineFocusToggle.getToggleStateValue().referTo (settings.getOutlineFocusValue());
    page.outlineFocusToggle.onStateChange = [this, &toggle = page.outlineFocusToggle]
    {
        themes.showFocusOutline = toggle.getToggleState();
    };

    setPageTitle (page, MainMenuCaptions::accessibility);
    pushPage (&page);
}

void CVQ_MainMenuController::showAboutPage()
{
    mainMenu.aboutPage = std::make_unique<CVQ_MainMenuAbout> (themes);
    mainMenu.aboutPage->setVersion (CVQ_MainMenuAbout::getVersionText());

    setPageTitle (*mainMenu.aboutPage, MainMenuCaptions::about);
    pushPage (mainMenu.aboutPage.get());
}

//==============================================================================
void CVQ_MainMenuController::showInstallationPathsPage()
{
    auto& settings = manager.getSettings();

    if ((bool) settings.getShowWelcomePageValue().getValue())
    {
        mainMenu.welcomePage = std::make_unique<CVQ_MainMenuWelcome> (themes);

        mainMenu.welcomePage->nextButton.onClick = [this]
        {
            auto& s = manager.getSettings();
            s.getShowWelcomePageValue().setValue (false);
            s.save();
            showInstallationPathsPage();
        };

        setPageTitle (*mainMenu.welcomePage, MainMenuCaptions::pluginsFormatsAndPath);
        pushPage (mainMenu.welcomePage.get());
        return;
    }

    mainMenu.installationPathsPage = std::make_unique<CVQ_MainMenuInstallationPaths> (themes);
    auto& page = *mainMenu.installationPathsPage;

    addFormatItems();

    page.cancelButton.onClick = [this] { manager.getSettings().discardChanges(); };
    page.applyButton.onClick = [this] { verifyAndApplyCriticalActions(); };
    page.resetButton.onClick = [this] { manager.getSettings().setDefaultPaths(); };
    updateApplyAndCancelButtons();

    setPageTitle (page, MainMenuCaptions::pluginsFormatsAndPath);
    pushPage (&page);
}

void CVQ_MainMenuController::addFormatItems()
{
    if (mainMenu.installationPathsPage == nullptr)
        return;

    mainMenu.installationPathsPage->list.clear();

    auto& settings = manager.getSettings();
    const auto describe = [this] (const juce::String& text)
    {
        return std::vector<CV_FormattedText::TextInfo>
            { { text, themes.getColour (ThemeIds::labelMainColour), CV_Fonts::getFont (16.0f, 0) } };
    };

    addFormatItem ("Standalone", true, false, "APP", settings.getApplicationPathValue(), juce::Value(),
                   describe ("Select the location of Standalone versions. Click on pencil icon to select the desired "
                             "folder. The default path is recommended if you don't have specific needs."));
    addFormatItem ("VST (NKS included)", true, true, "VST", settings.getVSTPathValue(), settings.getVSTInstallValue(),
                   describe ("Turn on to install the VST Plugin format."));
    addFormatItem ("VST3", true, true, "VST3", settings.getVST3PathValue(), settings.getVST3InstallValue(),
                   describe ("Turn on to install the VST3 Plugin format."));
    addFormatItem ("AAX", false, true, "AAX", settings.getAAXPathValue(), settings.getAAXInstallValue(),
                   describe ("Turn on to install the Avid's AAX Plugin format."));
}

void CVQ_MainMenuController::addFormatItem (const juce::String& name, bool selectable, bool showInstallToggle,
                                            const juce::String& format, juce::Value folder, juce::Value install,
                                            std::vector<CV_FormattedText::TextInfo> description)
{
    if (mainMenu.installationPathsPage == nullptr)
        return;

    auto* row = mainMenu.installationPathsPage->addFormatItem (name, showInstallToggle);

    // A format this system lacks keeps its switch off and out of reach,
    // bound to no setting, so that it can never start an Apply.
    if (existsOnThisSystem (format))
        row->installToggle.getToggleStateValue().referTo (install);
    else
        row->installToggle.setEnabled (false);

    row->pathEditor.getTextValue().referTo (folder);
    row->description.setText (std::move (description));

    if (selectable)
    {
        const FormatRow safeRow (row);
        row->pathEditor.setActionCallback ([this, format, folder, safeRow] { selectAudioPluginFormatDirectory (format, folder, safeRow); });
    }

    row->refresh();
}

void CVQ_MainMenuController::selectAudioPluginFormatDirectory (const juce::String& format, juce::Value folder,
                                                               FormatRow row)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto label = format == "APP" ? juce::String ("Standalone applications") : format + " Plugins";

    // The dialog opens where the row's folder is (or its nearest existing
    // parent), and in the shared folder while the row has none.
    juce::File start;
    const auto current = folder.toString();

    if (juce::File::isAbsolutePath (current))
    {
        start = juce::File (current);

        while (! start.isDirectory() && start.getParentDirectory() != start)
            start = start.getParentDirectory();
    }

    if (! start.isDirectory())
        start = platform::PlatformFolders::getSharedFolder();

    juce::WeakReference<CVQ_MainMenuController> weakThis (this);

    directoryChooser->chooseFolder ("Select Directory for " + label, start,
                                    [weakThis, folder, row] (const juce::File& chosen)
                                    {
                                        if (weakThis != nullptr)
                                            folderChosen (chosen, folder, row);
                                    });
}

void CVQ_MainMenuController::folderChosen (const juce::File& chosen, juce::Value folder, FormatRow row)
{
    if (chosen == juce::File())
        return;

    juce::String problem;

    if (! chosen.isDirectory())
        problem = "This folder does not exist: " + chosen.getFullPathName();
    else if (platform::FileModes::isReadOnly (chosen))
        problem = "This folder cannot be written to: " + chosen.getFullPathName();

    // The row is gone when its page was rebuilt while the dialog was open.
    if (auto* shownRow = row.getComponent())
        shownRow->setFolderProblem (problem);

    if (problem.isEmpty())
        folder.setValue (chosen.getFullPathName());
}

void CVQ_MainMenuController::setFolderChooser (std::unique_ptr<CVQ_FolderChooser> chooser)
{
    if (chooser != nullptr)
        directoryChooser = std::move (chooser);
}

void CVQ_MainMenuController::updateApplyAndCancelButtons()
{
    if (auto* page = mainMenu.installationPathsPage.get())
    {
        const bool pending = manager.getSettings().hasUnappliedChanges();
        page->cancelButton.setEnabled (pending);
        page->applyButton.setEnabled (pending);
    }
}

void CVQ_MainMenuController::settingsChanged()   { updateApplyAndCancelButtons(); }
void CVQ_MainMenuController::settingsApplied()   { updateApplyAndCancelButtons(); }

void CVQ_MainMenuController::settingsApplyFailed()
{
    updateApplyAndCancelButtons();

    presenter.showSimpleMessageBox (new CV_SimpleMessageBox ("Changes Not Applied",
                                                             "The settings could not be saved, so the folders and "
                                                             "formats are as before and nothing was reinstalled.\n"
                                                             "Please try again, or cancel the changes.",
                                                             "Got it!", themes),
                                    nullptr);
}

//==============================================================================
juce::Array<Product*> CVQ_MainMenuController::getProductsToReinstall()
{
    // Every installed product, free or not: "excludeFreeProductsFromInstallAll"
    // is about Install All, and an installed free product left out would stay
    // in the old folders.
    auto& installer = manager.getProductsInstallerManager();
    juce::Array<Product*> result;

    for (auto* product : manager.getProducts())
    {
        const bool installed = product->isUpToDate() || product->isUpdateAvailable() || product->isNewerInstalled();

        if (installed && ! installer.hasDownload (product))
            result.add (product);
    }

    return result;
}

bool CVQ_MainMenuController::isAskingToReinstall() const
{
    return reinstallQuestion != nullptr && presenter.isShowingCallout()
            && presenter.getContent() == reinstallQuestion.getComponent();
}

void CVQ_MainMenuController::verifyAndApplyCriticalActions()
{
    if (! manager.getSettings().hasUnappliedChanges() || isAskingToReinstall())
        return;

    const auto count = juce::String (getProductsToReinstall().size());

    auto* box = new CV_TwoOptionMessageBox ("You are about to reinstall " + count + " instruments!",
                                            "Path and Formats modification will perform a full (automatic) "
                                            "re-installation of all products.\nClose all DAWs applications and any "
                                            "running product instances before proceeding.\n\nAre you sure to proceed?",
                                            "Apply", "Cancel", themes);

    box->option2Button.setColour (CV_LookAndFeel::textButtonBackgroundColourId,
                                  themes.getColour (ThemeIds::labelErrorColour));

    reinstallQuestion = box;

    // The box may outlive the controller inside the presenter.
    juce::WeakReference<CVQ_MainMenuController> weakThis (this);

    presenter.showTwoOptionMessageBox (box,
                                       [weakThis]
                                       {
                                           if (auto* controller = weakThis.get())
                                               controller->applyChangesAndReinstall();
                                       },
                                       [weakThis]
                                       {
                                           if (auto* controller = weakThis.get())
                                               controller->manager.getSettings().discardChanges();
                                       });
}

void CVQ_MainMenuController::applyChangesAndReinstall()
{
    auto& settings = manager.getSettings();
    settings.applyChanges();

    // Changes that could not be saved are not applied: nothing to reinstall.
    if (settings.hasUnappliedChanges())
        return;

    for (auto* product : getProductsToReinstall())
        manager.downloadAndInstallProduct (product);

    pageFrame.hideSidePanel();
}
