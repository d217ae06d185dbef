/*
 * Exercises CV_DownloaderManager against a local FakeBackend server whose faults slow, drop, hold,
 * redirect or inflate replies. A Recorder listener logs every callback under a mutex, and its
 * one-letter trace gives the order of queued, failed, started, finished and ended-in-memory
 * events. Each test adds downloads, pumps the message loop until enough finished events arrive,
 * then checks the trace, the files left in the isolated home folder and the requests the server
 * saw. Together they pin down that requests added in one message turn run one after another, that
 * at most maxRunning run at once, and that failed file downloads leave nothing at the target.
 */
#include "CV_DownloaderManager.h"
#include "FakeBackend.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"
#include "OpenDescriptors.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using fakebackend::FakeBackend;
using fakebackend::Fault;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    using Task = juce::URL::DownloadTask;

    // The Recorder uses this to assert which thread each callback arrives on: failed and started
    // on the message thread, the others off it.
    bool onMessageThread()
    {
        return juce::MessageManager::getInstance()->isThisTheMessageThread();
    }

    // The seed makes each file's bytes repeatable, and files made with different seeds differ.
    juce::MemoryBlock makeContent (size_t size, int seed = 1)
    {
        juce::MemoryBlock block (size);
        juce::Random random (seed);

        for (size_t i = 0; i < size; ++i)
            block[i] = (char) random.nextInt (256);

        return block;
    }

    /** Everything the listeners hear, in order, from whichever thread. */
    struct Recorder : public CV_DownloaderManager::Listener
    {
        // The order of these kinds is the index into "QXSFE" in trace(), so changing it means
        // changing that string too.
        enum Kind { queued, failed, started, finished, ended };

        struct Event
        {
            Kind kind;
            Task* task;          // valid only during the call: compared, never read afterwards
            bool success;
            juce::String name;   // file name of the target, when known
            // Empty for every event except an ended call that brought a body.
            std::optional<juce::MemoryBlock> body = {};    // what a reply kept in memory brought
        };

        void downloadQueued (juce::URL, juce::File target) override
        {
            // Queued events have no task; only the target's file name identifies them.
            add ({ queued, nullptr, false, target.getFileName() });
        }

        void downloadFailed (Task* task) override
        {
            EXPECT_TRUE (onMessageThread());
            // A failure may come with no task, as for a target that cannot be written, so the name
            // is read only when there is one.
            add ({ failed, task, false, task != nullptr ? task->getTargetLocation().getFileName() : juce::String() });
        }

        void downloadStarted (Task* task) override
        {
            EXPECT_TRUE (onMessageThread());
            EXPECT_NE (task, nullptr);
            add ({ started, task, false, task->getTargetLocation().getFileName() });
        }

        void downloadFinished (Task* task, bool success) override
        {
            EXPECT_FALSE (onMessageThread());
            // The finished call carries its task exactly when it succeeded; every failure in these
            // tests arrives with nullptr.
            EXPECT_EQ (task != nullptr, success);
            add ({ finished, task, success, task != nullptr ? task->getTargetLocation().getFileName() : juce::String() });
        }

        void downloadEnded (Task* task, const juce::MemoryBlock* body) override
        {
            EXPECT_FALSE (onMessageThread());
            EXPECT_NE (task, nullptr);
            // The body is copied into the event so a test can still compare it after the callback
            // returns.
            add ({ ended, task, body != nullptr, task->getTargetLocation().getFileName(),
                   body != nullptr ? std::optional<juce::MemoryBlock> (*body) : std::nullopt });
        }

        void downloadProgress (Task* task, juce::int64 bytes, juce::int64) override
        {
            EXPECT_FALSE (onMessageThread());

            const std::lock_guard<std::mutex> guard (lock);

            // A task is announced before anything else is heard of it.
            EXPECT_TRUE (std::any_of (events.begin(), events.end(),
                                      [task] (const Event& e) { return e.task == task && (e.kind == started || e.kind == failed); }));
            // Keeps the largest count reported, so a test can check that bytes arrived without
            // relying on progress calls coming in order.
            bytesSeen = std::max (bytesSeen, bytes);
            ++progressCalls;
        }

        // Locked because callbacks come from the message thread and transfer threads while the
        // test thread reads.
        void add (Event e)
        {
            const std::lock_guard<std::mutex> guard (lock);
            events.push_back (e);
        }

        std::vector<Event> getEvents()
        {
            const std::lock_guard<std::mutex> guard (lock);
            // Returns a copy, so callers can walk the events without holding the lock.
            return events;
        }

        int count (Kind kind)
        {
            const std::lock_guard<std::mutex> guard (lock);
            return (int) std::count_if (events.begin(), events.end(), [kind] (const Event& e) { return e.kind == kind; });
        }

        int getProgressCalls()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return progressCalls;
        }

        juce::int64 getBytesSeen()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return bytesSeen;
        }

        /** The most transfers that were started and not yet finished at one time. */
        int maxInFlight()
        {
            // A started event, or a failure that has a task, opens a transfer, and a finished
            // event closes one. For "SSFSF" the count runs 1, 2, 1, 2, 1, so the most is 2. A
            // failure without a task has no finished event, so it is not counted.
            int inFlight = 0, most = 0;

            for (const auto& e : getEvents())
            {
                if (e.kind == started || (e.kind == failed && e.task != nullptr))
                    most = std::max (most, ++inFlight);
                else if (e.kind == finished)
                    --inFlight;
            }

            return most;
        }

        /** The event kinds as letters: Q queued, X failed, S started, F finished, E ended in memory. */
        juce::String trace()
        {
            juce::String s;

            for (const auto& e : getEvents())
                s << "QXSFE"[e.kind];

            return s;
        }

        // Guards events, bytesSeen and progressCalls.
        std::mutex lock;
        std::vector<Event> events;
        juce::int64 bytesSeen = 0;
        int progressCalls = 0;
    };

    class DownloaderTest : public testsupport::IsolatedFolders
    {
    protected:
        void SetUp() override
        {
            // The server must be up before any URL is built. The recorder is registered before any
            // download so that no queued event is missed.
            IsolatedFolders::SetUp();
            ASSERT_TRUE (server.isRunning());
            manager = std::make_unique<CV_DownloaderManager>();
            manager->addListener (&recorder);
        }

        void TearDown() override
        {
            // The manager is destroyed before the base class's own teardown, so its transfers are
            // stopped first.
            manager.reset();
            IsolatedFolders::TearDown();
        }

        juce::URL serve (const juce::String& name, const juce::MemoryBlock& content)
        {
            // The server answers each added file under "/files/<name>", which is the path the
            // tests later count requests on.
            server.addFile (name, content);
            return juce::URL (server.getFileUrl (name));
        }

        bool waitForFinished (int count, int timeoutMs = 10000)
        {
            // Pumps the message loop while waiting, since queued requests are started from it.
            // Returns false at the timeout.
            return pumpUntil ([&] { return recorder.count (Recorder::finished) >= count; }, timeoutMs);
        }

        FakeBackend server;
        Recorder recorder;
        // Although declared last, the manager is also reset explicitly in TearDown.
        std::unique_ptr<CV_DownloaderManager> manager;
    };
}

TEST_F (DownloaderTest, DownloadsIntoAFolderItCreates)
{
    const auto content = makeContent (200000);
    const auto target = home.getChildFile ("pictures/cache/a.png");
    manager->addDownload (serve ("a.png", content), target);

    // The folder is made when the request is queued, before anything runs.
    EXPECT_TRUE (target.getParentDirectory().isDirectory());
    // Only the queued event exists so far: the transfer starts from the message loop, which has
    // not been pumped yet.
    EXPECT_EQ (recorder.trace(), "Q");

    ASSERT_TRUE (waitForFinished (1));
    const auto events = recorder.getEvents();
    ASSERT_EQ (recorder.trace(), "QSF");
    // Started and finished name the same task, and success comes with a non-null task.
    EXPECT_EQ (events[1].task, events[2].task);
    EXPECT_TRUE (events[2].success);
    EXPECT_EQ (events[1].name, target.getFileName());

    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    EXPECT_TRUE (written == content);
    EXPECT_GT (recorder.getBytesSeen(), 0);
    EXPECT_EQ (server.getRequests ("/files/a.png").at (0).method, "GET");
    // The finished call comes off the message thread, so the running count may drop a little
    // later; it is polled while pumping.
    EXPECT_TRUE (pumpUntil ([&] { return manager->getNumRunning() == 0; }));
}

TEST_F (DownloaderTest, FiveAddedInOneTurnRunOneAfterAnother)
{
    for (int i = 0; i < 5; ++i)
    {
        const juce::String name ("f" + juce::String (i) + ".bin");
        // The trickle slows each reply, so any overlap between transfers would show in the trace.
        server.setFault ("/files/" + name, Fault::trickle (300));
        manager->addDownload (serve (name, makeContent (3000, i)), home.getChildFile (name));
    }

    ASSERT_TRUE (waitForFinished (5));
    // All five were added in one turn, so all are queued first, and each then starts only after
    // the previous one finished.
    EXPECT_EQ (recorder.trace(), "QQQQQSFSFSFSFSF");

    const auto events = recorder.getEvents();
    for (int i = 0; i < 5; ++i)
    {
        // Events 0 to 4 are the queued ones. File i's started event sits at 5 + 2i and its
        // finished event at 6 + 2i, so f2.bin's are events 9 and 10.
        EXPECT_EQ (events[(size_t) (5 + 2 * i)].name, "f" + juce::String (i) + ".bin");
        EXPECT_TRUE (events[(size_t) (6 + 2 * i)].success);
        EXPECT_EQ (home.getChildFile ("f" + juce::String (i) + ".bin").getSize(), 3000);
    }
}

TEST_F (DownloaderTest, ThreeAddedInSeparateTurnsRunAtOnceAndAFourthWaits)
{
    const juce::StringArray names ("a.bin", "b.bin", "c.bin", "d.bin");

    for (const auto& name : names)
        server.setFault ("/files/" + name, Fault::trickle (1500));

    for (int i = 0; i < 3; ++i)
    {
        manager->addDownload (serve (names[i], makeContent (2000, i)), home.getChildFile (names[i]));
        // Waiting for each start before adding the next puts every request in a turn of its own,
        // which lets them run side by side.
        ASSERT_TRUE (pumpUntil ([&] { return recorder.count (Recorder::started) == i + 1; }));
    }

    EXPECT_EQ (recorder.count (Recorder::finished), 0);
    EXPECT_EQ (manager->getNumRunning(), 3);

    manager->addDownload (serve (names[3], makeContent (2000, 3)), home.getChildFile (names[3]));
    // Pumping gives the fourth a chance to start. With three already running it must stay waiting
    // and never reach the server.
    pumpMessages (200);
    EXPECT_EQ (recorder.count (Recorder::started), 3);
    EXPECT_EQ (manager->getNumWaiting(), 1);
    EXPECT_EQ (server.countRequests ("/files/d.bin"), 0);

    ASSERT_TRUE (waitForFinished (4));
    // Exactly three overlapped, the limit, and never four.
    EXPECT_EQ (recorder.maxInFlight(), 3);

    // The fourth started only once one of the first three had ended.
    const auto trace = recorder.trace();
    // The last started event belongs to d.bin, which must come after the first finished event.
    EXPECT_GT (trace.lastIndexOfChar ('S'), trace.indexOfChar ('F')) << trace;
    EXPECT_EQ (recorder.getEvents().back().success, true);

    for (const auto& name : names)
        EXPECT_EQ (home.getChildFile (name).getSize(), 2000) << name;
}

TEST_F (DownloaderTest, RequestsFromAWorkerAreAllServedThreeAtATime)
{
    constexpr int numFiles = 10;

    for (int i = 0; i < numFiles; ++i)
    {
        // Each worker file gets a trickle so that transfers overlap.
        server.setFault ("/files/w" + juce::String (i), Fault::trickle (200));
        server.addFile ("w" + juce::String (i), makeContent (1000, i));
    }

    // The login worker feeds the downloader while the message thread pumps;
    // the short pauses let the message thread take requests out of the queue
    // between two that the worker adds.
    std::thread worker ([&]
    {
        for (int i = 0; i < numFiles; ++i)
        {
            manager->addDownload (juce::URL (server.getFileUrl ("w" + juce::String (i))),
                                  home.getChildFile ("w/w" + juce::String (i)));
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    // The result is kept until the worker is joined, so even a timeout joins the thread before the
    // assertion returns.
    const auto allDone = waitForFinished (numFiles, 20000);
    worker.join();
    ASSERT_TRUE (allDone) << recorder.trace();

    EXPECT_EQ (recorder.count (Recorder::queued), numFiles);
    EXPECT_EQ (recorder.count (Recorder::started), numFiles);
    // The limit holds no matter which thread added the requests.
    EXPECT_LE (recorder.maxInFlight(), CV_DownloaderManager::maxRunning);

    for (int i = 0; i < numFiles; ++i)
        EXPECT_EQ (home.getChildFile ("w/w" + juce::String (i)).getSize(), 1000) << i;
}

TEST_F (DownloaderTest, AddressesThatAreNotFetchedAreOnlyQueued)
{
    const auto local = home.getChildFile ("local.txt");
    ASSERT_TRUE (local.replaceWithText ("secret"));

    // An empty URL, a file URL, an ftp URL and an http URL with an empty target are all announced
    // as queued, yet none of them is started or fetched.
    manager->addDownload (juce::URL(), home.getChildFile ("empty.bin"));
    manager->addDownload (juce::URL (local), home.getChildFile ("file.bin"));
    manager->addDownload (juce::URL ("ftp://127.0.0.1/x"), home.getChildFile ("ftp.bin"));
    manager->addDownload (serve ("fine.bin", makeContent (10)), juce::File());
    manager->addDownload (serve ("last.bin", makeContent (10)), home.getChildFile ("last.bin"));

    ASSERT_TRUE (waitForFinished (1));
    pumpMessages (50);

    // Only last.bin runs: the trace has five queued events, then one started and one finished.
    EXPECT_EQ (recorder.trace(), "QQQQQSF");
    // Index 5 is the single started event.
    EXPECT_EQ (recorder.getEvents()[5].name, "last.bin");

    for (const auto* name : { "empty.bin", "file.bin", "ftp.bin" })
        EXPECT_FALSE (home.getChildFile (name).exists()) << name;

    // The empty target kept fine.bin from ever being requested, although its URL is valid.
    EXPECT_EQ (server.countRequests ("/files/fine.bin"), 0);
}

TEST_F (DownloaderTest, ErrorRepliesFailAndLeaveNoFile)
{
    // served says whether the file exists on the server at all. The fault, when present, changes
    // how its path is answered.
    struct Case
    {
        const char* name;
        std::optional<Fault> fault;
        bool served;
    };

    const Case cases[] = {
        { "missing.png",  std::nullopt,                                                  false },   // 404
        { "error.png",    Fault::reply (500, "<html>Server error</html>", "text/html"),  true  },
        { "denied.png",   Fault::httpStatus (403),                                       true  },
        { "dropped.png",  Fault::drop(),                                                 true  },   // no reply at all
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The recorder starts afresh for each case, so the trace and the indexes refer to that
        // case only.
        recorder.events.clear();

        // A stale copy from an earlier run must not survive as if downloaded.
        const auto target = home.getChildFile (juce::String ("cache-") + c.name).getChildFile (c.name);
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (target.replaceWithText ("stale"));

        if (c.served)
            server.addFile (c.name, makeContent (5000));

        if (c.fault.has_value())
            server.setFault (juce::String ("/files/") + c.name, *c.fault);

        manager->addDownload (juce::URL (server.getFileUrl (c.name)), target);
        ASSERT_TRUE (waitForFinished (1));

        const auto events = recorder.getEvents();
        // Each error reply gives a failed event that carries a task, then a finished event with
        // nullptr and no success.
        EXPECT_EQ (recorder.trace(), "QXF");
        EXPECT_NE (events[1].task, nullptr);
        EXPECT_EQ (events[1].name, c.name);
        EXPECT_EQ (events[2].task, nullptr);
        EXPECT_FALSE (events[2].success);
        // The stale copy is removed, not merely left unchanged.
        EXPECT_FALSE (target.exists());
    }
}

TEST_F (DownloaderTest, BodyCutOffMidwayLeavesNoFile)
{
    // A server of its own, so that stopping it cuts only this transfer and the fixture's server
    // stays up.
    auto stalling = std::make_unique<FakeBackend>();
    ASSERT_TRUE (stalling->isRunning());
    stalling->addFile ("big.bin", makeContent (64000));
    stalling->setFault ("/files/big.bin", Fault::trickle (20000));

    const auto target = home.getChildFile ("big.bin");
    manager->addDownload (juce::URL (stalling->getFileUrl ("big.bin")), target);
    // Part of the body is in, but nothing under the target's name yet.
    ASSERT_TRUE (pumpUntil ([&] { return recorder.getProgressCalls() > 0; }));
    // Bytes have arrived but the target does not exist, so the body is written elsewhere until it
    // is complete.
    EXPECT_FALSE (target.exists());

    // Stopping the server closes the connection in the middle of the body.
    stalling.reset();

    ASSERT_TRUE (waitForFinished (1));
    EXPECT_EQ (recorder.trace(), "QSF");
    // A body cut off midway gives started, then a finished event without a task, rather than a
    // failed event.
    EXPECT_EQ (recorder.getEvents()[2].task, nullptr);
    EXPECT_FALSE (recorder.getEvents()[2].success);
    EXPECT_FALSE (target.exists());
}

TEST_F (DownloaderTest, UnwritableTargetFailsWithoutATaskAndTheQueueMovesOn)
{
    const auto notAFolder = home.getChildFile ("plain");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));

    // The parent of this target is a plain file, so no folder can be made for it.
    manager->addDownload (serve ("a.bin", makeContent (10)), notAFolder.getChildFile ("a.bin"));
    manager->addDownload (serve ("b.bin", makeContent (10)), home.getChildFile ("b.bin"));

    ASSERT_TRUE (waitForFinished (1));
    // The unwritable request fails at once with no task and no finished event, and b.bin then runs
    // normally.
    EXPECT_EQ (recorder.trace(), "QQXSF");
    EXPECT_EQ (recorder.getEvents()[2].task, nullptr);
    EXPECT_EQ (recorder.getEvents()[3].name, "b.bin");
    EXPECT_TRUE (home.getChildFile ("b.bin").existsAsFile());
}

TEST_F (DownloaderTest, DestroyingWhileTheServerStallsReturnsPromptly)
{
    server.addFile ("slow.bin", makeContent (64000));
    // With a half-minute trickle, none of these transfers can end during the test on its own.
    server.setFault ("/files/slow.bin", Fault::trickle (30000));
    server.addFile ("waiting.bin", makeContent (10));

    const auto target = home.getChildFile ("slow.bin");
    manager->addDownload (juce::URL (server.getFileUrl ("slow.bin")), target);
    ASSERT_TRUE (pumpUntil ([&] { return recorder.getProgressCalls() > 0; }));

    for (int i = 0; i < 2; ++i)
    {
        manager->addDownload (juce::URL (server.getFileUrl ("slow.bin")), home.getChildFile ("slow" + juce::String (i)));
        // Not asserted here; the running-count check below catches starts that did not happen.
        pumpUntil ([&] { return recorder.count (Recorder::started) == i + 2; });
    }

    manager->addDownload (juce::URL (server.getFileUrl ("waiting.bin")), home.getChildFile ("waiting.bin"));
    pumpMessages (50);
    // Three transfers are running, with waiting.bin queued behind them.
    ASSERT_EQ (manager->getNumRunning(), 3);

    // Far sooner than the transfers would end by themselves, with the
    // trickle at half a minute.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    manager.reset();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - before;

    // Ten seconds is a generous bound compared with the half-minute transfers.
    EXPECT_LT (elapsed, 10000.0);
    EXPECT_EQ (recorder.count (Recorder::finished), 0);   // nothing is told once destruction began

    // Cut-short transfers leave nothing; the waiting request never ran.
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (home.getChildFile ("slow0").exists());
    EXPECT_FALSE (home.getChildFile ("waiting.bin").exists());
    // The queued request is dropped on destruction rather than started.
    EXPECT_EQ (server.countRequests ("/files/waiting.bin"), 0);
}

//==============================================================================
TEST_F (DownloaderTest, FinishedDownloadsReleaseTheirConnectionsAndFiles)
{
    const auto content = makeContent (20000);

    // The first transfer sets up what stays for the whole run (the transfer
    // library, the worker threads).
    manager->addDownload (serve ("warm.png", content), home.getChildFile ("warm.png"));
    ASSERT_TRUE (waitForFinished (1));
    ASSERT_TRUE (pumpUntil ([&] { return manager->getNumRunning() == 0; }));
    // The baseline is taken after the warm-up transfer has released its slot, so lasting setup
    // does not count as growth.
    const auto atStart = testsupport::countOpenDescriptors();

    // Sampled all along, from a thread of its own.
    std::atomic<bool> sampling { true };
    std::atomic<int> peak { atStart };
    // Polling every millisecond from its own thread catches short-lived descriptors that a single
    // count after the run would miss.
    std::thread sampler ([&]
    {
        while (sampling)
        {
            // Load and store are separate steps, but only this thread writes peak.
            peak = std::max (peak.load(), testsupport::countOpenDescriptors());
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    constexpr int count = 200;

    for (int i = 0; i < count; ++i)
    {
        const auto name = "p" + juce::String (i) + ".png";
        manager->addDownload (serve (name, content), home.getChildFile ("cache/" + name));

        // From separate turns, so that all three transfers run.
        if (i % 20 == 0)
            pumpMessages (1);
    }

    // The target is count + 1 because the warm-up transfer's finished event is still in the
    // recorder.
    const auto allDone = waitForFinished (count + 1, 60000);
    sampling = false;
    sampler.join();
    ASSERT_TRUE (allDone) << recorder.trace();

    EXPECT_EQ (home.getChildFile ("cache").getNumberOfChildFiles (juce::File::findFiles), count);
    // A fixed allowance of 30: growth that scaled with 200 requests would exceed it.
    EXPECT_LE (peak - atStart, 30) << "descriptors grew with the number of requests";

    // The server's side of each connection closes on its own thread: give it a moment.
    EXPECT_TRUE (pumpUntil ([&] { return testsupport::countOpenDescriptors() <= atStart; }, 5000))
        << testsupport::countOpenDescriptors() << " open, " << atStart << " at the start";
}

TEST_F (DownloaderTest, AStalledHostDoesNotHoldUpTheMessageThread)
{
    // Takes the request and keeps silent until the test lets it answer.
    server.addFile ("stalled.png", makeContent (20000));
    // Hold keeps the request open with no reply until release is called for its path.
    server.setFault ("/files/stalled.png", Fault::hold());

    manager->addDownload (serve ("stalled.png", makeContent (20000)), home.getChildFile ("stalled.png"));
    // Waits until the server actually holds the request, so the stalled transfer occupies a slot
    // before the others are added.
    ASSERT_TRUE (pumpUntil ([&] { return server.countHeld ("/files/stalled.png") == 1; }));

    for (int i = 0; i < 5; ++i)
    {
        manager->addDownload (serve ("quick" + juce::String (i), makeContent (20000)), home.getChildFile ("quick" + juce::String (i)));
        // Pumping between additions puts each quick request in its own turn.
        pumpMessages (20);
    }

    // The others are started on the message thread, and end, while the one
    // request to the stalled host is still held: nothing waited for it.
    ASSERT_TRUE (waitForFinished (5, 15000)) << recorder.trace();
    EXPECT_EQ (server.countRequests ("/files/stalled.png"), 1);
    // That the request is still held here shows the five finished without the stalled one
    // answering.
    EXPECT_EQ (server.countHeld ("/files/stalled.png"), 1) << "the message thread waited for the host";

    server.release ("/files/stalled.png");
    // Six finished events: the five quick ones, plus stalled.png once it is released.
    ASSERT_TRUE (waitForFinished (6, 15000)) << recorder.trace();
    EXPECT_TRUE (home.getChildFile ("stalled.png").existsAsFile());

    // The others went on while the stalled one waited.
    EXPECT_EQ (recorder.getEvents().back().name, "stalled.png");
}

TEST_F (DownloaderTest, ARequestsByteLimitHoldsWhetherTheSizeIsAnnouncedOrNot)
{
    constexpr juce::int64 limit = 50000;

    // fits says whether a body of this size passes the limit: limit + 1 must fail, and exactly
    // limit must pass.
    struct Case { const char* name; Fault fault; bool fits; };
    const Case cases[] =
    {
        { "announced over", Fault::largeBody (limit + 1),           false },
        { "streamed over",  Fault::largeBody (limit + 1).chunked(), false },
        { "announced, fits", Fault::largeBody (limit),              true },
        { "streamed, fits",  Fault::largeBody (limit).chunked(),    true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        recorder.events.clear();
        // Every case uses the same served path, so the fault is replaced each time. chunked sends
        // the body without its size up front.
        server.setFault ("/files/big.png", c.fault);

        const auto target = home.getChildFile (juce::String (c.name).replaceCharacter (' ', '_') + ".png");
        CV_DownloaderManager::Options options;
        options.maxBytes = limit;
        manager->addDownload (juce::URL (server.getFileUrl ("big.png")), target, options);

        ASSERT_TRUE (waitForFinished (1));
        EXPECT_EQ (recorder.getEvents().back().success, c.fits);
        EXPECT_EQ (target.existsAsFile(), c.fits);
        // A missing target reports size 0, so failing cases check both absence and size.
        EXPECT_EQ (target.getSize(), c.fits ? limit : 0);
        // In every case, whether the body fitted or not, no part file is left in home.
        EXPECT_EQ (home.getNumberOfChildFiles (juce::File::findFiles, "*.part"), 0);
    }
}

TEST_F (DownloaderTest, EachRedirectIsPutToTheRequestsRule)
{
    // The redirect leads from the fixture server to this second one.
    FakeBackend elsewhere;
    ASSERT_TRUE (elsewhere.isRunning());
    elsewhere.addFile ("moved.png", makeContent (1000));
    server.setFault ("/files/moved.png", Fault::redirect (302, elsewhere.getFileUrl ("moved.png")));

    // By default any redirect to a web address is followed.
    manager->addDownload (juce::URL (server.getFileUrl ("moved.png")), home.getChildFile ("followed.png"));
    ASSERT_TRUE (waitForFinished (1));
    EXPECT_EQ (recorder.trace(), "QSF");
    // With no rule, the hop to the other server was taken and the whole file was written.
    EXPECT_EQ (home.getChildFile ("followed.png").getSize(), 1000);

    // A rule that refuses the hop makes the redirect the reply: a failure.
    recorder.events.clear();
    std::atomic<int> asked { 0 };
    CV_DownloaderManager::Options options;
    // The rule refuses every hop; asked counts how often it is consulted.
    options.redirectRule = [&asked] (const juce::String&, const juce::String&) { ++asked; return false; };
    manager->addDownload (juce::URL (server.getFileUrl ("moved.png")), home.getChildFile ("refused.png"), options);
    ASSERT_TRUE (waitForFinished (1));

    // The refused redirect becomes the reply, so it fails like an error reply: a failed event with
    // a task, then a finished event.
    EXPECT_EQ (recorder.trace(), "QXF");
    EXPECT_EQ (asked, 1);
    EXPECT_FALSE (home.getChildFile ("refused.png").exists());
    // The one request elsewhere saw came from the first, followed download; the refused one never
    // reached it.
    EXPECT_EQ (elsewhere.countRequests ("/files/moved.png"), 1);
}

//==============================================================================
// A picture that crawls in is given up at its request's total time, so that
// it never holds a slot for long; a bulk download asks for no total time
// and goes on as long as bytes still come. Only a silence ends it.
TEST_F (DownloaderTest, APictureThatCrawlsIsGivenUpButABulkDownloadOnlyWhenItFallsSilent)
{
    // Pictures have a total time of some tens of seconds unless they ask otherwise.
    EXPECT_GE (CV_DownloaderManager::Options().totalTimeoutMs, 10000);
    // The default total time must lie between 10 and 60 seconds.
    EXPECT_LE (CV_DownloaderManager::Options().totalTimeoutMs, 60000);

    server.addFile ("crawling.png", makeContent (3000));
    server.setFault ("/files/crawling.png", Fault::trickle (3000));
    server.addFile ("stopping.bin", makeContent (3000));
    // stopping.bin sends part of its body and then goes quiet.
    server.setFault ("/files/stopping.bin", Fault::stallAfter (500));

    // totalMs of 0 asks for no total time; silenceMs ends a transfer once no bytes have come for
    // that long.
    struct Case { const char* name; const char* file; int totalMs; int silenceMs; bool completes; };
    const Case cases[] =
    {
        { "a picture over its total time", "crawling.png", 1000, 60000, false },
        { "a bulk download that crawls",   "crawling.png", 0,    1000,  true },
        { "a bulk download that stops",    "stopping.bin", 0,    1000,  false },
    };

    // n gives each case its own target file.
    int n = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        recorder.events.clear();

        const auto target = home.getChildFile ("target" + juce::String (++n) + ".bin");
        CV_DownloaderManager::Options options;
        options.totalTimeoutMs = c.totalMs;
        options.maxSilenceMs = c.silenceMs;
        manager->addDownload (juce::URL (server.getFileUrl (c.file)), target, options);

        // The stalled host never ends the reply itself: an end is the limit's.
        ASSERT_TRUE (waitForFinished (1, 20000)) << recorder.trace();
        // The picture is stopped at 1 s against a 3 s trickle. The bulk crawl completes because
        // bytes keep coming within each second. The stopped one ends after a second of silence.
        EXPECT_EQ (recorder.getEvents().back().success, c.completes);
        EXPECT_EQ (target.existsAsFile(), c.completes);
        EXPECT_EQ (home.getNumberOfChildFiles (juce::File::findFiles, "*.part"), 0);
    }
}

// The owner of a request may stop it: a running transfer is cut short at
// once and leaves no file; a waiting one is dropped without a word; the
// other requests go on.
TEST_F (DownloaderTest, CancellingARequestStopsItsTransferOrDropsItFromTheQueue)
{
    server.addFile ("slow.bin", makeContent (64000));
    server.setFault ("/files/slow.bin", Fault::trickle (30000));

    // The fourth target is the one left waiting.
    const juce::File targets[] = { home.getChildFile ("a.bin"), home.getChildFile ("b.bin"),
                                   home.getChildFile ("c.bin"), home.getChildFile ("waiting.bin") };

    // Three from separate turns take the three transfers; the fourth waits.
    for (int i = 0; i < 3; ++i)
    {
        manager->addDownload (juce::URL (server.getFileUrl ("slow.bin")), targets[i]);
        ASSERT_TRUE (pumpUntil ([&] { return recorder.count (Recorder::started) == i + 1; }));
    }

    manager->addDownload (juce::URL (server.getFileUrl ("slow.bin")), targets[3]);
    pumpMessages (50);
    ASSERT_EQ (manager->getNumRunning(), 3);
    ASSERT_EQ (manager->getNumWaiting(), 1);

    // Cancelling by target removes a waiting request at once: the waiting count is 0 before any
    // pumping.
    manager->cancelDownload (targets[3]);
    EXPECT_EQ (manager->getNumWaiting(), 0);

    // Well within the 30 s the host takes to send it all.
    manager->cancelDownload (targets[0]);
    // Cancelling a running transfer ends it with a finished event that has no task and no success.
    ASSERT_TRUE (waitForFinished (1, 5000)) << recorder.trace();
    EXPECT_FALSE (recorder.getEvents().back().success);
    EXPECT_EQ (recorder.getEvents().back().task, nullptr);
    // The freed slot is not taken by the cancelled waiting request, so two stay running.
    ASSERT_TRUE (pumpUntil ([&] { return manager->getNumRunning() == 2; }));

    pumpMessages (200);
    EXPECT_EQ (recorder.count (Recorder::finished), 1) << "the others still run";
    EXPECT_EQ (recorder.count (Recorder::started), 3) << "the dropped one never starts";
    EXPECT_FALSE (targets[0].exists());
    EXPECT_FALSE (targets[3].exists());
    // A running download keeps a hidden file beside the target, named with a dot and the target's
    // name. The cancelled one's is removed, while b.bin's remains.
    EXPECT_EQ (home.getNumberOfChildFiles (juce::File::findFiles, ".a.bin*"), 0) << "its hidden part is gone too";
    EXPECT_EQ (home.getNumberOfChildFiles (juce::File::findFiles, ".b.bin*"), 1) << "while a running one has its own";
}

// A reply kept in memory is handed over whole, or not at all, and no file
// is written, replaced or removed, whatever the reply.
TEST_F (DownloaderTest, ARequestKeptInMemoryHandsOverItsReplyAndTouchesNoFile)
{
    constexpr juce::int64 limit = 50000;
    const auto content = makeContent (30000);

    // trace is the expected letter sequence. E is the ended event, which comes in every case,
    // success or not.
    struct Case { const char* name; std::optional<Fault> fault; bool served; const char* trace; };
    const Case cases[] =
    {
        { "whole.png",   std::nullopt,                          true,  "QSEF" },
        { "missing.png", std::nullopt,                          false, "QXEF" },   // 404
        { "dropped.png", Fault::drop(),                         true,  "QXEF" },   // no reply at all
        { "over.png",    Fault::largeBody (limit + 1).chunked(), true, "QSEF" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        recorder.events.clear();

        // An older file of that name is neither replaced nor removed.
        const auto target = home.getChildFile (juce::String ("cache-") + c.name).getChildFile (c.name);
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (target.replaceWithText ("older"));

        if (c.served)
            server.addFile (c.name, content);

        if (c.fault.has_value())
            server.setFault (juce::String ("/files/") + c.name, *c.fault);

        CV_DownloaderManager::Options options;
        options.maxBytes = limit;
        options.keepInMemory = true;
        manager->addDownload (juce::URL (server.getFileUrl (c.name)), target, options);
        ASSERT_TRUE (waitForFinished (1));

        const auto events = recorder.getEvents();
        ASSERT_EQ (recorder.trace(), c.trace);
        // Event 2 is always the ended event, since every expected trace has it third.
        const auto& ended = events[2];
        const auto whole = juce::String (c.name) == "whole.png";

        EXPECT_EQ (ended.task, events[1].task);
        EXPECT_EQ (ended.name, c.name);
        // Only the whole reply hands over a body; the 404, the dropped reply and the over-limit
        // one end with none.
        EXPECT_EQ (ended.body.has_value(), whole);
        EXPECT_EQ (events[3].success, whole);

        if (whole)
        {
            EXPECT_TRUE (*ended.body == content);
        }

        // The older file keeps its text and stays the only file in its folder, so no part file is
        // left beside it either.
        EXPECT_EQ (target.loadFileAsString(), "older");
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
    }
}
