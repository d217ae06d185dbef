#include "ManagerTestSupport.h"

#include "CV_Constants.h"
#include "FileModes.h"

#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace managertest;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    /** The refresh's own notifications, in the order they arrived. */
    juce::StringArray refreshEvents (const juce::StringArray& events)
    {
        juce::StringArray result;

        for (auto& e : events)
            if (e.startsWith ("updated:") || e == "families" || e == "products")
                result.add (e);

        return result;
    }

    juce::int64 sequenceOf (fakebackend::FakeBackend& backend, const juce::String& path)
    {
        const auto requests = backend.getRequests (path);
        return requests.empty() ? -1 : requests.front().sequence;
    }
}

TEST_F (ManagerTest, LoginLoadsTheListsInOrderWithTheTokenAndMergesThem)
{
    backend->setFamiliesReply (familiesReply ({ { 1, "Brass Section" }, { 2, "Strings" }, { 2, "Strings Again" } }));
    backend->setProductsReply (productsReply ({
        { 1, "QLPN", "Alpha", "1.0.0", 1, "Strings" },
        { 2, "QLSY", "Bravo", "1.0.0", 1, "" },
        { 1, "QLPN", "Alpha Twice" },
        { 3, ProductCodes::codes[0], "Dropped One" },
        { 4, "QLST", "Delta", "1.0.0", 1, "Nope", 2 },
        { 5, "QLBR", "Echo", "1.0.0", 1, "Strings", 6 },
        { 8, ProductCodes::codes[1], "Dropped Two" } }));
    backend->setFreeProductsReply (productsReply ({
        { 2, "QLSY", "Bravo Free" },
        { 6, "QLCH", "Foxtrot" },
        { 7, "QLGT", "Golf" },
        { 7, "QLGT", "Golf Again" },
        { 9, ProductCodes::codes[2], "Dropped Three" } }));

    createManager();
    logInAndWait();

    // The three lists, in that order, each with the login's token.
    const auto families = sequenceOf (*backend, "installer/families");
    const auto owned = sequenceOf (*backend, "installer/products");
    const auto free = sequenceOf (*backend, "installer/freeproducts");
    EXPECT_GT (families, 0);
    EXPECT_LT (families, owned);
    EXPECT_LT (owned, free);

    for (auto* path : { "installer/families", "installer/products", "installer/freeproducts" })
    {
        const auto requests = backend->getRequests (path);
        ASSERT_EQ (requests.size(), 1u) << path;
        EXPECT_EQ (requests.front().method, "GET");
        EXPECT_EQ (requests.front().header ("Authorization"), token) << path;
    }

    juce::StringArray names;

    for (auto* product : manager->getProducts())
        names.add (product->getName());

    EXPECT_EQ (names, juce::StringArray ({ "Alpha", "Bravo", "Delta", "Echo", "Foxtrot", "Golf Again" }));

    // Owned and free: once, as the owned product, also free.
    auto* bravo = findProduct ("Bravo");
    ASSERT_NE (bravo, nullptr);
    EXPECT_EQ (bravo->getKind(), Product::Kind::owned);
    EXPECT_TRUE (bravo->isAlsoFree());

    // Twice in the user's list: the first stays, not free.
    EXPECT_FALSE (findProduct ("Alpha")->isAlsoFree());

    // Twice in the free list: the later one stays and is marked.
    auto* golf = findProduct ("Golf Again");
    EXPECT_TRUE (golf->isFree());
    EXPECT_TRUE (golf->isAlsoFree());
    EXPECT_FALSE (findProduct ("Foxtrot")->isAlsoFree());

    // Upgrade marks only for a target the user owns.
    EXPECT_TRUE (findProduct ("Delta")->isUpgraded());
    EXPECT_FALSE (findProduct ("Echo")->isUpgraded());

    // Families: the first of an id stays; links by contained name, the
    // first family for an empty text, none for an unknown one.
    ASSERT_EQ (manager->getFamilies().size(), 2);
    EXPECT_EQ (manager->getFamilies()[0]->getName(), "Brass Section");
    EXPECT_EQ (manager->getFamilies()[1]->getName(), "Strings");
    EXPECT_EQ (findProduct ("Alpha")->getFamily(), manager->getFamilies()[1].get());
    EXPECT_EQ (findProduct ("Bravo")->getFamily(), manager->getFamilies()[0].get());
    EXPECT_EQ (findProduct ("Delta")->getFamily(), nullptr);

    EXPECT_EQ (refreshEvents (recorder.getEvents()),
               juce::StringArray ({ "updated:false", "families", "products", "updated:true" }));

    ASSERT_NE (manager->getUserInfo(), nullptr);
    EXPECT_EQ (manager->getUserInfo()->getFirstname(), "Ada");
    EXPECT_EQ (manager->getUserInfo()->getEmail(), "ada@example.com");
    EXPECT_EQ (recorder.count ("user:ada"), 1);
}

TEST_F (ManagerTest, RejectedLoginLoadsNothingAndForgetsTheUser)
{
    createManager();
    manager->getAccountAndLicenseManager().logIn (userName, "wrong");

    ASSERT_TRUE (pumpUntil ([&] { return backend->countRequests ("installer/token") == 1; }));
    ASSERT_TRUE (pumpUntil ([&] { return ! manager->getAccountAndLicenseManager().getLastResponse().message.isEmpty(); }));
    pumpMessages (200);

    EXPECT_EQ (backend->countRequests ("installer/families"), 0);
    EXPECT_EQ (backend->countRequests ("installer/version"), 0);
    EXPECT_EQ (manager->getUserInfo(), nullptr);
    EXPECT_EQ (recorder.countStartingWith ("user:"), 0);
}

TEST_F (ManagerTest, RefreshClosesWithItsNotificationsWhenListsFail)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, fakebackend::Fault>> faults;
        int freeRequests;
    };

    const Case cases[] =
    {
        { "products not XML", { { "installer/products", fakebackend::Fault::reply (200, "this is not xml", "text/plain") } }, 0 },
        { "three failures",   { { "installer/families",     fakebackend::Fault::reply (500, "<peltanotification><status>0</status><error>Broken</error></peltanotification>") },
                                { "installer/products",     fakebackend::Fault::reply (500, "<peltanotification><status>0</status><error>Broken</error></peltanotification>") },
                                { "installer/freeproducts", fakebackend::Fault::reply (500, "<peltanotification><status>0</status><error>Broken</error></peltanotification>") } }, 1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend->clearFaults();
        backend->clearRequests();
        backend->setFamiliesReply (familiesReply ({ { 1, "Strings" } }));
        backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha" } }));
        backend->setFreeProductsReply (productsReply ({ { 2, "QLSY", "Bravo" } }));

        for (auto& [path, fault] : c.faults)
            backend->setFault (path, fault);

        createManager();
        logInAndWait();

        EXPECT_EQ (refreshEvents (recorder.getEvents()),
                   juce::StringArray ({ "updated:false", "families", "products", "updated:true" }));
        EXPECT_EQ (backend->countRequests ("installer/freeproducts"), c.freeRequests);
        EXPECT_TRUE (manager->getProducts().isEmpty());

        destroyManager();
        recorder.clear();
    }
}

// A refresh of the same login whose lists fail keeps what is shown: a hotel
// network's sign-in page or a passing server fault must not empty the
// catalogue. A new login starts afresh.
TEST_F (ManagerTest, AFailedRefreshKeepsTheLastCatalogueOfTheSameLogin)
{
    using fakebackend::Fault;
    const juce::String portalPage ("<html><head><title>Sign in</title></head><body>Sign in to use the Wi-Fi</body></html>");

    const std::tuple<const char*, const char*, Fault> cases[] =
    {
        { "families dropped",                "installer/families",     Fault::drop() },
        { "families from a portal",          "installer/families",     Fault::reply (200, portalPage, "text/html") },
        { "products from a portal",          "installer/products",     Fault::reply (200, portalPage, "text/html") },
        { "products not even XML",           "installer/products",     Fault::reply (200, "<!DOCTYPE html><p>Sign in", "text/html") },
        { "products server error",           "installer/products",     Fault::reply (503, "<html><body>Unavailable</body></html>", "text/html") },
        { "free products from a portal",     "installer/freeproducts", Fault::reply (200, portalPage, "text/html") },
        { "free products dropped",           "installer/freeproducts", Fault::drop() },
    };

    backend->setFamiliesReply (familiesReply ({ { 1, "Strings" } }));
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha" } }));
    backend->setFreeProductsReply (productsReply ({ { 2, "QLSY", "Bravo" } }));
    createManager();
    logInAndWait();

    const auto shownProducts = manager->getProducts();
    const auto shownFamilies = manager->getFamilies();
    ASSERT_EQ (shownProducts.size(), 2);
    ASSERT_EQ (shownFamilies.size(), 1);
    const auto log = manager->getApiManager().getLogFile();

    for (auto& [name, path, fault] : cases)
    {
        SCOPED_TRACE (name);
        backend->clearFaults();
        backend->setFault (path, fault);
        recorder.clear();

        manager->requestProductsList();   // on the message thread, as the application asks
        ASSERT_TRUE (pumpUntil ([&] { return recorder.contains ("updated:true"); }));
        pumpMessages (50);

        EXPECT_TRUE (manager->getProducts() == shownProducts);
        EXPECT_TRUE (manager->getFamilies() == shownFamilies);

        EXPECT_EQ (refreshEvents (recorder.getEvents()),
                   juce::StringArray ({ "updated:false", "families", "products", "updated:true" }));
        EXPECT_TRUE (log.loadFileAsString().contains ("Catalogue Refresh Failed")) << log.loadFileAsString();
        EXPECT_TRUE (log.loadFileAsString().contains ("The Last Catalogue Stays"));
        ASSERT_TRUE (log.replaceWithText ({}));
    }

    // Once the lists come again, the refresh brings them.
    backend->clearFaults();
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha" }, { 3, "QLST", "Charlie" } }));
    recorder.clear();
    manager->requestProductsList();
    ASSERT_TRUE (pumpUntil ([&] { return recorder.contains ("updated:true"); }));
    EXPECT_EQ (manager->getProducts().size(), 3);

    // After a new login, what the lists give is shown, however little.
    backend->setFault ("installer/products", Fault::drop());
    recorder.clear();
    logInAndWait();

    ASSERT_EQ (manager->getProducts().size(), 1);
    EXPECT_EQ (manager->getProducts()[0]->getName(), "Bravo");
    EXPECT_TRUE (log.loadFileAsString().contains ("Catalogue Refresh Failed: products"));
    EXPECT_FALSE (log.loadFileAsString().contains ("The Last Catalogue Stays"));
}

// A refresh whose lists fail is told once, after its end, with what failed
// and whether the catalogue shown stays, whoever asked for it: a login's
// refresh too, since its list would otherwise just lack the user's products.
TEST_F (ManagerTest, ARefreshThatFailsIsToldOnceAfterItsEndWhoeverAskedForIt)
{
    using fakebackend::Fault;

    struct Case { const char* name; const char* path; Fault fault; bool checkDropped; const char* told; };

    // A list without a reply is the list's own failure while the backend
    // answers its connection check; without that either, the backend is
    // gone, and the offline page says why.
    const Case cases[] =
    {
        { "families server error",      "installer/families",     Fault::httpStatus (500), false, "refreshFailed:families:kept" },
        { "products server error",      "installer/products",     Fault::httpStatus (500), false, "refreshFailed:products:kept" },
        { "free products server error", "installer/freeproducts", Fault::httpStatus (500), false, "refreshFailed:free products:kept" },
        { "products dropped",           "installer/products",     Fault::drop(),           false, "refreshFailed:products:kept" },
        { "products and check dropped", "installer/products",     Fault::drop(),           true,  "refreshFailed:products:no reply:kept" },
    };

    backend->setFamiliesReply (familiesReply ({ { 1, "Strings" } }));
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha" } }));
    backend->setFreeProductsReply (productsReply ({ { 2, "QLSY", "Bravo" } }));
    createManager();
    logInAndWait();

    const auto failures = [&]
    {
        juce::StringArray told;

        for (auto& e : recorder.getEvents())
            if (e.startsWith ("refreshFailed:"))
                told.add (e);

        return told;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend->clearFaults();
        backend->setFault (c.path, c.fault);

        if (c.checkDropped)
            backend->setFault (ApiPaths::connectionCheck, Fault::drop());

        recorder.clear();
        manager->requestProductsList();
        ASSERT_TRUE (pumpUntil ([&] { return recorder.contains ("updated:true"); }));
        pumpMessages (100);

        EXPECT_EQ (failures(), juce::StringArray (c.told));

        // After the refresh's end, when the list shown is there again.
        EXPECT_LT (recorder.getEvents().indexOf ("updated:true"), recorder.getEvents().indexOf (c.told));
    }

    // Nothing failed, nothing told.
    backend->clearFaults();
    recorder.clear();
    manager->requestProductsList();
    ASSERT_TRUE (pumpUntil ([&] { return recorder.contains ("updated:true"); }));
    pumpMessages (100);
    EXPECT_TRUE (failures().isEmpty());

    // A login whose lists fail tells it too, once: what is shown is only
    // what could be read.
    backend->setFault ("installer/products", Fault::httpStatus (500));
    recorder.clear();
    logInAndWait();
    ASSERT_TRUE (pumpUntil ([&] { return failures().size() == 1; }));
    pumpMessages (100);
    EXPECT_EQ (failures(), juce::StringArray ("refreshFailed:products"));
}

// A failure told of a login's list is dropped with that list: a refresh that
// fails after a logout, or after another login, says nothing (the request
// log has it).
TEST_F (ManagerTest, ARefreshFailureOfAListThatIsGoneIsNotTold)
{
    using fakebackend::Fault;

    createManager();
    logInAndWait();

    const auto failures = [&]
    {
        int told = 0;

        for (auto& e : recorder.getEvents())
            if (e.startsWith ("refreshFailed:"))
                ++told;

        return told;
    };

    // A failing reply that the backend holds; the user logs out meanwhile,
    // and it comes once the logout has ended.
    backend->setFault ("installer/products", Fault::httpStatus (500).held());
    recorder.clear();
    std::thread refresh ([&] { manager->requestProductsList(); });
    ASSERT_TRUE (pumpUntil ([&] { return backend->countHeld ("installer/products") == 1; }));
    manager->getAccountAndLicenseManager().logOut();
    ASSERT_TRUE (pumpUntil ([&] { return manager->getUserInfo() == nullptr; }));
    backend->release ("installer/products");
    refresh.join();
    ASSERT_TRUE (pumpUntil ([&] { return recorder.contains ("updated:true"); }));
    pumpMessages (200);

    EXPECT_EQ (failures(), 0);
    EXPECT_TRUE (manager->getApiManager().getLogFile().loadFileAsString().contains ("Catalogue Refresh Failed: products"));
}

// The page lets go of what it was told of the list as the logout is told to
// it, on the logout worker, before the Manager hears of the logout and long
// before the user's record goes on the message thread. A failure posted in
// between used to pass for one of a login still on, and stayed on the login
// page: the logout asked for moves the login's number on at once.
TEST_F (ManagerTest, ARefreshFailurePostedAsTheLogOutIsToldIsNotTold)
{
    using fakebackend::Fault;

    createManager();
    logInAndWait();
    auto& accounts = manager->getAccountAndLicenseManager();
    ASSERT_TRUE (pumpUntil ([&] { return ! accounts.isWorkerRunning(); }));

    backend->setFault ("installer/products", Fault::httpStatus (500).held());
    recorder.clear();
    std::thread refresh ([&] { manager->requestProductsList(); });
    ASSERT_TRUE (pumpUntil ([&] { return backend->countHeld ("installer/products") == 1; }));

    // Told of the logout before the Manager, as the page is: the refresh
    // ends, and posts its failure, right then.
    struct Page : AccountAndLicenseManager::Listener
    {
        std::function<void()> onLoggedOut;
        void loggedOut() override          { onLoggedOut(); }
    } page;

    std::atomic<bool> refreshEnded { false };
    page.onLoggedOut = [&] { backend->release ("installer/products"); refresh.join(); refreshEnded = true; };
    accounts.addListener (&page);
    manager->requestLogOut (nullptr, nullptr);

    const auto ended = pumpUntil ([&] { return refreshEnded.load(); });

    // Waits for the call in progress, if any: none comes after.
    accounts.removeListener (&page);

    if (! refreshEnded)
    {
        backend->release ("installer/products");
        refresh.join();
    }

    ASSERT_TRUE (ended);
    ASSERT_TRUE (pumpUntil ([&] { return manager->getUserInfo() == nullptr && recorder.contains ("updated:true"); }));
    pumpMessages (200);
    EXPECT_EQ (recorder.countStartingWith ("refreshFailed:"), 0);
    EXPECT_TRUE (manager->getApiManager().getLogFile().loadFileAsString().contains ("Catalogue Refresh Failed: products"));
}

TEST_F (ManagerTest, InstallStatesComeFromTheVersionFiles)
{
    createManager();

    struct Case
    {
        const char* name;
        std::optional<juce::String> file;   // nothing: no version file
        juce::String catalogueVersion;
        int catalogueBuild;
        bool discontinued;
        Product::InstallStatus expected;
        bool folderSet;
    };

    using S = Product::InstallStatus;

    const Case cases[] =
    {
        { "equal",                      juce::String ("Alpha\n1.2.3-45\n"),     "1.2.3", 45,  false, S::upToDate,        true },
        { "CR LF",                      juce::String ("Alpha\r\n1.2.3-45\r\n"), "1.2.3", 45,  false, S::upToDate,        true },
        { "CR",                         juce::String ("Alpha\r1.2.3-45"),       "1.2.3", 45,  false, S::upToDate,        true },
        { "higher build installed",     juce::String ("Alpha\n1.2.3-45"),       "1.2.3", 44,  false, S::newerInstalled,  true },
        { "lower build installed",      juce::String ("Alpha\n1.2.3-45"),       "1.2.3", 46,  false, S::updateAvailable, true },
        { "higher version installed",   juce::String ("Alpha\n1.3.0-1"),        "1.2.9", 100, false, S::newerInstalled,  true },
        { "lower version installed",    juce::String ("Alpha\n1.2.2-99"),       "1.2.3", 45,  false, S::updateAvailable, true },
        { "unreadable version",         juce::String ("Alpha\nbeta"),           "0.0.0", 0,   false, S::updateAvailable, true },
        { "letters in the build",       juce::String ("Alpha\n1.2.3-b45"),      "1.2.3", 45,  false, S::upToDate,        true },
        { "no build reads 0",           juce::String ("Alpha\n1.2.3"),          "1.2.3", 0,   false, S::upToDate,        true },
        { "one line",                   juce::String ("Alpha"),                 "1.2.3", 45,  false, S::notInstalled,    false },
        { "one line and its line end",  juce::String ("Alpha\n"),               "1.2.3", 45,  false, S::notInstalled,    false },
        { "empty file",                 juce::String(),                          "1.2.3", 45,  false, S::notInstalled,    false },
        { "no file",                    std::nullopt,                            "1.2.3", 45,  false, S::notInstalled,    false },
        { "discontinued",               juce::String ("Alpha\n1.2.3-45"),       "1.2.3", 45,  true,  S::discontinued,    false },
        { "folder climbs out",          juce::String ("../../etc\n1.2.3-45"),   "1.2.3", 45,  false, S::upToDate,        false },
        { "folder is a path",           juce::String ("/tmp\n1.2.3-45"),        "1.2.3", 45,  false, S::upToDate,        false },
    };

    const auto versionFile = AppPaths::versionFolder().getChildFile ("QLPN_version.txt");

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        versionFile.deleteFile();

        if (c.file.has_value())
            writeVersionFile ("QLPN", *c.file);

        Item item { 1, "QLPN", "Alpha", c.catalogueVersion, c.catalogueBuild };
        item.discontinued = c.discontinued;
        const auto xml = juce::parseXML (item.toXml());
        Product::Ptr product (new Product (xml.get(), false));

        const bool result = manager->updateProductStatus (product.get());

        EXPECT_EQ (product->getInstallStatus(), c.expected);
        EXPECT_EQ (result, c.expected == S::upToDate);
        EXPECT_EQ (product->getInstallFolder(),
                   c.folderSet ? manager->getSettings().getProductFolder ("Alpha") : juce::File());
    }

    // Without a Version folder the state is left as it was.
    Item item { 1, "QLPN", "Alpha", "1.2.3", 45 };
    const auto xml = juce::parseXML (item.toXml());
    Product::Ptr product (new Product (xml.get(), false));
    product->setInstallStatus (Product::InstallStatus::upToDate);
    ASSERT_TRUE (AppPaths::versionFolder().deleteRecursively());
    EXPECT_FALSE (manager->updateProductStatus (product.get()));
    EXPECT_EQ (product->getInstallStatus(), Product::InstallStatus::upToDate);
    EXPECT_FALSE (manager->updateProductStatus (nullptr));
}

TEST_F (ManagerTest, CatalogueAndStatesFromALoginWithRealVersionFiles)
{
    backend->setProductsReply (productsReply ({
        { 1, "QLPN", "Alpha", "1.2.3", 45 },
        { 2, "QLSY", "Bravo", "1.2.3", 45 },
        { 3, "QLST", "Charlie", "2.0.0", 1 },
        { 4, "QLBR", "Delta", "1.0.0", 1, "", -1, true } }));
    backend->setFreeProductsReply (productsReply ({ { 5, "QLCH", "Echo", "1.0.0", 3 } }));

    writeVersionFile ("QLPN", "Alpha\n1.2.3-45\n");
    writeVersionFile ("QLSY", "Bravo\n1.2.2-45\n");
    writeVersionFile ("QLBR", "Delta\n1.0.0-1\n");
    writeVersionFile ("QLCH", "Echo\n1.0.0-4\n");

    createManager();
    logInAndWait();

    ASSERT_EQ (manager->getProducts().size(), 5);
    EXPECT_TRUE (findProduct ("Alpha")->isUpToDate());
    EXPECT_TRUE (findProduct ("Bravo")->isUpdateAvailable());
    EXPECT_TRUE (findProduct ("Charlie")->isNotInstalled());
    EXPECT_TRUE (findProduct ("Delta")->isDiscontinued());
    EXPECT_TRUE (findProduct ("Echo")->isNewerInstalled());
    EXPECT_EQ (findProduct ("Alpha")->getInstallFolder(), manager->getSettings().getProductFolder ("Alpha"));

    // Free products left out of the count while the setting says so.
    EXPECT_EQ (manager->countAvailableProducts(), 3);
    manager->getSettings().getExcludeFreeProductsFromInstallAllValue().setValue (false);
    EXPECT_EQ (manager->countAvailableProducts(), 4);
}

TEST_F (ManagerTest, ARefreshAskedForDuringAnotherIsFoldedIntoIt)
{
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha" } }));
    backend->setFault ("installer/families", fakebackend::Fault::hold().times (1));

    createManager();
    manager->getAccountAndLicenseManager().logIn (userName, password);
    ASSERT_TRUE (backend->waitForRequest ("installer/families", 10000).has_value());

    // The login's refresh is running on the worker: this one must not start
    // a second refresh beside it, nor block the message thread on it: it
    // returns while the host still holds the first refresh at its first list.
    manager->requestProductsList();
    EXPECT_EQ (backend->countRequests ("installer/products"), 0) << "the call waited for the refresh under way";
    backend->release ("installer/families");

    ASSERT_TRUE (pumpUntil ([&] { return recorder.count ("updated:true") >= 2; }, 20000));

    const auto families = backend->getRequests ("installer/families");
    const auto free = backend->getRequests ("installer/freeproducts");
    ASSERT_EQ (families.size(), 2u);
    ASSERT_EQ (free.size(), 2u);
    EXPECT_GT (families[1].sequence, free[0].sequence);
    EXPECT_EQ (manager->getProducts().size(), 1);
}

TEST_F (ManagerTest, LogOutAndTimeOutForgetTheUserButKeepTheCatalogue)
{
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha" } }));

    createManager();
    logInAndWait();
    ASSERT_NE (manager->getUserInfo(), nullptr);

    manager->getAccountAndLicenseManager().logOut();
    ASSERT_TRUE (pumpUntil ([&] { return manager->getUserInfo() == nullptr; }));
    EXPECT_EQ (manager->getProducts().size(), 1);

    logInAndWait (2);
    ASSERT_NE (manager->getUserInfo(), nullptr);

    // A login that gets no answer in time.
    manager->getAccountAndLicenseManager().setLoginTimeout (300);
    backend->setFault ("installer/token", fakebackend::Fault::trickle (3000));
    manager->getAccountAndLicenseManager().logIn (userName, password);
    ASSERT_TRUE (pumpUntil ([&] { return manager->getUserInfo() == nullptr; }));
    EXPECT_EQ (manager->getProducts().size(), 1);
}

TEST_F (ManagerTest, ListRepliesInTheirFormsAndRoots)
{
    const Item alpha { 1, "QLPN", "Alpha" };
    const Item bravo { 2, "QLSY", "Bravo" };

    struct Case
    {
        const char* name;
        juce::String families, products, free;
        juce::StringArray expectedNames;
        int expectedFamilies;
        int familiesEvents;
    };

    const Case cases[] =
    {
        { "items inside an item, free list under any root",
          familiesReply ({ { 1, "Strings" } }),
          "<PeltaNotification><ITEM><Products>" + alpha.toXml() + "</Products></ITEM></PeltaNotification>",
          "<other><products>" + bravo.toXml() + "</products></other>",
          { "Alpha", "Bravo" }, 1, 1 },
        { "user list under another root, families under another root",
          "<other><item><id_family>1</id_family><name>Strings</name></item></other>",
          "<other><products>" + alpha.toXml() + "</products></other>",
          productsReply ({ bravo }),
          { "Bravo" }, 0, 1 },
        { "families not XML",
          "no xml here",
          productsReply ({ alpha }),
          productsReply ({}),
          { "Alpha" }, 0, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend->setFamiliesReply (c.families);
        backend->setProductsReply (c.products);
        backend->setFreeProductsReply (c.free);

        createManager();
        logInAndWait();

        juce::StringArray names;

        for (auto* product : manager->getProducts())
            names.add (product->getName());

        EXPECT_EQ (names, c.expectedNames);
        EXPECT_EQ (manager->getFamilies().size(), c.expectedFamilies);
        EXPECT_EQ (recorder.count ("families"), c.familiesEvents);

        destroyManager();
        recorder.clear();
    }
}

TEST_F (ManagerTest, DestroyedWhileALoginLoadsTheCatalogue)
{
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha" } }));
    backend->setFault ("installer/products", fakebackend::Fault::delay (500));

    createManager();
    manager->getAccountAndLicenseManager().logIn (userName, password);
    ASSERT_TRUE (backend->waitForRequest ("installer/families", 10000).has_value());

    // The worker is inside the refresh: the Manager waits for it to stop at
    // its next step, and nothing it posted reaches a listener afterwards.
    manager.reset();
    const auto heard = recorder.getEvents().size();
    pumpMessages (300);

    EXPECT_EQ (recorder.getEvents().size(), heard);
    EXPECT_EQ (backend->countRequests ("installer/freeproducts"), 0);
    EXPECT_EQ (backend->countRequests ("installer/version"), 0);
}

TEST_F (ManagerTest, DestroyedWhileAListReplyTricklesReturnsPromptly)
{
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha" } }));
    backend->setFault ("installer/products", fakebackend::Fault::trickle (60000));

    createManager();
    manager->getAccountAndLicenseManager().logIn (userName, password);
    ASSERT_TRUE (backend->waitForRequest ("installer/products", 10000).has_value());
    pumpMessages (200);
    const auto heard = recorder.getEvents().size();

    // The reply is cut short, and the refresh stops without another request.
    // Waiting for the reply would take the trickle's minute.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    manager.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 5000.0);

    pumpMessages (300);
    EXPECT_EQ (recorder.getEvents().size(), heard) << recorder.getEvents().joinIntoString (", ");
    EXPECT_EQ (backend->countRequests ("installer/freeproducts"), 0);
    EXPECT_EQ (backend->countRequests ("installer/version"), 0);
}

TEST_F (ManagerTest, ALongListMergesAsAShortOneWouldInTheListsOrder)
{
    // Long enough to be read on several threads: duplicates, dropped codes and
    // free listings of owned products spread all over both lists.
    std::vector<Item> owned, free;

    for (int id = 1; id <= 1200; ++id)
    {
        owned.push_back ({ id, "QB" + juce::String (id), "Owned " + juce::String (id) });

        if (id % 100 == 0)
            owned.push_back ({ id, "QB" + juce::String (id), "Owned Twice " + juce::String (id) });

        if (id % 250 == 0)
            owned.push_back ({ 5000 + id, ProductCodes::codes[0], "Dropped " + juce::String (id) });
    }

    for (int id = 1101; id <= 1800; ++id)
        free.push_back ({ id, "QB" + juce::String (id), "Free " + juce::String (id) });

    free.push_back ({ 1500, "QB1500", "Free Again 1500" });
    backend->setProductsReply (productsReply (owned));
    backend->setFreeProductsReply (productsReply (free));

    createManager();
    logInAndWait();

    const auto& products = manager->getProducts();
    ASSERT_EQ (products.size(), 1800);

    // The later free listing of 1500 replaced the earlier one, so it comes last.
    std::vector<int> ids;

    for (int id = 1; id <= 1800; ++id)
        if (id != 1500)
            ids.push_back (id);

    ids.push_back (1500);

    for (int i = 0; i < products.size(); ++i)
    {
        const auto* p = products.getObjectPointer (i);
        const auto id = ids[(size_t) i];
        ASSERT_EQ (p->getId(), id);

        if (id <= 1200)
        {
            EXPECT_EQ (p->getName(), "Owned " + juce::String (id));
            EXPECT_EQ (p->getKind(), Product::Kind::owned) << id;
            EXPECT_EQ (p->isAlsoFree(), id > 1100) << id;
        }
        else
        {
            // A later free listing replaces an earlier free one.
            EXPECT_EQ (p->getName(), id == 1500 ? juce::String ("Free Again 1500") : "Free " + juce::String (id));
            EXPECT_TRUE (p->isFree()) << id;
        }
    }
}

TEST_F (ManagerTest, ASecondLoginCutsShortTheFreeListOfTheFirst)
{
    backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha" } }));
    backend->setFreeProductsReply (productsReply ({ { 2, "QLSY", "Bravo" } }));
    backend->setFault ("installer/freeproducts", fakebackend::Fault::trickle (60000));

    createManager();
    manager->getAccountAndLicenseManager().logIn (userName, password);
    ASSERT_TRUE (backend->waitForRequest ("installer/freeproducts", 20000).has_value());

    // The new login waits for the first one's worker, which waits for its
    // free list: the new login is only sent once that request is cut short.
    manager->getAccountAndLicenseManager().logIn (userName, password);
    ASSERT_TRUE (backend->waitForRequest ("installer/token", 20000, 2).has_value());
    backend->clearFault ("installer/freeproducts");

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return recorder.count ("updated:true") >= 2; }, 20000))
        << recorder.getEvents().joinIntoString (", ");
    EXPECT_NE (findProduct ("Alpha"), nullptr);
    EXPECT_NE (findProduct ("Bravo"), nullptr);
    EXPECT_EQ (backend->countRequests ("installer/freeproducts"), 2);
}

// The products' version files lie in the shared folder for every user of the
// machine to read: the folder the Manager makes for them is not this user's
// alone, whatever the umask.
TEST_F (ManagerTest, TheVersionFolderItMakesIsReadableByEveryUser)
{
    const auto previous = ::umask (077);
    createManager();
    ::umask (previous);

    ASSERT_TRUE (AppPaths::versionFolder().isDirectory());
    EXPECT_EQ (platform::FileModes::getPermissions (AppPaths::versionFolder()), 0755);
}

TEST_F (ManagerTest, AReplyOverTheBoundGivesItsFirstProductsAndLogsHowManyWereLeftOut)
{
    // The bound counts a reply's items across its lists, in the reply's
    // order: the owned reply runs over it in its second list, the free one
    // in its only list.
    constexpr int bound = 5000;
    std::vector<Item> firstList, secondList, free;

    for (int id = 1; id <= bound - 2; ++id)
        firstList.push_back ({ id, "QB" + juce::String (id), "Owned " + juce::String (id) });

    for (int id = bound - 1; id <= bound + 3; ++id)
        secondList.push_back ({ id, "QB" + juce::String (id), "Owned " + juce::String (id) });

    for (int id = 100001; id <= 100000 + bound + 1; ++id)
        free.push_back ({ id, "QF" + juce::String (id), "Free " + juce::String (id) });

    juce::String owned ("<peltanotification><products>");

    for (auto& item : firstList)
        owned << item.toXml();

    owned << "</products><item><products>";

    for (auto& item : secondList)
        owned << item.toXml();

    backend->setProductsReply (owned + "</products></item></peltanotification>");
    backend->setFreeProductsReply (productsReply (free));

    createManager();
    logInAndWait();

    const auto& products = manager->getProducts();
    ASSERT_EQ (products.size(), 2 * bound);

    for (int i = 0; i < bound; ++i)
    {
        ASSERT_EQ (products.getObjectPointer (i)->getId(), i + 1) << i;
        ASSERT_EQ (products.getObjectPointer (bound + i)->getId(), 100001 + i) << i;
    }

    juce::StringArray tooLong;

    for (auto& line : juce::StringArray::fromLines (manager->getApiManager().getLogFile().loadFileAsString()))
        if (line.contains ("Too Long"))
            tooLong.add (line.fromLastOccurrenceOf ("\t", false, false));

    EXPECT_EQ (tooLong, juce::StringArray ({ "Manager - Products List Too Long: First 5000 Products Kept, 3 Left Out",
                                             "Manager - Free Products List Too Long: First 5000 Products Kept, 1 Left Out" }));
}
