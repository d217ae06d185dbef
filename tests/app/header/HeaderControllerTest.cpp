/*
 * Tests the controller that links the header to the Manager, the call-out presenter and the
 * navigation. Each test starts logged out over the fake backend that HeaderTest sets up, then
 * drives it with logins, accounts, delays on served files and real clicks through the window. The
 * tests cover the user's name and picture in the header and the account call-out, how pictures
 * reach the images cache, log-out with and without running work, the portal link, and the
 * unread-notifications badge with its call-out.
 */
#include "HeaderTestSupport.h"

#include "CVQ_NotificationsInfo.h"
#include "CV_Constants.h"
#include "CV_ListPanelItem.h"
#include "CV_SimpleMessageBox.h"

using namespace headertest;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    class HeaderControllerTest : public HeaderTest {};

    // Describes the piano product's installer so that DemoProducts::archiveName can give the path
    // of its archive on the fake backend, which a test then slows.
    fakebackend::DemoProducts::Installer pianoInstaller()
    {
        fakebackend::DemoProducts::Installer installer;
        installer.productCode = "QLPN";
        installer.folderName = "Quillet Piano";
        installer.version = "1.2.0";
        installer.build = 12;
        return installer;
    }

    // Searches the Manager's products by display name and returns the first match, or nullptr when
    // no product has that name.
    Product* findProduct (Manager& manager, const juce::String& name)
    {
        for (auto* product : manager.getProducts())
            if (product->getName() == name)
                return product;

        return nullptr;
    }
}

// Before any login, the label is empty and the button shows the placeholder picture. After login,
// the picture is fetched in the background and cached under the user name "demo". The picture's
// accessible description joins the portal action, the name and the email.
TEST_F (HeaderControllerTest, TheDemoUserGetsNameAndPictureInTheHeaderAndTheCallout)
{
    EXPECT_EQ (header->userNameLabel.getText(), "");
    EXPECT_TRUE (near (centreColourOf (header->accountButton.getImage()), juce::Colour (placeholderColour)));

    logIn ("demo", "demo");
    EXPECT_EQ (header->userNameLabel.getText(), "Dana Demo");

    // The picture comes from the backend's address in the background.
    ASSERT_TRUE (pumpUntil ([&] { return header->accountButton.getImage().getWidth() == demoPictureSize; }));
    EXPECT_TRUE (themes->imagesCache.contains ("demo"));

    auto* info = openAccountCallout();
    ASSERT_NE (info, nullptr);
    EXPECT_TRUE (presenter->isShowingCallout());
    EXPECT_EQ (info->getBounds().getWidth(), CVQ_AccountInfo::preferredWidth);
    EXPECT_EQ (info->getHeight(), CVQ_AccountInfo::preferredHeight);
    EXPECT_EQ (info->nameLabel.getText(), "Dana Demo");
    EXPECT_EQ (info->emailLabel.getText(), "demo@corvane.example");
    EXPECT_EQ (info->accountImage.getDescription(), "Open Customer Portal: Dana Demo demo@corvane.example");

    // Cached by now: shown at once.
    EXPECT_EQ (info->accountImage.getImage().getWidth(), demoPictureSize);
}

// The shown name is always first + " " + last, and the blank stays even when a part is empty:
// "nobody" with no first or last name shows " ".
TEST_F (HeaderControllerTest, TheNameIsFirstNameBlankLastNameWhateverIsEmpty)
{
    struct Row { const char* user; const char* first; const char* last; const char* shown; };
    const Row rows[] =
    {
        { "ada",    "Ada", "Lovelace", "Ada Lovelace" },
        { "nolast", "Ada", "",         "Ada " },
        { "nobody", "",    "",         " " },
        { "nofirst", "",   "Lovelace", " Lovelace" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.user);
        // No picture is named, so the fake account has no profile image and only the name and
        // email are checked.
        addAccount (row.user, row.first, row.last);
        logIn (row.user, "pw");

        EXPECT_EQ (header->userNameLabel.getText(), row.shown);

        auto* info = openAccountCallout();
        ASSERT_NE (info, nullptr);
        EXPECT_EQ (info->nameLabel.getText(), row.shown);
        EXPECT_EQ (info->emailLabel.getText(), juce::String (row.user) + "@corvane.example");
        // Hidden so that the next row's click opens a new call-out instead of landing on this one.
        presenter->hideCurrentCallout();
    }
}

TEST_F (HeaderControllerTest, APictureNotYetCachedArrivesLaterInTheOpenCallout)
{
    // The picture is not there yet when the user logs in: the header keeps the placeholder.
    addAccount ("slow", "Sam", "Slow", "slow", juce::Colour (0xff20a040));
    // With the file gone, the first fetch fails. The wait below ends only after a request was made
    // and the cache has stopped downloading, so the placeholder check is not early.
    backend->removeFile ("pictures/slow.png");

    logIn ("slow", "pw");
    ASSERT_TRUE (pumpUntil ([&] { return backend->countRequests ("/files/pictures/slow.png") >= 1
                                          && ! themes->imagesCache.isDownloading ("slow"); }));
    EXPECT_TRUE (near (centreColourOf (header->accountButton.getImage()), juce::Colour (placeholderColour)));

    // Once it can be had, a call-out opened shows the placeholder at once and the picture when it arrives.
    backend->addFile ("pictures/slow.png", makePng (128, juce::Colour (0xff20a040)));
    // A 300 delay on the file keeps it from arriving before the call-out has opened with the
    // placeholder.
    backend->setFault ("/files/pictures/slow.png", fakebackend::Fault::delay (300));

    auto* info = openAccountCallout();
    ASSERT_NE (info, nullptr);
    EXPECT_TRUE (near (centreColourOf (info->accountImage.getImage()), juce::Colour (placeholderColour)));

    ASSERT_TRUE (pumpUntil ([&] { return near (centreColourOf (info->accountImage.getImage()), juce::Colour (0xff20a040)); }));
    EXPECT_TRUE (themes->imagesCache.contains ("slow"));

    // The next login takes it from the cache at once.
    presenter->hideCurrentCallout();
    // Logging in as someone else and back, with no pumping in between, proves that the picture now
    // comes straight from the cache.
    logIn ("demo", "demo");
    logIn ("slow", "pw");
    EXPECT_TRUE (near (centreColourOf (header->accountButton.getImage()), juce::Colour (0xff20a040)));
}

// The first user's picture is delayed by 1500, so it arrives after the second user's. It still
// lands in the cache, but the header has to keep showing the second user's picture and name.
TEST_F (HeaderControllerTest, APictureArrivingForAnEarlierUserIsDropped)
{
    addAccount ("first", "First", "User", "first", juce::Colour (0xffa02020));
    addAccount ("second", "Second", "User", "second", juce::Colour (0xff2020a0));
    backend->setFault ("/files/pictures/first.png", fakebackend::Fault::delay (1500));

    logIn ("first", "pw");
    logIn ("second", "pw");
    ASSERT_TRUE (pumpUntil ([&] { return near (centreColourOf (header->accountButton.getImage()), juce::Colour (0xff2020a0)); }));

    ASSERT_TRUE (pumpUntil ([&] { return themes->imagesCache.contains ("first"); }));
    // Gives a late update for the earlier user a chance to reach the header before the checks.
    pumpMessages (100);
    EXPECT_TRUE (near (centreColourOf (header->accountButton.getImage()), juce::Colour (0xff2020a0)));
    EXPECT_EQ (header->userNameLabel.getText(), "Second User");
}

// A user name with slashes is stored as ".._.._x.png", with the slashes turned into underscores.
// The search over the whole home folder proves that no picture file lies outside the images cache.
TEST_F (HeaderControllerTest, AUserNameThatIsAPathWritesNothingOutsideTheCache)
{
    addAccount ("../../x", "Path", "Name", "pathname", juce::Colour (0xff20a0a0));
    logIn ("../../x", "pw");

    ASSERT_TRUE (pumpUntil ([&] { return near (centreColourOf (header->accountButton.getImage()), juce::Colour (0xff20a0a0)); }));

    const auto cache = AppPaths::imagesCacheFolder();
    EXPECT_TRUE (cache.getChildFile (".._.._x.png").existsAsFile());

    for (const auto& file : home.findChildFiles (juce::File::findFiles, true, "*.png"))
        EXPECT_TRUE (file.isAChildOf (cache)) << file.getFullPathName();

    // A name that cannot be a file name at all fetches nothing and keeps the placeholder.
    addAccount ("..", "Dot", "Dot", "dotdot", juce::Colour (0xffa0a020));
    logIn ("..", "pw");
    EXPECT_EQ (header->userNameLabel.getText(), "Dot Dot");
    EXPECT_TRUE (near (centreColourOf (header->accountButton.getImage()), juce::Colour (placeholderColour)));
    pumpMessages (300);
    // The ".." account's picture file is never even requested, even after 300 of pumping.
    EXPECT_EQ (backend->countRequests ("/files/pictures/dotdot.png"), 0);
    EXPECT_TRUE (near (centreColourOf (header->accountButton.getImage()), juce::Colour (placeholderColour)));
}

// Before login, and again after log-out clears the user info, a click on the account button opens
// no call-out.
TEST_F (HeaderControllerTest, WithoutUserDataTheAccountButtonDoesNothing)
{
    window->click (header->accountButton);
    pumpMessages (20);
    EXPECT_FALSE (presenter->isShowingCallout());
    EXPECT_EQ (presenter->getContent(), nullptr);

    logIn ("demo", "demo");
    manager->requestLogOut (presenter.get(), themes.get());
    ASSERT_TRUE (pumpUntil ([&] { return manager->getUserInfo() == nullptr; }));

    // The header keeps the last user's name, but there is no account to show.
    EXPECT_EQ (header->userNameLabel.getText(), "Dana Demo");
    window->click (header->accountButton);
    pumpMessages (20);
    EXPECT_FALSE (presenter->isShowingCallout());
}

// Login writes the keystore file, and log-out must delete it. The call-out is already closed when
// the click returns, before any pumping.
TEST_F (HeaderControllerTest, LogOutWithNothingRunningClosesTheCalloutAndLogsOut)
{
    logIn ("demo", "demo");
    ASSERT_TRUE (AppPaths::keystoreFile().existsAsFile());

    auto* info = openAccountCallout();
    ASSERT_NE (info, nullptr);
    window->click (info->logoutButton);

    EXPECT_FALSE (presenter->isShowingCallout());
    EXPECT_TRUE (pumpUntil ([&] { return manager->getUserInfo() == nullptr && ! AppPaths::keystoreFile().exists(); }));
}

TEST_F (HeaderControllerTest, LogOutDuringADownloadShowsTheRefusalInPlaceOfTheCallout)
{
    const auto installer = pianoInstaller();
    // A trickle of 10000 on the piano archive keeps the download running for the whole test, so
    // log-out finds work in progress.
    backend->setFault ("/files/archives/" + fakebackend::DemoProducts::archiveName (installer), fakebackend::Fault::trickle (10000));

    logIn ("demo", "demo");
    auto* piano = findProduct (*manager, "Quillet Piano");
    ASSERT_NE (piano, nullptr);
    manager->downloadAndInstallProduct (piano);
    ASSERT_TRUE (pumpUntil ([&] { return manager->getProductsInstallerManager().getNumRunningDownloads() > 0; }));

    auto* info = openAccountCallout();
    ASSERT_NE (info, nullptr);
    window->click (info->logoutButton);

    // The button's own call-out is replaced by the box while its click runs.
    auto* box = dynamic_cast<CV_SimpleMessageBox*> (presenter->getContent());
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (presenter->isShowingCallout());
    EXPECT_EQ (box->getTitleText(), "Log Out");
    EXPECT_EQ (box->getMessageText(), "There are actions in progress.\nPlease wait the completion before Log Out");
    EXPECT_EQ (box->confirmButton.getButtonText(), "Got it!");

    pumpMessages (300);
    // The refusal leaves the user logged in and the keystore file in place.
    EXPECT_NE (manager->getUserInfo(), nullptr);
    EXPECT_TRUE (AppPaths::keystoreFile().existsAsFile());

    window->click (box->confirmButton);
    pumpMessages (50);
    EXPECT_FALSE (presenter->isShowingCallout());
    EXPECT_NE (manager->getUserInfo(), nullptr);

    // Cancels the trickling download so that none is still running when TearDown destroys the
    // manager.
    manager->getProductsInstallerManager().cancelDownload (findProduct (*manager, "Quillet Piano"));
}

TEST_F (HeaderControllerTest, ThePictureOpensThePortalsAccountSettings)
{
    logIn ("demo", "demo");
    auto* info = openAccountCallout();
    ASSERT_NE (info, nullptr);

    window->click (info->accountImage);
    ASSERT_TRUE (pumpUntil ([&] { return xdgOpenRecord.existsAsFile() && xdgOpenRecord.loadFileAsString().isNotEmpty(); }));
    // The recording opener must hold exactly one entry, and that entry is the portal's settings
    // address.
    EXPECT_EQ (xdgOpenRecord.loadFileAsString(), "1|" + portalUrl + "/settings|\n");
    EXPECT_EQ (CVQ_AccountInfo::getPortalSettingsUrl(), portalUrl + "/settings");

    // The call-out gives way to the page, as a menu does to its entry's.
    EXPECT_FALSE (presenter->isShowingCallout());
}

TEST_F (HeaderControllerTest, TheAccountButtonTwiceGivesAFreshCalloutWithTheCurrentUser)
{
    addAccount ("other", "Olga", "Other");
    logIn ("demo", "demo");

    auto* first = openAccountCallout();
    ASSERT_NE (first, nullptr);
    // A SafePointer turns null once its component is deleted, so it can watch the first call-out's
    // content without owning it.
    juce::Component::SafePointer<juce::Component> firstWatch (first);

    presenter->hideCurrentCallout();
    logIn ("other", "pw");

    auto* second = openAccountCallout();
    ASSERT_NE (second, nullptr);
    // The second call-out is a new component built with the user now logged in, not the old one
    // reused.
    EXPECT_NE ((juce::Component*) second, firstWatch.getComponent());
    EXPECT_EQ (second->nameLabel.getText(), "Olga Other");
    EXPECT_TRUE (presenter->isShowingCallout());

    // The one replaced goes from the message loop.
    EXPECT_TRUE (pumpUntil ([&] { return firstWatch == nullptr; }));
}

TEST_F (HeaderControllerTest, TheLogoOpensTheAboutSectionAndTheDotsTheMenusRoot)
{
    window->click (header->aboutButton);
    window->click (header->mainMenuButton);

    // The navigation records each request as "section|target", in click order.
    EXPECT_EQ (navigation.calls, juce::StringArray ({ "Main Menu|About", "Main Menu|Root" }));
    EXPECT_EQ (MainMenuCaptions::about, "About");
}

// The badge text is the unread count. Marking one read lowers it by one, and so does removing one.
// At zero the flag clears and the badge leaves the header.
TEST_F (HeaderControllerTest, TheBadgeCountsUnreadNotificationsThroughMarksAndRemovals)
{
    auto& notifications = manager->getNotificationManager();
    EXPECT_FALSE (header->hasUnreadNotifications);

    for (auto id : { "a", "b", "c" })
        notifications.addNotification (id, juce::String ("Title ") + id, "Text", {});

    ASSERT_TRUE (pumpUntil ([&] { return header->unreadBadge.getText() == "3"; }));
    EXPECT_TRUE (header->hasUnreadNotifications);
    EXPECT_TRUE (header->unreadBadge.isShowing());

    // Looks a notification up by id and returns a ref-counted pointer to it, or an empty pointer
    // when no notification has that id.
    auto find = [&] (const juce::String& id)
    {
        for (auto* n : notifications.getNotifications())
            if (n->id == id)
                return NotificationManager::Notification::Ptr (n);

        return NotificationManager::Notification::Ptr();
    };

    notifications.readNotification (find ("a").get());
    ASSERT_TRUE (pumpUntil ([&] { return header->unreadBadge.getText() == "2"; }));
    EXPECT_TRUE (header->unreadBadge.isShowing());

    // A removal is seen at the manager's next check.
    notifications.removeNotification ("b");
    ASSERT_TRUE (pumpUntil ([&] { return header->unreadBadge.getText() == "1"; }));

    notifications.readNotification (find ("c").get());
    ASSERT_TRUE (pumpUntil ([&] { return header->unreadBadge.getText() == "0"; }));
    EXPECT_FALSE (header->hasUnreadNotifications);
    EXPECT_EQ (header->unreadBadge.getParentComponent(), nullptr);
}

// The notifications call-out opens from the badge, sized as CVQ_NotificationsInfo prefers. Its box
// hangs below the badge: the top lies between the badge's centre and the header's bottom, and the
// box spans the badge's centre across.
TEST_F (HeaderControllerTest, TheBadgeOpensTheNotificationsPointingAtIt)
{
    logIn ("demo", "demo");
    manager->getNotificationManager().addNotification ("n1", "Update available", "Quillet Piano 1.2.0", {});
    ASSERT_TRUE (pumpUntil ([&] { return header->unreadBadge.isShowing(); }));

    window->click (header->unreadBadge);

    auto* info = dynamic_cast<CVQ_NotificationsInfo*> (presenter->getContent());
    ASSERT_NE (info, nullptr);
    EXPECT_TRUE (presenter->isShowingCallout());
    EXPECT_EQ (info->getWidth(), CVQ_NotificationsInfo::preferredWidth);
    EXPECT_EQ (info->getHeight(), CVQ_NotificationsInfo::preferredHeight);
    EXPECT_EQ (info->list.getNumItems(), 1);

    auto* box = presenter->getShownComponent();
    ASSERT_NE (box, nullptr);
    const auto badge = window->getLocalArea (header.get(), header->unreadBadge.getBounds());
    EXPECT_GE (box->getY(), badge.getCentreY());
    EXPECT_LT (box->getY(), header->getBottom());
    EXPECT_TRUE (box->getX() < badge.getCentreX() && badge.getCentreX() < box->getRight());

    // The rest of the picture is still the account button's.
    presenter->hideCurrentCallout();
    // A click at (20, 60) in the account button, away from the badge in the top right, still opens
    // the account call-out.
    window->click (header->accountButton, juce::Point<int> (20, 60));
    EXPECT_NE (dynamic_cast<CVQ_AccountInfo*> (presenter->getContent()), nullptr);
}

TEST_F (HeaderControllerTest, AnUpdateNotificationOfTheDemoCatalogueIsListedReadAndGoesToItsProduct)
{
    // An older Quillet Piano is installed: the catalogue offers its update.
    const auto versionFolder = AppPaths::versionFolder();
    // A version file that records an older piano version makes the catalogue offer an update,
    // which becomes the one unread notification.
    ASSERT_TRUE (versionFolder.createDirectory());
    ASSERT_TRUE (versionFolder.getChildFile ("QLPN_version.txt").replaceWithText ("Quillet Piano\n1.0.0-1\n", false, false, "\n"));

    logIn ("demo", "demo");
    ASSERT_TRUE (pumpUntil ([&] { return header->unreadBadge.isShowing() && header->unreadBadge.getText() == "1"; }));

    window->click (header->unreadBadge);
    auto* info = dynamic_cast<CVQ_NotificationsInfo*> (presenter->getContent());
    ASSERT_NE (info, nullptr);
    ASSERT_EQ (info->list.getNumItems(), 1);

    auto* row = dynamic_cast<CVQ_NotificationsInfo::NotificationComponent*> (info->list.getItem (0)->content);
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (row->titleLabel.getText().isNotEmpty());
    EXPECT_FALSE (row->read);

    // Clicking the row closes the call-out, asks the Manager to go to the product (recorded as
    // "GOTO|<name>"), and marks the notification read, so the count drops to zero.
    window->click (*info->list.getItem (0));
    EXPECT_FALSE (presenter->isShowingCallout());
    EXPECT_EQ (actions.actions, juce::StringArray ({ "GOTO|Quillet Piano" }));
    ASSERT_TRUE (pumpUntil ([&] { return header->unreadBadge.getText() == "0"; }));
    EXPECT_FALSE (header->unreadBadge.isShowing());
}
