#include "CV_Constants.h"
#include "FakeBackend.h"
#include "FileModes.h"
#include "IsolatedFolders.h"

#include <gtest/gtest.h>
#include <thread>

using fakebackend::Fault;
using fakebackend::FakeBackend;

namespace
{
    struct Fetched
    {
        bool gotStream = false;
        int status = 0;
        juce::int64 totalLength = -1;
        juce::String body;
    };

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
        juce::WaitableEvent done { true };
        std::thread thread;
    };

    /** Waits, within a generous limit, until the condition holds. */
    bool waitUntil (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 2000 && ! condition(); ++i)
            juce::Thread::sleep (5);

        return condition();
    }

    juce::String keyLine()                      { return ApiHeaders::apiKey(); }
    juce::String tokenLines (const char* token) { return juce::String ("Authorization: ") + token + "\r\n" + keyLine(); }

    /** Sends bytes as they are and returns the raw answer. */
    juce::String sendRaw (int port, const juce::String& request)
    {
        juce::StreamingSocket socket;

        if (! socket.connect ("127.0.0.1", port, 2000))
            return {};

        socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
        juce::MemoryOutputStream answer;
        char buffer[4096];

        while (socket.waitUntilReady (true, 3000) == 1)
        {
            const auto read = socket.read (buffer, sizeof (buffer), false);

            if (read <= 0)
                break;

            answer.write (buffer, (size_t) read);
        }

        return answer.toUTF8();
    }

    class FakeBackendTest : public testsupport::IsolatedFolders
    {
    protected:
        void SetUp() override
        {
            IsolatedFolders::SetUp();
            ASSERT_TRUE (backend.isRunning());
            backend.addAccount ({ "anne", "anne@example.com", "secret", "tok-anne", "Anne", "Ames", "" });
        }

        FakeBackend backend;
    };
}

TEST_F (FakeBackendTest, AnswersTheProtocolAndChecksKeyAndToken)
{
    EXPECT_TRUE (backend.getBaseUrl().matchesWildcard ("http://127.0.0.1:*/api/", false));

    const auto probe = fetch (backend.getBaseUrl() + ApiPaths::connectionCheck, {}, "method=connection");
    EXPECT_EQ (probe.status, 200);
    EXPECT_EQ (probe.body, "Pelta");

    const auto login = fetch (backend.getBaseUrl() + "installer/token", keyLine(), "username=ANNE%40example.com&password=secret");
    EXPECT_EQ (login.status, 200);
    const auto reply = juce::parseXML (login.body);
    ASSERT_NE (reply, nullptr);
    EXPECT_EQ (reply->getChildElementAllSubText ("status", {}), "1");
    EXPECT_EQ (reply->getChildElementAllSubText ("token", {}), "tok-anne");
    EXPECT_EQ (reply->getChildElementAllSubText ("firstname", {}), "Anne");

    const auto wrongPassword = fetch (backend.getBaseUrl() + "installer/token", keyLine(), "username=anne&password=Secret");
    EXPECT_TRUE (wrongPassword.body.contains ("<status>0</status>"));
    EXPECT_TRUE (wrongPassword.body.contains (ServerMessages::invalidCredentials));

    const auto families = backend.getBaseUrl() + "installer/families";
    EXPECT_EQ (fetch (families, tokenLines ("tok-anne")).status, 200);
    EXPECT_EQ (fetch (families, "Authorization: tok-other\r\n" + keyLine()).status, 401);
    EXPECT_EQ (fetch (families, "Authorization: tok-anne\r\nApi-Key: wrong").status, 401);
    EXPECT_TRUE (fetch (families, "Authorization: tok-anne").body.contains (ServerMessages::invalidApiKey));
    EXPECT_EQ (fetch (backend.getBaseUrl() + "installer/nothing", tokenLines ("tok-anne")).status, 404);

    backend.setDownloadLink (7, { "{{FILES}}a.zip", "a.zip", "setup.sh" });
    const auto link = fetch (backend.getBaseUrl() + "installer/download", tokenLines ("tok-anne"), "product=7&os=Windows&arch=64bit");
    EXPECT_TRUE (link.body.contains ("<file>" + backend.getFilesUrl() + "a.zip</file>")) << link.body;
    EXPECT_EQ (fetch (backend.getBaseUrl() + "installer/download", tokenLines ("tok-anne"), "product=8").status, 404);
}

TEST_F (FakeBackendTest, RecordsHeaderLinesInWireOrderAndDecodesTheForm)
{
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
    EXPECT_EQ (request->headerNames(), juce::StringArray ({ "Host", "Zeta", "Api-Key", "alpha", "Content-Type", "Content-Length" }));
    EXPECT_EQ (request->header ("ALPHA"), "two words");
    EXPECT_EQ (request->body, body);
    EXPECT_EQ (request->formField ("username"), "a+b c&d=e");
    EXPECT_EQ (request->formField ("password"), juce::CharPointer_UTF8 ("p\xc3\xa9"));
    EXPECT_EQ (request->formFields().size(), 3u);
    EXPECT_EQ (request->formFields()[2].first, "flag");
}

TEST_F (FakeBackendTest, FaultsReplaceTheReplyUntilCleared)
{
    const auto families = backend.getBaseUrl() + "installer/families";

    backend.setFault ("installer/families", Fault::reply (503, "<peltanotification><error>busy {{ROOT}}</error></peltanotification>"));
    auto fetched = fetch (families, tokenLines ("tok-anne"));
    EXPECT_EQ (fetched.status, 503);
    EXPECT_TRUE (fetched.body.contains ("busy " + backend.getRootUrl()));

    backend.setFault ("installer/families", Fault::emptyReply());
    fetched = fetch (families, tokenLines ("tok-anne"));
    EXPECT_TRUE (fetched.gotStream);
    EXPECT_EQ (fetched.status, 200);
    EXPECT_EQ (fetched.totalLength, 0);

    backend.setFault ("installer/families", Fault::drop());
    fetched = fetch (families, tokenLines ("tok-anne"));
    EXPECT_FALSE (fetched.gotStream);

    backend.setFault ("installer/families", Fault::httpStatus (500).chunked());
    fetched = fetch (families, tokenLines ("tok-anne"));
    EXPECT_EQ (fetched.status, 500);
    EXPECT_EQ (fetched.totalLength, -1);
    EXPECT_TRUE (fetched.body.contains ("peltanotification"));

    backend.setFault ("installer/families", Fault::httpStatus (404).times (1));
    EXPECT_EQ (fetch (families, tokenLines ("tok-anne")).status, 404);
    EXPECT_EQ (fetch (families, tokenLines ("tok-anne")).status, 200);

    backend.setFault ("installer/families", Fault::httpStatus (418));
    backend.clearFault ("installer/families");
    EXPECT_EQ (fetch (families, tokenLines ("tok-anne")).status, 200);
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
    backend.reset();
    first.join();
    second.join();
    third.join();

    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
    EXPECT_FALSE (delayed.gotStream);
    EXPECT_FALSE (held.gotStream);
    EXPECT_LT (trickled.body.length(), 1000);
}

TEST_F (FakeBackendTest, AHoldKeepsARequestWaitingUntilReleasedOrItsClientLeaves)
{
    const juce::String path ("/files/held.bin");
    backend.addFile ("held.bin", juce::MemoryBlock ("before", 6));
    backend.setFault (path, Fault::httpStatus (503).held());

    {
        BackgroundFetch held (backend, path);
        ASSERT_TRUE (waitUntil ([&] { return backend.countHeld (path) == 1; }));
        EXPECT_FALSE (held.done.wait (0));

        // The reply is made when the hold ends: it shows what changed meanwhile.
        backend.addFile ("held.bin", juce::MemoryBlock ("after", 5));
        backend.release (path);
        ASSERT_TRUE (held.done.wait (10000));
        EXPECT_EQ (held.result.status, 503);
        EXPECT_EQ (held.result.body, "after");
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
    EXPECT_EQ (early.result.status, 200);
    EXPECT_EQ (early.result.body, "after");

    // A client that leaves ends the hold on its request.
    backend.setFault (path, Fault::hold());
    juce::StreamingSocket client;
    ASSERT_TRUE (client.connect ("127.0.0.1", backend.getPort(), 2000));
    const juce::String request ("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    client.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
    ASSERT_TRUE (waitUntil ([&] { return backend.countHeld (path) == 1; }));
    client.close();
    EXPECT_TRUE (waitUntil ([&] { return backend.countHeld (path) == 0; }));
}

TEST_F (FakeBackendTest, ATrickleKeepsARequestAlivePastLibcurlsSilenceLimit)
{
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
    EXPECT_EQ (login.body.length(), 300);
    EXPECT_NE (juce::parseXML (login.body), nullptr);

    // A file is never padded, only sent at the rate.
    backend.addFile ("rated.bin", juce::MemoryBlock (600, true));
    backend.setFault ("/files/rated.bin", Fault::trickleAt (400, 0));
    started = juce::Time::getMillisecondCounter();
    const auto file = fetch (backend.getFileUrl ("rated.bin"));

    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 1400u);
    EXPECT_EQ (file.status, 200);
    EXPECT_EQ (file.totalLength, 600);
}

TEST_F (FakeBackendTest, ServesFilesFromMemoryAndStreamsThemFromDisk)
{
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
    EXPECT_EQ (fetch (backend.getFilesUrl() + "..%2Foutside.txt").status, 404);
    EXPECT_EQ (fetch (backend.getFileUrl ("missing.zip")).status, 404);
}

// A file asked for in part comes as 206 with just that part, as servers with
// range support answer; a fault makes it come whole, as from one without.
TEST_F (FakeBackendTest, ServesARangeOfAFileUnlessToldToIgnoreRanges)
{
    backend.addFile ("r.txt", juce::MemoryBlock (juce::String::repeatedString ("0123456789", 100).toRawUTF8(), 1000));

    auto get = [this] (const juce::String& range)
    {
        return sendRaw (backend.getPort(), "GET /files/r.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + range + "\r\nConnection: close\r\n\r\n");
    };

    auto answer = get ("bytes=-12");
    EXPECT_TRUE (answer.startsWith ("HTTP/1.1 206")) << answer;
    EXPECT_TRUE (answer.contains ("Content-Range: bytes 988-999/1000")) << answer;
    EXPECT_TRUE (answer.endsWith ("\r\n\r\n890123456789")) << answer;

    answer = get ("bytes=0-4");
    EXPECT_TRUE (answer.startsWith ("HTTP/1.1 206")) << answer;
    EXPECT_TRUE (answer.endsWith ("\r\n\r\n01234")) << answer;

    EXPECT_TRUE (get ("bytes=1000-").startsWith ("HTTP/1.1 416"));

    backend.setFault ("/files/r.txt", Fault::noRangeSupport());
    answer = get ("bytes=-12");
    EXPECT_TRUE (answer.startsWith ("HTTP/1.1 200")) << answer;
    EXPECT_FALSE (answer.contains ("Content-Range"));
    EXPECT_TRUE (answer.contains ("Content-Length: 1000")) << answer;
}

TEST_F (FakeBackendTest, ExpandsEveryPlaceholderOfALongReply)
{
    const auto root = backend.getRootUrl();
    const juce::String item (juce::CharPointer_UTF8 ("<item>{{FILES}}a.png {{ROOT}}{{FILES}} {{NOPE}} {{ \xc3\xa9</item>\n"));
    const auto expectedItem = "<item>" + root + "files/a.png " + root + root + "files/ {{NOPE}} {{ " + item.fromFirstOccurrenceOf ("{{ ", false, false);

    backend.setProductsReply ("<list>" + juce::String::repeatedString (item, 5000) + "{{FILES}}</list>");
    const auto fetched = fetch (backend.getBaseUrl() + "installer/products", tokenLines ("tok-anne"));

    EXPECT_EQ (fetched.status, 200);
    EXPECT_EQ (fetched.body, "<list>" + juce::String::repeatedString (expectedItem, 5000) + root + "files/</list>");
}

TEST_F (FakeBackendTest, DemoInstallerWritesTheVersionFileAndItsUninstallerRemovesIt)
{
    ASSERT_TRUE (backend.loadFixtures (FakeBackend::getDefaultFixturesFolder()));

    const auto products = fetch (backend.getBaseUrl() + "installer/products", "Authorization: demo-token-6b1f0e2c\r\n" + keyLine());
    ASSERT_TRUE (products.body.contains ("QLPN")) << products.body;
    EXPECT_TRUE (fetch (backend.getBaseUrl() + "installer/freeproducts", "Authorization: demo-token-6b1f0e2c\r\n" + keyLine()).body.contains ("<ProductCode>"));

    const auto link = juce::parseXML (fetch (backend.getBaseUrl() + "installer/download",
                                             "Authorization: demo-token-6b1f0e2c\r\n" + keyLine(), "product=101").body);
    ASSERT_NE (link, nullptr);

    juce::MemoryBlock archive;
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
        return process.start (arguments) && process.waitForProcessToFinish (10000) ? (int) process.getExitCode() : -1;
    };

    const auto versionFile = AppPaths::versionFolder().getChildFile ("QLPN_version.txt");
    EXPECT_EQ (run ({ "/bin/sh", installer.getFullPathName() }), 2);
    EXPECT_FALSE (versionFile.exists());

    ASSERT_EQ (run ({ "/bin/sh", installer.getFullPathName(), "--mode", "unattended" }), 0);
    EXPECT_EQ (versionFile.loadFileAsString(), "Quillet Piano\n1.2.0-12\n");
    const auto installFolder = home.getChildFile (".local/opt/Corvane/Quillet Piano");
    const auto uninstaller = installFolder.getChildFile ("uninstall");
    ASSERT_TRUE (uninstaller.existsAsFile());
    EXPECT_NE (platform::FileModes::getPermissions (uninstaller) & 0100, 0);

    ASSERT_EQ (run ({ uninstaller.getFullPathName(), "--mode", "unattended" }), 0);
    EXPECT_FALSE (versionFile.exists());
    EXPECT_FALSE (installFolder.exists());
}
