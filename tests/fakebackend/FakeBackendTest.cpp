/*
 * Tests the in-process FakeBackend: its API replies, accounts and tokens, the requests it records,
 * its faults, its file serving with ranges and validators, and stopping and starting it. Requests
 * go either through juce::URL in fetch, which hides the wire, or through RawClient, which writes
 * HTTP by hand and keeps the raw bytes, to see headers, bodies and whether the server closed the
 * connection. Each FakeBackendTest gets a running backend with the account anne; the
 * FakeBackendLifetime tests build their own to control when a backend is made and destroyed.
 * Threads carry requests that a fault holds back, so the test thread can inspect, release or stop
 * while they wait.
 */
#include "CV_Constants.h"
#include "FakeBackend.h"
#include "FileModes.h"
#include "IsolatedFolders.h"

#include <gtest/gtest.h>
#include <cstring>
#include <thread>

using fakebackend::Fault;
using fakebackend::FakeBackend;

namespace
{
    // gotStream stays false when juce::URL opens no stream, as when the connection is refused or
    // dropped; totalLength is the length the reply announced, -1 if none was, as with a chunked
    // reply.
    struct Fetched
    {
        bool gotStream = false;
        int status = 0;
        juce::int64 totalLength = -1;
        juce::String body;
    };

    // A non-empty postData makes this a POST with that body and anything else a GET, so an empty
    // POST cannot be sent through this helper.
    Fetched fetch (const juce::String& address, const juce::String& headers = {}, const juce::String& postData = {})
    {
        auto url = juce::URL (address);
        const auto post = postData.isNotEmpty();

        if (post)
            url = url.withPOSTData (postData);

        Fetched fetched;
        auto stream = url.createInputStream (juce::URL::InputStreamOptions (post ? juce::URL::ParameterHandling::inPostData
                                                                                 : juce::URL::ParameterHandling::inAddress)
                                                 .withExtraHeaders (headers)
                                                 .withConnectionTimeoutMs (4000)
                                                 .withStatusCode (&fetched.status));
        if (stream != nullptr)
        {
            fetched.gotStream = true;
            fetched.totalLength = stream->getTotalLength();
            fetched.body = stream->readEntireStreamAsString();
        }

        return fetched;
    }

    /** A fetch on a thread of its own, which tells when it is over. It
        releases its path before it waits for the thread, so that a test
        that stops early never waits for a hold.
    */
    struct BackgroundFetch
    {
        // The thread is the last member, so backend, path, result and done are all built before it
        // starts and still alive until it is joined. path starts with a slash, which substring (1)
        // drops because the root URL already ends in one.
        BackgroundFetch (FakeBackend& backendToUse, const juce::String& pathToFetch)
            : backend (backendToUse), path (pathToFetch),
              thread ([this] { result = fetch (backend.getRootUrl() + path.substring (1)); done.signal(); }) {}

        ~BackgroundFetch()
        {
            backend.release (path);
            thread.join();
        }

        FakeBackend& backend;
        const juce::String path;
        Fetched result;
        // Manual reset: once signalled it stays signalled, so every later wait, wait (0) included,
        // tells that the fetch ended.
        juce::WaitableEvent done { true };
        std::thread thread;
    };

    /** Waits, within a generous limit, until the condition holds. */
    bool waitUntil (const std::function<bool()>& condition)
    {
        // 2000 tries 5 ms apart give about 10 s; the last check is returned, so a condition that
        // became true during the final sleep still counts.
        for (int i = 0; i < 2000 && ! condition(); ++i)
            juce::Thread::sleep (5);

        return condition();
    }

    // The Api-Key header line without its closing CRLF: raw requests add one after it, and
    // tokenLines puts the Authorization line, with its CRLF, in front.
    juce::String keyLine()                      { return ApiHeaders::apiKey(); }
    juce::String tokenLines (const char* token) { return juce::String ("Authorization: ") + token + "\r\n" + keyLine(); }

    /** What came over a connection, and whether the server closed it. */
    struct RawAnswer
    {
        // Kept as raw bytes, since a body need not be UTF-8 text.
        std::string bytes;
        bool closed = false;

        /** The whole answer, for answers whose body is text. */
        juce::String text() const   { return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()); }
        // Everything after the first blank line; empty while no blank line has come.
        juce::String body() const   { return text().fromFirstOccurrenceOf ("\r\n\r\n", false, false); }

        /** The status line and the header lines, whatever the body is. */
        juce::String head() const
        {
            // Until the blank line arrives, the whole of what came counts as head.
            const auto end = bytes.find ("\r\n\r\n");
            return juce::String::fromUTF8 (bytes.data(), (int) (end == std::string::npos ? bytes.size() : end));
        }

        /** The value of a header of the answer, or an empty string. */
        juce::String header (const juce::String& name) const
        {
            // The name is matched without regard to case and the first match wins; the status line
            // has no colon, so it never matches a header name.
            for (const auto& line : juce::StringArray::fromLines (head()))
                if (line.upToFirstOccurrenceOf (":", false, false).equalsIgnoreCase (name))
                    return line.fromFirstOccurrenceOf (":", false, false).trim();

            return {};
        }
    };

    /** A client that speaks HTTP by hand, to see exactly what comes, and
        whether the server closed the connection or only went quiet.
    */
    struct RawClient
    {
        bool connect (int port)
        {
            return socket.connect ("127.0.0.1", port, 2000);
        }

        void send (const juce::String& request)
        {
            socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
        }

        /** Reads until the condition holds on what came so far, the server
            closes the connection, or nothing comes for the time.
        */
        void readUntil (const std::function<bool (const RawAnswer&)>& condition, int silenceMs = 10000)
        {
            char buffer[4096];

            // Stops when the connection closed, the condition holds, or waitUntilReady reports a
            // timeout or an error; a timeout leaves closed false, which is how a test tells a
            // server that went quiet from one that cut the connection.
            while (! answer.closed && ! condition (answer) && socket.waitUntilReady (true, silenceMs) == 1)
            {
                // A non-blocking read after readiness: 0 or less means the peer closed or the
                // socket failed, and both count as closed.
                const auto read = socket.read (buffer, sizeof (buffer), false);

                if (read <= 0)
                    answer.closed = true;
                else
                    answer.bytes.append (buffer, (size_t) read);
            }
        }

        // The condition never holds, so this reads until the server closes or stays silent for 10
        // s.
        void readToEnd()   { readUntil ([] (const RawAnswer&) { return false; }); }

        juce::StreamingSocket socket;
        RawAnswer answer;
    };

    /** Sends the request over a new connection and reads until the server closes it. */
    RawAnswer exchangeRaw (int port, const juce::String& request)
    {
        // A failed connect gives an empty answer with closed false.
        RawClient client;

        if (client.connect (port))
        {
            client.send (request);
            client.readToEnd();
        }

        return client.answer;
    }

    /** Sends bytes as they are and returns the raw answer. */
    juce::String sendRaw (int port, const juce::String& request)
    {
        return exchangeRaw (port, request).text();
    }

    juce::String getRequest (const juce::String& path, const juce::String& headerLines = {})
    {
        // Connection: close makes the server close after its reply, so readToEnd returns at once
        // and does not wait out the silence; each extra header line must end in CRLF.
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headerLines + "Connection: close\r\n\r\n";
    }

    class FakeBackendTest : public testsupport::IsolatedFolders
    {
    protected:
        void SetUp() override
        {
            // The base class sets up the isolated folders first; the assertion stops the test if
            // the backend is not listening, and every test here then has the account anne with
            // password secret and token tok-anne.
            IsolatedFolders::SetUp();
            ASSERT_TRUE (backend.isRunning());
            backend.addAccount ({ "anne", "anne@example.com", "secret", "tok-anne", "Anne", "Ames", "" });
        }

        // Built with the fixture, before SetUp, on a port the backend chooses itself.
        FakeBackend backend;
    };
}

TEST_F (FakeBackendTest, AnswersTheProtocolAndChecksKeyAndToken)
{
    EXPECT_TRUE (backend.getBaseUrl().matchesWildcard ("http://127.0.0.1:*/api/", false));

    // The connection probe needs neither key nor token.
    const auto probe = fetch (backend.getBaseUrl() + ApiPaths::connectionCheck, {}, "method=connection");
    EXPECT_EQ (probe.status, 200);
    EXPECT_EQ (probe.body, "Pelta");

    // The e-mail address in upper case and percent-encoded still finds anne, so the account is
    // matched by address as well and without case.
    const auto login = fetch (backend.getBaseUrl() + "installer/token", keyLine(), "username=ANNE%40example.com&password=secret");
    EXPECT_EQ (login.status, 200);
    const auto reply = juce::parseXML (login.body);
    ASSERT_NE (reply, nullptr);
    EXPECT_EQ (reply->getChildElementAllSubText ("status", {}), "1");
    EXPECT_EQ (reply->getChildElementAllSubText ("token", {}), "tok-anne");
    EXPECT_EQ (reply->getChildElementAllSubText ("firstname", {}), "Anne");

    // The password keeps its case: Secret is refused with status 0 and the credentials message.
    const auto wrongPassword = fetch (backend.getBaseUrl() + "installer/token", keyLine(), "username=anne&password=Secret");
    EXPECT_TRUE (wrongPassword.body.contains ("<status>0</status>"));
    EXPECT_TRUE (wrongPassword.body.contains (ServerMessages::invalidCredentials));

    const auto families = backend.getBaseUrl() + "installer/families";
    EXPECT_EQ (fetch (families, tokenLines ("tok-anne")).status, 200);
    // An unknown token, a wrong key and a missing key are each refused, and a path the API lacks
    // gets 404.
    EXPECT_EQ (fetch (families, "Authorization: tok-other\r\n" + keyLine()).status, 401);
    EXPECT_EQ (fetch (families, "Authorization: tok-anne\r\nApi-Key: wrong").status, 401);
    EXPECT_TRUE (fetch (families, "Authorization: tok-anne").body.contains (ServerMessages::invalidApiKey));
    EXPECT_EQ (fetch (backend.getBaseUrl() + "installer/nothing", tokenLines ("tok-anne")).status, 404);

    // {{FILES}} in a link becomes the files URL; a product with no link set gets 404.
    backend.setDownloadLink (7, { "{{FILES}}a.zip", "a.zip", "setup.sh" });
    const auto link = fetch (backend.getBaseUrl() + "installer/download", tokenLines ("tok-anne"), "product=7&os=Windows&arch=64bit");
    EXPECT_TRUE (link.body.contains ("<file>" + backend.getFilesUrl() + "a.zip</file>")) << link.body;
    EXPECT_EQ (fetch (backend.getBaseUrl() + "installer/download", tokenLines ("tok-anne"), "product=8").status, 404);
}

TEST_F (FakeBackendTest, RecordsHeaderLinesInWireOrderAndDecodesTheForm)
{
    // + stands for a space and %2B for a plus, and flag has no = at all yet still counts as a
    // third field.
    const juce::String body ("username=a%2Bb+c%26d%3De&password=p%C3%A9&flag");
    const auto answer = sendRaw (backend.getPort(),
                                 "POST /api/installer/token?x=1 HTTP/1.1\r\nHost: here\r\nZeta: 1\r\n" + keyLine()
                                   + "\r\nalpha: two words\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                                   + juce::String (body.getNumBytesAsUTF8()) + "\r\n\r\n" + body);
    EXPECT_TRUE (answer.startsWith ("HTTP/1.1 200"));

    const auto request = backend.waitForRequest ("installer/token", 2000);
    ASSERT_TRUE (request.has_value());
    EXPECT_EQ (request->method, "POST");
    EXPECT_EQ (request->target, "/api/installer/token?x=1");
    EXPECT_EQ (request->path, "/api/installer/token");
    EXPECT_EQ (request->query, "x=1");
    // Header names come back in the order they were sent and with their own case, while header ()
    // finds them whatever the case.
    EXPECT_EQ (request->headerNames(), juce::StringArray ({ "Host", "Zeta", "Api-Key", "alpha", "Content-Type", "Content-Length" }));
    EXPECT_EQ (request->header ("ALPHA"), "two words");
    EXPECT_EQ (request->body, body);
    EXPECT_EQ (request->formField ("username"), "a+b c&d=e");
    // Percent-encoded UTF-8 bytes are decoded to the matching character.
    EXPECT_EQ (request->formField ("password"), juce::CharPointer_UTF8 ("p\xc3\xa9"));
    EXPECT_EQ (request->formFields().size(), 3u);
    EXPECT_EQ (request->formFields()[2].first, "flag");
}

TEST_F (FakeBackendTest, FaultsReplaceTheReplyUntilCleared)
{
    const auto families = backend.getBaseUrl() + "installer/families";

    // {{ROOT}} in a fault's body is expanded as in normal replies.
    backend.setFault ("installer/families", Fault::reply (503, "<peltanotification><error>busy {{ROOT}}</error></peltanotification>"));
    auto fetched = fetch (families, tokenLines ("tok-anne"));
    EXPECT_EQ (fetched.status, 503);
    EXPECT_TRUE (fetched.body.contains ("busy " + backend.getRootUrl()));

    // An empty reply is still a 200 with a stream, just of length 0; a drop, below, gives no
    // stream at all.
    backend.setFault ("installer/families", Fault::emptyReply());
    fetched = fetch (families, tokenLines ("tok-anne"));
    EXPECT_TRUE (fetched.gotStream);
    EXPECT_EQ (fetched.status, 200);
    EXPECT_EQ (fetched.totalLength, 0);

    backend.setFault ("installer/families", Fault::drop());
    fetched = fetch (families, tokenLines ("tok-anne"));
    EXPECT_FALSE (fetched.gotStream);

    // chunked sends no length, so the stream reports -1.
    backend.setFault ("installer/families", Fault::httpStatus (500).chunked());
    fetched = fetch (families, tokenLines ("tok-anne"));
    EXPECT_EQ (fetched.status, 500);
    EXPECT_EQ (fetched.totalLength, -1);
    EXPECT_TRUE (fetched.body.contains ("peltanotification"));

    // times (1) limits the fault to the next request; after it the normal reply returns.
    backend.setFault ("installer/families", Fault::httpStatus (404).times (1));
    EXPECT_EQ (fetch (families, tokenLines ("tok-anne")).status, 404);
    EXPECT_EQ (fetch (families, tokenLines ("tok-anne")).status, 200);

    backend.setFault ("installer/families", Fault::httpStatus (418));
    backend.clearFault ("installer/families");
    EXPECT_EQ (fetch (families, tokenLines ("tok-anne")).status, 200);
    // Every fetch above is counted, faulted or dropped alike: 503, empty, dropped, 500, 404, 200
    // and 200 make 7.
    EXPECT_EQ (backend.countRequests ("installer/families"), 7);
}

TEST (FakeBackendLifetime, RecordsAWaitingRequestAndStopsPromptlyWhileADelayAHoldOrATrickleRuns)
{
    auto backend = std::make_unique<FakeBackend>();
    backend->addAccount ({ "anne", "", "secret", "tok-anne", "", "", "" });
    backend->setFault ("installer/version", Fault::delay (60000));
    backend->setFault ("/files/slow.bin", Fault::trickle (60000));
    backend->setFault ("/files/held.bin", Fault::hold());
    backend->addFile ("slow.bin", juce::MemoryBlock (1000, true));

    Fetched delayed, trickled, held;
    // Each url is worked out before its thread starts and captured by value, so no thread touches
    // the backend pointer that reset clears; the results are captured by reference and read only
    // after the joins.
    std::thread first ([&, url = backend->getBaseUrl() + "installer/version"] { delayed = fetch (url, tokenLines ("tok-anne"), "os=Windows"); });
    std::thread second ([&, url = backend->getFileUrl ("slow.bin")] { trickled = fetch (url); });
    std::thread third ([&, url = backend->getFileUrl ("held.bin")] { held = fetch (url); });

    // A request is there to read while its answer is still held back.
    const auto request = backend->waitForRequest ("installer/version", 5000);
    ASSERT_TRUE (request.has_value());
    EXPECT_EQ (request->formField ("os"), "Windows");
    ASSERT_TRUE (backend->waitForRequest ("/files/slow.bin", 5000).has_value());
    ASSERT_TRUE (backend->waitForRequest ("/files/held.bin", 5000).has_value());

    // Far below the minute that the delay and the trickle would take.
    const auto started = juce::Time::getMillisecondCounter();
    // Destroying the backend must end the delay, the hold and the trickle, so the joins return
    // within the 5 s checked below.
    backend.reset();
    first.join();
    second.join();
    third.join();

    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
    // The delayed and held requests get no reply head at all; the trickled file comes short of its
    // 1000 bytes.
    EXPECT_FALSE (delayed.gotStream);
    EXPECT_FALSE (held.gotStream);
    EXPECT_LT (trickled.body.length(), 1000);
}

TEST_F (FakeBackendTest, AHoldKeepsARequestWaitingUntilReleasedOrItsClientLeaves)
{
    const juce::String path ("/files/held.bin");
    backend.addFile ("held.bin", juce::MemoryBlock ("before", 6));
    // The fault holds the request, then answers with its own status and the file's body.
    backend.setFault (path, Fault::httpStatus (503).held());

    {
        BackgroundFetch held (backend, path);
        ASSERT_TRUE (waitUntil ([&] { return backend.countHeld (path) == 1; }));
        // Not finished while the hold lasts.
        EXPECT_FALSE (held.done.wait (0));

        // The reply is made when the hold ends: it shows what changed meanwhile.
        backend.addFile ("held.bin", juce::MemoryBlock ("after", 5));
        backend.release (path);
        ASSERT_TRUE (held.done.wait (10000));
        EXPECT_EQ (held.result.status, 503);
        EXPECT_EQ (held.result.body, "after");
        // The released request no longer counts as held.
        EXPECT_EQ (backend.countHeld (path), 0);
    }

    // The path's fault holds no more, and still answers 503.
    {
        BackgroundFetch later (backend, path);
        ASSERT_TRUE (later.done.wait (10000)) << "held again without a release";
        EXPECT_EQ (later.result.status, 503);
    }

    // A hold released before its request comes holds nothing either.
    backend.setFault (path, Fault::hold());
    backend.release (path);
    BackgroundFetch early (backend, path);
    ASSERT_TRUE (early.done.wait (10000)) << "held without a release";
    // Fault::hold () replaced the 503 fault, so with the hold gone the reply is a 200 with the
    // file as last added.
    EXPECT_EQ (early.result.status, 200);
    EXPECT_EQ (early.result.body, "after");

    // A client that leaves ends the hold on its request.
    backend.setFault (path, Fault::hold());
    juce::StreamingSocket client;
    ASSERT_TRUE (client.connect ("127.0.0.1", backend.getPort(), 2000));
    // No Connection: close here, so only the client's close ends the exchange.
    const juce::String request ("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    client.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
    ASSERT_TRUE (waitUntil ([&] { return backend.countHeld (path) == 1; }));
    client.close();
    EXPECT_TRUE (waitUntil ([&] { return backend.countHeld (path) == 0; }));
}

TEST_F (FakeBackendTest, ATrickleKeepsARequestAlivePastLibcurlsSilenceLimit)
{
    // The trickle spreads the reply over 5 s; the bound leaves half a second of slack, and the
    // body must still arrive whole as XML.
    backend.setFault ("installer/token", Fault::trickle (5000));
    const auto started = juce::Time::getMillisecondCounter();
    const auto login = fetch (backend.getBaseUrl() + "installer/token", keyLine(), "username=anne&password=secret");

    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 4500u);
    EXPECT_EQ (login.status, 200);
    EXPECT_TRUE (login.body.trim().startsWith ("<?xml"));
    EXPECT_NE (juce::parseXML (login.body), nullptr);
}

TEST_F (FakeBackendTest, ATrickleAtAGivenRateGoesNoFasterAndPadsARepliesToItsTime)
{
    // Set through the control request, as a test that drives the program does.
    int status = 0;
    // The control request sets the same kind of fault as setFault: the path, the trickle time, the
    // rate in bytes a second and the number of requests it applies to.
    const auto control = juce::URL (backend.getRootUrl() + "fake/fault")
                             .withPOSTData ("path=installer/token&trickle=1500&rate=200&times=1")
                             .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                                     .withStatusCode (&status));
    ASSERT_NE (control, nullptr);
    ASSERT_EQ (status, 200);

    auto started = juce::Time::getMillisecondCounter();
    const auto login = fetch (backend.getBaseUrl() + "installer/token", keyLine(), "username=anne&password=secret");

    // 20 bytes every 100 ms: 300 bytes, padding included, take 15 pauses.
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 1400u);
    EXPECT_EQ (login.status, 200);
    // The reply is padded to 300 bytes, 1.5 s at 200 bytes a second, and still parses as XML.
    EXPECT_EQ (login.body.length(), 300);
    EXPECT_NE (juce::parseXML (login.body), nullptr);

    // A file is never padded, only sent at the rate.
    backend.addFile ("rated.bin", juce::MemoryBlock (600, true));
    // 600 bytes at 400 bytes a second take 1.5 s; the announced length stays 600, so nothing is
    // padded.
    backend.setFault ("/files/rated.bin", Fault::trickleAt (400, 0));
    started = juce::Time::getMillisecondCounter();
    const auto file = fetch (backend.getFileUrl ("rated.bin"));

    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 1400u);
    EXPECT_EQ (file.status, 200);
    EXPECT_EQ (file.totalLength, 600);
}

TEST_F (FakeBackendTest, ServesFilesFromMemoryAndStreamsThemFromDisk)
{
    // 8 MiB of random bytes from a fixed seed, written to disk so that the backend serves it from
    // the file and not from memory.
    juce::MemoryBlock big (8 * 1024 * 1024);
    juce::Random random (42);
    random.fillBitsRandomly (big.getData(), big.getSize());

    const auto onDisk = home.getChildFile ("big.bin");
    ASSERT_TRUE (onDisk.replaceWithData (big.getData(), big.getSize()));
    backend.addFile ("archives/big.bin", onDisk);
    backend.addFile ("small.txt", juce::MemoryBlock ("hello", 5));

    const auto folder = home.getChildFile ("served");
    ASSERT_TRUE (folder.getChildFile ("sub/inside.txt").create());
    ASSERT_TRUE (folder.getChildFile ("sub/inside.txt").replaceWithText ("inside", false, false, "\n"));
    ASSERT_TRUE (home.getChildFile ("outside.txt").replaceWithText ("outside", false, false, "\n"));
    // Files below the folder are served next to those added one by one; outside.txt lies one level
    // above it.
    backend.setFilesFolder (folder);

    juce::MemoryBlock downloaded;
    int status = 0;
    auto stream = juce::URL (backend.getFileUrl ("archives/big.bin"))
                      .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withStatusCode (&status));
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->getTotalLength(), (juce::int64) big.getSize());
    stream->readIntoMemoryBlock (downloaded);
    EXPECT_EQ (status, 200);
    EXPECT_TRUE (downloaded == big);

    EXPECT_EQ (fetch (backend.getFileUrl ("small.txt")).body, "hello");
    EXPECT_EQ (fetch (backend.getFileUrl ("sub/inside.txt")).body, "inside");
    // An encoded ../ that would climb out of the folder is refused with 404, like a missing file.
    EXPECT_EQ (fetch (backend.getFilesUrl() + "..%2Foutside.txt").status, 404);
    EXPECT_EQ (fetch (backend.getFileUrl ("missing.zip")).status, 404);
}

// A file asked for in part comes as 206 with just that part, as servers with
// range support answer; a fault makes it come whole, as from one without.
TEST_F (FakeBackendTest, ServesARangeOfAFileUnlessToldToIgnoreRanges)
{
    // 1000 bytes of the digits 0 to 9 repeated, so byte n is the digit n mod 10.
    backend.addFile ("r.txt", juce::MemoryBlock (juce::String::repeatedString ("0123456789", 100).toRawUTF8(), 1000));

    auto get = [this] (const juce::String& range)
    {
        return sendRaw (backend.getPort(), "GET /files/r.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + range + "\r\nConnection: close\r\n\r\n");
    };

    // A suffix range: the last 12 bytes are 988 to 999, which read 890123456789 since 988 mod 10
    // is 8.
    auto answer = get ("bytes=-12");
    EXPECT_TRUE (answer.startsWith ("HTTP/1.1 206")) << answer;
    EXPECT_TRUE (answer.contains ("Content-Range: bytes 988-999/1000")) << answer;
    EXPECT_TRUE (answer.contains ("Accept-Ranges: bytes")) << answer;
    EXPECT_TRUE (answer.endsWith ("\r\n\r\n890123456789")) << answer;

    answer = get ("bytes=0-4");
    EXPECT_TRUE (answer.startsWith ("HTTP/1.1 206")) << answer;
    EXPECT_TRUE (answer.endsWith ("\r\n\r\n01234")) << answer;

    // A range that starts at the file's length cannot be served, so 416.
    EXPECT_TRUE (get ("bytes=1000-").startsWith ("HTTP/1.1 416"));

    // Without range support the whole file comes as 200 with its full length and still an ETag,
    // but with no range headers.
    backend.setFault ("/files/r.txt", Fault::noRangeSupport());
    answer = get ("bytes=-12");
    EXPECT_TRUE (answer.startsWith ("HTTP/1.1 200")) << answer;
    EXPECT_FALSE (answer.contains ("Content-Range"));
    EXPECT_FALSE (answer.contains ("Accept-Ranges")) << answer;
    EXPECT_TRUE (answer.contains ("ETag: \"")) << answer;
    EXPECT_TRUE (answer.contains ("Content-Length: 1000")) << answer;
}

TEST_F (FakeBackendTest, ExpandsEveryPlaceholderOfALongReply)
{
    const auto root = backend.getRootUrl();
    const juce::String item (juce::CharPointer_UTF8 ("<item>{{FILES}}a.png {{ROOT}}{{FILES}} {{NOPE}} {{ \xc3\xa9</item>\n"));
    // {{FILES}} turns into root plus files/ and {{ROOT}} into root, so {{ROOT}}{{FILES}} gives
    // root twice; {{NOPE}} and an unclosed {{ are left as they are, with the text after them.
    const auto expectedItem = "<item>" + root + "files/a.png " + root + root + "files/ {{NOPE}} {{ " + item.fromFirstOccurrenceOf ("{{ ", false, false);

    // 5000 copies make a long reply, and a placeholder right at its end must be expanded too.
    backend.setProductsReply ("<list>" + juce::String::repeatedString (item, 5000) + "{{FILES}}</list>");
    const auto fetched = fetch (backend.getBaseUrl() + "installer/products", tokenLines ("tok-anne"));

    EXPECT_EQ (fetched.status, 200);
    EXPECT_EQ (fetched.body, "<list>" + juce::String::repeatedString (expectedItem, 5000) + root + "files/</list>");
}

TEST_F (FakeBackendTest, DemoInstallerWritesTheVersionFileAndItsUninstallerRemovesIt)
{
    // The default fixtures bring the demo account with its token and products.
    ASSERT_TRUE (backend.loadFixtures (FakeBackend::getDefaultFixturesFolder()));

    const auto products = fetch (backend.getBaseUrl() + "installer/products", "Authorization: demo-token-6b1f0e2c\r\n" + keyLine());
    ASSERT_TRUE (products.body.contains ("QLPN")) << products.body;
    EXPECT_TRUE (fetch (backend.getBaseUrl() + "installer/freeproducts", "Authorization: demo-token-6b1f0e2c\r\n" + keyLine()).body.contains ("<ProductCode>"));

    const auto link = juce::parseXML (fetch (backend.getBaseUrl() + "installer/download",
                                             "Authorization: demo-token-6b1f0e2c\r\n" + keyLine(), "product=101").body);
    ASSERT_NE (link, nullptr);

    juce::MemoryBlock archive;
    // The first call only checks that the archive can be opened; the second downloads it.
    ASSERT_NE (juce::URL (link->getChildElementAllSubText ("file", {})).createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)), nullptr);
    juce::URL (link->getChildElementAllSubText ("file", {})).readEntireBinaryStream (archive);

    const auto unpacked = home.getChildFile ("unpacked");
    juce::MemoryInputStream archiveStream (archive, false);
    juce::ZipFile zip (archiveStream);
    ASSERT_TRUE (zip.uncompressTo (unpacked).wasOk());
    const auto installer = unpacked.getChildFile (link->getChildElementAllSubText ("executable", {}));
    ASSERT_TRUE (installer.existsAsFile());

    const auto run = [] (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        // -1 if the process cannot start or takes longer than 10 s, otherwise its exit code.
        return process.start (arguments) && process.waitForProcessToFinish (10000) ? (int) process.getExitCode() : -1;
    };

    const auto versionFile = AppPaths::versionFolder().getChildFile ("QLPN_version.txt");
    // Run without options the installer exits 2 and writes no version file.
    EXPECT_EQ (run ({ "/bin/sh", installer.getFullPathName() }), 2);
    EXPECT_FALSE (versionFile.exists());

    // The unattended mode installs under home and writes the product name and the version on two
    // lines.
    ASSERT_EQ (run ({ "/bin/sh", installer.getFullPathName(), "--mode", "unattended" }), 0);
    EXPECT_EQ (versionFile.loadFileAsString(), "Quillet Piano\n1.2.0-12\n");
    const auto installFolder = home.getChildFile (".local/opt/Corvane/Quillet Piano");
    const auto uninstaller = installFolder.getChildFile ("uninstall");
    ASSERT_TRUE (uninstaller.existsAsFile());
    // 0100 is the owner's execute bit.
    EXPECT_NE (platform::FileModes::getPermissions (uninstaller) & 0100, 0);

    ASSERT_EQ (run ({ uninstaller.getFullPathName(), "--mode", "unattended" }), 0);
    EXPECT_FALSE (versionFile.exists());
    EXPECT_FALSE (installFolder.exists());
}

//==============================================================================
// An outage as the service's process ending: what was under way is cut, and
// nothing listens until the service is back, with all it had.
TEST_F (FakeBackendTest, StopCutsWhatIsUnderWayRefusesConnectionsAndStartServesAgain)
{
    const auto content = juce::String::repeatedString ("0123456789", 1000);
    backend.addFile ("slow.bin", juce::MemoryBlock (content.toRawUTF8(), content.getNumBytesAsUTF8()));
    // The trickle applies once, so the download after the restart comes at full speed.
    backend.setFault ("/files/slow.bin", Fault::trickle (60000).times (1));
    backend.setFault ("/files/held.bin", Fault::hold());
    backend.setFault ("installer/families", Fault::httpStatus (503));
    const auto port = backend.getPort();

    RawClient downloading;
    ASSERT_TRUE (downloading.connect (port));
    downloading.send (getRequest ("/files/slow.bin"));
    // Reads until part of the body has come, so the download is under way when the service stops.
    downloading.readUntil ([] (const RawAnswer& a) { return a.body().isNotEmpty(); });
    ASSERT_TRUE (downloading.answer.text().startsWith ("HTTP/1.1 200")) << downloading.answer.text();
    ASSERT_EQ (downloading.answer.header ("Content-Length"), "10000");

    RawClient waiting;
    ASSERT_TRUE (waiting.connect (port));
    waiting.send (getRequest ("/files/held.bin"));
    ASSERT_TRUE (waitUntil ([&] { return backend.countHeld ("/files/held.bin") == 1; }));

    // stop runs on a thread of its own and is joined, so it has returned before the checks.
    std::thread ([&] { backend.stop(); }).join();
    EXPECT_FALSE (backend.isRunning());
    // The port is kept through the stop, so start later listens on it again.
    EXPECT_EQ (backend.getPort(), port);

    downloading.readToEnd();
    // Stopping cuts the trickled body: closed, with fewer than the 10000 bytes announced.
    EXPECT_TRUE (downloading.answer.closed) << "the body went quiet instead of being cut";
    EXPECT_LT (downloading.answer.body().length(), 10000);

    waiting.readToEnd();
    EXPECT_TRUE (waiting.answer.closed);
    // The held request gets no bytes at all before its connection closes.
    EXPECT_TRUE (waiting.answer.text().isEmpty()) << waiting.answer.text();

    juce::StreamingSocket refused;
    EXPECT_FALSE (refused.connect ("127.0.0.1", port, 2000)) << "something still listens on the port";
    EXPECT_FALSE (fetch (backend.getFileUrl ("slow.bin")).gotStream);
    // A second stop on a stopped backend must do no harm.
    backend.stop();

    ASSERT_TRUE (backend.start());
    EXPECT_TRUE (backend.isRunning());
    // start on a running backend reports true.
    EXPECT_TRUE (backend.start());

    const auto again = fetch (backend.getFileUrl ("slow.bin"));
    EXPECT_EQ (again.status, 200);
    EXPECT_EQ (again.body, content);

    // Accounts, faults and the requests recorded before the outage are kept.
    EXPECT_EQ (backend.countRequests ("/files/slow.bin"), 2);
    EXPECT_EQ (fetch (backend.getBaseUrl() + "installer/families", tokenLines ("tok-anne")).status, 503);
    const auto login = fetch (backend.getBaseUrl() + "installer/token", keyLine(), "username=anne&password=secret");
    EXPECT_TRUE (login.body.contains ("<token>tok-anne</token>")) << login.body;
}

TEST (FakeBackendLifetime, IsDestroyedWhetherStoppedOrStartedAgain)
{
    auto stopped = std::make_unique<FakeBackend>();
    // A stopped backend must still be destroyed without hanging.
    stopped->stop();
    EXPECT_FALSE (stopped->isRunning());
    stopped.reset();

    auto restarted = std::make_unique<FakeBackend>();
    restarted->stop();
    ASSERT_TRUE (restarted->start());
    restarted->setFault ("/files/slow.bin", Fault::trickle (60000));
    restarted->addFile ("slow.bin", juce::MemoryBlock (1000, true));

    Fetched trickled;
    std::thread client ([&, url = restarted->getFileUrl ("slow.bin")] { trickled = fetch (url); });
    ASSERT_TRUE (restarted->waitForRequest ("/files/slow.bin", 5000).has_value());
    // Destroying a backend that was stopped and started again must still cut its running trickle.
    restarted.reset();
    client.join();
    EXPECT_LT (trickled.body.length(), 1000);
}

// httplib's own socket option, SO_REUSEPORT, let a second server listen on
// a port that one still served, each taking some of its connections.
TEST_F (FakeBackendTest, RefusesAPortThatAnotherServerListensOn)
{
    // A second backend asked for a port in use fails to listen and says so through isRunning.
    FakeBackend second (backend.getPort());
    EXPECT_FALSE (second.isRunning());
}

TEST_F (FakeBackendTest, TakesThePortThatAStoppedServerLeftAndGivesItBack)
{
    const auto port = backend.getPort();

    // Connections closed by the server leave the port in TIME_WAIT.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (fetch (backend.getBaseUrl() + ApiPaths::connectionCheck, {}, "method=connection").status, 200);

    backend.stop();

    {
        FakeBackend successor (port);
        EXPECT_TRUE (successor.isRunning());
        // While the successor holds the port, start on the stopped backend fails and takes no
        // other port.
        EXPECT_FALSE (backend.start()) << "started on a port taken meanwhile";
    }

    // Once the successor is gone the old backend gets its port back.
    EXPECT_TRUE (backend.start());
}

//==============================================================================
// A client resumes a download with a range guarded by "If-Range": the part
// comes only while the file is the version it began with.
TEST_F (FakeBackendTest, FilesCarryValidatorsAndARangeIsServedOnlyForTheVersionNamed)
{
    const juce::String content ("0123456789abcdefghij");
    backend.addFile ("memory.txt", juce::MemoryBlock (content.toRawUTF8(), 20));
    const auto onDisk = home.getChildFile ("disk.txt");
    ASSERT_TRUE (onDisk.replaceWithText (content, false, false, "\n"));
    backend.addFile ("disk.txt", onDisk);

    // Both kinds of file, added from memory and from disk, must carry the same validators and
    // follow the same range rules.
    for (const auto* name : { "memory.txt", "disk.txt" })
    {
        SCOPED_TRACE (name);
        const auto path = juce::String ("/files/") + name;
        const auto whole = exchangeRaw (backend.getPort(), getRequest (path));
        ASSERT_TRUE (whole.text().startsWith ("HTTP/1.1 200")) << whole.text();
        EXPECT_EQ (whole.header ("Accept-Ranges"), "bytes");

        const auto etag = whole.header ("ETag");
        const auto lastModified = whole.header ("Last-Modified");
        // A strong tag is a quoted string with no W/ in front.
        EXPECT_TRUE (etag.matchesWildcard ("\"?*\"", false)) << "not a strong entity tag: " << etag;
        EXPECT_TRUE (lastModified.matchesWildcard ("???, ?? ??? ???? ??:??:?? GMT", false)) << lastModified;

        // partial tells whether If-Range lets the range through: only the file's own strong tag or
        // its own date does.
        struct Case { const char* what; juce::String ifRange; bool partial; };
        const Case cases[] =
        {
            { "its tag",                 etag,                             true },
            { "its date",                lastModified,                     true },
            { "another tag",             "\"another\"",                    false },
            { "its tag, but weak",       "W/" + etag,                      false },
            { "another date",            "Thu, 01 Jan 2015 00:00:00 GMT",  false },
        };

        for (const auto& c : cases)
        {
            const auto answer = exchangeRaw (backend.getPort(), getRequest (path, "Range: bytes=10-\r\nIf-Range: " + c.ifRange + "\r\n"));
            EXPECT_TRUE (answer.text().startsWith (c.partial ? "HTTP/1.1 206" : "HTTP/1.1 200")) << c.what << "\n" << answer.text();
            // bytes=10- of the 20 bytes is abcdefghij; a refused range sends all 20.
            EXPECT_EQ (answer.body(), c.partial ? content.substring (10) : content) << c.what;
            EXPECT_EQ (answer.header ("ETag"), etag) << c.what;
        }
    }
}

TEST_F (FakeBackendTest, AFileOfOtherBytesGetsAnotherTagAndTheSameBytesKeepTheirs)
{
    const auto tagOf = [this] (const juce::String& name)
    {
        return exchangeRaw (backend.getPort(), getRequest ("/files/" + name)).header ("ETag");
    };

    const auto bytes = [] (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); };
    backend.addFile ("a.txt", bytes ("first version"));
    const auto first = tagOf ("a.txt");

    // Another backend serving the same bytes, as after a restart, has the same tag.
    FakeBackend other;
    other.addFile ("elsewhere.txt", bytes ("first version"));
    // The tag follows the bytes, not the name or the backend, so another instance gives the same
    // tag.
    EXPECT_EQ (exchangeRaw (other.getPort(), getRequest ("/files/elsewhere.txt")).header ("ETag"), first);

    backend.addFile ("a.txt", bytes ("other version"));
    const auto second = tagOf ("a.txt");
    EXPECT_NE (second, first);

    // The old tag no longer matches, so the range is refused and the new bytes come whole.
    const auto resumed = exchangeRaw (backend.getPort(), getRequest ("/files/a.txt", "Range: bytes=6-\r\nIf-Range: " + first + "\r\n"));
    EXPECT_TRUE (resumed.text().startsWith ("HTTP/1.1 200")) << resumed.text();
    EXPECT_EQ (resumed.body(), "other version");

    const auto onDisk = home.getChildFile ("b.bin");
    ASSERT_TRUE (onDisk.replaceWithText ("short", false, false, "\n"));
    backend.addFile ("b.bin", onDisk);
    const auto before = tagOf ("b.bin");
    ASSERT_TRUE (onDisk.replaceWithText ("longer now", false, false, "\n"));
    // Rewriting the file on disk after addFile changes its tag, so the tag is not fixed when the
    // file is added.
    EXPECT_NE (tagOf ("b.bin"), before);
}

TEST (FakeBackendLifetime, DemoArchivesAreTheSameBytesAtEveryStart)
{
    const auto path = juce::String ("/files/archives/QLPN-1.2.0-12.zip");
    auto first = std::make_unique<FakeBackend>();
    ASSERT_TRUE (first->loadFixtures (FakeBackend::getDefaultFixturesFolder()));
    const auto port = first->getPort();

    juce::MemoryBlock before;
    ASSERT_TRUE (juce::URL (first->getRootUrl() + path.substring (1)).readEntireBinaryStream (before));
    // The tag is taken before the restart to guard the resumed range below.
    const auto etag = exchangeRaw (port, getRequest (path)).header ("ETag");

    // Made from a fixed date, not the clock's: archives made a second or two
    // apart would match anyway, ZIP dates going in steps of two seconds.
    juce::MemoryInputStream archiveStream (before, false);
    juce::ZipFile zip (archiveStream);
    // One entry, dated more than a day back.
    ASSERT_EQ (zip.getNumEntries(), 1);
    EXPECT_LT (zip.getEntry (0)->fileTime, juce::Time::getCurrentTime() - juce::RelativeTime::days (1));

    // The first backend goes first so that its port is free for the restart.
    first.reset();
    FakeBackend restarted (port);
    ASSERT_TRUE (restarted.isRunning());
    ASSERT_TRUE (restarted.loadFixtures (FakeBackend::getDefaultFixturesFolder()));

    juce::MemoryBlock after;
    ASSERT_TRUE (juce::URL (restarted.getRootUrl() + path.substring (1)).readEntireBinaryStream (after));
    EXPECT_TRUE (after == before);

    const auto resumed = exchangeRaw (port, getRequest (path, "Range: bytes=100-\r\nIf-Range: " + etag + "\r\n"));
    // The old tag still matches the restarted backend's archive, so the range comes as 206.
    EXPECT_TRUE (resumed.head().startsWith ("HTTP/1.1 206")) << resumed.head();
}

//==============================================================================
// A transfer cut on the way while the service stays up: the whole length
// announced, the first bytes sent, then the connection closed.
TEST_F (FakeBackendTest, ACutSendsTheHeadAndTheFirstBytesThenClosesTheConnection)
{
    const auto content = juce::String::repeatedString ("0123456789", 100);
    backend.addFile ("c.txt", juce::MemoryBlock (content.toRawUTF8(), 1000));

    struct Case { const char* what; Fault fault; juce::String controlFields; juce::String range; const char* status; const char* length; juce::String body; };
    // cutAfter (100) on the whole file announces 1000 and sends bytes 0 to 99; on bytes=500- it
    // announces 500 and sends bytes 500 to 599; cut=0 sends the head alone; a cut past the end
    // sends everything; with a trickle the cut still falls at 30.
    const Case cases[] =
    {
        { "whole file",          Fault::cutAfter (100),  {},                         {},            "200", "1000", content.substring (0, 100) },
        { "a range",             Fault::cutAfter (100),  {},                         "bytes=500-",  "206", "500",  content.substring (500, 600) },
        { "set by control",      {},                     "path=/files/c.txt&cut=0",  {},            "200", "1000", {} },
        { "past the end",        Fault::cutAfter (5000), {},                         {},            "200", "1000", content },
        { "slowly",              Fault::cutAfter (30).withTrickle (500), {},         {},            "200", "1000", content.substring (0, 30) },
    };

    for (const auto& c : cases)
    {
        // All cases use c.txt, and each fault set replaces the one before, the one set by control
        // included.
        SCOPED_TRACE (c.what);

        if (c.controlFields.isNotEmpty())
        {
            int status = 0;
            ASSERT_NE (juce::URL (backend.getRootUrl() + "fake/fault").withPOSTData (c.controlFields)
                           .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData).withStatusCode (&status)),
                       nullptr);
            ASSERT_EQ (status, 200);
        }
        else
        {
            backend.setFault ("/files/c.txt", c.fault);
        }

        const auto answer = exchangeRaw (backend.getPort(), getRequest ("/files/c.txt", c.range.isEmpty() ? juce::String() : "Range: " + c.range + "\r\n"));
        // The server must close the connection once the cut is reached.
        EXPECT_TRUE (answer.closed) << "the connection stayed open";
        EXPECT_TRUE (answer.text().startsWith (juce::String ("HTTP/1.1 ") + c.status)) << answer.text();
        EXPECT_EQ (answer.header ("Content-Length"), c.length);
        EXPECT_EQ (answer.body(), c.body);
    }

    // A reply from "/api/" is cut as well, and the service still answers.
    backend.setFault ("installer/families", Fault::cutAfter (10).times (1));
    // No Connection: close here, so only the cut ends the exchange.
    const auto cut = exchangeRaw (backend.getPort(), "GET /api/installer/families HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                        + tokenLines ("tok-anne") + "\r\n\r\n");
    EXPECT_EQ (cut.body().length(), 10);
    // The announced length is the full reply's, larger than the 10 bytes sent.
    EXPECT_GT (cut.header ("Content-Length").getIntValue(), 10);
    EXPECT_EQ (fetch (backend.getBaseUrl() + "installer/families", tokenLines ("tok-anne")).status, 200);
}

//==============================================================================
TEST_F (FakeBackendTest, ANewTokenAtEachLoginRefusesTheOlderOnes)
{
    // A second account, to show that tokens are counted per account.
    backend.addAccount ({ "bob", "bob@example.com", "pass", "tok-bob", "Bob", "Bell", "" });

    const auto login = [this] (const char* name, const char* password)
    {
        const auto reply = juce::parseXML (fetch (backend.getBaseUrl() + "installer/token", keyLine(),
                                                  juce::String ("username=") + name + "&password=" + password).body);
        return reply != nullptr ? reply->getChildElementAllSubText ("token", {}) : juce::String();
    };

    const auto families = backend.getBaseUrl() + "installer/families";
    // toRawUTF8 points into token, which lives for the whole call.
    const auto statusWith = [&] (const juce::String& token) { return fetch (families, tokenLines (token.toRawUTF8())).status; };

    // Off by default: the fixed token, again and again.
    EXPECT_EQ (login ("anne", "secret"), "tok-anne");
    EXPECT_EQ (login ("anne", "secret"), "tok-anne");
    EXPECT_EQ (backend.getCurrentToken ("anne"), "tok-anne");

    backend.setNewTokenAtEachLogin (true);
    // Until the next login the fixed token is still accepted.
    EXPECT_EQ (statusWith ("tok-anne"), 200) << "refused before any login made a new one";

    // Each successful login appends the next number to the fixed token: -1, then -2.
    EXPECT_EQ (login ("anne", "secret"), "tok-anne-1");
    EXPECT_EQ (statusWith ("tok-anne-1"), 200);
    // The new token replaces the fixed one.
    EXPECT_EQ (statusWith ("tok-anne"), 401);
    EXPECT_EQ (login ("anne", "wrong"), "");
    EXPECT_EQ (statusWith ("tok-anne-1"), 200) << "a refused login changed the token";

    // The e-mail form logs in the same account and advances its count.
    EXPECT_EQ (login ("ANNE%40example.com", "secret"), "tok-anne-2");
    EXPECT_EQ (backend.getCurrentToken ("anne"), "tok-anne-2");
    EXPECT_EQ (statusWith ("tok-anne-2"), 200);

    const auto older = fetch (families, tokenLines ("tok-anne-1"));
    const auto wrong = fetch (families, tokenLines ("tok-nobody"));
    EXPECT_EQ (older.status, 401);
    // An outdated token is refused exactly like an unknown one.
    EXPECT_EQ (older.body, wrong.body);

    // Each account has its own.
    EXPECT_EQ (statusWith ("tok-bob"), 200);
    // bob's first login gives -1, apart from anne's count, and leaves anne's token valid.
    EXPECT_EQ (login ("bob", "pass"), "tok-bob-1");
    EXPECT_EQ (statusWith ("tok-anne-2"), 200);
    // An unknown user has no token.
    EXPECT_EQ (backend.getCurrentToken ("nobody"), "");

    backend.setNewTokenAtEachLogin (false);
    // Turning it off brings back the fixed token and refuses the generated ones.
    EXPECT_EQ (backend.getCurrentToken ("anne"), "tok-anne");
    EXPECT_EQ (statusWith ("tok-anne"), 200);
    EXPECT_EQ (statusWith ("tok-anne-2"), 401);
}

//==============================================================================
// "curl -X POST" sends no Content-Length: such a request has no body, and
// was read until the connection's timeout, then answered 400.
TEST_F (FakeBackendTest, ControlRequestsWorkWithoutABody)
{
    const auto families = backend.getBaseUrl() + "installer/families";

    for (const auto* lengthLine : { "", "Content-Length: 0\r\n" })
    {
        // Once with no length line at all, once with a length of 0; both mean an empty body.
        SCOPED_TRACE (lengthLine);
        // A fault and a recorded request give the two clears something to remove.
        backend.setFault ("installer/families", Fault::httpStatus (503));
        EXPECT_EQ (fetch (families, tokenLines ("tok-anne")).status, 503);
        ASSERT_GT (backend.countRequests ("installer/families"), 0);

        for (const auto* path : { "/fake/clear-faults", "/fake/clear-requests" })
        {
            const auto answer = exchangeRaw (backend.getPort(), "POST " + juce::String (path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                                   + lengthLine + "Connection: close\r\n\r\n");
            EXPECT_TRUE (answer.text().startsWith ("HTTP/1.1 200")) << path << "\n" << answer.text();
        }

        // clear-requests emptied the record and clear-faults removed the 503.
        EXPECT_EQ (backend.countRequests ("installer/families"), 0);
        EXPECT_EQ (fetch (families, tokenLines ("tok-anne")).status, 200);
    }
}
