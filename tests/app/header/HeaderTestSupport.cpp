/*
 * Builds the shared fixture for the header tests and its helpers. SetUp starts the fake backend
 * with its fixtures and points the program at it through environment variables, then builds the
 * Manager, themes, look-and-feel, header, desktop window, presenter and controller in that order,
 * since each later one takes references to earlier ones. TearDown destroys them in the reverse
 * order and pumps messages between steps. logIn, addAccount and openAccountCallout drive the
 * backend and the window for the tests, and HeaderWindow::click sends real mouse events through
 * the window's peer.
 */
#include "HeaderTestSupport.h"

#include "CVQ_AccountInfo.h"
#include "CV_Constants.h"
#include "MouseDriver.h"

namespace headertest
{

const juce::String HeaderTest::portalUrl = "https://portal.corvane.example";

//==============================================================================
HeaderWindow::HeaderWindow (CVQ_Header& header, CV_GraphicThemes& themesToUse, juce::LookAndFeel& lookAndFeel,
                            int width, int height)
    : themes (themesToUse)
{
    // Set on the window so the header and its children draw with the application's look-and-feel.
    setLookAndFeel (&lookAndFeel);
    setBounds (40, 40, width, height);
    addAndMakeVisible (header);
    header.setBounds (0, 0, width, 80);
    // A real desktop peer is needed because clicks go through the peer and snapshots come from the
    // window.
    addToDesktop (0);
    setVisible (true);
}

HeaderWindow::~HeaderWindow()
{
    removeFromDesktop();
    // Cleared before the fixture destroys the look-and-feel, so the window no longer points at it.
    setLookAndFeel (nullptr);
}

void HeaderWindow::paint (juce::Graphics& g)
{
    g.fillAll (themes.getColour (ThemeIds::windowBackgroundColour));
}

void HeaderWindow::click (juce::Component& component, std::optional<juce::Point<int>> position)
{
    // A driver of its own per click: its clock starts well after the last
    // press, so that no two clicks make a double click.
    testsupport::MouseDriver mouse (*this);
    // With no position given, the click lands at the component's own centre.
    mouse.moveAndClick (mouse.inWindow (component, position.value_or (component.getLocalBounds().getCentre())));
}

//==============================================================================
void HeaderTest::SetUp()
{
    IsolatedFolders::SetUp();

    backend = std::make_unique<fakebackend::FakeBackend>();
    ASSERT_TRUE (backend->isRunning());
    ASSERT_TRUE (backend->loadFixtures (fakebackend::FakeBackend::getDefaultFixturesFolder()));
    environment.set ("QUILLET_BACKEND_URL", backend->getBaseUrl());
    environment.set ("QUILLET_PORTAL_URL", portalUrl);
    // The avatar service serves the same placeholder picture that is stored in the cache, so any
    // picture from it looks like the placeholder.
    environment.set ("QUILLET_AVATAR_URL", backend->getFilesUrl() + "avatar-service/");
    backend->addFile ("avatar-service/avatar/", makePng (200, juce::Colour (placeholderColour)));

    // Links opened go to a recording stand-in for the desktop's opener.
    xdgOpenRecord = installRecordingOpener();

    manager = std::make_unique<Manager>();
    manager->addListener (&actions);
    themes = std::make_unique<CV_GraphicThemes> (AppPaths::imagesCacheFolder(), AppPaths::languagesFolder());
    lookAndFeel = std::make_unique<CVQ_LookAndFeel> (*themes);
    // Stores the placeholder under its own name so the header can show it before, or without, any
    // user picture.
    ASSERT_TRUE (themes->imagesCache.store (AccountPlaceholder::imageName, "png", makePng (200, juce::Colour (placeholderColour))).isValid());

    header = std::make_unique<CVQ_Header> (*themes);
    window = std::make_unique<HeaderWindow> (*header, *themes, *lookAndFeel, 800, 600);
    presenter = std::make_unique<CV_CalloutPresenter> (*window);
    controller = std::make_unique<CVQ_HeaderController> (*header, navigation, *manager, *presenter);
}

void HeaderTest::TearDown()
{
    // The controller and presenter go first, since they hold references to the header, the window
    // and the manager. The pump then runs queued messages while the window and header still exist.
    controller.reset();
    presenter.reset();
    testsupport::pumpMessages (10);
    window.reset();
    header.reset();
    lookAndFeel.reset();
    themes.reset();

    // Detaches the recorder before the manager goes. The null check covers a SetUp that stopped
    // before the manager was made.
    if (manager != nullptr)
        manager->removeListener (&actions);

    manager.reset();
    // Runs the messages the manager posted before the backend it talks to is shut down.
    testsupport::pumpMessages (10);
    backend.reset();
    IsolatedFolders::TearDown();
}

void HeaderTest::logIn (const juce::String& userName, const juce::String& password)
{
    manager->getAccountAndLicenseManager().logIn (userName, password);

    // Waits, with the longer timeout of 20000, until this very user is set and the account worker
    // has stopped. Checking the name matters when switching users, because the earlier user is
    // still set during the login.
    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        auto* user = manager->getUserInfo();
        return user != nullptr && user->getUsername() == userName && ! workerRunning();
    }, 20000));

    // The user record reaches the header through a posted call.
    testsupport::pumpMessages (20);
}

void HeaderTest::addAccount (const juce::String& userName, const juce::String& firstName, const juce::String& lastName,
                             const juce::String& picture, juce::Colour colour)
{
    fakebackend::FakeBackend::Account account;
    account.username = userName;
    // The email keeps only the lowercase letters of the user name: "../../x" gives "x@…", and
    // "nolast" stays "nolast@…".
    account.email = userName.retainCharacters ("abcdefghijklmnopqrstuvwxyz") + "@corvane.example";
    account.password = "pw";
    // Derives the token from a hash of the user name, so each account gets its own token.
    account.token = "token-" + juce::String (juce::String (userName).hashCode64());
    account.firstname = firstName;
    account.lastname = lastName;

    // Only a named picture is served, and only then does the account get a profile image address.
    if (picture.isNotEmpty())
    {
        backend->addFile ("pictures/" + picture + ".png", makePng (128, colour));
        account.profileImage = backend->getFileUrl ("pictures/" + picture + ".png");
    }

    backend->addAccount (account);
}

CVQ_AccountInfo* HeaderTest::openAccountCallout()
{
    window->click (header->accountButton);
    return dynamic_cast<CVQ_AccountInfo*> (presenter->getContent());
}

juce::Colour HeaderTest::centreColourOf (const juce::Image& image)
{
    // An invalid image gives a default juce::Colour, which is transparent black, so the
    // comparisons fail instead of reading pixels from nothing.
    return image.isValid() ? image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2) : juce::Colour();
}

} // namespace headertest
