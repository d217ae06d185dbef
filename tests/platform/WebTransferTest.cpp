/*
 * Tests WebTransfer::perform against FakeBackend servers on the loopback: it sends a Request,
 * passes the reply's Head and then its body to a sink, and returns a result. The result's outcome
 * tells apart a complete reply, no reply, a cut-off body, a timeout, an oversized body, a refusal
 * by the sink and a cancellation. The fixture starts two servers, server and other, so redirects
 * can be followed within one origin and across two. A fault set on a path makes a server delay,
 * trickle, drop, hold, redirect or send a chosen reply. Most tests time the transfer to show which
 * limit, if any, ended it.
 */
#include "WebTransfer.h"
#include "FakeBackend.h"
#include "IsolatedFolders.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using fakebackend::FakeBackend;
using fakebackend::Fault;
using platform::WebTransfer;

namespace
{
    // Uses a Random seeded with 7, so every call of the same size gives the same bytes. Two
    // servers given makeContent (1000) therefore serve identical files.
    juce::MemoryBlock makeContent (size_t size)
    {
        juce::MemoryBlock block (size);
        juce::Random random (7);

        for (size_t i = 0; i < size; ++i)
            block[i] = (char) random.nextInt (256);

        return block;
    }

    /** Keeps the head and counts the pieces. */
    struct RecordingSink : public WebTransfer::MemorySink
    {
        // Records each head before MemorySink takes it, so a test can check that exactly one head
        // reached the sink.
        bool begin (const WebTransfer::Head& head) override
        {
            heads.push_back (head);
            return MemorySink::begin (head);
        }

        // Counts write calls. More than one for a large body shows the body is passed on as it
        // arrives.
        bool write (const char* data, size_t size) override
        {
            ++pieces;
            return MemorySink::write (data, size);
        }

        std::vector<WebTransfer::Head> heads;
        int pieces = 0;
    };

    // Sets only the address, leaving every other limit and option at the Request defaults.
    WebTransfer::Request get (const juce::String& url)
    {
        WebTransfer::Request request;
        request.url = url;
        return request;
    }

    double msSince (double start)
    {
        // Elapsed time on the same high-resolution counter that the tests read when they start.
        return juce::Time::getMillisecondCounterHiRes() - start;
    }

    /** A loopback port whose listening queue is full, so that a new
        connection is never taken: the kernel drops its requests unanswered,
        as a host behind a firewall that drops them does.
    */
    class FullListeningQueue
    {
    public:
        // Binding to port 0 lets the kernel pick a free loopback port, which getsockname then
        // reads back. If any step fails, port stays 0 and isReady reports false.
        FullListeningQueue()
        {
            listener = ::socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            socklen_t length = sizeof (address);

            if (::bind (listener, reinterpret_cast<sockaddr*> (&address), length) != 0
                 || ::listen (listener, 0) != 0
                 || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
                return;

            port = ntohs (address.sin_port);

            // Queued and never accepted; more than the queue holds.
            for (auto& client : fillers)
            {
                // Non-blocking, so each connect returns at once, whether or not the listening
                // queue still had room for it.
                client = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                ::connect (client, reinterpret_cast<sockaddr*> (&address), length);
            }

            // Gives the kernel time to queue the filler connections before a test tries its own.
            juce::Thread::sleep (100);
        }

        ~FullListeningQueue()
        {
            // Closing the fillers and the listener releases the port at the end of the test.
            for (auto client : fillers)
                ::close (client);

            ::close (listener);
        }

        juce::String getUrl() const   { return "http://127.0.0.1:" + juce::String (port) + "/x"; }
        bool isReady() const          { return port != 0; }

    private:
        int listener = -1;
        int port = 0;
        int fillers[3] {};
    };

    class WebTransferTest : public testsupport::IsolatedFolders
    {
    protected:
        // The base SetUp runs first, so the isolated folders exist. An ASSERT here stops the test
        // if either server failed to start.
        void SetUp() override
        {
            IsolatedFolders::SetUp();
            ASSERT_TRUE (server.isRunning());
            ASSERT_TRUE (other.isRunning());
        }

        FakeBackend server, other;
    };
}

TEST_F (WebTransferTest, HandsTheHeadAndThenTheBodyToTheSink)
{
    // 3 MiB and 17 bytes, 3145745 in all: large enough to arrive in several pieces, and not a
    // multiple of any power-of-two buffer size.
    const auto content = makeContent (3 * 1024 * 1024 + 17);
    server.addFile ("big.bin", content);

    RecordingSink memory;
    const auto result = WebTransfer().perform (get (server.getFileUrl ("big.bin")), memory);

    EXPECT_EQ (result.outcome, WebTransfer::Outcome::complete);
    EXPECT_EQ (result.head.status, 200);
    EXPECT_EQ (result.bytesReceived, (juce::int64) content.getSize());
    ASSERT_EQ (memory.heads.size(), 1u);
    // The sink sees the announced length and content type in the head before any body bytes.
    EXPECT_EQ (memory.heads[0].contentLength, (juce::int64) content.getSize());
    EXPECT_EQ (memory.heads[0].getHeader ("content-type"), "application/octet-stream");
    EXPECT_GT (memory.pieces, 1);
    EXPECT_TRUE (juce::MemoryBlock (memory.getData(), memory.getSize()) == content);

    // The file sink writes a 2xx body as it comes, and refuses anything else at its head.
    const auto target = home.getChildFile ("big.bin");
    WebTransfer::FileSink file (target);
    EXPECT_TRUE (WebTransfer().perform (get (server.getFileUrl ("big.bin")), file).isComplete());
    // close must be called before the file is read back. It returns true after a complete 2xx
    // body.
    EXPECT_TRUE (file.close());
    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    EXPECT_TRUE (written == content);

    WebTransfer::FileSink missing (home.getChildFile ("missing.bin"));
    const auto refused = WebTransfer().perform (get (server.getFileUrl ("missing.bin")), missing);
    // FileSink refuses the 404 at its head, so perform stops with stoppedBySink but still returns
    // that head. close then returns false and no file is left at the target.
    EXPECT_EQ (refused.outcome, WebTransfer::Outcome::stoppedBySink);
    EXPECT_EQ (refused.head.status, 404);
    EXPECT_FALSE (missing.close());
    EXPECT_FALSE (home.getChildFile ("missing.bin").exists());
}

TEST_F (WebTransferTest, FailuresAreToldApart)
{
    server.addFile ("a.bin", makeContent (50000));
    // A backend started and destroyed within the inner scope leaves its port with no listener, so
    // connecting to it is refused.
    int closedPort = 0;
    {
        FakeBackend gone;
        closedPort = gone.getPort();
    }

    struct Case { const char* name; std::optional<Fault> fault; juce::String url; WebTransfer::Outcome outcome; int status; };
    // A refused or dropped connection and a non-http address give noReply with no status. An error
    // status, or an empty body announced as 200, still counts as a complete reply, and the status
    // is what tells them apart.
    const Case cases[] =
    {
        { "refused",         std::nullopt,                      "http://127.0.0.1:" + juce::String (closedPort) + "/x", WebTransfer::Outcome::noReply, 0 },
        { "dropped",         Fault::drop(),                     server.getFileUrl ("a.bin"), WebTransfer::Outcome::noReply, 0 },
        { "not http",        std::nullopt,                      "file:///etc/passwd", WebTransfer::Outcome::noReply, 0 },
        { "error status",    Fault::httpStatus (503),           server.getFileUrl ("a.bin"), WebTransfer::Outcome::complete, 503 },
        { "empty, announced", Fault::emptyReply (200),          server.getFileUrl ("a.bin"), WebTransfer::Outcome::complete, 200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Faults are cleared each round, so only the current case's fault is active.
        server.clearFaults();

        if (c.fault.has_value())
            server.setFault ("/files/a.bin", *c.fault);

        // Limits of a minute: a failure that is known at once ends far
        // sooner than any limit would end it.
        auto request = get (c.url);
        request.connectTimeoutMs = 60000;
        request.maxSilenceMs = 60000;
        WebTransfer::MemorySink sink;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = WebTransfer().perform (request, sink);
        EXPECT_EQ (result.outcome, c.outcome) << result.error;
        EXPECT_EQ (result.head.status, c.status);
        // 20 s is a third of the limits, so a case near a minute would mean a limit ended it.
        EXPECT_LT (msSince (started), 20000.0) << "a failure that is known at once is not waited for";
    }

    // A body cut off in the middle is not a complete reply.
    auto stopping = std::make_unique<FakeBackend>();
    stopping->addFile ("slow.bin", makeContent (64000));
    // 64000 bytes spread over 20 s, so the body is far from done when the backend goes away at 500
    // ms.
    stopping->setFault ("/files/slow.bin", Fault::trickle (20000));

    const auto slowUrl = stopping->getFileUrl ("slow.bin");
    std::thread stopper ([&] { juce::Thread::sleep (500); stopping.reset(); });
    WebTransfer::MemorySink sink;
    const auto cut = WebTransfer().perform (get (slowUrl), sink);
    // The stopper is joined before the checks, so the backend is gone whatever perform returned.
    stopper.join();
    // The 200 head had already arrived and is kept. Only the outcome shows that the body was cut.
    EXPECT_EQ (cut.outcome, WebTransfer::Outcome::cutShort);
    EXPECT_EQ (cut.head.status, 200);
}

TEST_F (WebTransferTest, ASlowHostIsWaitedForWhileBytesStillCome)
{
    // 300 bytes over five seconds, 6 bytes every 100 ms: slower than any
    // rate a low-speed limit would ask for, and longer than it would wait.
    const auto content = makeContent (300);
    server.addFile ("slow.bin", content);
    server.setFault ("/files/slow.bin", Fault::trickle (5000));

    WebTransfer::MemorySink sink;
    // Default limits: the transfer must keep waiting for as long as bytes keep coming.
    const auto result = WebTransfer().perform (get (server.getFileUrl ("slow.bin")), sink);

    EXPECT_EQ (result.outcome, WebTransfer::Outcome::complete) << result.error;
    EXPECT_EQ (result.head.status, 200);
    EXPECT_TRUE (juce::MemoryBlock (sink.getData(), sink.getSize()) == content);
}

TEST_F (WebTransferTest, AHostSilentPastTheSilenceLimitTimesOut)
{
    server.addFile ("late.bin", makeContent (100));
    server.addFile ("dribble.bin", makeContent (100));

    struct Case { const char* name; juce::String path; Fault fault; int status; };
    const Case cases[] =
    {
        // Connected, and then nothing: no head at all.
        { "silent before the head", "late.bin",    Fault::delay (30000),       0 },
        // The head at once, then a byte a second.
        { "silent within the body", "dribble.bin", Fault::trickleAt (1, 0),    200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.setFault ("/files/" + c.path, c.fault);

        auto request = get (server.getFileUrl (c.path));
        // With 300 ms of allowed silence, each case must end long before its host would: after 30
        // s for the late head, or about 100 s for the dribbled body.
        request.maxSilenceMs = 300;
        WebTransfer::MemorySink sink;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = WebTransfer().perform (request, sink);

        EXPECT_EQ (result.outcome, WebTransfer::Outcome::timedOut) << result.error;
        EXPECT_EQ (result.head.status, c.status);
        // Fewer than 100 bytes shows the body never finished.
        EXPECT_LT (result.bytesReceived, 100);

        // Ended by the limit, not by the host: the late answer would come
        // after 30 s, the byte a second take 100 s.
        EXPECT_GE (msSince (started), 250.0);
        EXPECT_LT (msSince (started), 10000.0);
    }
}

TEST_F (WebTransferTest, TheTotalLimitEndsATrickleThatNeverFallsSilent)
{
    server.addFile ("long.bin", makeContent (64000));
    // 64000 bytes over a minute keep arriving, so the silence limit never ends the transfer.
    server.setFault ("/files/long.bin", Fault::trickle (60000));

    auto request = get (server.getFileUrl ("long.bin"));
    // Only the 800 ms total limit can end it.
    request.totalTimeoutMs = 800;
    WebTransfer::MemorySink sink;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto result = WebTransfer().perform (request, sink);

    EXPECT_EQ (result.outcome, WebTransfer::Outcome::timedOut) << result.error;
    EXPECT_EQ (result.head.status, 200);
    // Some bytes but not all shows the body had begun and was cut off by the limit.
    EXPECT_GT (result.bytesReceived, 0);
    EXPECT_LT (result.bytesReceived, 64000);

    // Ended by the limit, not by the trickle's minute.
    EXPECT_GE (msSince (started), 750.0);
    EXPECT_LT (msSince (started), 20000.0);
}

TEST_F (WebTransferTest, AConnectionThatNeverStandsIsNoReplyWhicheverLimitEndsIt)
{
    // This host never accepts connections, so no transfer gets past connecting.
    const FullListeningQueue host;
    ASSERT_TRUE (host.isReady());

    struct Case { const char* name; int connectTimeoutMs, totalTimeoutMs; };
    // In each case one 500 ms limit ends the connect attempt. Either way the result must be
    // noReply, not timedOut.
    const Case cases[] =
    {
        { "the connection time-out", 500,   0 },
        { "the total limit first",   60000, 500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto request = get (host.getUrl());
        request.connectTimeoutMs = c.connectTimeoutMs;
        request.totalTimeoutMs = c.totalTimeoutMs;
        WebTransfer::MemorySink sink;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = WebTransfer().perform (request, sink);

        EXPECT_EQ (result.outcome, WebTransfer::Outcome::noReply) << result.error;
        EXPECT_EQ (result.head.status, 0);
        EXPECT_GE (msSince (started), 450.0) << "the connection was refused rather than left waiting";
        EXPECT_LT (msSince (started), 20000.0) << "left to a longer limit";
    }
}

TEST_F (WebTransferTest, BodiesOverTheLimitAreRefusedAnnouncedOrNot)
{
    // In each case, if a complete body gets through, it is exactly 100000 bytes.
    constexpr juce::int64 limit = 100000;

    struct Case { const char* name; Fault fault; WebTransfer::Outcome outcome; juce::int64 mostTaken; };
    const Case cases[] =
    {
        { "announced over",       Fault::largeBody (limit + 1),           WebTransfer::Outcome::tooLarge, 0 },
        { "streamed over",        Fault::largeBody (limit + 1).chunked(), WebTransfer::Outcome::tooLarge, limit },
        { "announced, at limit",  Fault::largeBody (limit),               WebTransfer::Outcome::complete, limit },
        { "streamed, at limit",   Fault::largeBody (limit).chunked(),     WebTransfer::Outcome::complete, limit },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.setFault ("/files/large.bin", c.fault);

        auto request = get (server.getFileUrl ("large.bin"));
        request.maxBytes = limit;
        WebTransfer::MemorySink sink;
        const auto result = WebTransfer().perform (request, sink);

        EXPECT_EQ (result.outcome, c.outcome);
        // mostTaken bounds what the sink received in every case, and a complete case must hold
        // exactly the limit.
        EXPECT_LE ((juce::int64) sink.getSize(), c.mostTaken);

        if (c.outcome == WebTransfer::Outcome::complete)
        {
            EXPECT_EQ ((juce::int64) sink.getSize(), limit);
        }
    }
}

TEST_F (WebTransferTest, ACancellationFromAnotherThreadEndsTheTransferAtOnce)
{
    // Accepts the connection and keeps silent until the test lets it answer.
    server.addFile ("silent.bin", makeContent (100));
    server.setFault ("/files/silent.bin", Fault::hold());

    // The transfer must end while the host still holds the answer; one that
    // does not is let go after a while, to end the test.
    WebTransfer transfer;
    juce::WaitableEvent ended;
    std::atomic<bool> endedWhileHeld { false };
    // The canceller waits until the server has the request, so the cancel lands while perform is
    // waiting for a head. It then waits up to 20 s for perform to end before releasing the held
    // answer.
    std::thread canceller ([&]
    {
        server.waitForRequest ("/files/silent.bin", 5000);
        transfer.cancel();
        // Only true if perform ended before the release, which would otherwise let it finish on
        // its own.
        endedWhileHeld = ended.wait (20000);
        server.release ("/files/silent.bin");
    });

    WebTransfer::MemorySink sink;
    const auto result = transfer.perform (get (server.getFileUrl ("silent.bin")), sink);
    // Signalled only after perform has returned, which is what the canceller's wait measures.
    ended.signal();
    canceller.join();

    EXPECT_EQ (result.outcome, WebTransfer::Outcome::cancelled);
    EXPECT_TRUE (endedWhileHeld) << "left to the silence limit";

    // Cancelled once, for good: nothing more is sent.
    server.clearRequests();
    // A cancelled WebTransfer stays cancelled. A later perform returns at once, and clearing the
    // requests first shows that nothing was sent.
    EXPECT_EQ (transfer.perform (get (server.getFileUrl ("silent.bin")), sink).outcome, WebTransfer::Outcome::cancelled);
    EXPECT_EQ (server.countRequests ("/files/silent.bin"), 0);
}

TEST_F (WebTransferTest, RedirectsFollowOnlyWhatTheRuleAllows)
{
    server.addFile ("target.bin", makeContent (1000));
    other.addFile ("target.bin", makeContent (1000));

    // Makes start.bin answer with a redirect to location, using 302 unless another status is
    // given.
    const auto redirectTo = [this] (const juce::String& location, int status = 302)
    {
        server.setFault ("/files/start.bin", Fault::redirect (status, location));
    };

    {
        SCOPED_TRACE ("no rule: the redirect is the reply");
        redirectTo (server.getFileUrl ("target.bin"));
        RecordingSink sink;
        // Without a redirectRule, the 3xx is itself the complete result: it carries its Location,
        // and the target is never requested.
        const auto result = WebTransfer().perform (get (server.getFileUrl ("start.bin")), sink);
        EXPECT_TRUE (result.isComplete());
        EXPECT_EQ (result.head.status, 302);
        EXPECT_EQ (result.head.getHeader ("Location"), server.getFileUrl ("target.bin"));
        EXPECT_EQ (server.countRequests ("/files/target.bin"), 0);
    }

    {
        SCOPED_TRACE ("same origin, relative address");
        redirectTo ("/files/target.bin");
        auto request = get (server.getFileUrl ("start.bin"));
        // The relative Location is resolved against the start address, which is the same origin,
        // so the redirect is followed once.
        request.redirectRule = WebTransfer::sameOriginOnly();
        RecordingSink sink;
        const auto result = WebTransfer().perform (request, sink);
        EXPECT_TRUE (result.isComplete());
        EXPECT_EQ (result.head.status, 200);
        EXPECT_EQ (result.redirectsFollowed, 1);
        EXPECT_EQ (sink.getSize(), 1000u);
        ASSERT_EQ (sink.heads.size(), 1u) << "a followed redirect never reaches the sink";
    }

    {
        SCOPED_TRACE ("another origin, refused by the rule");
        redirectTo (other.getFileUrl ("target.bin"));
        auto request = get (server.getFileUrl ("start.bin"));
        std::vector<std::pair<juce::String, juce::String>> asked;
        // The rule receives the address redirected from and the one it leads to. Returning false
        // leaves the 302 as the reply.
        request.redirectRule = [&] (const juce::String& from, const juce::String& to)
        {
            asked.emplace_back (from, to);
            return WebTransfer::isSameOrigin (from, to);
        };

        RecordingSink sink;
        const auto result = WebTransfer().perform (request, sink);
        EXPECT_EQ (result.head.status, 302);
        EXPECT_EQ (other.countRequests ("/files/target.bin"), 0);
        // The rule is asked exactly once, with both addresses in full.
        ASSERT_EQ (asked.size(), 1u);
        EXPECT_EQ (asked[0].first, server.getFileUrl ("start.bin"));
        EXPECT_EQ (asked[0].second, other.getFileUrl ("target.bin"));
    }

    {
        SCOPED_TRACE ("a loop ends at the hop limit");
        // start.bin redirects to itself, and anyWebAddress allows every hop, so only maxRedirects
        // stops the loop.
        redirectTo ("/files/start.bin");
        auto request = get (server.getFileUrl ("start.bin"));
        request.redirectRule = WebTransfer::anyWebAddress();
        RecordingSink sink;
        // Cleared here, so earlier cases' requests to start.bin are not counted.
        server.clearRequests();
        const auto result = WebTransfer().perform (request, sink);
        EXPECT_EQ (result.head.status, 302);
        EXPECT_EQ (result.redirectsFollowed, request.maxRedirects);
        // maxRedirects hops plus the first request make maxRedirects + 1 requests, and the last
        // 302 becomes the result.
        EXPECT_EQ (server.countRequests ("/files/start.bin"), request.maxRedirects + 1);
    }
}

TEST_F (WebTransferTest, TheCallersHeadersAndBodyNeverReachAnotherOrigin)
{
    // A POST carrying credentials in its headers and body, with a rule that lets it follow any
    // redirect.
    const auto post = [] (const juce::String& url)
    {
        auto request = get (url);
        request.method = "POST";
        request.headers = { "Authorization: secret-token", "Api-Key: secret-key" };
        request.body.append ("password=secret", 15);
        request.redirectRule = WebTransfer::anyWebAddress();
        return request;
    };

    // Within the origin a 307 repeats the request as it was.
    server.setFault ("/files/here", Fault::redirect (307, "/files/again").times (1));
    server.setFault ("/files/again", Fault::reply (200, "ok", "text/plain"));
    WebTransfer::MemorySink sink;
    EXPECT_TRUE (WebTransfer().perform (post (server.getFileUrl ("here")), sink).isComplete());
    const auto again = server.getRequests ("/files/again");
    ASSERT_EQ (again.size(), 1u);
    EXPECT_EQ (again[0].method, "POST");
    EXPECT_EQ (again[0].header ("Authorization"), "secret-token");
    EXPECT_EQ (again[0].body, "password=secret");

    // Elsewhere it goes on as a plain GET with none of them.
    server.setFault ("/files/away", Fault::redirect (307, other.getFileUrl ("landing")));
    other.setFault ("/files/landing", Fault::reply (200, "ok", "text/plain"));
    WebTransfer::MemorySink elsewhere;
    EXPECT_TRUE (WebTransfer().perform (post (server.getFileUrl ("away")), elsewhere).isComplete());
    const auto landed = other.getRequests ("/files/landing");
    ASSERT_EQ (landed.size(), 1u);
    // Across origins, even a 307, which kept the method within the origin, arrives as a GET with
    // no body.
    EXPECT_EQ (landed[0].method, "GET");
    EXPECT_FALSE (landed[0].hasHeader ("Authorization"));
    EXPECT_FALSE (landed[0].hasHeader ("Api-Key"));
    EXPECT_EQ (landed[0].body, "");
}

// Hosts are compared regardless of case, and 443 for https matches the same address with no port.
// A different scheme, a different port, a longer host or user info before @ makes a different
// origin, and an address that cannot be parsed matches nothing, not even itself.
TEST (WebTransferOrigins, SchemeHostAndPortMakeTheOrigin)
{
    EXPECT_TRUE (WebTransfer::isSameOrigin ("https://api.example/a", "https://API.example:443/b?c"));
    EXPECT_TRUE (WebTransfer::isSameOrigin ("http://127.0.0.1:8080/api/", "http://127.0.0.1:8080/files/x"));
    EXPECT_FALSE (WebTransfer::isSameOrigin ("https://api.example/", "http://api.example/"));
    EXPECT_FALSE (WebTransfer::isSameOrigin ("https://api.example/", "https://api.example:8443/"));
    EXPECT_FALSE (WebTransfer::isSameOrigin ("https://api.example/", "https://api.example.evil/"));
    EXPECT_FALSE (WebTransfer::isSameOrigin ("https://api.example@evil.example/", "https://api.example/"));
    EXPECT_FALSE (WebTransfer::isSameOrigin ("not an address", "not an address"));
}
