/*
 * Runs a whole MainComponent in-process against a fake backend for the application's tests. SetUp
 * starts the backend inside isolated folders. open() hands the app the backend's address through
 * an environment variable, wraps the quit and installer hooks so their calls are recorded, and
 * puts the component on the desktop. Waits, clicks and logins pump the message loop on the test's
 * thread. TearDown closes the component before it removes the backend and the folders.
 */
#include "MainComponentHarness.h"

#include "AppTestPictures.h"
#include "CV_Constants.h"
#include "KeyStore.h"
#include "MessagePump.h"
#include "MouseDriver.h"

namespace apptest
{

void MainComponentHarness::SetUp()
{
    IsolatedFolders::SetUp();
    startBackend();
}

void MainComponentHarness::TearDown()
{
    close();
    fakeBackend.reset();
    IsolatedFolders::TearDown();
}

void MainComponentHarness::startBackend()
{
    // backendPort starts at 0, so the first start takes any free port. After stopBackend, a
    // restart asks for the port recorded below, so the address the app was given still works.
    fakeBackend = std::make_unique<fakebackend::FakeBackend> (backendPort);
    // A failed ASSERT returns at once, so a backend that did not start has its port left
    // unrecorded.
    ASSERT_TRUE (fakeBackend->isRunning());
    ASSERT_TRUE (fakeBackend->loadFixtures (fakebackend::FakeBackend::getDefaultFixturesFolder()));
    backendPort = fakeBackend->getPort();
}

void MainComponentHarness::stopBackend()
{
    fakeBackend.reset();
}

juce::String MainComponentHarness::getUnreachableUrl() const
{
    // A port that was free a moment ago, and that nothing listens on now.
    fakebackend::FakeBackend probe (0);
    // The probe is destroyed when this returns, which frees its port again.
    const auto url = probe.getBaseUrl();
    return url;
}

MainComponent& MainComponentHarness::open()
{
    // With the backend stopped, the address is rebuilt from the remembered port, so the app gets a
    // URL that fails until startBackend runs.
    return open (fakeBackend != nullptr ? fakeBackend->getBaseUrl()
                                        : "http://127.0.0.1:" + juce::String (backendPort) + "/api/");
}

MainComponent& MainComponentHarness::open (const juce::String& backendUrl)
{
    // The address must be in the environment before MainComponent is built, because building it
    // runs the start-up probe.
    environment.set ("QUILLET_BACKEND_URL", backendUrl);

    mainComponent = std::make_unique<MainComponent>();
    mainComponent->onQuitRequested = [this] { ++quitRequests; };
    // The component's own installer start is captured by value before it is replaced. Each call is
    // recorded first. When installerStartFails is set, the && short-circuits and the real start is
    // never called.
    mainComponent->startInstaller = [this, start = mainComponent->startInstaller] (const juce::File& file, const juce::StringArray& arguments)
    {
        startedInstallers.push_back ({ file, arguments });
        return ! installerStartFails && start (file, arguments);
    };

    mainComponent->setTopLeftPosition (20, 20);
    mainComponent->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    mainComponent->setVisible (true);
    return *mainComponent;
}

void MainComponentHarness::close()
{
    if (mainComponent == nullptr)
        return;

    mainComponent.reset();
    // The pump lets calls posted during destruction run while the backend and folders still exist.
    testsupport::pumpMessages (50);
}

void MainComponentHarness::rememberDemoLogin()
{
    KeyStore keyStore;
    ASSERT_TRUE (keyStore.storeUserData ("demo@corvane.example", demoUser, demoPassword));
}

void MainComponentHarness::writeUserSetting (const juce::Identifier& name, const juce::var& value)
{
    const auto file = AppPaths::userSettingsFile();
    auto xml = juce::parseXML (file);

    // A missing or unparsable settings file gets a fresh root element. Otherwise the existing
    // attributes are kept and only the named one is replaced.
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (SettingsIds::settings);

    xml->setAttribute (name, value.toString());
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (xml->writeTo (file));
}

//==============================================================================
bool MainComponentHarness::isShowing (juce::Component& page)
{
    auto& mc = main();
    // Every condition must hold: not retrying, not offline, the frame visible, the offline page
    // hidden, and the page both set as the frame's content and showing.
    return ! mc.isRetrying() && ! mc.isOffline()
        && mc.pageFrame.isVisible() && ! mc.offlinePage.isVisible()
        && mc.pageFrame.getContent() == &page && page.isShowing();
}

bool MainComponentHarness::waitForPage (juce::Component& page, int timeoutMs)
{
    return testsupport::pumpUntil ([&] { return isShowing (page); }, timeoutMs);
}

bool MainComponentHarness::waitForOfflinePage (int timeoutMs)
{
    return testsupport::pumpUntil ([this]
    {
        auto& mc = main();
        return mc.isOffline() && ! mc.isRetrying() && mc.offlinePage.isShowing() && ! mc.pageFrame.isVisible();
    }, timeoutMs);
}

void MainComponentHarness::logIn (const juce::String& user, const juce::String& password)
{
    auto& view = main().loginView;
    view.usernameEditor.setText (user, true);
    view.passwordEditor.setText (password, true);

    // The editors tell of the change through posted messages, which clear
    // the error line; they arrive before the click, as a user's typing does.
    testsupport::pumpMessages (50);
    click (view.loginButton);
}

void MainComponentHarness::click (juce::Component& component)
{
    ASSERT_NE (main().getPeer(), nullptr);
    ASSERT_TRUE (component.isShowing());

    // A driver of its own per click: its clock starts after the last press.
    testsupport::MouseDriver mouse (main());
    mouse.click (mouse.centreOf (component));
}

juce::Image MainComponentHarness::snapshot()
{
    // The snapshot covers the component's own bounds, so it does not depend on where it sits on
    // the desktop.
    return main().createComponentSnapshot (main().getLocalBounds());
}

void MainComponentHarness::writeScreenshot (const juce::String& name)
{
    apptest::writeScreenshot (snapshot(), name);
}

} // namespace apptest
