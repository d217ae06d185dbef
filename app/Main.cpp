/*
    The program's entry: the application object and its one main window,
    whose only content is the MainComponent. One copy runs per user's
    folder: a second start with the same folder says so on its standard
    error and ends at once, with status 0 and no window; a lock file that
    cannot be used is named there with what is wrong with it, and the start
    ends with status 1. On a file system that refuses locks altogether the
    program runs, and says on its standard error and in the request log
    that it cannot keep a second copy out. Closing the window, SIGTERM,
    SIGINT and the self-update all end the program through the framework's
    quit, so the window and the MainComponent (the Manager last, which saves
    the settings) are always torn down in order; a signal that arrives while
    the window is being built cuts the start-up probe short and the window
    never shows. A second signal ends the process at once.
*/
#include "CVQ_InstanceLock.h"
#include "CVQ_QuitSignals.h"
#include "CVQ_X11EventWake.h"
#include "CV_Constants.h"
#include "MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

class CVQ_ManagerApplication : public juce::JUCEApplication
{
public:
    CVQ_ManagerApplication() = default;

    const juce::String getApplicationName() override       { return AppInfo::name; }
    const juce::String getApplicationVersion() override    { return AppInfo::version; }

    // The framework's own lock is one file for the whole machine on Linux,
    // which would keep out every other user's copy: the instance lock below
    // takes its place, one per user's folder.
    bool moreThanOneInstanceAllowed() override             { return true; }

    void initialise (const juce::String&) override
    {
        quitSignals = std::make_unique<CVQ_QuitSignals> ([this] { systemRequestedQuit(); },
                                                         [this] { startUpRequests.cancel(); });

        instanceLock = std::make_unique<CVQ_InstanceLock> (AppPaths::userAppFolder());

        if (instanceLock->getOutcome() == CVQ_InstanceLock::Outcome::heldByAnotherCopy)
        {
            std::cerr << getApplicationName() << " is already running for this user (its folder "
                      << AppPaths::userAppFolder().getFullPathName() << " is in use)." << std::endl;
            quit();
            return;
        }

        // Without its lock, nothing would keep a second copy from sharing the
        // folder: the user is told what is wrong with the file instead.
        if (instanceLock->getOutcome() == CVQ_InstanceLock::Outcome::unavailable)
        {
            std::cerr << getApplicationName() << " cannot start: its lock file "
                      << instanceLock->getFile().getFullPathName() << " " << instanceLock->getProblem() << "." << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }

        // A file system without locks cannot keep a second copy out: the
        // program runs all the same, and says so once, here and in the
        // request log, which the Manager makes later.
        if (instanceLock->getOutcome() == CVQ_InstanceLock::Outcome::refusedByFileSystem)
        {
            const auto lockFile = instanceLock->getFile().getFullPathName();
            std::cerr << getApplicationName() << " cannot keep a second copy from running for this user: its lock file "
                      << lockFile << " " << instanceLock->getProblem() << "." << std::endl;
            Manager::addStartUpLogLine ("Instance Lock Not Held - the lock file " + lockFile + " " + instanceLock->getProblem()
                                          + "; a second copy for this user is not kept out");
        }

        {
            // The content probes the backend on this thread before the window
            // shows; a signal ends that request at once.
            const ApiManager::ScopedCancellation cutShortBySignal (startUpRequests);
            mainWindow = std::make_unique<MainWindow> (getApplicationName());
        }

        if (quitSignals->hasBeenSignalled())
        {
            quit();
            return;
        }

        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        // The lock goes only once the Manager has saved the settings, so that
        // a new start never reads them half written.
        mainWindow = nullptr;
        instanceLock = nullptr;
        quitSignals = nullptr;
    }

    void systemRequestedQuit() override
    {
        quit();
    }

    void anotherInstanceStarted (const juce::String&) override {}

    //==============================================================================
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name)
            : DocumentWindow (name,
                              juce::Desktop::getInstance().getDefaultLookAndFeel()
                                  .findColour (juce::ResizableWindow::backgroundColourId),
                              DocumentWindow::allButtons,
                              false)
        {
            // Native title bar first, then onto the desktop, so that the
            // system window is made once, with its final decoration.
            setUsingNativeTitleBar (true);

            // The content sizes itself and probes the backend before the
            // window shows, so the window opens on the right page. The
            // application shows it, unless it was asked to end meanwhile.
            setContentOwned (new MainComponent(), true);
            setResizable (true, true);
            centreOnMainDisplay();
            addToDesktop();
        }

        void closeButtonPressed() override
        {
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }

    private:
        void centreOnMainDisplay()
        {
            const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();

            if (display == nullptr)
            {
                centreWithSize (getWidth(), getHeight());
                return;
            }

            setBounds (display->userArea.withSizeKeepingCentre (getWidth(), getHeight()));
        }

        // Without it, a close request or a click on an idle window can wait
        // until the mouse next moves.
        CVQ_X11EventWake eventWake { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    // Every request the message thread makes while the window is built. It
    // outlives the signal watcher that cuts them short.
    ApiManager::Cancellation startUpRequests;

    std::unique_ptr<CVQ_QuitSignals> quitSignals;
    std::unique_ptr<CVQ_InstanceLock> instanceLock;
    std::unique_ptr<MainWindow> mainWindow;
};

START_JUCE_APPLICATION (CVQ_ManagerApplication)
