/*
    Downloads through an outage of the backend that also serves their
    archives: the service stops (its connections cut, new ones refused) and
    comes back at the same address. Nothing the user asked for fails: a
    transfer cut off waits in its place and goes on, from where it broke off
    where the host allows, once the account logs in again.
*/
#include "InstallerQueueFixture.h"

#include <atomic>
#include <thread>

using namespace installertest;

namespace
{

class InstallerOutageTest : public InstallerQueueTest
{
protected:
    /** Serves an archive of about that size, stored, so that it comes in
        as many bytes as it has.
    */
    juce::String serveLargeInstaller (Product& p, size_t bytes)
    {
        return serveRawInstaller (p, { RawEntry ("samples/" + p.getProductCode() + ".raw", randomBytes (bytes, p.getId())) });
    }

    juce::int64 archiveSize (Product& p) const
    {
        return archives.getChildFile (p.getProductCode() + ".zip").getSize();
    }

    /** Waits until the product's download has told that many progress reports. */
    bool waitForProgressReports (Product& p, int count) const
    {
        return testsupport::pumpUntil ([&] { return listener.count ("progress", &p) >= count; }, 20000);
    }

    /** Waits until a file in "temp" (an archive written whole, or an entry
        unpacked as it comes) holds that many bytes.
    */
    static bool waitForBytesInTemp (juce::int64 bytes)
    {
        return testsupport::pumpUntil ([bytes]
        {
            for (const auto& entry : juce::RangedDirectoryIterator (AppPaths::tempFolder(), true, "*", juce::File::findFiles))
                if (entry.getFileSize() >= bytes)
                    return true;

            return false;
        }, 20000);
    }

    /** The service goes away, its transfers under way cut off. */
    void stopTheService()
    {
        backend->stop();
        ASSERT_FALSE (backend->isRunning());
    }

    /** It comes back at the same address, and the account logs in again. */
    void bringTheServiceBack()
    {
        backend->clearFaults();
        ASSERT_TRUE (backend->start());
        manager->resumeDownloads (token);
    }

    /** Nothing the outage did counts as a failure. */
    void expectNothingFailed (Product& p) const
    {
        EXPECT_EQ (listener.count ("invalid", &p) + listener.count ("installFailed", &p) + listener.count ("cancelled", &p), 0)
            << listener.describe();

        for (const auto& e : listener.events())
        {
            if (e.product == &p && e.name == "finished")
            {
                EXPECT_TRUE (e.success) << listener.describe();
            }
        }
    }

    /** Its installer ran once, with the two words. */
    void expectInstalledOnce (Product& p) const
    {
        EXPECT_EQ (markerFor (p).loadFileAsString(), "--mode\nunattended\n");
        EXPECT_EQ (listener.count ("installationStarted", &p), 1);
    }

    /** The request for the archive that went on after the outage. */
    static std::optional<fakebackend::RecordedRequest> lastRequestOf (const std::vector<fakebackend::RecordedRequest>& requests)
    {
        if (requests.empty())
            return std::nullopt;

        return requests.back();
    }
};

//==============================================================================
// Install All of three: two transfers under way, the third waiting for its
// link. The service stops and comes back. The two transfers used to fail
// with "The download of ... failed", and stayed uninstalled.
TEST_F (InstallerOutageTest, InstallAllGoesOnThroughAStopOfTheService)
{
    auto small = makeProduct (801, "Small", "QLSM");
    auto large = makeProduct (802, "Large", "QLLG");
    auto third = makeProduct (803, "Third", "QLTH");

    // The small archive is all in its end's range; the large one is
    // fetched in two parts, and unpacked as its first part comes.
    const auto smallPath = serveInstaller (*small);
    const auto largePath = serveLargeInstaller (*large, 1536 * 1024);
    serveInstaller (*third);

    backend->setFault (smallPath, Fault::trickleAt (100, 60000));
    backend->setFault (largePath, Fault::trickleAt (256 * 1024, 60000));

    for (auto* p : { small.get(), large.get(), third.get() })
        manager->downloadAndInstallProduct (p, token);

    // Part of each has come: of the small one's end, of the large one's
    // first part (unpacked as it comes).
    ASSERT_TRUE (waitForProgressReports (*small, 2)) << listener.describe();
    ASSERT_TRUE (waitForBytesInTemp (128 * 1024)) << listener.describe();
    const auto smallFirstRequest = backend->getRequests (smallPath).front();

    stopTheService();

    ASSERT_TRUE (listener.waitFor ("postponed", small.get())) << listener.describe();
    ASSERT_TRUE (listener.waitFor ("postponed", large.get())) << listener.describe();

    // Both wait in their places, holding no slot; the third has not asked
    // for its link, and nothing failed.
    testsupport::pumpMessages (300);
    EXPECT_EQ (manager->getNumRunning(), 0);
    EXPECT_EQ (backend->countRequests (linkPath), 2);

    for (auto* p : { small.get(), large.get(), third.get() })
    {
        EXPECT_TRUE (manager->hasDownload (p));
        EXPECT_EQ (manager->getDownloadPhase (p), DownloadAndInstallThread::Phase::waiting);
        expectNothingFailed (*p);
    }

    const auto smallBefore = backend->countRequests (smallPath);
    const auto largeBefore = backend->countRequests (largePath);
    bringTheServiceBack();

    for (auto* p : { small.get(), large.get(), third.get() })
        ASSERT_TRUE (waitForInstaller (*p)) << listener.describe();

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return manager->getNumThreads() == 0; }, 20000)) << listener.describe();

    for (auto* p : { small.get(), large.get(), third.get() })
    {
        expectNothingFailed (*p);
        expectInstalledOnce (*p);
    }

    // Each went on from where it broke off, asking for the same archive.
    const auto smallAfter = backend->getRequests (smallPath);
    const auto largeAfter = backend->getRequests (largePath);
    ASSERT_EQ ((int) smallAfter.size(), smallBefore + 1);
    ASSERT_EQ ((int) largeAfter.size(), largeBefore + 1);

    for (const auto* request : { &smallAfter.back(), &largeAfter.back() })
    {
        const auto range = request->header ("Range");
        SCOPED_TRACE (range);
        EXPECT_TRUE (range.startsWith ("bytes="));
        EXPECT_GT (range.fromFirstOccurrenceOf ("=", false, false).upToFirstOccurrenceOf ("-", false, false).getLargeIntValue(), 0);
        EXPECT_TRUE (request->hasHeader ("If-Range"));
    }

    EXPECT_TRUE (smallAfter.back().header ("Range").endsWith ("-" + juce::String (archiveSize (*small) - 1)));
    EXPECT_FALSE (smallFirstRequest.hasHeader ("If-Range"));
    expectTempEmptiedSoon();

    const auto log = api->getLogFile().loadFileAsString();
    EXPECT_TRUE (log.contains ("Download Waits For The Backend For Product: 801 - its transfer broke off")) << log;
    EXPECT_FALSE (log.contains ("Download Failed")) << log;
}

// What cannot go on where it stopped starts again, and is still installed
// once: an archive from a host that takes no ranges, one that changed
// while the service was away, and one whose link no longer serves. An
// outage that begins as the link is answered leaves the archive's request
// without a connection: it waits too (it used to fail as an invalid link).
TEST_F (InstallerOutageTest, WhatCannotGoOnWhereItStoppedStartsAgainOrGetsANewLink)
{
    enum class Kind { noRanges, archiveChanged, linkExpired, outageAsTheLinkCame };

    struct Case { const char* name; Kind kind; const char* logged; };

    const Case cases[] =
    {
        { "a host that takes no ranges",        Kind::noRanges,              "its transfer broke off" },
        { "an archive that changed meanwhile",  Kind::archiveChanged,        "Download Starts Again For Product" },
        { "a link that no longer serves",       Kind::linkExpired,           "Download Link Renewed For Product" },
        { "an outage as the link is answered",  Kind::outageAsTheLinkCame,   "its transfer got no reply" },
    };

    std::vector<Product::Ptr> keptAlive;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto product = makeProduct (811 + (int) keptAlive.size(), "Alpha", "QLA" + juce::String ((int) keptAlive.size()));
        keptAlive.push_back (product);
        auto& p = *product;

        const auto path = serveLargeInstaller (p, 1024 * 1024);
        const auto trickle = Fault::trickleAt (256 * 1024, 60000);

        if (c.kind == Kind::noRanges)
            backend->setFault (path, Fault (trickle).ignoringRange());
        else if (c.kind == Kind::outageAsTheLinkCame)
            backend->setFault (path, Fault::hold());
        else
            backend->setFault (path, trickle);

        manager->downloadAndInstallProduct (product.get(), token);

        if (c.kind == Kind::outageAsTheLinkCame)
        {
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return backend->countHeld (path) == 1; }));
        }
        else
        {
            ASSERT_TRUE (waitForBytesInTemp (256 * 1024)) << listener.describe();
        }

        stopTheService();
        ASSERT_TRUE (listener.waitFor ("postponed", product.get())) << listener.describe();

        if (c.kind == Kind::archiveChanged)
        {
            // A new build of the same size at the same address.
            serveLargeInstaller (p, 1024 * 1024 - 64);
        }

        if (c.kind == Kind::linkExpired)
        {
            backend->removeFile (path.fromFirstOccurrenceOf ("/files/", false, false));
            const auto moved = "moved/" + p.getProductCode() + ".zip";
            backend->addFile (moved, archives.getChildFile (p.getProductCode() + ".zip"));
            backend->setDownloadLink (p.getId(), { backend->getFileUrl (moved), "setup.zip", "install.sh" });
        }

        bringTheServiceBack();
        ASSERT_TRUE (waitForInstaller (p)) << listener.describe();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return manager->getNumThreads() == 0; }, 20000)) << listener.describe();

        expectNothingFailed (p);
        expectInstalledOnce (p);
        expectTempEmptiedSoon();

        const auto log = api->getLogFile().loadFileAsString();
        EXPECT_TRUE (log.contains (c.logged)) << log;
        EXPECT_EQ (backend->countRequests (linkPath), c.kind == Kind::linkExpired ? 2 : 1);

        if (c.kind == Kind::noRanges)
        {
            // The host sent it whole, so it comes whole again.
            EXPECT_FALSE (backend->getRequests (path).back().hasHeader ("If-Range"));
        }

        backend->clearRequests();
    }
}

// A transfer that waits for the backend is cancelled as any waiting
// download: what it had unpacked goes, and nothing is fetched or installed
// once the backend is back.
TEST_F (InstallerOutageTest, ATransferThatWaitsIsCancelledAndLeavesNothingBehind)
{
    auto product = makeProduct (825, "Alpha", "QLPN");
    const auto path = serveLargeInstaller (*product, 1024 * 1024);
    backend->setFault (path, Fault::trickleAt (256 * 1024, 60000));

    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (waitForBytesInTemp (256 * 1024)) << listener.describe();

    stopTheService();
    ASSERT_TRUE (listener.waitFor ("postponed", product.get())) << listener.describe();
    EXPECT_EQ (manager->getDownloadPhase (product.get()), DownloadAndInstallThread::Phase::waiting);

    manager->cancelDownload (product.get());
    EXPECT_TRUE (listener.has ("cancelled", product.get()));
    EXPECT_FALSE (manager->hasDownload (product.get()));
    expectTempEmptiedSoon();

    const auto requestsBefore = backend->countRequests (path);
    bringTheServiceBack();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return manager->getNumThreads() == 0; }, 20000));
    testsupport::pumpMessages (300);

    EXPECT_EQ (backend->countRequests (path), requestsBefore);
    EXPECT_EQ (listener.count ("finished", product.get()) + listener.count ("installFailed", product.get()), 0);
    expectNoInstallerRan (*product);
}

// A transfer that breaks off while the backend answers its connection
// check is the transfer's own failure, told at once; the request log says
// how it ended, not the status of a reply that never came whole.
TEST_F (InstallerOutageTest, ATransferCutWhileTheBackendAnswersFailsAtOnce)
{
    auto product = makeProduct (821, "Alpha", "QLPN");
    const auto path = serveLargeInstaller (*product, 1024 * 1024);
    backend->setFault (path, Fault::cutAfter (100 * 1024));

    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (listener.waitFor ("installFailed", product.get())) << listener.describe();

    EXPECT_FALSE (listener.has ("postponed", product.get()));
    EXPECT_EQ (manager->getNumRunning(), 0);
    expectNoInstallerRan (*product);
    expectTempHoldsNothing();

    const auto log = api->getLogFile().loadFileAsString();
    EXPECT_TRUE (log.contains ("Download Failed For Product: 821 - the connection broke off after ")) << log;
    EXPECT_FALSE (log.contains ("HTTP status 206")) << log;
    EXPECT_FALSE (log.contains ("HTTP status 200")) << log;
}

// A backend that ends a token at the next login refuses none of the link
// requests after it: each carries the token of the login in force when it
// is sent, also those of the downloads queued behind one that waited.
TEST_F (InstallerOutageTest, EachLinkRequestCarriesTheTokenOfTheLoginInForce)
{
    backend->setNewTokenAtEachLogin (true);
    const auto logIn = [this] { return api->verifyUserAccount ("user", "secret").valid; };
    ASSERT_TRUE (logIn());
    const auto first = backend->getCurrentToken ("user");

    std::vector<Product::Ptr> products;

    for (int i = 0; i < 4; ++i)
    {
        products.push_back (makeProduct (831 + i, "P" + juce::String (i), "QLT" + juce::String (i)));
        serveInstaller (*products.back());
    }

    backend->setFault (ApiPaths::connectionCheck, Fault::drop());
    backend->setFault (linkPath, Fault::drop().times (2));

    for (auto& p : products)
        manager->downloadAndInstallProduct (p.get(), first);

    ASSERT_TRUE (listener.waitFor ("postponed", products[0].get())) << listener.describe();
    ASSERT_TRUE (listener.waitFor ("postponed", products[1].get())) << listener.describe();
    backend->clearFaults();

    // The account logs in again: the first token is no longer accepted.
    ASSERT_TRUE (logIn());
    const auto second = backend->getCurrentToken ("user");
    ASSERT_NE (first, second);
    manager->resumeDownloads (second);

    for (auto& p : products)
        ASSERT_TRUE (waitForInstaller (*p)) << listener.describe();

    const auto links = backend->getRequests (linkPath);
    ASSERT_EQ (links.size(), 6u);

    for (size_t i = 2; i < links.size(); ++i)
        EXPECT_EQ (links[i].header ("Authorization"), second) << i;

    for (auto& p : products)
        EXPECT_FALSE (listener.has ("invalid", p.get())) << listener.describe();
}

// A cancellation that comes just as a download begins to wait for the
// backend ends it, and the downloads behind it go on without a login:
// the queue is never left held with nothing waiting.
TEST_F (InstallerOutageTest, ACancelAsADownloadBeginsToWaitLeavesNoQueueHeld)
{
    struct Canceller : public ApiManager::Listener
    {
        ProductsInstallerManager* manager = nullptr;
        Product* product = nullptr;
        std::thread thread;
        std::atomic<bool> armed { false };

        // On the download thread, as the check after its link request finds
        // no backend: the cancel comes as the download turns to waiting.
        void serverStatusNotify (ApiManager::ServerStatus status, int, const ApiManager::ReportSource&) override
        {
            if (status != ApiManager::ServerStatus::offline || ! armed.exchange (false))
                return;

            thread = std::thread ([this]
            {
                while (manager->getDownloadPhase (product) != DownloadAndInstallThread::Phase::waiting)
                    std::this_thread::yield();

                manager->cancelDownload (product);
            });
        }
    };

    std::vector<Product::Ptr> keptAlive;   // the listener knows products by address

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE (round);
        const auto id = 841 + 3 * round;
        auto first = makeProduct (id, "First", "QLC" + juce::String (round));
        auto second = makeProduct (id + 1, "Second", "QLD" + juce::String (round));
        auto behind = makeProduct (id + 2, "Behind", "QLE" + juce::String (round));
        keptAlive.insert (keptAlive.end(), { first, second, behind });
        serveInstaller (*first);
        const auto secondPath = serveInstaller (*second);
        serveInstaller (*behind);

        Canceller canceller;
        canceller.manager = manager.get();
        canceller.product = first.get();
        canceller.armed = true;
        api->addListener (&canceller);

        // The first's link request is held, then dropped, and the check
        // finds no backend; the second holds the other slot meanwhile.
        backend->setFault (ApiPaths::connectionCheck, Fault::drop());
        backend->setFault (linkPath, Fault::drop().held().times (1));
        backend->setFault (secondPath, Fault::hold());
        manager->downloadAndInstallProduct (first.get(), token);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return backend->countHeld (linkPath) == 1; }));

        manager->downloadAndInstallProduct (second.get(), token);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return backend->countHeld (secondPath) == 1; }));
        manager->downloadAndInstallProduct (behind.get(), token);

        backend->release (linkPath);
        ASSERT_TRUE (listener.waitFor ("cancelled", first.get())) << listener.describe();

        if (canceller.thread.joinable())
            canceller.thread.join();

        api->removeListener (&canceller);
        backend->clearFaults();
        backend->release (secondPath);

        // No login comes: once the second has ended, the one behind goes
        // on all the same.
        ASSERT_TRUE (waitForInstaller (*second)) << listener.describe();
        ASSERT_TRUE (waitForInstaller (*behind)) << listener.describe();
        EXPECT_FALSE (manager->hasDownload (first.get()));
        expectNoInstallerRan (*first);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return manager->getNumThreads() == 0; }, 20000));
    }
}

} // namespace
