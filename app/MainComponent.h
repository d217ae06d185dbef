/*
    The main window's content and the program's composition root. It owns
    every long-lived object as a plain member, builds them in one fixed
    order and destroys them in the reverse one (the Manager last), decides
    which page fills the window (the page frame with the splash, login or
    main view and the side panel holding the main menu, or the offline
    page), follows the backend's reachability, applies the appearance
    settings, shows the box of the program's own update and starts it, and
    answers the controllers' page changes.

    A backend that answers in part does not set off a storm of automatic
    logins: see CVQ_Reconnection, which decides when the backend counts as
    reachable again and when the remembered login logs in. A request made
    once logged in that gets no reply (none whole within its limit
    included) is checked against the connection check before anyone hears
    of it (see ApiManager), so one request's failure leaves the page as it
    is; the probe and the login's own request report theirs directly. A
    service that takes connections and never answers is away: the probe
    gets no whole answer within its limit, and the offline page comes.
    Retry is answered only by a probe that started at or after it. When
    the backend is gone, the rows go, but the downloads under way do not:
    the list that the next login brings shows them going on. While the
    offline page is up, the probe runs whatever downloads run.

    Everything here runs on the message thread except serverStatusNotify,
    which the REST client calls on whichever thread made a request, and
    loginEnded, which comes on the login worker. Those only decide, under
    one lock, set the two atomic flags and post their work.
*/
#pragma once

#include "ApiManager.h"
#include "CVQ_Header.h"
#include "CVQ_HeaderController.h"
#include "CVQ_KeyboardShortcuts.h"
#include "CVQ_LoginController.h"
#include "CVQ_LookAndFeel.h"
#include "CVQ_MainMenu.h"
#include "CVQ_MainMenuController.h"
#include "CVQ_MainView.h"
#include "CVQ_MainViewController.h"
#include "CVQ_OfflinePage.h"
#include "CVQ_OpenFailureReporter.h"
#include "CVQ_Reconnection.h"
#include "CVQ_StateDump.h"
#include "CV_CalloutPresenter.h"
#include "CV_GraphicThemes.h"
#include "CV_LoginView.h"
#include "CV_NavigationInstructions.h"
#include "CV_PageFrame.h"
#include "CV_SplashScreenView.h"
#include "Manager.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class MainComponent : public juce::Component,
                      public CV_NavigationInstructions,
                      public ApiManager::Listener,
                      public juce::ValueTree::Listener,
                      public Manager::Listener,
                      public CV_CalloutPresenter::Listener,
                      private AccountAndLicenseManager::Listener
{
public:
    /** The largest content size; smaller displays give 95 % of their area. */
    static constexpr int maxWidth = 1024;
    static constexpr int maxHeight = 768;

    static constexpr const char* checkingConnectionText = "Check Internet Connection...";
    static constexpr const char* loadingUserText = "Loading User Information...";

    /** Builds everything, applies the settings, takes its size from the main
        display and runs the first reachability probe before returning: at
        most the probe's own limit (ApiManager::probeTimeoutMs) however
        slowly the backend answers, or until ApiManager::shutDown().
    */
    MainComponent();
    ~MainComponent() override;

    /** The content size for a main display of that whole area: 95 % of each
        side, rounded, at most 1024 × 768; 1024 × 768 without a main display.
    */
    static juce::Rectangle<int> getContentSizeFor (std::optional<juce::Rectangle<int>> mainDisplayArea);

    /** The same for the displays this machine has. */
    static juce::Rectangle<int> getContentSizeForMainDisplay();

    //==============================================================================
    void paint (juce::Graphics&) override {}
    void resized() override;

    /** Follows the window this component sits in, for its keys (see WindowKeys). */
    void parentHierarchyChanged() override;

    /** The window's keyboard shortcuts (see CVQ_KeyboardShortcuts); true when
        the key was used up. Message thread.
    */
    bool keyPressed (const juce::KeyPress& key) override;

    /** What the shortcuts decide from, as things stand now. Message thread. */
    CVQ_KeyboardShortcuts::State getShortcutState() const;

    /** Carries out one shortcut's action. Message thread. */
    void performShortcut (CVQ_KeyboardShortcuts::Action action);

    /** "Splash Screen", "Login", "Main View", or "Main Menu" with an optional
        section; any other name is ignored. Message thread.
    */
    void navigate (juce::String page, juce::StringArray arguments) override;

    //==============================================================================
    /** Asks the program to end: the framework's quit unless replaced (tests
        replace it). The self-update calls it after starting the installer.
    */
    std::function<void()> onQuitRequested;

    /** Starts the downloaded update installer; the Manager's
        startApplicationUpdateInstaller unless replaced. False when nothing
        was started.
    */
    std::function<bool (const juce::File&, const juce::StringArray&)> startInstaller;

    /** Whether the backend is taken as unreachable, and whether a probe that
        the start-up or Retry asked for is under way. Any thread.
    */
    bool isOffline() const noexcept        { return offline.load(); }
    bool isRetrying() const noexcept       { return retrying.load(); }

    /** Retry's action: shows the checking page and probes without waiting.
        Only the answer to a probe that starts from here on ends it.
    */
    void retryConnection();

    /** How automatic logins back off while the backend answers in part;
        tests shorten it. What the rule has met so far stays. Message thread.
    */
    void setReconnectionBackoff (CVQ_Reconnection::Backoff backoff);

    /** Whether an automatic login waits for its turn (see CVQ_Reconnection). Any thread. */
    bool isAutomaticLoginHeldBack() const;

    //==============================================================================
    // The members, in the order they are built; read by tests and by the
    // keyboard shortcuts.
    Manager manager;
    CV_GraphicThemes themes;
    CV_CalloutPresenter calloutPresenter;
    CVQ_LookAndFeel lookAndFeel;
    CV_PageFrame pageFrame;
    CVQ_Header header;
    CVQ_HeaderController headerController;
    CV_LoginView loginView;
    CVQ_LoginController loginController;
    CV_SplashScreenView splashScreen;
    CVQ_OfflinePage offlinePage;
    CVQ_MainView mainView;
    CVQ_MainViewController mainViewController;
    CVQ_MainMenu mainMenu;
    CVQ_MainMenuController mainMenuController;
    CVQ_OpenFailureReporter openFailures;
    juce::OpenGLContext openGLContext;

    /** The shortcuts' decisions; its perform runs performShortcut unless a test replaces it. */
    CVQ_KeyboardShortcuts shortcuts;

    /** Made only when the environment asks for it (see CVQ_StateDump). */
    std::unique_ptr<CVQ_StateDump> stateDump;

private:
    //==============================================================================
    // ApiManager::Listener: on the thread that made the request.
    void serverStatusNotify (ApiManager::ServerStatus status, int statusCode, const ApiManager::ReportSource& source) override;

    // juce::ValueTree::Listener: message thread, for either settings tree.
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override;

    // AccountAndLicenseManager::Listener: on the login worker.
    void loginEnded() override;

    // Manager::Listener: message thread (posted by the Manager).
    void selfUpdateDownloadStarted (juce::File installer) override;
    void selfUpdateDownloadFinished (juce::File installer) override;

    //==============================================================================
    void showSplashScreen (const juce::String& text);
    void showLoginView();
    void showMainView();
    void showMainMenu (const juce::String& section);

    void updateAppearance();
    void setOpenGLRendering (bool shouldBeOn);

    void showUpdateFailure (const juce::String& message);

    /** The update box's Cancel: stops the update's download, takes the box
        away and goes on with this version. Message thread.
    */
    void cancelUpdate();

    /** The keys of the window around this component. The window gets a key
        itself when nothing inside it has the keyboard focus; keys go from the
        focus outwards, so this component, inside the window, would never see
        those. The listener on the window offers them to keyPressed, unless
        the focus lies inside this component (it has had them already).
        Message thread.
    */
    class WindowKeys : public juce::KeyListener
    {
    public:
        explicit WindowKeys (MainComponent& o) : owner (o) {}
        ~WindowKeys() override      { attachTo (nullptr); }

        void attachTo (juce::Component* newWindow);
        bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    private:
        MainComponent& owner;
        juce::Component::SafePointer<juce::Component> window;
    };

    /** Runs the action on the message thread later, unless this component is gone by then. */
    void post (std::function<void (MainComponent&)> action);

    /** Takes the reconnection rule's verdict on reachability; under
        reconnectionLock, any thread.
    */
    void followReachabilityLocked();

    /** Carries out what the reconnection rule decided. Any thread. */
    void follow (CVQ_Reconnection::Decision decision);

    /** Logs in with the remembered login, as the reconnection rule asked;
        heldBack: a login held back, whose time has come. Message thread.
    */
    void startAutomaticLogin (bool heldBack);

    /** Runs a login held back when its time comes. Message thread. */
    class HeldBackLogin : private juce::Timer
    {
    public:
        explicit HeldBackLogin (MainComponent& o) : owner (o) {}
        ~HeldBackLogin() override           { stopTimer(); }

        void startIn (int milliseconds)     { startTimer (juce::jmax (1, milliseconds)); }

    private:
        void timerCallback() override       { stopTimer(); owner.startAutomaticLogin (true); }

        MainComponent& owner;
    };

    std::atomic<bool> offline { true };
    std::atomic<bool> retrying { true };

    // The reachability rule; offline follows it. Guarded by reconnectionLock,
    // under which offline changes too, so that of several replies racing
    // in only one starts the automatic login.
    mutable std::mutex reconnectionLock;
    CVQ_Reconnection reconnection;
    HeldBackLogin heldBackLogin { *this };

    // The probes started before the checking page came (at start, or by
    // Retry): their answers, which may report a backend as it was before,
    // do not end it. Guarded by reconnectionLock.
    juce::uint64 probesBeforeRetry = 0;

    // The user left the update: an end that crossed the Cancel is ignored.
    // Message thread.
    bool updateCancelled = false;

    WindowKeys windowKeys { *this };

    // Made on the message thread in the constructor; worker threads only copy it.
    juce::Component::SafePointer<MainComponent> self;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
