#include "ManagerTestSupport.h"

#include "ArchiveUnpacker.h"
#include "CV_Constants.h"
#include "WorkFolder.h"

#include <sys/stat.h>

using namespace managertest;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    juce::String archivePath (const fakebackend::DemoProducts::Installer& installer)
    {
        return "/files/archives/" + fakebackend::DemoProducts::archiveName (installer);
    }

    /** Where the application's update is downloaded: a work folder of its
        own in "temp", which its installer holds while it runs.
    */
    juce::File updateInstallerOf (Manager& manager)
    {
        const auto file = manager.getApplicationUpdate().file;
        const auto folder = file.getParentDirectory();
        EXPECT_EQ (folder.getParentDirectory(), AppPaths::tempFolder()) << file.getFullPathName();
        EXPECT_TRUE (folder.getFileName().startsWith ("quillet-update-")) << file.getFullPathName();
        return file;
    }

    int countPartialDownloads (const juce::File& folder)
    {
        return folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*.part")
             + folder.getNumberOfChildFiles (juce::File::findFiles, ".*.part");
    }
}

TEST_F (ManagerTest, AnInstallStartedThroughTheManagerRunsToTheEnd)
{
    const auto installer = demoInstaller ("QLPN", "Alpha", "1.2.3", 45);
    backend->addInstallerArchive (1, installer);
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha", "1.2.3", 45 } }));

    createManager();
    logInAndWait();

    auto* alpha = findProduct ("Alpha");
    ASSERT_NE (alpha, nullptr);
    EXPECT_TRUE (alpha->isNotInstalled());

    manager->downloadAndInstallProduct (alpha);

    // As the product's row does: poll the version file until it is up to date.
    ASSERT_TRUE (pumpUntil ([&] { return manager->updateProductStatus (alpha); }, 20000))
        << installerRecorder.getEvents().joinIntoString (", ");

    EXPECT_TRUE (alpha->isUpToDate());
    EXPECT_EQ (alpha->getInstallFolder(), manager->getSettings().getProductFolder ("Alpha"));
    EXPECT_TRUE (alpha->getInstallFolder().isDirectory());

    const auto link = backend->getRequests ("installer/download");
    ASSERT_EQ (link.size(), 1u);
    EXPECT_EQ (link.front().header ("Authorization"), token);

    // And back: the uninstaller removes the version file, which the row's
    // poll sees as the end of the uninstall.
    manager->uninstallProduct (alpha);
    ASSERT_TRUE (pumpUntil ([&] { manager->updateProductStatus (alpha); return alpha->isNotInstalled(); }, 20000));
}

TEST_F (ManagerTest, AnInstallThatStartsNothingIsLookedAtAgain)
{
    backend->addFile ("archives/broken.zip", juce::MemoryBlock ("not a zip archive", 17));
    backend->setDownloadLink (1, { "{{FILES}}archives/broken.zip", "broken.zip", "install.sh" });
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha", "1.2.3", 45 } }));
    writeVersionFile ("QLPN", "Alpha\n1.2.2-45");

    createManager();
    logInAndWait();
    ASSERT_EQ (manager->getNotificationManager().getNotifications().size(), 1);

    // The product is brought up to date behind the Manager's back; the
    // failed install's report makes it look again.
    writeVersionFile ("QLPN", "Alpha\n1.2.3-45");
    manager->downloadAndInstallProduct (findProduct ("Alpha"));

    ASSERT_TRUE (pumpUntil ([&] { return recorder.count ("updated:true") == 2; }))
        << installerRecorder.getEvents().joinIntoString (", ");
    EXPECT_TRUE (installerRecorder.contains ("installing:Alpha"));
    EXPECT_TRUE (findProduct ("Alpha")->isUpToDate());
    EXPECT_EQ (manager->getNotificationManager().getNotifications().size(), 0);
}

TEST_F (ManagerTest, InstallAllQueuesWhatAnInstallWouldChange)
{
    backend->setProductsReply (productsReply ({
        { 1, "QLPN", "UpToDate", "1.0.0", 1 },
        { 2, "QLSY", "Update", "1.0.1", 1 },
        { 3, "QLST", "Missing", "1.0.0", 1 },
        { 4, "QLBR", "Newer", "1.0.0", 1 },
        { 5, "QLCH", "Gone", "1.0.0", 1, "", -1, true } }));
    backend->setFreeProductsReply (productsReply ({
        { 6, "QLGT", "FreeMissing", "1.0.0", 1 },
        { 7, "QLBS", "FreeUpToDate", "1.0.0", 1 } }));

    writeVersionFile ("QLPN", "UpToDate\n1.0.0-1");
    writeVersionFile ("QLSY", "Update\n1.0.0-1");
    writeVersionFile ("QLBR", "Newer\n1.0.0-2");
    writeVersionFile ("QLBS", "FreeUpToDate\n1.0.0-1");

    createManager();
    logInAndWait();

    auto waiting = [this]
    {
        juce::StringArray names;

        for (auto& e : installerRecorder.getEvents())
            if (e.startsWith ("waiting:"))
                names.add (e.fromFirstOccurrenceOf (":", false, false));

        names.sort (false);
        return names;
    };

    // Free products left out by default.
    EXPECT_EQ (manager->countProductsToInstall(), 3);
    manager->installAllProducts();
    ASSERT_TRUE (pumpUntil ([&] { return waiting().size() == 3; }));
    EXPECT_EQ (waiting(), juce::StringArray ({ "Missing", "Newer", "Update" }));

    // No download links are served, so each of them ends as invalid.
    ASSERT_TRUE (pumpUntil ([&] { return installerRecorder.contains ("invalid:Update")
                                      && installerRecorder.contains ("invalid:Missing")
                                      && installerRecorder.contains ("invalid:Newer"); }));
    ASSERT_TRUE (pumpUntil ([&] { return manager->getProductsInstallerManager().getNumRunningDownloads() == 0; }));

    manager->getSettings().getExcludeFreeProductsFromInstallAllValue().setValue (false);
    EXPECT_EQ (manager->countProductsToInstall(), 4);
    manager->installAllProducts();
    ASSERT_TRUE (pumpUntil ([&] { return waiting().size() == 7; }));
    EXPECT_EQ (waiting(), juce::StringArray ({ "FreeMissing", "Missing", "Missing", "Newer", "Newer", "Update", "Update" }));
}

TEST_F (ManagerTest, UpdateNotificationsFollowTheRefreshes)
{
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha", "1.2.3", 45 },
                                                { 2, "QLSY", "Bravo", "1.0.0", 1 } }));
    writeVersionFile ("QLPN", "Alpha\n1.2.2-45");
    writeVersionFile ("QLSY", "Bravo\n1.0.0-1");

    createManager();
    logInAndWait();

    auto& notifications = manager->getNotificationManager();
    auto list = notifications.getNotifications();
    ASSERT_EQ (list.size(), 1);
    const NotificationManager::Notification::Ptr first = list[0];
    EXPECT_EQ (first->id, "update_QLPN");
    EXPECT_EQ (first->title, "Alpha");
    EXPECT_EQ (first->text, "Update 1.2.3 available!");

    // A later refresh that still finds the update keeps the first notification.
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha", "1.2.4", 45 },
                                                { 2, "QLSY", "Bravo", "1.0.0", 1 } }));
    manager->requestProductsList();
    list = notifications.getNotifications();
    ASSERT_EQ (list.size(), 1);
    EXPECT_EQ (list[0].get(), first.get());
    EXPECT_EQ (list[0]->text, "Update 1.2.3 available!");

    // Its action names the product, also after the catalogue was rebuilt.
    ASSERT_TRUE (first->action != nullptr);
    first->action();
    EXPECT_EQ (recorder.count ("action:GOTO|Alpha"), 1);

    // Up to date at the next refresh: gone.
    writeVersionFile ("QLPN", "Alpha\n1.2.4-45");
    manager->requestProductsList();
    EXPECT_EQ (notifications.getNotifications().size(), 0);
}

TEST_F (ManagerTest, TheProbeRestsWhileProductsDownload)
{
    const auto slow = demoInstaller ("QLPN", "Alpha", "1.0.0", 1);
    backend->addInstallerArchive (1, slow);
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha" }, { 2, "QLSY", "NoLink" } }));

    createManager();
    logInAndWait();

    auto& account = manager->getAccountAndLicenseManager();
    auto* alpha = findProduct ("Alpha");
    ASSERT_NE (alpha, nullptr);

    // Start: off. Finish: on again.
    backend->setFault (archivePath (slow), fakebackend::Fault::trickle (800));
    manager->downloadAndInstallProduct (alpha);
    ASSERT_TRUE (pumpUntil ([&] { return installerRecorder.contains ("started:Alpha"); }));
    EXPECT_FALSE (account.probeEnabled);
    ASSERT_TRUE (pumpUntil ([&] { return installerRecorder.countStartingWith ("finished:Alpha") == 1; }));
    EXPECT_TRUE (pumpUntil ([&] { return account.probeEnabled.load(); }));

    // A download refused at its link: on.
    account.probeEnabled = false;
    manager->downloadAndInstallProduct (findProduct ("NoLink"));
    ASSERT_TRUE (pumpUntil ([&] { return installerRecorder.contains ("invalid:NoLink"); }));
    EXPECT_TRUE (account.probeEnabled);

    // Cancelling the last running download: on. (Queued once the first
    // download's installation is over: until then the product is busy.)
    backend->setFault (archivePath (slow), fakebackend::Fault::trickle (5000));
    ASSERT_TRUE (pumpUntil ([&] { return ! manager->getProductsInstallerManager().hasDownload (alpha); }));
    manager->downloadAndInstallProduct (alpha);
    ASSERT_TRUE (pumpUntil ([&] { return installerRecorder.countStartingWith ("started:Alpha") == 2; }));
    EXPECT_FALSE (account.probeEnabled);
    manager->getProductsInstallerManager().cancelDownload (alpha);
    EXPECT_TRUE (installerRecorder.contains ("cancelled:Alpha"));
    EXPECT_TRUE (account.probeEnabled);
}

// A refresh during an install builds new Product objects: the download is
// still found through them, and the install's end updates the object that
// the catalogue holds now.
TEST_F (ManagerTest, ARefreshDuringAnInstallKeepsToTheSameProduct)
{
    // Not an archive: the install ends without starting anything.
    backend->addFile ("archives/broken.zip", juce::MemoryBlock (4000, true));
    backend->setDownloadLink (1, { "{{FILES}}archives/broken.zip", "broken.zip", "install.sh" });
    backend->setFault ("/files/archives/broken.zip", fakebackend::Fault::trickle (4000));
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha", "1.2.3", 45 } }));
    writeVersionFile ("QLPN", "Alpha\n1.2.2-45");

    createManager();
    logInAndWait();

    const Product::Ptr before = findProduct ("Alpha");
    ASSERT_NE (before, nullptr);
    manager->downloadAndInstallProduct (before.get());
    ASSERT_TRUE (pumpUntil ([&] { return installerRecorder.contains ("started:Alpha"); }));

    const auto updates = recorder.count ("updated:true");
    manager->requestProductsList();
    ASSERT_TRUE (pumpUntil ([&] { return recorder.count ("updated:true") == updates + 1; }));
    auto* current = findProduct ("Alpha");
    ASSERT_NE (current, nullptr);
    ASSERT_NE (current, before.get());
    EXPECT_TRUE (current->isUpdateAvailable());

    // Installing from the new list does not queue the product again.
    EXPECT_TRUE (manager->getProductsInstallerManager().hasDownload (current));
    manager->downloadAndInstallProduct (current);

    // Brought up to date behind the Manager's back; the install's end
    // report makes it look again, at the product the rows now show.
    writeVersionFile ("QLPN", "Alpha\n1.2.3-45");
    ASSERT_TRUE (pumpUntil ([&] { return recorder.count ("updated:true") == updates + 2; }, 20000))
        << installerRecorder.getEvents().joinIntoString (", ");

    EXPECT_TRUE (current->isUpToDate());
    EXPECT_TRUE (before->isUpToDate());
    EXPECT_EQ (manager->getNotificationManager().getNotifications().size(), 0);
    EXPECT_EQ (backend->countRequests ("installer/download"), 1);
    EXPECT_EQ (installerRecorder.countStartingWith ("started:Alpha"), 1);
}

// A login's catalogue is read on its worker and swapped in on the message
// thread later. An installer that ends in between is looked at again on the
// catalogue shown then: the new catalogue must still come in with the state
// the product has after that end, not the one its version file had before.
TEST_F (ManagerTest, AnInstallerThatEndsWhileALoginFetchesTheListShowsInTheNewList)
{
    // A free product: its state comes from the listing of the Version folder
    // taken before the free list is asked for, so while that list is held
    // the new catalogue has read the product as not installed.
    const juce::String freeList ("installer/freeproducts");
    backend->setFreeProductsReply (productsReply ({ { 1, "QLPN", "Alpha", "1.2.3", 45 } }));

    createManager();
    logInAndWait();

    const Product::Ptr shown = findProduct ("Alpha");
    ASSERT_NE (shown, nullptr);
    ASSERT_TRUE (shown->isNotInstalled());

    // The same account logs in again, as after an outage.
    backend->setFault (freeList, fakebackend::Fault::hold());
    manager->getAccountAndLicenseManager().logIn (userName, password);
    ASSERT_TRUE (pumpUntil ([&] { return backend->countHeld (freeList) == 1; }, 20000));

    // The installer writes the version file and ends; the installer manager
    // reports that on the message thread with the product it was given.
    writeVersionFile ("QLPN", "Alpha\n1.2.3-45");
    static_cast<ProductsInstallerManager::Listener&> (*manager).installationFinished (shown.get());
    ASSERT_TRUE (pumpUntil ([&] { return shown->isUpToDate(); }));

    backend->release (freeList);
    ASSERT_TRUE (pumpUntil ([&] { return recorder.count ("products") == 2; }, 20000))
        << recorder.getEvents().joinIntoString (", ");

    auto* current = findProduct ("Alpha");
    ASSERT_NE (current, nullptr);
    EXPECT_NE (current, shown.get());
    EXPECT_TRUE (current->isUpToDate()) << (int) current->getInstallStatus();
    EXPECT_EQ (current->getInstallFolder().getFullPathName(), manager->getSettings().getProductFolder ("Alpha").getFullPathName());
}

// The downloads under way are the logged-in account's: the same account
// logging in again (the remembered login, once the backend is back after an
// outage; by its user name or its e-mail) keeps them going, while another
// account's login cancels them before its catalogue is fetched.
TEST_F (ManagerTest, ALoginOfAnotherAccountCancelsTheDownloadsButTheSameAccountKeepsThem)
{
    const auto held = demoInstaller ("QLPN", "Alpha", "1.0.0", 1);
    backend->addInstallerArchive (1, held);
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha" } }));

    addOtherAccount();

    createManager();
    logInAndWait();

    struct Case { const char* name; const char* user; const char* password; bool kept; };

    const Case cases[] =
    {
        { "the same account",               userName,          password,  true },
        { "the same account by its e-mail", "ADA@example.com", password,  true },
        { "another account",                otherUserName,     otherPassword, false },
    };

    auto logins = 1;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        installerRecorder.clear();
        backend->setFault (archivePath (held), fakebackend::Fault::hold());
        const auto archivesBefore = backend->countRequests (archivePath (held));

        manager->downloadAndInstallProduct (findProduct ("Alpha"));
        ASSERT_TRUE (pumpUntil ([&] { return backend->countHeld (archivePath (held)) == 1; }));

        std::atomic<int> familiesRequestsAtCancel { -1 };
        installerRecorder.onCancelled = [&] { familiesRequestsAtCancel = backend->countRequests ("installer/families"); };

        recorder.clear();
        manager->getAccountAndLicenseManager().logIn (c.user, c.password);
        ASSERT_TRUE (pumpUntil ([&] { return recorder.contains ("updated:true"); }, 20000));
        ++logins;
        installerRecorder.onCancelled = nullptr;

        if (c.kept)
        {
            EXPECT_FALSE (installerRecorder.contains ("cancelled:Alpha"));
            EXPECT_EQ (manager->getProductsInstallerManager().getNumRunningDownloads(), 1);

            backend->release (archivePath (held));
            ASSERT_TRUE (pumpUntil ([&] { return installerRecorder.contains ("finished:Alpha:ok"); }, 20000));
            EXPECT_EQ (backend->countRequests (archivePath (held)), archivesBefore + 1);
            ASSERT_TRUE (pumpUntil ([&] { return manager->getProductsInstallerManager().getNumThreads() == 0; }, 20000));
        }
        else
        {
            EXPECT_TRUE (installerRecorder.contains ("cancelled:Alpha"));
            EXPECT_EQ (familiesRequestsAtCancel.load(), logins - 1);
            EXPECT_EQ (manager->getProductsInstallerManager().getNumRunningDownloads(), 0);
        }
    }
}

// A download whose link finds the backend away (no reply, nor to the check
// after it) waits for it: the same account's next login sends it on with the
// new login's token, while another account's login, or the user's logout,
// cancels it. An automatic login that finds nothing remembered cancels
// nothing.
TEST_F (ManagerTest, ADownloadWaitingForTheBackendGoesOnOnlyForTheSameAccount)
{
    const auto installer = demoInstaller ("QLPN", "Alpha", "1.0.0", 1);
    backend->addInstallerArchive (1, installer);
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha" } }));

    addOtherAccount();

    // Each login ends the token of the one before, so that only a link
    // request with the new login's token is answered.
    backend->setNewTokenAtEachLogin (true);

    createManager();
    logInAndWait();
    auto& installs = manager->getProductsInstallerManager();

    enum class Then { sameAccount, anotherAccount, nothingRemembered, logOut };
    struct Case { const char* name; Then then; };

    const Case cases[] =
    {
        { "the same account logs in again",               Then::sameAccount },
        { "another account logs in",                      Then::anotherAccount },
        { "an automatic login finds nothing remembered",  Then::nothingRemembered },
        { "a logout",                                     Then::logOut },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        installerRecorder.clear();
        backend->setFault ("installer/download", fakebackend::Fault::drop());
        backend->setFault (ApiPaths::connectionCheck, fakebackend::Fault::drop());

        manager->downloadAndInstallProduct (findProduct ("Alpha"));
        ASSERT_TRUE (pumpUntil ([&] { return installerRecorder.contains ("postponed:Alpha"); }));
        EXPECT_EQ (installs.getNumRunningDownloads(), 0);
        EXPECT_TRUE (manager->getAccountAndLicenseManager().probeEnabled);
        EXPECT_TRUE (installs.hasDownload (findProduct ("Alpha")));
        backend->clearFaults();
        backend->clearRequests();

        recorder.clear();

        if (c.then == Then::nothingRemembered)
        {
            ASSERT_TRUE (AppPaths::keystoreFile().deleteFile());
            // Heard on this thread before it returns.
            EXPECT_FALSE (manager->getAccountAndLicenseManager().logInFromKeyStore());
            EXPECT_FALSE (installerRecorder.contains ("cancelled:Alpha"));
            EXPECT_TRUE (installs.hasDownload (findProduct ("Alpha")));

            // Left to the user's logout, as the other account's are.
            installs.cancelAllDownloads();
        }
        else if (c.then == Then::logOut)
        {
            ASSERT_TRUE (pumpUntil ([&] { return ! manager->getAccountAndLicenseManager().isWorkerRunning(); }));
            manager->requestLogOut (nullptr, nullptr);
            ASSERT_TRUE (pumpUntil ([&] { return installerRecorder.contains ("cancelled:Alpha"); }));
        }
        else
        {
            const bool same = c.then == Then::sameAccount;
            const auto tokenBefore = backend->getCurrentToken (userName);
            manager->getAccountAndLicenseManager().logIn (same ? userName : otherUserName, same ? password : otherPassword);
            ASSERT_TRUE (pumpUntil ([&] { return recorder.contains ("updated:true"); }, 20000));

            if (same)
            {
                ASSERT_TRUE (pumpUntil ([&] { return installerRecorder.contains ("finished:Alpha:ok"); }, 20000));
                const auto link = backend->waitForRequest ("installer/download", 1000);
                ASSERT_TRUE (link.has_value());
                EXPECT_EQ (link->header ("Authorization"), backend->getCurrentToken (userName));
                EXPECT_NE (link->header ("Authorization"), tokenBefore);
                EXPECT_FALSE (installerRecorder.contains ("cancelled:Alpha"));
            }
            else
            {
                EXPECT_TRUE (installerRecorder.contains ("cancelled:Alpha"));
            }
        }

        ASSERT_TRUE (pumpUntil ([&] { return installs.getNumThreads() == 0; }, 20000));
        EXPECT_FALSE (installs.hasDownload (findProduct ("Alpha")));
        EXPECT_EQ (backend->countRequests ("installer/download"), c.then == Then::sameAccount ? 1 : 0);
    }
}

//==============================================================================
TEST_F (ManagerTest, VersionRepliesOfferAnUpdateOnlyWhenNewerAndFetchable)
{
    backend->setChecksAccess (false);
    backend->addFile ("setup.sh", juce::MemoryBlock ("#!/bin/sh\n", 10));
    createManager();

    struct Case
    {
        const char* version;
        juce::String address;
        bool available;
        juce::String fileName;
    };

    const Case cases[] =
    {
        { "1.0.12", "{{FILES}}setup.sh",                           true,  "setup.sh" },
        { "1.1.0",  "{{FILES}}files/setup_1.1.0.exe?id=5",         true,  "setup_1.1.0.exe" },
        { "1.0.11", "{{FILES}}setup.sh",                           false, "setup.sh" },
        { "0.9.99", "{{FILES}}setup.sh",                           false, "setup.sh" },
        { "",       "{{FILES}}setup.sh",                           false, "setup.sh" },
        { "1.0.12", "",                                            false, "" },
        { "1.0.12", "http://example.com/setup.sh",                 false, "" },
        { "1.0.12", "ftp://127.0.0.1/setup.sh",                    false, "" },
        { "1.0.12", "http://127.0.0.1@evil.example.com/setup.sh",  false, "" },
        { "1.0.12", "http://127.evil.example.com/setup.sh",        false, "" },
        { "1.0.12", "{{FILES}}..",                                 false, "" },
        { "1.0.12", "{{ROOT}}",                                    false, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.version) + " " + c.address);
        fakebackend::FakeBackend::AppVersion version;
        version.version = c.version;
        version.build = "99";
        version.file = c.address;
        backend->setAppVersion (version);

        const auto update = manager->checkApplicationVersion();
        EXPECT_EQ (update.available, c.available);
        EXPECT_EQ (update.file, c.fileName.isEmpty() ? juce::File() : AppPaths::tempFolder().getChildFile (c.fileName));
    }
}

TEST_F (ManagerTest, ANewerVersionIsDownloadedOnceWithItsQuery)
{
    const juce::MemoryBlock installer ("#!/bin/sh\nexit 0\n", 17);
    backend->addFile ("updates/setup_1.0.12.sh", installer);
    backend->setAppVersion ({ "1.0.12", "7", "{{FILES}}updates/setup_1.0.12.sh?id=5" });

    createManager();
    logInAndWait();

    ASSERT_TRUE (pumpUntil ([&] { return recorder.countStartingWith ("selfUpdateFinished:") == 1; }))
        << recorder.getEvents().joinIntoString (", ");
    const auto expected = updateInstallerOf (*manager);
    EXPECT_EQ (expected.getFileName(), "setup_1.0.12.sh");

    const auto events = recorder.getEvents();
    EXPECT_LT (events.indexOf ("selfUpdateStarted:" + expected.getFullPathName()),
               events.indexOf ("selfUpdateFinished:" + expected.getFullPathName()));
    EXPECT_GE (events.indexOf ("selfUpdateStarted:" + expected.getFullPathName()), 0);

    juce::MemoryBlock downloaded;
    ASSERT_TRUE (expected.loadFileAsData (downloaded));
    EXPECT_EQ (downloaded, installer);

    const auto gets = backend->getRequests ("/files/updates/setup_1.0.12.sh");
    ASSERT_EQ (gets.size(), 1u);
    EXPECT_EQ (gets.front().query, "id=5");

    const auto update = manager->getApplicationUpdate();
    EXPECT_TRUE (update.available);
    EXPECT_EQ (update.version, Version (1, 0, 12));
    EXPECT_EQ (update.build, 7);

    // A second login in the same run checks again but fetches nothing more.
    logInAndWait (2);
    ASSERT_TRUE (backend->waitForRequest ("installer/version", 10000, 2).has_value());
    pumpMessages (300);
    EXPECT_EQ (backend->countRequests ("/files/updates/setup_1.0.12.sh"), 1);
    EXPECT_EQ (recorder.countStartingWith ("selfUpdateFinished:"), 1);

    // The downloaded installer survives the exit.
    destroyManager();
    EXPECT_TRUE (expected.existsAsFile());
}

// An update the system cannot run (a file without its execute bit) starts
// nothing, and the request log says why.
TEST_F (ManagerTest, AnUpdateThatCannotBeStartedIsLoggedWithTheReason)
{
    backend->addFile ("updates/setup_1.0.12.sh", juce::MemoryBlock ("#!/bin/sh\nexit 0\n", 17));
    backend->setAppVersion ({ "1.0.12", "7", "{{FILES}}updates/setup_1.0.12.sh" });

    createManager();
    logInAndWait();
    ASSERT_TRUE (pumpUntil ([&] { return recorder.countStartingWith ("selfUpdateFinished:") == 1; }))
        << recorder.getEvents().joinIntoString (", ");

    const auto installer = updateInstallerOf (*manager);
    ASSERT_TRUE (installer.existsAsFile());
    ASSERT_EQ (::chmod (installer.getFullPathName().toRawUTF8(), 0600), 0);

    EXPECT_FALSE (manager->startApplicationUpdateInstaller (installer, { "--mode", "unattended" }));
    const auto log = manager->getApiManager().getLogFile().loadFileAsString();
    EXPECT_TRUE (log.contains ("Application Update Not Started - " + installer.getFullPathName() + " (Permission denied)")) << log;
}

TEST_F (ManagerTest, AFailedUpdateDownloadReportsNoFileAndLeavesNone)
{
    backend->setAppVersion ({ "1.0.12", "7", "{{FILES}}missing_setup.sh" });

    createManager();
    logInAndWait();

    ASSERT_TRUE (pumpUntil ([&] { return recorder.countStartingWith ("selfUpdateFinished:") == 1; }))
        << recorder.getEvents().joinIntoString (", ");

    EXPECT_EQ (recorder.count ("selfUpdateFinished:"), 1);
    EXPECT_EQ (recorder.countStartingWith ("selfUpdateStarted:"), 0);
    const auto installer = updateInstallerOf (*manager);
    EXPECT_FALSE (installer.exists());
    EXPECT_EQ (countPartialDownloads (installer.getParentDirectory()), 0);
    EXPECT_TRUE (pumpUntil ([&] { return manager->getAccountAndLicenseManager().probeEnabled.load(); }));
}

// An update whose host stops sending, or that the disk cannot take with
// room to spare (announced so, or sent without end), is given up: nothing
// of it stays, and the application hears that there is nothing to start.
TEST_F (ManagerTest, AnUpdateThatStopsOrDoesNotFitLeavesNothing)
{
    constexpr juce::int64 room = 1024 * 1024;

    struct Case { const char* name; fakebackend::Fault fault; };
    const Case cases[] =
    {
        { "a host that stops",      fakebackend::Fault::stallAfter (100) },
        { "a length over the room", fakebackend::Fault::largeBody (3 * room) },
        { "an endless body",        fakebackend::Fault::largeBody (64 * room).chunked() },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        recorder.clear();
        const auto name = "setup_" + juce::String (++n) + ".sh";
        backend->addFile ("updates/" + name, juce::MemoryBlock (64000, true));
        backend->setFault ("/files/updates/" + name, c.fault);
        backend->setAppVersion ({ "1.0.12", "7", "{{FILES}}updates/" + name });

        // One update per run: a Manager of its own for each.
        createManager();
        DownloadLimits limits;
        limits.maxSilenceMs = 1500;
        limits.freeSpace = [] (const juce::File&) { return ArchiveUnpacker::freeSpaceMargin + room; };
        manager->setDownloadLimits (limits);
        logInAndWait();

        ASSERT_TRUE (pumpUntil ([&] { return recorder.countStartingWith ("selfUpdateFinished:") == 1; }, 20000))
            << recorder.getEvents().joinIntoString (", ");
        EXPECT_EQ (recorder.count ("selfUpdateFinished:"), 1) << "no installer to start";
        const auto installer = updateInstallerOf (*manager);
        EXPECT_EQ (installer.getFileName(), name);
        EXPECT_FALSE (installer.exists());
        EXPECT_EQ (countPartialDownloads (installer.getParentDirectory()), 0);
        EXPECT_TRUE (pumpUntil ([&] { return manager->getAccountAndLicenseManager().probeEnabled.load(); }));
        destroyManager();
    }
}

// The user may leave an update that crawls in: its download stops, what it
// wrote goes, nothing more is heard of it, and the program goes on.
TEST_F (ManagerTest, ACancelledUpdateStopsItsDownloadAndLeavesNothing)
{
    backend->addFile ("updates/setup_1.0.12.sh", juce::MemoryBlock (64000, true));
    backend->setFault ("/files/updates/setup_1.0.12.sh", fakebackend::Fault::trickle (30000));
    backend->setAppVersion ({ "1.0.12", "7", "{{FILES}}updates/setup_1.0.12.sh" });

    createManager();
    EXPECT_FALSE (manager->cancelApplicationUpdate()) << "nothing to cancel yet";
    logInAndWait();

    // The version check follows the catalogue on the login's worker: the
    // update's folder is known once its download has started.
    ASSERT_TRUE (pumpUntil ([&] { return recorder.countStartingWith ("selfUpdateStarted:") == 1; }));
    const auto installer = updateInstallerOf (*manager);
    const auto folder = installer.getParentDirectory();
    ASSERT_TRUE (pumpUntil ([&] { return recorder.contains ("selfUpdateStarted:" + installer.getFullPathName())
                                          && countPartialDownloads (folder) == 1; }));
    EXPECT_FALSE (manager->getAccountAndLicenseManager().probeEnabled.load());

    EXPECT_TRUE (manager->cancelApplicationUpdate());
    EXPECT_FALSE (manager->cancelApplicationUpdate()) << "once";

    // Long before the host would have sent it all, the transfer has ended.
    EXPECT_TRUE (pumpUntil ([&] { return countPartialDownloads (folder) == 0; }, 5000));
    EXPECT_TRUE (pumpUntil ([&] { return manager->getAccountAndLicenseManager().probeEnabled.load(); }));
    pumpMessages (300);
    EXPECT_EQ (recorder.countStartingWith ("selfUpdateFinished:"), 0);
    EXPECT_FALSE (installer.exists());
    EXPECT_TRUE (manager->getApiManager().getLogFile().loadFileAsString().contains ("Application Update Cancelled"));

    // A later login in the same run fetches nothing more.
    logInAndWait (2);
    ASSERT_TRUE (backend->waitForRequest ("installer/version", 10000, 2).has_value());
    pumpMessages (300);
    EXPECT_EQ (backend->countRequests ("/files/updates/setup_1.0.12.sh"), 1);
}

TEST_F (ManagerTest, AnUpdateRedirectedOutsideTheDownloadAddressRuleIsNotFetched)
{
    backend->setAppVersion ({ "1.0.12", "7", "{{FILES}}updates/setup_1.0.12.sh" });
    backend->setFault ("/files/updates/setup_1.0.12.sh", fakebackend::Fault::redirect (302, "http://198.51.100.7/setup.sh"));

    createManager();
    logInAndWait();

    ASSERT_TRUE (pumpUntil ([&] { return recorder.countStartingWith ("selfUpdateFinished:") == 1; }))
        << recorder.getEvents().joinIntoString (", ");

    EXPECT_EQ (recorder.count ("selfUpdateFinished:"), 1) << "no installer to start";
    EXPECT_EQ (recorder.countStartingWith ("selfUpdateStarted:"), 0);
    EXPECT_FALSE (updateInstallerOf (*manager).exists());
}

TEST_F (ManagerTest, TheSameVersionFetchesNothingAndTempGoesAtExit)
{
    backend->setAppVersion ({ "1.0.11", "1", "{{FILES}}setup.sh" });
    backend->addFile ("setup.sh", juce::MemoryBlock ("#!/bin/sh\n", 10));

    // A work folder that an earlier run left, whose installer has ended.
    const auto temp = AppPaths::tempFolder();
    const auto earlier = platform::WorkFolder::create (temp, "setup").getFile();
    ASSERT_TRUE (earlier.isDirectory());

    createManager();
    EXPECT_FALSE (earlier.exists()) << "gone at the start";
    logInAndWait();
    ASSERT_TRUE (backend->waitForRequest ("installer/version", 10000).has_value());
    pumpMessages (300);

    EXPECT_EQ (backend->countRequests ("/files/setup.sh"), 0);
    EXPECT_FALSE (manager->getApplicationUpdate().available);

    // One whose installer still runs, and a file that is not the program's.
    auto running = platform::WorkFolder::create (temp, "setup");
    ASSERT_TRUE (running.getFile().getChildFile ("install.sh").create());
    ASSERT_TRUE (temp.getChildFile ("notes.txt").replaceWithText ("the user's"));

    destroyManager();

    EXPECT_TRUE (running.getFile().getChildFile ("install.sh").existsAsFile());
    EXPECT_EQ (temp.getChildFile ("notes.txt").loadFileAsString(), "the user's");

    // At a later exit, with nothing of the program's in use and nothing
    // else in it, the whole folder goes.
    running = {};
    ASSERT_TRUE (temp.getChildFile ("notes.txt").deleteFile());
    createManager();
    destroyManager();
    EXPECT_FALSE (temp.exists());
}
