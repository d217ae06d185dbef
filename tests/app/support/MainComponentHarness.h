/*
    The whole program in-process, for the application's tests: a private
    home and shared folder, the fake backend on loopback with its demo
    catalogue and account (demo / demo), and a MainComponent built against
    it on the desktop, as the main window holds it.

    Use it as a test fixture (TEST_F on a subclass):

        open();                                   // builds it; the start-up probe runs inside
        ASSERT_TRUE (waitForPage (main().loginView));
        logIn (demoUser, demoPassword);
        ASSERT_TRUE (waitForPage (main().mainView));

    Quitting is recorded, never done (quitRequests), and the self-update's
    installer start is recorded in startedInstallers, then really started,
    or refused when installerStartFails is set. Waits pump the message loop on
    the test's thread with generous time-outs.
*/
#pragma once

#include "FakeBackend.h"
#include "IsolatedFolders.h"
#include "MainComponent.h"

#include <gtest/gtest.h>

namespace apptest
{

constexpr const char* demoUser = "demo";
constexpr const char* demoPassword = "demo";

/** Generous enough for a loaded machine, short of the login's own 15 s time-out. */
constexpr int pageTimeoutMs = 12000;

class MainComponentHarness : public testsupport::IsolatedFolders
{
protected:
    void SetUp() override;
    void TearDown() override;

    //==============================================================================
    /** Builds the MainComponent against the backend's address (or the given
        one) and puts it on the desktop. The start-up probe runs in here.
    */
    MainComponent& open();
    MainComponent& open (const juce::String& backendUrl);

    /** Destroys the MainComponent (saving its settings), then lets posted calls run. */
    void close();

    MainComponent& main()                        { return *mainComponent; }
    fakebackend::FakeBackend& backend()          { return *fakeBackend; }

    /** Stops the fake backend; startBackend() brings it back on the same port. */
    void stopBackend();
    void startBackend();

    /** An address on which nothing listens. */
    juce::String getUnreachableUrl() const;

    /** Remembers the demo login in the credential store, as an accepted login does. */
    void rememberDemoLogin();

    /** Writes a per-user setting into the settings file before open(). */
    void writeUserSetting (const juce::Identifier& name, const juce::var& value);

    //==============================================================================
    /** Waits until the window shows the page frame (not the offline page) and
        the frame's content is the page.
    */
    bool waitForPage (juce::Component& page, int timeoutMs = pageTimeoutMs);

    /** Waits until the offline page covers the window. */
    bool waitForOfflinePage (int timeoutMs = pageTimeoutMs);

    /** Whether the window shows the page now. */
    bool isShowing (juce::Component& page);

    /** Types into the login form and clicks Login. */
    void logIn (const juce::String& user, const juce::String& password);

    /** A mouse click in the middle of the component, through the window's peer.
        Its effects on the message thread have happened when this returns;
        nothing posted has been delivered yet.
    */
    void click (juce::Component& component);

    /** The window as drawn now. */
    juce::Image snapshot();

    /** Writes the window's picture as "name.png" into the build folder. */
    void writeScreenshot (const juce::String& name);

    //==============================================================================
    struct InstallerStart
    {
        juce::File file;
        juce::StringArray arguments;
    };

    int quitRequests = 0;
    std::vector<InstallerStart> startedInstallers;
    bool installerStartFails = false;

private:
    std::unique_ptr<fakebackend::FakeBackend> fakeBackend;
    std::unique_ptr<MainComponent> mainComponent;
    int backendPort = 0;
};

} // namespace apptest
