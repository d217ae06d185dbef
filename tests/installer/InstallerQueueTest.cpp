#include "ApiManager.h"
#include "CV_Constants.h"
#include "FakeBackend.h"
#include "FifoGate.h"
#include "FileModes.h"
#include "InstallerQueueFixture.h"
#include "InstallerTestSupport.h"
#include "IsolatedFolders.h"
#include "LockStandIns.h"
#include "MessagePump.h"
#include "ProductsInstallerManager.h"
#include "StartHold.h"
#include "WorkFolder.h"
#include "ZipFixtures.h"

#include <gtest/gtest.h>
#include <tuple>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace installertest;
using fakebackend::Fault;
using fakebackend::FakeBackend;

namespace
{

//==============================================================================
TEST_F (InstallerQueueTest, InstallsOneProductAndUninstallsIt)
{
    auto product = makeProduct (11, "Alpha", "QLPN");
    const auto archivePath = serveInstaller (*product);

    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (waitForInstaller (*product));
    ASSERT_TRUE (listener.waitFor ("installationStarted", product.get()));

    // The link request names the product, the system and the architecture,
    // with the token and the key; the archive itself is fetched bare.
    const auto links = backend->getRequests (linkPath);
    ASSERT_EQ (links.size(), 1u);
    EXPECT_EQ (links[0].method, "POST");
    EXPECT_EQ (links[0].formField ("product"), "11");
    EXPECT_TRUE (links[0].formField ("os").isNotEmpty());
    EXPECT_TRUE (links[0].formField ("arch").isNotEmpty());
    EXPECT_EQ (links[0].header ("Authorization"), token);
    EXPECT_EQ (links[0].header ("Api-Key"), backend->getApiKey());

    const auto gets = backend->getRequests (archivePath);
    ASSERT_EQ (gets.size(), 1u);
    EXPECT_EQ (gets[0].method, "GET");
    EXPECT_FALSE (gets[0].hasHeader ("Authorization"));
    EXPECT_FALSE (gets[0].hasHeader ("Api-Key"));

    // Exactly the two words, once.
    EXPECT_EQ (markerFor (*product).loadFileAsString(), "--mode\nunattended\n");
    EXPECT_EQ (versionFileFor (*product).loadFileAsString(), installFolderFor (*product).getFullPathName() + "\n1.2.0-7\n");

    // Its end is told once it has ended, on the message thread.
    ASSERT_TRUE (listener.waitFor ("installerEnded", product.get()));
    EXPECT_EQ (listener.namesFor (product.get()),
               (juce::StringArray { "waiting", "started", "finished", "installationStarted", "installationFinished", "installerEnded" }));
    auto finished = listener.events();
    for (auto& e : finished)
    {
        if (e.name == "finished") { EXPECT_TRUE (e.success); EXPECT_EQ (e.status, 200); }
        if (e.name == "installerEnded") { EXPECT_EQ (e.status, 0); }
        EXPECT_EQ (e.onMessageThread, e.name == "waiting" || e.name == "installationFinished" || e.name == "installerEnded") << e.name;
    }
    EXPECT_GE (listener.count ("progress"), 1);
    // The installer may have written its files before its thread hears back
    // from starting it; the download ends once the thread has.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return manager->getNumRunning() == 0 && ! manager->hasDownload (product.get()); }, 10000));

    // The uninstaller the installer left behind runs unattended too.
    product->setInstallFolder (installFolderFor (*product));
    manager->uninstallProduct (product.get());
    auto uninstalled = installFolderFor (*product).getChildFile ("uninstalled");
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return uninstalled.loadFileAsString() == "--mode\nunattended\n"; }));
    EXPECT_TRUE (listener.has ("uninstallationStarted", product.get()));
    ASSERT_TRUE (listener.waitFor ("uninstallerEnded", product.get()));
    EXPECT_EQ (listener.count ("uninstallationFinished", product.get()), 1);
}

// The fake backend's own demo installer and uninstaller, end to end.
TEST_F (InstallerQueueTest, RunsTheDemoInstallerAndItsUninstaller)
{
    auto product = makeProduct (15, "Demo", "QLOR");
    fakebackend::DemoProducts::Installer demo;
    demo.productCode = "QLOR";
    demo.folderName = "Demo Organ";
    demo.version = "1.2.0";
    demo.build = 7;
    backend->addInstallerArchive (15, demo);

    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return versionFileFor (*product).existsAsFile(); })) << listener.describe();

    juce::StringArray lines;
    lines.addLines (versionFileFor (*product).loadFileAsString());
    EXPECT_EQ (lines[0], "Demo Organ");
    const auto installFolder = home.getChildFile (".local/opt/Corvane").getChildFile (lines[0]);
    ASSERT_TRUE (installFolder.getChildFile ("uninstall").existsAsFile());

    product->setInstallFolder (installFolder);
    manager->uninstallProduct (product.get());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! versionFileFor (*product).exists() && ! installFolder.exists(); }));
    EXPECT_TRUE (listener.has ("uninstallationStarted", product.get()));
    ASSERT_TRUE (listener.waitFor ("uninstallerEnded", product.get()));
    EXPECT_EQ (listener.count ("installerEnded", product.get()), 1);

    for (auto& e : listener.events())
    {
        if (e.name.endsWith ("installerEnded"))
        {
            EXPECT_EQ (e.status, 0) << e.name;
        }
    }
}

TEST_F (InstallerQueueTest, TwoProductsUnpackingTogetherKeepTheirOwnFiles)
{
    // Same archive name, same installer name, different contents.
    auto a = makeProduct (21, "Alpha", "QLPN");
    auto b = makeProduct (22, "Beta", "QLSY");
    const juce::String big = juce::String::repeatedString ("sample data ", 400000);
    holdInstallers();
    serveInstaller (*a, "setup.zip", { { "samples/a.bin", big } });
    serveInstaller (*b, "setup.zip", { { "samples/b.bin", big } });

    manager->downloadAndInstallProduct (a.get(), token);
    manager->downloadAndInstallProduct (b.get(), token);

    ASSERT_TRUE (waitForInstaller (*a)) << listener.describe();
    ASSERT_TRUE (waitForInstaller (*b)) << listener.describe();
    EXPECT_EQ (markerFor (*a).loadFileAsString(), "--mode\nunattended\n");
    EXPECT_EQ (markerFor (*b).loadFileAsString(), "--mode\nunattended\n");

    // Each unpacked folder holds exactly its own archive's files.
    int folders = 0;
    for (auto& f : AppPaths::tempFolder().findChildFiles (juce::File::findDirectories, false))
    {
        if (! f.getChildFile ("install.sh").exists())
            continue;

        ++folders;
        const bool isA = f.getChildFile ("samples/a.bin").exists();
        EXPECT_NE (isA, f.getChildFile ("samples/b.bin").exists()) << f.getFullPathName();
        EXPECT_TRUE (f.getChildFile ("install.sh").loadFileAsString().contains (isA ? "QLPN" : "QLSY"));
    }
    EXPECT_EQ (folders, 2);

    releaseInstallers();
    EXPECT_TRUE (testsupport::pumpUntil ([] { return listTree (AppPaths::tempFolder()).isEmpty(); }, 20000))
        << listTree (AppPaths::tempFolder()).joinIntoString (", ");
}

TEST_F (InstallerQueueTest, AProductIsNotQueuedTwice)
{
    auto product = makeProduct (31, "Alpha", "QLPN");
    serveInstaller (*product);
    backend->setFault ("/files/archives/QLPN.zip", Fault::trickle (600));

    manager->downloadAndInstallProduct (product.get(), token);
    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (waitForInstaller (*product));
    ASSERT_TRUE (listener.waitFor ("installationStarted", product.get()));

    EXPECT_EQ (backend->countRequests (linkPath), 1);
    EXPECT_EQ (markerFor (*product).loadFileAsString(), "--mode\nunattended\n") << "the installer ran once";
}

//==============================================================================
// However a download ends, its slot goes to the waiting third one at once,
// while the other running download still runs: never more than two.
TEST_F (InstallerQueueTest, TheThirdStartsWhenEitherOfTwoEndsHoweverItEnds)
{
    enum class Ending { invalidLink, failedDownload, success, cancelled };

    // The listener knows products by address: each round's products live to
    // the end, so that no later product can take over an address.
    std::vector<Product::Ptr> keptAlive;

    for (auto ending : { Ending::invalidLink, Ending::failedDownload, Ending::success, Ending::cancelled })
    {
        SCOPED_TRACE ((int) ending);
        backend->clearRequests();
        const int base = 100 + 10 * (int) ending;
        auto first = makeProduct (base + 1, "First", "QLBR" + juce::String (base));
        auto slow = makeProduct (base + 2, "Slow", "QLCH" + juce::String (base));
        auto third = makeProduct (base + 3, "Third", "QLGT" + juce::String (base));
        keptAlive.insert (keptAlive.end(), { first, slow, third });

        serveInstaller (*slow);
        backend->setFault ("/files/archives/" + slow->getProductCode() + ".zip", Fault::trickle (4000));
        serveInstaller (*third);

        if (ending == Ending::failedDownload)
        {
            serveInstaller (*first);
            backend->setFault ("/files/archives/" + first->getProductCode() + ".zip",
                               Fault::reply (404, "<html><body>Not Found</body></html>", "text/html"));
        }
        else if (ending == Ending::success)
        {
            serveInstaller (*first);
        }
        else if (ending == Ending::cancelled)
        {
            serveInstaller (*first);
            backend->setFault ("/files/archives/" + first->getProductCode() + ".zip", Fault::trickle (4000));
        }
        // invalidLink: the backend knows no link for the first product

        manager->downloadAndInstallProduct (first.get(), token);
        manager->downloadAndInstallProduct (slow.get(), token);
        manager->downloadAndInstallProduct (third.get(), token);
        EXPECT_LE (manager->getNumRunning(), 2);

        ASSERT_TRUE (listener.waitFor ("started", slow.get()));

        if (ending == Ending::cancelled)
        {
            ASSERT_TRUE (listener.waitFor ("started", first.get()));
            EXPECT_EQ (backend->countRequests (linkPath), 2) << "the third waits";
            manager->cancelDownload (first.get());
        }

        ASSERT_TRUE (listener.waitFor ("started", third.get()));
        EXPECT_FALSE (listener.has ("finished", slow.get())) << "the slow one still runs";
        EXPECT_LE (manager->getNumRunning(), 2);
        ASSERT_TRUE (listener.waitFor ("finished", third.get()));

        manager->cancelDownload (slow.get());
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return manager->getNumRunning() == 0; }));

        // The third asked for nothing before the first had ended, and the
        // three never ran at once.
        const auto events = listener.events();
        auto indexOf = [&] (Product* p, std::initializer_list<const char*> names)
        {
            for (size_t i = 0; i < events.size(); ++i)
                for (auto* n : names)
                    if (events[i].product == p && events[i].name == n)
                        return (int) i;
            return -1;
        };
        const auto firstEnded = indexOf (first.get(), { "invalid", "finished", "cancelled" });
        ASSERT_GE (firstEnded, 0) << listener.describe();
        EXPECT_LT (firstEnded, indexOf (third.get(), { "started", "invalid", "finished" })) << listener.describe();

        int running = 0, most = 0;
        for (auto& e : events)
        {
            if (e.product != first.get() && e.product != slow.get() && e.product != third.get())
                continue;
            if (e.name == "started")   most = juce::jmax (most, ++running);
            if (e.name == "finished" || e.name == "cancelled") --running;
        }
        EXPECT_LE (most, 2);
    }
}

//==============================================================================
TEST_F (InstallerQueueTest, CancellingAWaitingDownloadNeverStartsIt)
{
    auto [a, b, c] = queueTwoSlowDownloadsAndAThird (41);
    ASSERT_TRUE (listener.waitFor ("started", a.get())) << listener.describe();
    ASSERT_TRUE (listener.waitFor ("started", b.get())) << listener.describe();

    manager->cancelDownload (c.get());
    auto namesOfC = listener.namesFor (c.get());
    namesOfC.removeString ("waiting");
    EXPECT_EQ (namesOfC, juce::StringArray { "cancelled" });
    EXPECT_EQ (manager->getNumRunning(), 2) << "a waiting download holds no slot";

    manager->cancelDownload (a.get());
    manager->cancelDownload (b.get());
    EXPECT_EQ (manager->getNumRunning(), 0);
    testsupport::pumpMessages (100);

    EXPECT_EQ (backend->countRequests (linkPath), 2) << "the cancelled third never asked for its link";
    for (auto* p : { a.get(), b.get(), c.get() })
    {
        EXPECT_FALSE (listener.has ("finished", p));
        expectNoInstallerRan (*p);
    }
    expectTempHoldsNothing();
}

TEST_F (InstallerQueueTest, CancellingWhileTheLinkIsAskedForStopsBeforeTheTransfer)
{
    auto slowLink = makeProduct (51, "Slow link", "QLPN");
    auto next = makeProduct (52, "Next", "QLSY");
    const auto archivePath = serveInstaller (*slowLink);
    serveInstaller (*next);
    backend->setFault (linkPath, Fault::delay (1500).times (1));

    manager->downloadAndInstallProduct (slowLink.get(), token);
    ASSERT_TRUE (backend->waitForRequest (linkPath, 5000).has_value());

    manager->cancelDownload (slowLink.get());
    EXPECT_TRUE (listener.has ("cancelled", slowLink.get()));
    EXPECT_EQ (manager->getNumRunning(), 0) << "the slot comes back at once";

    // A following install starts at once and completes, while the first
    // thread is still waiting for its reply.
    manager->downloadAndInstallProduct (next.get(), token);
    ASSERT_TRUE (waitForInstaller (*next));

    // Once the delayed reply is in, the cancelled thread still fetches nothing.
    testsupport::pumpMessages (1700);
    EXPECT_EQ (backend->countRequests (archivePath), 0);
    auto names = listener.namesFor (slowLink.get());
    names.removeString ("waiting");
    EXPECT_EQ (names, juce::StringArray { "cancelled" });
    expectNoInstallerRan (*slowLink);
}

TEST_F (InstallerQueueTest, CancellingADownloadStopsTheTransfer)
{
    auto product = makeProduct (61, "Alpha", "QLPN");
    auto next = makeProduct (62, "Next", "QLSY");
    serveInstaller (*product);
    serveInstaller (*next);
    backend->setFault ("/files/archives/QLPN.zip", Fault::trickle (5000));

    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (listener.waitFor ("started", product.get()));

    manager->cancelDownload (product.get());
    EXPECT_EQ (manager->getNumRunning(), 0);

    manager->downloadAndInstallProduct (next.get(), token);
    ASSERT_TRUE (waitForInstaller (*next));

    auto names = listener.namesFor (product.get());
    names.removeString ("waiting");
    EXPECT_EQ (names, (juce::StringArray { "started", "cancelled" }));
    expectNoInstallerRan (*product);
}

TEST_F (InstallerQueueTest, CancelAllEmptiesTheQueue)
{
    auto [a, b, c] = queueTwoSlowDownloadsAndAThird (71);
    ASSERT_TRUE (listener.waitFor ("started", a.get())) << listener.describe();
    ASSERT_TRUE (listener.waitFor ("started", b.get())) << listener.describe();

    // The login worker cancels while another thread keeps reading the queue,
    // as the product rows do. The worker begins only once the reader has read
    // again, and learns of it through relaxed counts that order nothing, so
    // that the two truly overlap for a race checker.
    std::atomic<int> reads { 0 };
    std::atomic<bool> cancelled { false };

    std::thread reader ([&]
    {
        while (! cancelled)
        {
            for (auto* p : { a.get(), b.get(), c.get() })
                manager->hasDownload (p);

            reads.fetch_add (1, std::memory_order_relaxed);
        }
    });

    std::thread worker ([&]
    {
        const auto seen = reads.load (std::memory_order_relaxed);

        while (reads.load (std::memory_order_relaxed) < seen + 2)
            std::this_thread::yield();

        manager->cancelAllDownloads();
        cancelled = true;
    });

    worker.join();
    reader.join();

    EXPECT_EQ (manager->getNumRunning(), 0);
    for (auto* p : { a.get(), b.get(), c.get() })
    {
        EXPECT_EQ (listener.count ("cancelled", p), 1);
        EXPECT_FALSE (manager->hasDownload (p));
    }

    // And the queue works on afterwards.
    backend->clearFaults();
    manager->downloadAndInstallProduct (a.get(), token);
    ASSERT_TRUE (waitForInstaller (*a)) << listener.describe();
}

//==============================================================================
TEST_F (InstallerQueueTest, RefusesUnusableLinkReplies)
{
    auto product = makeProduct (81, "Alpha", "QLPN");
    serveInstaller (*product);
    const auto file = backend->getFileUrl ("archives/QLPN.zip");
    auto reply = [] (const juce::String& children) { return "<peltanotification><status>1</status>" + children + "</peltanotification>"; };

    const juce::String bodies[] =
    {
        reply ("<filename>setup.zip</filename><executable>install.sh</executable>"),
        reply ("<file></file><filename>setup.zip</filename><executable>install.sh</executable>"),
        reply ("<file>" + file + "</file><executable>install.sh</executable>"),
        reply ("<file>" + file + "</file><filename> </filename><executable>install.sh</executable>"),
        reply ("<file>" + file + "</file><filename>setup.zip</filename>"),
        reply ("<file>" + file + "</file><filename>setup.zip</filename><executable></executable>"),
        "<peltanotification><status>0</status><file>" + file + "</file><filename>setup.zip</filename><executable>install.sh</executable></peltanotification>",
        reply ("<error>No licence</error><file>" + file + "</file><filename>setup.zip</filename><executable>install.sh</executable>"),
        "this is not XML",
        // hostile names and addresses
        reply ("<file>" + file + "</file><filename>../../x</filename><executable>install.sh</executable>"),
        reply ("<file>" + file + "</file><filename>..</filename><executable>install.sh</executable>"),
        reply ("<file>" + file + "</file><filename>sub/setup.zip</filename><executable>install.sh</executable>"),
        reply ("<file>http://example.com/setup.zip</file><filename>setup.zip</filename><executable>install.sh</executable>"),
        reply ("<file>file:///etc/passwd</file><filename>setup.zip</filename><executable>install.sh</executable>"),
        reply ("<file>ftp://127.0.0.1/setup.zip</file><filename>setup.zip</filename><executable>install.sh</executable>"),
    };

    for (auto& body : bodies)
    {
        SCOPED_TRACE (body);
        backend->setFault (linkPath, Fault::reply (200, body));
        const int before = listener.count ("invalid", product.get());

        manager->downloadAndInstallProduct (product.get(), token);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.count ("invalid", product.get()) > before; }));
        EXPECT_EQ (manager->getNumRunning(), 0);
        EXPECT_EQ (backend->countRequests ("/files/archives/QLPN.zip"), 0);
        expectTempHoldsNothing();
        EXPECT_FALSE (home.getChildFile ("x").exists());
    }

    EXPECT_FALSE (listener.has ("started", product.get()));
    expectNoInstallerRan (*product);
}

TEST_F (InstallerQueueTest, AnErrorPageIsAFailedDownload)
{
    auto product = makeProduct (91, "Alpha", "QLPN");
    serveInstaller (*product);
    backend->setFault ("/files/archives/QLPN.zip", Fault::reply (404, "<html><body>Not Found</body></html>", "text/html"));

    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (listener.waitFor ("finished", product.get()));

    const auto events = listener.events();
    const auto finished = std::find_if (events.begin(), events.end(), [] (auto& e) { return e.name == "finished"; });
    EXPECT_FALSE (finished->success);
    EXPECT_EQ (finished->status, 404);

    testsupport::pumpMessages (100);
    EXPECT_FALSE (listener.has ("installationStarted", product.get()));
    EXPECT_EQ (manager->getNumRunning(), 0);
    expectTempHoldsNothing();
    expectNoInstallerRan (*product);
}

//==============================================================================
// However an install that began ends without its installer started, the
// last report says why, for the user to be told: a failed transfer, an
// archive the disk cannot take, or one that fails its checks. Nothing is
// installed and nothing of the download stays.
TEST_F (InstallerQueueTest, EveryInstallThatStartsNoInstallerSaysWhy)
{
    using Failure = DownloadAndInstallThread::Failure;
    constexpr juce::int64 room = 1024 * 1024;

    // A host silent for this long is given up; the disk has this much room.
    DownloadLimits limits;
    limits.maxSilenceMs = 1500;
    juce::int64 freeSpace = ArchiveUnpacker::freeSpaceMargin + room;
    limits.freeSpace = [&freeSpace] (const juce::File&) { return freeSpace; };
    manager->setDownloadLimits (limits);

    struct Case
    {
        const char* name;
        std::function<void (Product&)> serve;
        Failure failure;
    };

    auto serveWith = [this] (Fault fault)
    {
        return [this, fault] (Product& p) { backend->setFault (serveInstaller (p), fault); };
    };

    const Case cases[] =
    {
        { "an error page",           serveWith (Fault::reply (404, "<html><body>Not Found</body></html>", "text/html")), Failure::download },
        { "a page instead of it",    serveWith (Fault::reply (200, "<html><body>Sign in first</body></html>", "text/html")), Failure::archive },
        { "a host that stops",       serveWith (Fault::stallAfter (100)),                                         Failure::download },
        { "a damaged entry",         [this] (Product& p)
                                     {
                                         serveInstaller (p, "setup.zip", { { "readme.txt", "words that the test damages", 0 } });
                                         ASSERT_TRUE (corruptFirstOccurrence (archives.getChildFile (p.getProductCode() + ".zip"), "words that"));
                                     },                                                                            Failure::archive },
        { "an entry climbing out",   [this] (Product& p) { serveInstaller (p, "setup.zip", { { "../../escape", "pwned", 9 } }); }, Failure::archive },
        { "no installer",            [this] (Product& p) { serveInstaller (p, "setup.zip", {}, "setup.exe"); },  Failure::archive },
        { "a length over the room",  serveWith (Fault::largeBody (3 * room).ignoringRange()),                     Failure::diskSpace },
        { "an endless body",         serveWith (Fault::largeBody (64 * room).chunked()),                          Failure::diskSpace },
        { "a ZIP64 entry",           [this] (Product& p)
                                     {
                                         RawEntry big ("samples/big.raw", randomBytes (1000));
                                         big.listedSize = 0xffffffff;
                                         serveRawInstaller (p, { big });
                                     },                                                                            Failure::archive },
        { "a ZIP64 archive",         [this] (Product& p)
                                     {
                                         // The end record's directory offset says "beyond 4 GiB".
                                         serveRawInstaller (p, {});
                                         const auto zip = archives.getChildFile (p.getProductCode() + ".zip");
                                         juce::MemoryBlock data;
                                         ASSERT_TRUE (zip.loadFileAsData (data));
                                         for (size_t i = data.getSize() - 6; i < data.getSize() - 2; ++i)
                                             data[i] = (char) 0xff;
                                         ASSERT_TRUE (zip.replaceWithData (data.getData(), data.getSize()));
                                     },                                                                            Failure::archive },
        { "more than any archive",   [&] (Product& p)
                                     {
                                         // Room enough on the disk: the archive itself is too large to be read.
                                         freeSpace = (juce::int64) 1 << 50;
                                         backend->setFault (serveInstaller (p), Fault::largeBody (DownloadAndInstallThread::largestArchiveBytes + 1).ignoringRange());
                                     },                                                                            Failure::archive },
    };

    int id = 700;
    std::vector<Product::Ptr> keptAlive;   // the listener knows products by address

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ++id;
        auto product = makeProduct (id, c.name, "QLF" + juce::String (id));
        keptAlive.push_back (product);
        c.serve (*product);

        manager->downloadAndInstallProduct (product.get(), token);
        ASSERT_TRUE (listener.waitFor ("installFailed", product.get(), 20000)) << listener.describe();
        testsupport::pumpMessages (100);

        const auto names = listener.namesFor (product.get());
        EXPECT_EQ (names[names.size() - 1], "installFailed") << listener.describe();
        EXPECT_EQ (listener.count ("installFailed", product.get()), 1);
        EXPECT_FALSE (listener.has ("invalid", product.get()));

        for (auto& e : listener.events())
        {
            if (e.product == product.get() && e.name == "installFailed")
            {
                EXPECT_EQ (e.failure, (int) c.failure);
            }
        }

        EXPECT_EQ (manager->getNumRunning(), 0);
        EXPECT_FALSE (manager->hasDownload (product.get()));
        expectNoInstallerRan (*product);

        // Nothing of the download stays, whatever the unpacking left.
        auto downloads = AppPaths::tempFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "download-*");
        EXPECT_TRUE (downloads.isEmpty()) << listTree (AppPaths::tempFolder()).joinIntoString (", ");
    }

    EXPECT_FALSE (home.getChildFile ("escape").exists());
    EXPECT_FALSE (home.getParentDirectory().getChildFile ("escape").exists());

    // The request log says what the disk could take, and why: the room
    // kept free beside what the disk has (1 MB over the margin here), in the
    // words an unpacking uses. And how a transfer ended: an error reply by
    // its status, a host that fell silent by what had come (not by the
    // status of a reply that never came whole).
    const auto log = api->getLogFile().loadFileAsString();
    const juce::String keptFree ("Quillet leaves 64 MB of the disk free for the system and other programs, so it needs ");
    EXPECT_TRUE (log.contains ("Download Too Large For Product: 707 - the download is 3.0 MB; " + keptFree
                                 + "67.0 MB free, but the disk has only 65.0 MB free")) << log;
    EXPECT_TRUE (log.contains ("Download Too Large For Product: 708 - the download went on past 1.0 MB; " + keptFree
                                 + "more than 65.0 MB free, but the disk has only 65.0 MB free")) << log;
    EXPECT_TRUE (log.contains ("Download Failed For Product: 701 - HTTP status 404")) << log;
    EXPECT_TRUE (log.contains ("Download Failed For Product: 703 - the host sent nothing for 1500 ms after 100 of ")) << log;
    EXPECT_FALSE (log.contains ("Download Failed For Product: 703 - HTTP status")) << log;
}

// Sample libraries reach some people at a few bytes a second: an archive
// that keeps coming, however slowly, is waited for and installed, and its
// progress is told at least once a second while its bytes come, however
// few pieces it comes in.
TEST_F (InstallerQueueTest, AnArchiveThatStillComesIsNeverCutShort)
{
    auto product = makeProduct (95, "Alpha", "QLPN");
    const auto archivePath = serveInstaller (*product);
    const auto size = archives.getChildFile ("QLPN.zip").getSize();

    // Slower than 100 bytes a second for longer than four seconds: a
    // low-speed limit would give it up, a silence limit does not.
    const auto trickleMs = (int) juce::jmax ((juce::int64) 6000, size * 1000 / 60);
    backend->setFault (archivePath, Fault::trickle (trickleMs));

    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (waitForInstaller (*product)) << listener.describe();
    ASSERT_TRUE (listener.waitFor ("installationStarted", product.get()));
    EXPECT_FALSE (listener.has ("installFailed", product.get()));
    EXPECT_EQ (markerFor (*product).loadFileAsString(), "--mode\nunattended\n");

    std::vector<float> shares;

    for (const auto& e : listener.events())
        if (e.product == product.get() && e.name == "progress")
            shares.push_back (e.progress);

    EXPECT_GE ((int) shares.size(), trickleMs / 1000) << "reports: " << shares.size();
    EXPECT_TRUE (std::is_sorted (shares.begin(), shares.end()));
    ASSERT_FALSE (shares.empty());
    EXPECT_GT (shares.back(), 0.8f);
}

// A redirect of the archive's address is held to the rule the address
// itself passed: here, with a loopback backend, a plain-http host elsewhere.
TEST_F (InstallerQueueTest, ARedirectThatBreaksTheDownloadAddressRuleIsNotFollowed)
{
    auto product = makeProduct (93, "Alpha", "QLPN");
    const auto archivePath = serveInstaller (*product);
    backend->setFault (archivePath, Fault::redirect (302, "http://198.51.100.7/setup.zip"));

    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (listener.waitFor ("finished", product.get()));

    const auto events = listener.events();
    const auto finished = std::find_if (events.begin(), events.end(), [] (auto& e) { return e.name == "finished"; });
    EXPECT_FALSE (finished->success);
    EXPECT_EQ (finished->status, 302);

    testsupport::pumpMessages (100);
    EXPECT_FALSE (listener.has ("installationStarted", product.get()));
    EXPECT_EQ (manager->getNumRunning(), 0);
    expectTempHoldsNothing();
    expectNoInstallerRan (*product);

    // Within the rule the redirect is followed.
    backend->setFault (archivePath, Fault::redirect (302, backend->getFileUrl ("archives/moved.zip")));
    backend->addFile ("archives/moved.zip", archives.getChildFile ("QLPN.zip"));
    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (waitForInstaller (*product)) << listener.describe();
}

// Whatever the archive or the reply names, nothing outside the unpack
// folder is written or run; the row still hears that the install ended.
TEST_F (InstallerQueueTest, RefusesHostileArchivesAndInstallerPaths)
{
    const auto pwned = home.getChildFile ("pwned");
    const auto outsideScript = home.getChildFile ("outside.sh");
    ASSERT_TRUE (outsideScript.replaceWithText ("#!/bin/sh\ntouch '" + pwned.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (outsideScript.setExecutePermission (true));

    struct Case { const char* name; std::vector<ZipItem> extra; juce::String executable; bool symlink = false; };
    const Case cases[] =
    {
        { "absolute executable",    {}, outsideScript.getFullPathName() },
        { "climbing executable",    {}, "../../outside.sh" },
        { "climbing in the middle", {}, "sub/../../outside.sh" },
        { "shell words",            {}, "install.sh; touch " + pwned.getFullPathName() },
        { "command substitution",   {}, "$(touch " + pwned.getFullPathName() + ")" },
        { "missing executable",     {}, "setup.exe" },
        { "folder as executable",   { { "bin/", "", 0 } }, "bin" },
        { "entry climbing out",     { { "../../escape", "pwned", 9 } }, "install.sh" },
        { "symbolic link entry",    {}, "install.sh", true },
    };

    int id = 200;
    std::vector<Product::Ptr> keptAlive;   // the listener knows products by address

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ++id;
        auto product = makeProduct (id, c.name, "QLK" + juce::String (id));
        keptAlive.push_back (product);
        auto extra = c.extra;
        extra.push_back ({ "install.sh", installerScript (product->getProductCode(), "1.2.0-7", markerFor (*product), installFolderFor (*product)) });
        auto zip = archives.getChildFile (product->getProductCode() + ".zip");

        if (c.symlink)
            ASSERT_TRUE (writeZipWithSymlink (zip, home, "link.sh", outsideScript.getFullPathName(), extra));
        else
            ASSERT_TRUE (writeZip (zip, extra));

        serveFile (*product, zip, "setup.zip", c.executable);
        manager->downloadAndInstallProduct (product.get(), token);
        ASSERT_TRUE (listener.waitFor ("installFailed", product.get()));

        EXPECT_EQ (listener.namesFor (product.get()),
                   (juce::StringArray { "waiting", "started", "finished", "installationStarted", "installationFinished", "installFailed" }));
        EXPECT_FALSE (pwned.exists());
        EXPECT_FALSE (home.getChildFile ("escape").exists());
        EXPECT_FALSE (home.getParentDirectory().getChildFile ("escape").exists());
        EXPECT_EQ (platform::FileModes::getPermissions (outsideScript) & 0777, 0755);
        expectNoInstallerRan (*product);

        // What was unpacked goes at once when no installer starts.
        expectTempHoldsNothing();
    }

    testsupport::pumpMessages (200);
    EXPECT_FALSE (pwned.exists());
    EXPECT_EQ (manager->getNumRunning(), 0);
}


//==============================================================================
// A refresh builds new Product objects; a download queued from the old
// catalogue is still the same product's download.
TEST_F (InstallerQueueTest, AProductFromARefreshIsKnownByItsId)
{
    auto before = makeProduct (61, "Alpha", "QLPN");
    auto afterRefresh = makeProduct (61, "Alpha", "QLPN");
    serveInstaller (*before);
    backend->setFault ("/files/archives/QLPN.zip", Fault::trickle (3000));

    manager->downloadAndInstallProduct (before.get(), token);
    ASSERT_TRUE (listener.waitFor ("started", before.get()));

    EXPECT_TRUE (manager->hasDownload (afterRefresh.get())) << "the running download is not seen";
    manager->downloadAndInstallProduct (afterRefresh.get(), token);
    EXPECT_EQ (manager->getNumRunning(), 1);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.has ("installationStarted", before.get()); }, 30000));
    EXPECT_EQ (backend->countRequests (linkPath), 1) << "a second thread asked for the same product's link";
    EXPECT_TRUE (listener.namesFor (afterRefresh.get()).isEmpty()) << listener.describe();

    // Queued from the new object once the installer has ended, cancelled
    // through the old one.
    ASSERT_TRUE (waitForInstaller (*before));
    ASSERT_TRUE (listener.waitFor ("installerEnded", before.get()));
    manager->downloadAndInstallProduct (afterRefresh.get(), token);
    ASSERT_TRUE (listener.waitFor ("started", afterRefresh.get()));
    EXPECT_TRUE (manager->hasDownload (before.get()));

    manager->cancelDownload (before.get());
    EXPECT_EQ (listener.count ("cancelled", afterRefresh.get()), 1) << listener.describe();
    EXPECT_EQ (manager->getNumRunning(), 0);
    EXPECT_FALSE (manager->hasDownload (before.get()));
    EXPECT_FALSE (manager->hasDownload (afterRefresh.get()));
}

/** Holds the thread that reports one product's cancellation until released. */
class BlockingListener : public RecordingListener
{
public:
    Product* blockOn = nullptr;
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false;

    void downloadCancelled (Product* p) override
    {
        RecordingListener::downloadCancelled (p);

        if (p != blockOn)
            return;

        std::unique_lock<std::mutex> l (m);
        inside = true;
        cv.notify_all();
        cv.wait (l, [this] { return release; });
    }

    bool waitUntilInside()
    {
        std::unique_lock<std::mutex> l (m);
        return cv.wait_for (l, std::chrono::seconds (10), [this] { return inside; });
    }

    void letGo()
    {
        {
            const std::lock_guard<std::mutex> l (m);
            release = true;
        }

        cv.notify_all();
    }
};

// While cancelAllDownloads works through the old queue, a download it has
// not reached yet is still running: it keeps its slot and its product, and
// each download gives back only its own slot.
TEST_F (InstallerQueueTest, CancelAllKeepsEachSlotUntilItsDownloadHasEnded)
{
    auto x = makeProduct (71, "X", "QLBR71");
    auto p = makeProduct (72, "P", "QLCH72");
    serveInstaller (*x);
    serveInstaller (*p);
    backend->setFault ("/files/archives/QLBR71.zip", Fault::trickle (6000));
    backend->setFault ("/files/archives/QLCH72.zip", Fault::trickle (6000));

    BlockingListener blocking;
    blocking.blockOn = x.get();
    manager->addListener (&blocking);

    manager->downloadAndInstallProduct (x.get(), token);
    manager->downloadAndInstallProduct (p.get(), token);
    ASSERT_TRUE (listener.waitFor ("started", x.get()));
    ASSERT_TRUE (listener.waitFor ("started", p.get()));
    ASSERT_EQ (manager->getNumRunning(), 2);

    std::thread worker ([&] { manager->cancelAllDownloads(); });   // as Manager::loggedIn does
    const auto blocked = blocking.waitUntilInside();

    if (blocked)
    {
        // X has ended; P is not cancelled yet.
        EXPECT_EQ (manager->getNumRunning(), 1) << "the slot of a download still running was given up";
        EXPECT_TRUE (manager->hasDownload (p.get())) << "a download still running is not seen";

        // The user queues P again meanwhile: it still has a download.
        manager->downloadAndInstallProduct (p.get(), token);
    }

    blocking.letGo();
    worker.join();
    ASSERT_TRUE (blocked);

    EXPECT_EQ (listener.count ("cancelled", x.get()), 1);
    EXPECT_EQ (listener.count ("cancelled", p.get()), 1);
    EXPECT_EQ (manager->getNumRunning(), 0);
    EXPECT_FALSE (manager->hasDownload (p.get()));

    // Queued again once the old one has ended, P runs its (slow) transfer
    // and holds a slot for all of it.
    manager->downloadAndInstallProduct (p.get(), token);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.count ("started", p.get()) == 2; }, 15000)) << listener.describe();
    EXPECT_FALSE (listener.has ("finished", p.get()));
    EXPECT_EQ (manager->getNumRunning(), 1) << "slot count drifted while a download runs";
    EXPECT_EQ (backend->countRequests (linkPath), 3) << "X, P, and P again once";

    manager->removeListener (&blocking);
    manager->cancelAllDownloads();
    EXPECT_EQ (manager->getNumRunning(), 0);
    EXPECT_EQ (listener.count ("cancelled", p.get()), 2);
}

// Without a backend there is no link: each download ends as invalid and
// gives its slot to the next.
TEST_F (InstallerQueueTest, WithoutABackendEachDownloadEndsAsInvalid)
{
    ProductsInstallerManager withoutBackend (nullptr);
    RecordingListener recorded;
    withoutBackend.addListener (&recorded);

    auto a = makeProduct (91, "A", "QLPN");
    auto b = makeProduct (92, "B", "QLSY");
    auto c = makeProduct (93, "C", "QLST");

    for (auto* product : { a.get(), b.get(), c.get() })
        withoutBackend.downloadAndInstallProduct (product, token);

    for (auto* product : { a.get(), b.get(), c.get() })
        ASSERT_TRUE (recorded.waitFor ("invalid", product)) << recorded.describe();

    EXPECT_EQ (withoutBackend.getNumRunning(), 0);
    EXPECT_FALSE (withoutBackend.hasDownload (a.get()));
    EXPECT_FALSE (recorded.has ("started"));
    withoutBackend.removeListener (&recorded);
}

// A long session must not collect every download and uninstall it ever ran:
// each thread is let go once it has reported its end, however it ended.
TEST_F (InstallerQueueTest, EndedThreadsAreReleasedWhateverTheirEnding)
{
    auto installed = makeProduct (301, "Installed", "QLPN");
    auto invalid = makeProduct (302, "Invalid", "QLSY");     // the backend knows no link
    auto failed = makeProduct (303, "Failed", "QLST");
    auto first = makeProduct (304, "First", "QLBR");
    auto second = makeProduct (305, "Second", "QLCH");
    auto third = makeProduct (306, "Third", "QLGT");         // never installed, so nothing to uninstall

    serveInstaller (*installed);
    serveInstaller (*failed);
    backend->setFault ("/files/archives/QLST.zip", Fault::reply (500, "<html>Oops</html>", "text/html"));

    for (auto* p : { first.get(), second.get() })
    {
        serveInstaller (*p);
        backend->setFault ("/files/archives/" + p->getProductCode() + ".zip", Fault::trickle (4000));
    }

    manager->downloadAndInstallProduct (installed.get(), token);
    manager->downloadAndInstallProduct (invalid.get(), token);
    manager->downloadAndInstallProduct (failed.get(), token);
    ASSERT_TRUE (waitForInstaller (*installed)) << listener.describe();
    ASSERT_TRUE (listener.waitFor ("invalid", invalid.get()));
    ASSERT_TRUE (listener.waitFor ("finished", failed.get()));

    // Two transfers take both slots and are cancelled while they run; the
    // third is cancelled while it waits.
    manager->downloadAndInstallProduct (first.get(), token);
    manager->downloadAndInstallProduct (second.get(), token);
    manager->downloadAndInstallProduct (third.get(), token);
    ASSERT_TRUE (listener.waitFor ("started", first.get()));
    ASSERT_TRUE (listener.waitFor ("started", second.get()));

    for (auto* p : { third.get(), first.get(), second.get() })
        manager->cancelDownload (p);

    installed->setInstallFolder (installFolderFor (*installed));
    manager->uninstallProduct (installed.get());
    manager->uninstallProduct (third.get());
    const auto uninstalled = installFolderFor (*installed).getChildFile ("uninstalled");
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return uninstalled.loadFileAsString() == "--mode\nunattended\n"; }));
    ASSERT_TRUE (listener.waitFor ("uninstallationFinished", third.get()));

    EXPECT_TRUE (testsupport::pumpUntil ([&] { return manager->getNumThreads() == 0; })) << manager->getNumThreads();
    EXPECT_EQ (manager->getNumRunning(), 0);

    // The released threads took no slot with them: two downloads run at once
    // again, and both are held while they run.
    manager->downloadAndInstallProduct (first.get(), token);
    manager->downloadAndInstallProduct (second.get(), token);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.count ("started", first.get()) == 2
                                                  && listener.count ("started", second.get()) == 2; }));
    testsupport::pumpMessages (3 * ProductsInstallerManager::releaseIntervalMs);
    EXPECT_EQ (manager->getNumRunning(), 2);
    EXPECT_EQ (manager->getNumThreads(), 2);
}

//==============================================================================
// The archive's end, with its directory, comes first; then the rest, once,
// unpacked as it arrives. A server without range support sends it all at
// once, and the archive is unpacked from its file, which then goes.
TEST_F (InstallerQueueTest, UnpacksWhileItDownloadsWithOrWithoutRangeSupport)
{
    const auto samples = randomBytes (3 * DownloadAndInstallThread::tailRequestBytes);
    const juce::String text = juce::String::repeatedString ("gain 0.5 pan -3\n", 20000);
    std::vector<Product::Ptr> keptAlive;

    for (bool ranges : { true, false })
    {
        SCOPED_TRACE (ranges ? "ranges" : "no ranges");
        auto product = makeProduct (ranges ? 401 : 402, "Alpha", ranges ? "QLPN" : "QLSY");
        keptAlive.push_back (product);
        holdInstallers();
        const auto archivePath = serveRawInstaller (*product, { RawEntry ("Samples/a.raw", samples),
                                                                RawEntry ("presets.txt", { text.toRawUTF8(), text.getNumBytesAsUTF8() }, true) });
        if (! ranges)
            backend->setFault (archivePath, Fault::noRangeSupport());

        manager->downloadAndInstallProduct (product.get(), token);
        ASSERT_TRUE (waitForInstaller (*product)) << listener.describe();
        ASSERT_TRUE (listener.waitFor ("installationStarted", product.get()));

        EXPECT_EQ (listener.namesFor (product.get()), (juce::StringArray { "waiting", "started", "finished", "installationStarted" }));
        for (auto& e : listener.events())
        {
            if (e.product == product.get() && e.name == "finished")
            {
                EXPECT_TRUE (e.success && e.status == 200) << e.status;
            }
        }

        // Fetched once, in two parts or whole.
        const auto gets = backend->getRequests (archivePath);
        ASSERT_EQ (gets.size(), ranges ? 2u : 1u);
        EXPECT_EQ (gets[0].header ("Range"), "bytes=-" + juce::String (DownloadAndInstallThread::tailRequestBytes));

        if (ranges)
        {
            EXPECT_TRUE (gets[1].header ("Range").startsWith ("bytes=0-")) << gets[1].header ("Range");
        }

        // The unpacked copy is all that stays: no archive, no download folder.
        const auto folders = unpackFolders();
        ASSERT_EQ (folders.size(), 1);
        juce::MemoryBlock unpacked;
        EXPECT_TRUE (folders[0].getChildFile ("Samples/a.raw").loadFileAsData (unpacked) && unpacked == samples);
        EXPECT_EQ (folders[0].getChildFile ("presets.txt").loadFileAsString(), text);
        EXPECT_EQ (AppPaths::tempFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
            << listTree (AppPaths::tempFolder()).joinIntoString (", ");

        // And that goes once the installer has ended.
        releaseInstallers();
        EXPECT_TRUE (testsupport::pumpUntil ([] { return listTree (AppPaths::tempFolder()).isEmpty(); }, 20000))
            << listTree (AppPaths::tempFolder()).joinIntoString (", ");
    }
}

// An archive whose directory says one thing and whose entries another, or
// that would fill the disk, is an installation that fails: its installer
// never starts, even when it came first, and nothing stays.
TEST_F (InstallerQueueTest, RefusesAnArchiveThatTellsTwoStories)
{
    using Failure = DownloadAndInstallThread::Failure;
    static constexpr juce::uint32 claimed = 0xffffff00;
    using Entries = std::vector<RawEntry>;

    // The reason each one is refused for, as the request log gives it.
    struct Case { const char* name; std::function<void (Entries&)> tamper; const char* reason; };
    const Case cases[] =
    {
        { "another local name",   [] (Entries& e) { e[0].localName = "other.txt"; },                           "local name" },
        { "another local size",   [] (Entries& e) { e[0].localSize = (juce::uint32) e[0].contents.getSize() - 1; }, "local header" },
        { "another local CRC-32", [] (Entries& e) { e[0].localCrc = 0x12345678; },                             "local header" },
        { "an unlisted entry",    [] (Entries& e) { e[0].unlisted(); },                                        "does not list" },
        { "an overlapping entry", [] (Entries& e) { e[1].sharesDataOf = 1; },                                  "share" },
        { "more than the disk has free", [] (Entries& e)
            {
                for (auto i = AppPaths::tempFolder().getBytesFreeOnVolume() / claimed + 1; --i >= 0;)
                    e.push_back (RawEntry ("part" + juce::String (i), { "tiny", 4 }, true));

                for (auto& entry : e)
                    entry.listedSize = claimed;
            },                                                                                                 "free" },
    };

    int id = 500;
    std::vector<Product::Ptr> keptAlive;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ++id;
        auto product = makeProduct (id, c.name, "QLK" + juce::String (id));
        keptAlive.push_back (product);

        // After the installer, a middle entry and samples that take the
        // archive's end: the middle one comes in the streamed part.
        std::vector<RawEntry> entries { RawEntry ("middle.txt", { "middle entry", 12 }),
                                        RawEntry ("Samples/b.raw", randomBytes (2 * DownloadAndInstallThread::tailRequestBytes)) };
        c.tamper (entries);
        serveRawInstaller (*product, entries);

        manager->downloadAndInstallProduct (product.get(), token);
        ASSERT_TRUE (listener.waitFor ("installFailed", product.get())) << listener.describe();

        EXPECT_EQ (listener.namesFor (product.get()),
                   (juce::StringArray { "waiting", "started", "finished", "installationStarted", "installationFinished", "installFailed" }));
        expectTempHoldsNothing();
        expectNoInstallerRan (*product);
        EXPECT_EQ (manager->getNumRunning(), 0);

        const auto failure = api->getLogFile().loadFileAsString()
                                .fromLastOccurrenceOf ("Installation Failed For Product: " + juce::String (id), true, false)
                                .upToFirstOccurrenceOf ("\n", false, false);
        EXPECT_TRUE (failure.contains (c.reason)) << failure;

        // Only a full disk is something else than a damaged archive to the user.
        const auto expected = juce::String (c.reason) == "free" ? Failure::diskSpace : Failure::archive;

        for (auto& e : listener.events())
        {
            if (e.product == product.get() && e.name == "installFailed")
            {
                EXPECT_EQ (e.failure, (int) expected);
            }
        }
    }
}

// Cancelled while it streams, the download deletes what it had unpacked.
TEST_F (InstallerQueueTest, CancellingAStreamedUnpackingLeavesNoFolder)
{
    auto product = makeProduct (601, "Alpha", "QLPN");
    const auto archivePath = serveRawInstaller (*product, { RawEntry ("Samples/a.raw", randomBytes (6 * DownloadAndInstallThread::tailRequestBytes)) });
    backend->setFault (archivePath, Fault::trickle (8000));

    manager->downloadAndInstallProduct (product.get(), token);

    // The installer, first in the archive, is on disk: the unpacking runs.
    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        const auto folders = unpackFolders();
        return ! folders.isEmpty() && folders[0].getChildFile ("install.sh").existsAsFile();
    })) << listener.describe();

    manager->cancelDownload (product.get());
    EXPECT_EQ (manager->getNumRunning(), 0);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return listTree (AppPaths::tempFolder()).isEmpty(); }, 5000))
        << listTree (AppPaths::tempFolder()).joinIntoString (", ");

    auto names = listener.namesFor (product.get());
    names.removeString ("waiting");
    EXPECT_EQ (names, (juce::StringArray { "started", "cancelled" }));
    expectNoInstallerRan (*product);
}

//==============================================================================
/** An archive host on loopback that accepts one connection and never
    answers on it, until closed.
*/
class SilentHost
{
public:
    SilentHost()
    {
        listening = server.createListener (0, "127.0.0.1");

        if (listening)
            acceptor = std::thread ([this]
            {
                std::unique_ptr<juce::StreamingSocket> connection (server.waitForNextConnection());
                const std::lock_guard<std::mutex> l (lock);
                accepted = std::move (connection);
                connected = accepted != nullptr;
            });
    }

    ~SilentHost()   { close(); }

    bool isListening() const noexcept   { return listening; }
    juce::String getUrl() const         { return "http://127.0.0.1:" + juce::String (server.getBoundPort()) + "/a.zip"; }
    bool waitForConnection() const      { return testsupport::pumpUntil ([this] { return connected.load(); }, 15000); }

    /** Lets whatever still waits on the connection see its end. */
    void close()
    {
        server.close();

        if (acceptor.joinable())
            acceptor.join();

        const std::lock_guard<std::mutex> l (lock);
        accepted.reset();
    }

private:
    juce::StreamingSocket server;
    bool listening = false;
    std::mutex lock;
    std::unique_ptr<juce::StreamingSocket> accepted;   // guarded by lock
    std::atomic<bool> connected { false };
    std::thread acceptor;
};

/** Runs a call on a thread of its own, so that a test can see whether it
    returns in time without hanging itself when it does not.
*/
class CallOnAThread
{
public:
    explicit CallOnAThread (std::function<void()> call)
        : thread ([this, call = std::move (call)]
          {
              call();
              const std::lock_guard<std::mutex> l (lock);
              done = true;
              ended.notify_all();
          })
    {
    }

    ~CallOnAThread()   { thread.join(); }

    bool returnsWithin (int milliseconds)
    {
        std::unique_lock<std::mutex> l (lock);
        return ended.wait_for (l, std::chrono::milliseconds (milliseconds), [this] { return done; });
    }

private:
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread thread;
};

// A host that accepts the connection and never answers holds up neither a
// cancellation nor the end of the queue, well within the connection's
// time-out, whichever way the download is stopped.
TEST_F (InstallerQueueTest, ASilentArchiveHostHoldsUpNeitherCancellingNorDestroying)
{
    enum class Stop { cancelThenDestroy, destroy, cancelAllOnAWorker };

    // Less than the time-out: only stopping the transfer itself is as quick.
    constexpr int allowedMs = DownloadAndInstallThread::connectionTimeoutMs - 1000;

    // Kept to the end, so that the events of each case stay apart.
    std::vector<Product::Ptr> products;

    for (auto stop : { Stop::cancelThenDestroy, Stop::destroy, Stop::cancelAllOnAWorker })
    {
        SCOPED_TRACE ((int) stop);
        SilentHost host;
        ASSERT_TRUE (host.isListening());

        auto p = makeProduct (81 + (int) stop, "Silent", "QLST8" + juce::String ((int) stop));
        products.push_back (p);
        backend->setDownloadLink (p->getId(), { host.getUrl(), "a.zip", "install.sh" });

        manager->downloadAndInstallProduct (p.get(), token);
        ASSERT_TRUE (host.waitForConnection());

        bool returnedInTime = false;

        {
            CallOnAThread call ([&]
            {
                if (stop == Stop::cancelAllOnAWorker)
                {
                    manager->cancelAllDownloads();
                    return;
                }

                if (stop == Stop::cancelThenDestroy)
                    manager->cancelDownload (p.get());

                manager->removeListener (&listener);
                manager.reset();
            });

            returnedInTime = call.returnsWithin (allowedMs);
            host.close();   // now it can end in any case
        }

        EXPECT_TRUE (returnedInTime) << "still waiting for a host that never answers";
        EXPECT_EQ (listener.count ("cancelled", p.get()), stop == Stop::destroy ? 0 : 1) << listener.describe();
        EXPECT_FALSE (listener.has ("started", p.get()));
        EXPECT_FALSE (listener.has ("invalid", p.get()));

        if (manager == nullptr)
        {
            manager = std::make_unique<ProductsInstallerManager> (api.get());
            manager->addListener (&listener);
        }
        else
        {
            EXPECT_EQ (manager->getNumRunning(), 0);
            EXPECT_FALSE (manager->hasDownload (p.get()));
        }
    }

    expectTempHoldsNothing();
}

// Left alone, a download from a host that never answers ends after the
// silence limit (a minute in use, a shorter one here), as a link that could
// not be used, and gives its slot back.
TEST_F (InstallerQueueTest, ASilentArchiveHostIsGivenUpAfterTheTimeOut)
{
    SilentHost host;
    ASSERT_TRUE (host.isListening());

    DownloadLimits limits;
    limits.maxSilenceMs = 1500;
    manager->setDownloadLimits (limits);

    auto p = makeProduct (85, "Silent", "QLST85");
    backend->setDownloadLink (p->getId(), { host.getUrl(), "a.zip", "install.sh" });

    manager->downloadAndInstallProduct (p.get(), token);
    ASSERT_TRUE (host.waitForConnection());
    EXPECT_TRUE (listener.waitFor ("invalid", p.get(), 10 * limits.maxSilenceMs)) << listener.describe();

    EXPECT_FALSE (listener.has ("started", p.get()));
    EXPECT_EQ (manager->getNumRunning(), 0);
    EXPECT_FALSE (manager->hasDownload (p.get()));
    host.close();
    expectTempHoldsNothing();
}

//==============================================================================
// A helper program of the installer's own, recorded executable in the
// archive, can be run by it: the owner's execute bit is kept.
TEST_F (InstallerQueueTest, TheInstallerCanRunItsOwnHelper)
{
    auto product = makeProduct (701, "Helper", "QLHP");
    const auto marker = markerFor (*product);
    auto text = [] (const juce::String& t) { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };

    const auto installer = "#!/bin/sh\n"
                           "./bin/helper \"$@\" > '" + marker.getFullPathName() + ".tmp' 2>&1 || echo \"the helper failed: $?\" >> '"
                               + marker.getFullPathName() + ".tmp'\n"
                           "mv '" + marker.getFullPathName() + ".tmp' '" + marker.getFullPathName() + "'\n";
    const auto helper = juce::String ("#!/bin/sh\nprintf 'helper ran with %s\\n' \"$*\"\n");

    auto zip = archives.getChildFile ("QLHP.zip");
    ASSERT_TRUE (writeRawZip (zip, { RawEntry ("install.sh", text (installer)),
                                     RawEntry ("bin/"),
                                     RawEntry ("bin/helper", text (helper)).withMode (0100755) }));
    serveFile (*product, zip, "setup.zip", "install.sh");

    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return marker.existsAsFile(); }, 30000)) << listener.describe();
    EXPECT_EQ (marker.loadFileAsString(), "helper ran with --mode unattended\n");
}

// The unpacked folder is the installer's while it runs, and goes once it has
// ended, not at the program's next quit.
TEST_F (InstallerQueueTest, TheUnpackedFolderGoesOnceTheInstallerHasEnded)
{
    auto product = makeProduct (711, "Alpha", "QLPN");
    holdInstallers();
    serveInstaller (*product, "setup.zip", { { "samples/a.bin", "sample data" } });

    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (waitForInstaller (*product)) << listener.describe();

    const auto folders = unpackFolders();
    ASSERT_EQ (folders.size(), 1);
    EXPECT_TRUE (folders[0].getChildFile ("samples/a.bin").existsAsFile()) << "the installer still runs";
    testsupport::pumpMessages (200);
    EXPECT_FALSE (listener.has ("installationFinished", product.get()));
    EXPECT_TRUE (manager->hasDownload (product.get())) << "not queued again while its installer runs";

    // Its end is told once it has ended, and its folder goes.
    releaseInstallers();
    ASSERT_TRUE (listener.waitFor ("installerEnded", product.get(), 20000));
    EXPECT_FALSE (manager->hasDownload (product.get()));
    expectTempEmptiedSoon();
    EXPECT_TRUE (api->getLogFile().loadFileAsString().contains ("Installer Ended For Product: 711 - Status 0"));
}

// However an installer ends, its end is told once, with its exit status,
// and the request log keeps the status.
TEST_F (InstallerQueueTest, AnInstallersEndIsToldWithItsStatus)
{
    struct Case { const char* name; const char* ending; int status; };
    const Case cases[] =
    {
        { "a clean end",       "exit 0\n",        0 },
        { "an error",          "exit 3\n",        3 },
        { "ended by a signal", "kill -KILL $$\n", 128 + 9 },
    };

    int id = 730;
    std::vector<Product::Ptr> keptAlive;   // the listener knows products by address

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ++id;
        auto product = makeProduct (id, c.name, "QLE" + juce::String (id));
        keptAlive.push_back (product);
        serveScript (*product, "#!/bin/sh\n" + juce::String (c.ending));

        manager->downloadAndInstallProduct (product.get(), token);
        ASSERT_TRUE (listener.waitFor ("installerEnded", product.get(), 20000)) << listener.describe();
        testsupport::pumpMessages (100);

        EXPECT_EQ (listener.count ("installerEnded", product.get()), 1);
        EXPECT_EQ (listener.count ("installationFinished", product.get()), 1);
        EXPECT_FALSE (listener.has ("installFailed", product.get()));

        for (auto& e : listener.events())
        {
            if (e.product == product.get() && e.name == "installerEnded")
            {
                EXPECT_EQ (e.status, c.status);
                EXPECT_TRUE (e.onMessageThread);
            }
        }

        EXPECT_TRUE (api->getLogFile().loadFileAsString().contains ("Installer Ended For Product: " + juce::String (id)
                                                                      + " - Status " + juce::String (c.status)));
        expectTempEmptiedSoon();
    }
}

// An installer may leave a helper running that keeps its folder (a
// background service): its own end is told at once all the same, with its
// status, and the product is free again; the folder goes once the helper
// has ended. A product installed so can be installed again meanwhile, from
// a folder of its own.
TEST_F (InstallerQueueTest, AnInstallersEndIsToldAtOnceWhateverItLeavesRunning)
{
    struct Case { const char* name; bool installs; int status; };
    const Case cases[] =
    {
        { "a failure",        false, 3 },
        { "an installation",  true,  0 },
    };

    int id = 760;
    std::vector<Product::Ptr> keptAlive;   // the listener knows products by address

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ++id;
        auto product = makeProduct (id, c.name, "QLH" + juce::String (id));
        keptAlive.push_back (product);

        // The helper holds the folder's lock until the test lets it go.
        testsupport::FifoGate helperGate (home.getChildFile ("gate-" + juce::String (id)));
        ASSERT_TRUE (helperGate.isReady());
        serveInstallerLeavingHelper (*product, helperGate, c.installs, c.status);

        manager->downloadAndInstallProduct (product.get(), token);
        ASSERT_TRUE (listener.waitFor ("installerEnded", product.get(), 30000)) << listener.describe();
        EXPECT_EQ (listener.count ("installationFinished", product.get()), 1);
        EXPECT_FALSE (manager->hasDownload (product.get()));

        for (auto& e : listener.events())
        {
            if (e.product == product.get() && e.name == "installerEnded")
            {
                EXPECT_EQ (e.status, c.status);
            }
        }

        const auto folders = unpackFolders();
        ASSERT_EQ (folders.size(), 1);
        EXPECT_TRUE (folders[0].isDirectory()) << "the helper still runs from it";

        if (c.installs)
        {
            // Installed again while the helper runs: carried out, not dropped.
            const auto marker = markerFor (*product);
            serveScript (*product, "#!/bin/sh\n" + writeVersionFile (*product) + "echo again > '" + marker.getFullPathName() + "'\n");
            manager->downloadAndInstallProduct (product.get(), token);
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.count ("installerEnded", product.get()) == 2; }, 30000))
                << listener.describe();
            EXPECT_EQ (marker.loadFileAsString().trim(), "again");
            EXPECT_TRUE (folders[0].isDirectory());
        }

        helperGate.open();
        expectTempEmptiedSoon();
    }
}

// An installer that ends well without having installed anything has
// handed over to a child of its own, which does the work: its end, and the
// product's, is the child's, once it lets go of the folder.
TEST_F (InstallerQueueTest, AnInstallerThatHandsOverToAChildEndsWithTheChild)
{
    auto product = makeProduct (771, "Handed over", "QLHO");
    const auto pidFile = home.getChildFile ("installer.pid");
    testsupport::FifoGate childGate (home.getChildFile ("gate"));
    ASSERT_TRUE (childGate.isReady());
    serveScript (*product, "#!/bin/sh\n"
                           "( " + childGate.getWaitWords() + "\n" + writeVersionFile (*product) + " ) &\n"
                           "echo $$ > '" + pidFile.getFullPathName() + "'\n");

    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return pidFile.loadFileAsString().trim().getIntValue() > 0; }, 30000))
        << listener.describe();

    // The installer itself has ended and been reaped once its process is gone.
    const juce::File process ("/proc/" + pidFile.loadFileAsString().trim());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! process.exists(); }, 30000));
    testsupport::pumpMessages (300);
    EXPECT_FALSE (listener.has ("installerEnded", product.get())) << "the child still works";
    EXPECT_TRUE (manager->hasDownload (product.get()));

    childGate.open();
    ASSERT_TRUE (listener.waitFor ("installerEnded", product.get(), 30000)) << listener.describe();
    EXPECT_TRUE (versionFileFor (*product).existsAsFile());
    EXPECT_FALSE (manager->hasDownload (product.get()));
    expectTempEmptiedSoon();
}

// On a file system without locks nothing tells whether what an installer
// left running still uses its folder: no cleaner removes it, but the
// program knows when the installer's own process has ended, and the folder
// goes then, whatever it left running and however it ended.
TEST_F (InstallerQueueTest, WithoutLocksAnInstallersFolderGoesOnceItHasEnded)
{
    if (testsupport::LockStandIns::getCurrent() != testsupport::LockStandIns::Kind::noLocks)
        GTEST_SKIP() << "runs under the stand-in for a file system without locks";

    struct Case { const char* name; bool installs; int status; };
    const Case cases[] =
    {
        { "an installation",            true,  0 },
        { "a failure",                  false, 3 },
        { "a hand-over to its helper",  false, 0 },
    };

    int id = 780;
    std::vector<Product::Ptr> keptAlive;   // the listener knows products by address

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ++id;
        auto product = makeProduct (id, c.name, "QLW" + juce::String (id));
        keptAlive.push_back (product);

        testsupport::FifoGate helperGate (home.getChildFile ("gate-" + juce::String (id)));
        ASSERT_TRUE (helperGate.isReady());
        serveInstallerLeavingHelper (*product, helperGate, c.installs, c.status);

        manager->downloadAndInstallProduct (product.get(), token);
        ASSERT_TRUE (listener.waitFor ("installerEnded", product.get(), 30000)) << listener.describe();
        EXPECT_FALSE (manager->hasDownload (product.get()));
        expectTempEmptiedSoon();
        helperGate.open();
    }
}

// An installer that ends at once may end before the thread that started it
// goes on: the request log tells its start before its end all the same.
TEST_F (InstallerQueueTest, TheRequestLogTellsAnInstallersStartBeforeItsEnd)
{
    auto product = makeProduct (791, "Alpha", "QLPN");
    serveScript (*product, "#!/bin/sh\nexit 3\n");
    const auto logFile = api->getLogFile();
    const auto logs = [&logFile] (const char* text) { return logFile.loadFileAsString().contains (juce::String (text) + " For Product: 791"); };

    {
        // The thread that started it goes on once the end is logged.
        const StartHold hold ([&] { return logs ("Installer Ended"); });
        manager->downloadAndInstallProduct (product.get(), token);
        ASSERT_TRUE (listener.waitFor ("installerEnded", product.get(), 30000)) << listener.describe();
    }

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return logs ("Installer Started") && logs ("Installer Ended"); }, 20000));
    const auto text = logFile.loadFileAsString();
    EXPECT_LT (text.indexOf ("Installer Started For Product: 791"), text.indexOf ("Installer Ended For Product: 791")) << text;
    expectTempEmptiedSoon();
}

// A link reply that does not come in time says nothing of the link: the
// download failed, and is told so, not as a refused link.
// A link that does not come while the backend is there (too late, or no
// reply at all while the connection check answers) is a failed download of
// that product, told with its reason; nothing was refused.
TEST_F (InstallerQueueTest, ALinkThatDoesNotComeWhileTheBackendIsThereIsAFailedDownload)
{
    using Failure = DownloadAndInstallThread::Failure;

    struct Case { const char* name; Fault fault; Failure failure; const char* logged; };

    const Case cases[] =
    {
        { "a link too late",                      Fault::delay (3000), Failure::noAnswer, "the server did not answer the request for its download link" },
        { "no reply while the check answers",     Fault::drop(),       Failure::noAnswer, "the server did not answer the request for its download link" },
    };

    std::vector<Product::Ptr> keptAlive;
    api->setRequestTimeout (500);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto product = makeProduct (741 + (int) keptAlive.size(), "Alpha", "QLPN");
        keptAlive.push_back (product);
        serveInstaller (*product);
        backend->setFault (linkPath, c.fault);

        manager->downloadAndInstallProduct (product.get(), token);
        ASSERT_TRUE (listener.waitFor ("installFailed", product.get())) << listener.describe();

        EXPECT_EQ (listener.namesFor (product.get()), (juce::StringArray { "waiting", "finished", "installFailed" }));

        for (auto& e : listener.events())
        {
            if (e.product == product.get() && e.name == "installFailed")
            {
                EXPECT_EQ (e.failure, (int) c.failure);
            }
        }

        EXPECT_TRUE (api->getLogFile().loadFileAsString().contains (c.logged));
        EXPECT_EQ (manager->getNumRunning(), 0);
        EXPECT_FALSE (manager->hasDownload (product.get()));
        expectNoInstallerRan (*product);
        expectTempHoldsNothing();
    }
}

// A link request that gets no reply while the connection check gets none
// either fails nothing: the backend is away. The download waits in its
// place, holding no slot, and the downloads behind it wait too, until the
// backend is back and the account's next login resumes them in their order.
// They used to fail one by one as invalid links, and Install All was lost.
TEST_F (InstallerQueueTest, ADownloadThatFindsTheBackendAwayWaitsInItsPlaceUntilResumed)
{
    enum class Then { resume, cancelOneThenResume, cancelAll, resumedWhileAsking };

    struct Case { const char* name; Then then; };

    const Case cases[] =
    {
        { "resumed",                                Then::resume },
        { "one cancelled, the rest resumed",        Then::cancelOneThenResume },
        { "all cancelled",                          Then::cancelAll },
        { "resumed while its link was asked for",   Then::resumedWhileAsking },
    };

    std::vector<Product::Ptr> keptAlive;

    // Each login ends the token of the one before: the downloads go on with
    // the new login's, or not at all.
    backend->setNewTokenAtEachLogin (true);
    const auto logIn = [this]
    {
        EXPECT_TRUE (api->verifyUserAccount ("user", "secret").valid);
        return backend->getCurrentToken ("user");
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto queuedWith = logIn();
        const auto base = 300 + 10 * (int) keptAlive.size();
        auto a = makeProduct (base + 1, "A", "QLPN" + juce::String (base));
        auto b = makeProduct (base + 2, "B", "QLSY" + juce::String (base));
        auto third = makeProduct (base + 3, "C", "QLST" + juce::String (base));
        keptAlive.insert (keptAlive.end(), { a, b, third });

        for (auto* p : { a.get(), b.get(), third.get() })
            serveInstaller (*p);

        backend->clearRequests();
        backend->setFault (ApiPaths::connectionCheck, Fault::drop());
        backend->setFault (linkPath, c.then == Then::resumedWhileAsking ? Fault::drop().held().times (2) : Fault::drop());

        for (auto* p : { a.get(), b.get(), third.get() })
            manager->downloadAndInstallProduct (p, queuedWith);

        juce::String resumedWith;

        if (c.then == Then::resumedWhileAsking)
        {
            // The account logs in again while the two links are still asked
            // for; then their requests fail, and the next ones are answered.
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return backend->countHeld (linkPath) == 2; }));
            resumedWith = logIn();
            manager->resumeDownloads (resumedWith);
            backend->release (linkPath);
            ASSERT_TRUE (listener.waitFor ("postponed", a.get())) << listener.describe();
            ASSERT_TRUE (listener.waitFor ("postponed", b.get())) << listener.describe();
            backend->clearFaults();
        }
        else
        {
            ASSERT_TRUE (listener.waitFor ("postponed", a.get())) << listener.describe();
            ASSERT_TRUE (listener.waitFor ("postponed", b.get())) << listener.describe();

            // Nothing failed and nothing holds a slot; the third has not
            // asked for its link, and nothing asks again while it waits.
            testsupport::pumpMessages (300);
            EXPECT_EQ (backend->countRequests (linkPath), 2);
            EXPECT_EQ (manager->getNumRunning(), 0);

            for (auto* p : { a.get(), b.get(), third.get() })
            {
                EXPECT_TRUE (manager->hasDownload (p));
                EXPECT_EQ (listener.count ("invalid", p) + listener.count ("finished", p) + listener.count ("installFailed", p), 0)
                    << listener.describe();
            }

            backend->clearFaults();

            if (c.then == Then::cancelOneThenResume)
            {
                manager->cancelDownload (a.get());
                EXPECT_TRUE (listener.has ("cancelled", a.get()));
                EXPECT_FALSE (manager->hasDownload (a.get()));
            }

            if (c.then == Then::cancelAll)
            {
                manager->cancelAllDownloads();

                for (auto* p : { a.get(), b.get(), third.get() })
                    EXPECT_TRUE (listener.has ("cancelled", p)) << listener.describe();
            }

            resumedWith = logIn();
            manager->resumeDownloads (resumedWith);
        }

        if (c.then == Then::cancelAll)
        {
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return manager->getNumThreads() == 0; }));
            EXPECT_EQ (backend->countRequests (linkPath), 2);
            continue;
        }

        // Each goes on in its place: the two that waited take both slots,
        // and the third asks only once one of them has had its archive.
        // Which of the three asks last is up to the threads.
        std::vector<Product*> expected { b.get(), third.get() };

        if (c.then != Then::cancelOneThenResume)
            expected.insert (expected.begin(), a.get());

        for (auto* p : expected)
            ASSERT_TRUE (waitForInstaller (*p)) << listener.describe() << api->getLogFile().loadFileAsString();

        const auto links = backend->getRequests (linkPath);
        ASSERT_EQ (links.size(), 2 + expected.size());

        for (size_t i = 2; i < links.size(); ++i)
            EXPECT_EQ (links[i].header ("Authorization"), resumedWith) << i;

        if (c.then == Then::resume)
            EXPECT_NE (links[2].formField (ServerKeys::product), juce::String (third->getId()));

        if (c.then == Then::cancelOneThenResume)
            expectNoInstallerRan (*a);

        ASSERT_TRUE (testsupport::pumpUntil ([&] { return manager->getNumThreads() == 0; }, 20000));
        EXPECT_EQ (manager->getNumRunning(), 0);
    }
}

// A name of 32 767 components is refused by the bound on names as soon as
// the directory is read, and the request log quotes only its beginning.
TEST_F (InstallerQueueTest, ANameOverTheBoundsIsRefusedAsTheDirectoryIsRead)
{
    auto product = makeProduct (721, "Hostile", "QLHS");
    serveRawInstaller (*product, { RawEntry (juce::String::repeatedString ("a/", 32766) + "b", { "x", 1 }) });

    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (listener.waitFor ("installFailed", product.get())) << listener.describe();

    EXPECT_EQ (listener.namesFor (product.get()),
               (juce::StringArray { "waiting", "started", "finished", "installationStarted", "installationFinished", "installFailed" }));
    const auto failure = api->getLogFile().loadFileAsString()
                            .fromLastOccurrenceOf ("Installation Failed For Product: 721", true, false)
                            .upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (failure.contains ("longer than 4096 bytes")) << failure.substring (0, 400);
    EXPECT_LT (failure.length(), 400);
    expectTempHoldsNothing();
    expectNoInstallerRan (*product);
}

// Cancelled, or stopped by quitting, while it checks an archive of four
// names of 32 767 components, a download ends at once; nothing is written
// and no installer runs.
TEST_F (InstallerQueueTest, CancellingOrQuittingDuringTheEntryChecksEndsTheThread)
{
    std::vector<Product::Ptr> keptAlive;

    for (bool quit : { false, true })
    {
        SCOPED_TRACE (quit ? "quitting" : "cancelling");
        auto product = makeProduct (quit ? 732 : 731, "Hostile", quit ? "QLHT" : "QLHU");
        keptAlive.push_back (product);
        std::vector<RawEntry> entries;

        for (int i = 0; i < 4; ++i)
            entries.push_back (RawEntry (juce::String::repeatedString ("a/", 32766) + "b" + juce::String (i), { "x", 1 }));

        serveRawInstaller (*product, entries);
        manager->downloadAndInstallProduct (product.get(), token);
        ASSERT_TRUE (listener.waitFor ("started", product.get())) << listener.describe();

        bool returnedInTime = false;

        {
            CallOnAThread call ([&]
            {
                if (! quit)
                    manager->cancelDownload (product.get());

                manager->removeListener (&listener);
                manager.reset();
            });

            // Generous for a loaded machine: the work the bound saves took minutes.
            returnedInTime = call.returnsWithin (15000);
        }

        EXPECT_TRUE (returnedInTime) << "the thread went on checking the entries";
        expectNoInstallerRan (*product);
        expectTempHoldsNothing();

        // One report ends the download part: the cancellation, or the end of
        // a download whose checks came first. Quitting reports nothing more.
        const auto names = listener.namesFor (product.get());
        EXPECT_FALSE (names.contains ("cancelled") && names.contains ("finished")) << listener.describe();

        manager = std::make_unique<ProductsInstallerManager> (api.get());
        manager->addListener (&listener);
    }
}

} // namespace
