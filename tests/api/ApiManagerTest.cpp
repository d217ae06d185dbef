/*
 * Drives ApiManager against a fake backend on loopback, and against a raw socket host whose
 * replies break off, checking four things: the exact requests it sends, how each reply is judged
 * into status, validity and message, what listeners hear, and what reaches the log. Each test gets
 * isolated folders and an environment whose backend URL points at the fake, and sets it before
 * constructing each ApiManager. RecordingListener keeps every report under a mutex, so requests on
 * many threads can report at once. logTexts strips the time stamps so log lines compare as plain
 * text. Many tests rest on one rule: a logged-in request that gets no reply makes a single
 * connection check, shared by every request failing alongside it, and listeners hear that check's
 * outcome.
 */
#include "ApiManager.h"
#include "CV_Constants.h"
#include "FakeBackend.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <atomic>
#include <mutex>
#include <thread>
#include <optional>

using fakebackend::Fault;
using fakebackend::FakeBackend;

namespace
{
    // The token the fixture gives the test account; the backend returns it on login, the tests
    // pass it to every logged-in request, and the masking tests check that it never appears in the
    // log.
    const juce::String token ("tok-anne-1");

    using Kind = ApiManager::ReportSource::Kind;

    // Keeps each report's status and code, and its source's kind and probe number, in arrival
    // order; the lock makes it usable when several request threads report at once.
    struct RecordingListener : public ApiManager::Listener
    {
        // Both vectors grow under one lock, so the report at index i of one and index i of the
        // other are always the same report.
        void serverStatusNotify (ApiManager::ServerStatus status, int statusCode, const ApiManager::ReportSource& source) override
        {
            const std::lock_guard<std::mutex> guard (lock);
            heard.emplace_back (status, statusCode);
            sources.emplace_back (source.kind, source.probeNumber);
        }

        // Returns a copy taken under the lock, so the caller can inspect it while other threads
        // keep reporting.
        std::vector<std::pair<ApiManager::ServerStatus, int>> getHeard()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return heard;
        }

        /** What each report came from, as kind and probe number. */
        std::vector<std::pair<Kind, juce::uint64>> getSources()
        {
            // Same copy-under-lock rule as getHeard.
            const std::lock_guard<std::mutex> guard (lock);
            return sources;
        }

        // Lets one listener be reused across a loop of cases, so the next checks count only the
        // next request's reports.
        void clear()
        {
            const std::lock_guard<std::mutex> guard (lock);
            heard.clear();
            sources.clear();
        }

        // Guards both vectors; every member function takes it before touching either one.
        std::mutex lock;
        std::vector<std::pair<ApiManager::ServerStatus, int>> heard;
        std::vector<std::pair<Kind, juce::uint64>> sources;
    };

    /** The log's lines, the first line of each entry without its time stamp. */
    juce::StringArray logTexts (const ApiManager& api)
    {
        // Empty lines are skipped. A line holding two tabs keeps only what follows the first pair,
        // which drops the time stamp; any other line is kept whole.
        juce::StringArray texts;

        // Reads the whole file on every call, so the result holds everything this ApiManager has
        // logged so far.
        for (const auto& line : juce::StringArray::fromLines (api.getLogFile().loadFileAsString()))
            if (line.isNotEmpty())
                texts.add (line.contains ("\t\t") ? line.fromFirstOccurrenceOf ("\t\t", false, false) : line);

        return texts;
    }

    // Each test gets its own isolated folders and environment, and a fake backend that lives as
    // long as the test.
    class ApiManagerTest : public testsupport::IsolatedFolders
    {
    protected:
        // The base SetUp runs first so the isolated environment exists before the backend URL is
        // set in it and the key override is removed.
        void SetUp() override
        {
            IsolatedFolders::SetUp();
            // Stops the test at once if the fake backend could not start, since every request
            // would otherwise go nowhere.
            ASSERT_TRUE (backend.isRunning());
            environment.set ("QUILLET_BACKEND_URL", backend.getBaseUrl());
            environment.unset ("QUILLET_API_KEY");
            // The backend is told to expect the very key the client reads from the platform
            // setting, so requests pass the key check unless a test changes it.
            backend.setApiKey (platform::PlatformSettings::getApiKey());
            // The one account every test logs in with; its token is the shared token above.
            backend.addAccount ({ "anne", "anne@example.com", "secret", token, "Anne", "Ames", "" });
        }

        FakeBackend backend;
    };
}

// Sends every request kind once with canned replies, checks each is usable, then checks a refused
// login, what the listener heard, and that the log titles appear in call order.
TEST_F (ApiManagerTest, EveryRequestKindRoundTripsOverLoopback)
{
    // Each canned reply carries status 1 and a marker the checks below look for in the body.
    backend.setFamiliesReply ("<peltanotification><status>1</status><item><id_family>1</id_family><name>Keys</name></item></peltanotification>");
    backend.setProductsReply ("<peltanotification><status>1</status><products><item><ProductName>Mine</ProductName></item></products></peltanotification>");
    backend.setFreeProductsReply ("<peltanotification><status>1</status><products><item><ProductName>Gift</ProductName></item></products></peltanotification>");
    // The placeholder is filled with the backend's files URL, which is why the download check
    // expects getFilesUrl() followed by the file name.
    backend.setDownloadLink (42, { "{{FILES}}a.zip", "a.zip", "setup.sh" });
    backend.setAppVersion ({ "1.0.12", "7", "{{FILES}}update.sh" });

    ApiManager api;
    RecordingListener listener;
    api.addListener (&listener);

    // A usable reply is online, valid, with no message, and its body holds the given marker.
    const auto expectUsable = [] (const ApiManager::ServerResponse& r, const juce::String& inBody)
    {
        EXPECT_EQ (r.status, ApiManager::online);
        EXPECT_TRUE (r.valid);
        EXPECT_EQ (r.message, "");
        EXPECT_TRUE (r.response.contains (inBody)) << r.response;

        // The reply is parsed once, here, and handed on with it.
        if (inBody == "Pelta")
        {
            // The probe answers with plain text rather than XML, so no parsed document is expected
            // for it.
            EXPECT_EQ (r.document, nullptr);
        }
        else
        {
            // For XML replies the handed-on document must be equivalent to a fresh parse of the
            // same body.
            const auto parsed = juce::parseXML (r.response);
            EXPECT_TRUE (r.document != nullptr && parsed != nullptr && r.document->isEquivalentTo (parsed.get(), false));
        }
    };

    expectUsable (api.verifyUserAccount ("anne", "secret"), "<token>" + token + "</token>");
    expectUsable (api.requestFamiliesList (token), "Keys");
    expectUsable (api.requestUserProductsList (token), "Mine");
    expectUsable (api.requestFreeProductsList (token), "Gift");
    expectUsable (api.requestDownloadLink (token, 42), "<file>" + backend.getFilesUrl() + "a.zip</file>");
    expectUsable (api.checkApplicationVersion (token), "<version>1.0.12</version>");
    expectUsable (api.checkUrl(), "Pelta");

    // The backend does answer a wrong password, so this is a judged reply with the credentials
    // message rather than an offline result.
    const auto rejected = api.verifyUserAccount ("anne", "wrong");
    EXPECT_FALSE (rejected.valid);
    EXPECT_EQ (rejected.message, ServerMessages::invalidCredentials);

    // Seven usable requests and the refused login make eight reports, and the loop below expects
    // each to be online with code 200.
    EXPECT_EQ (listener.getHeard().size(), 8u);

    for (const auto& [status, code] : listener.getHeard())
        EXPECT_TRUE (status == ApiManager::online && code == 200);

    const auto log = logTexts (api);
    const juce::StringArray titles { "Verify If User Account Exists", "Request Families List", "Request User Products List",
                                     "Request Free Products List", "Request Download Link For Product: 42",
                                     "Check Quillet Version", "Check URL" };
    // Each title is searched from the last match onward, so the titles must appear in the order
    // the requests were made.
    auto from = 0;

    for (const auto& title : titles)
    {
        const auto at = log.indexOf (title, false, from);
        EXPECT_GE (at, from) << title;
        // jmax keeps the search start from going back to -1 when a title is missing; the failed
        // EXPECT above already reports it.
        from = juce::jmax (from, at);
    }

    // The probe logs its own success line, and the refused login logs the credentials message as
    // an error line.
    EXPECT_TRUE (log.contains (">> Check URL - Ok"));
    EXPECT_TRUE (log.contains (">> Error - " + ServerMessages::invalidCredentials));
}

//==============================================================================
namespace
{
    // One reply the backend gives and what ApiManager is expected to make of it: the result's
    // fields, the code the listener hears, and which log lines must or must not appear.
    struct ReplyCase
    {
        const char* name;
        std::optional<Fault> fault;          // on the path asked; none: the normal reply
        bool probe;                          // checkUrl, else requestFamiliesList
        // The status the result and the single report are both expected to carry.
        ApiManager::ServerStatus status;
        bool valid;
        juce::String message;
        // When empty, the result's body must equal the fault's body as sent.
        std::optional<juce::String> response;
        // The HTTP code the listener is expected to hear; 0 when no reply came at all.
        int heardCode;
        juce::StringArray logged;            // in this order, after the title
        // Lines that must appear nowhere in this case's log.
        juce::StringArray notLogged;
    };

    // The root element every judged reply is wrapped in.
    const juce::String root ("peltanotification");

    juce::String envelope (const juce::String& inside)
    {
        // Wraps the inner elements in an XML declaration and the root element, as the backend's
        // replies are.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + ">" + inside + "</" + root + ">";
    }
}

TEST_F (ApiManagerTest, RepliesAreJudgedByTheRules)
{
    // Cases to trace: status 0 is online but not valid; a status that is not exactly 1 is not
    // valid either; a 404 with an error text becomes "Error 404: No such list" with an empty body;
    // a 401 claiming success still counts as an error reply; another root element is not judged,
    // so its status 0 leaves it valid; element names match regardless of case; the probe word
    // followed by a line feed is an answer, logged as online rather than as the probe's success.
    const ReplyCase cases[] =
    {
        // No reply is judged on the check: a list without one asks the
        // check first (see ARequestWithoutAReplyIsJudgedByTheConnectionCheck).
        { "empty 200", Fault::emptyReply (200), true, ApiManager::offline, false, ServerMessages::offline, juce::String(), 200,
          { ">> Offline" }, { ">> Online - Ok" } },
        { "empty 500", Fault::emptyReply (500), true, ApiManager::offline, false, ServerMessages::offline, juce::String(), 500,
          { ">> Offline" }, {} },
        { "probe word", std::nullopt, true, ApiManager::online, true, "", juce::String ("Pelta"), 200,
          { ">> Check URL - Ok" }, { ">> Online - Ok" } },
        { "probe word in other letters", Fault::reply (200, "pELTA", "text/plain"), true, ApiManager::online, true, "", juce::String ("pELTA"), 200,
          { ">> Check URL - Ok" }, {} },
        { "probe word and a line feed", Fault::reply (200, "Pelta\n", "text/plain"), true, ApiManager::online, true, "", juce::String ("Pelta\n"), 200,
          { ">> Online - Ok" }, { ">> Check URL - Ok", ">> Validity - Ok", ">> Validity - Nope" } },
        { "status 0", Fault::reply (200, envelope ("<status>0</status>")), false, ApiManager::online, false, "", std::nullopt, 200,
          { ">> Online - Ok", "<status>0</status>", ">> Validity - Nope" }, {} },
        { "status x1", Fault::reply (200, envelope ("<status>x1</status>")), false, ApiManager::online, false, "", std::nullopt, 200,
          { ">> Validity - Nope" }, {} },
        { "status 1 with an error", Fault::reply (200, envelope ("<status>1</status><error>Slow <b>down</b></error>")), false,
          ApiManager::online, true, "Slow down", std::nullopt, 200,
          { ">> Online - Ok", ">> Validity - Ok", ">> Error - Slow down" }, {} },
        { "404 with an error", Fault::reply (404, envelope ("<status>1</status><error>No such list</error>")), false,
          ApiManager::online, false, "Error 404: No such list", juce::String(), 404,
          { ">> Online - Error 404: No such list" }, { ">> Validity - Ok", ">> Error - No such list" } },
        { "500 with only an item", Fault::reply (500, envelope ("<item>Broken</item>")), false,
          ApiManager::online, false, "Error 500: Broken", juce::String(), 500, { ">> Online - Error 500: Broken" }, {} },
        { "401 claiming success", Fault::reply (401, envelope ("<status>1</status>")), false,
          ApiManager::online, false, "", juce::String(), 401, { ">> Online - " }, {} },
        { "another root", Fault::reply (200, "<other><status>0</status><error>x</error></other>"), false,
          ApiManager::online, true, "", std::nullopt, 200, { ">> Online - Ok" }, { ">> Validity - Nope", ">> Error - x" } },
        { "mixed-case names", Fault::reply (200, "<PeltaNotification><STATUS>0</STATUS><Error>Bad</Error></PeltaNotification>"), false,
          ApiManager::online, false, "Bad", std::nullopt, 200, { ">> Validity - Nope", ">> Error - Bad" }, {} },
        { "a document type declaration", Fault::reply (200, envelope ("<status>0</status><error>Bad</error>").replace ("?><", "?><!DOCTYPE peltanotification><")), false,
          ApiManager::online, false, "Bad", std::nullopt, 200, { ">> Validity - Nope", ">> Error - Bad" }, {} },
        { "sent in chunks", Fault::reply (200, envelope ("<status>0</status><error>Bad &amp; late</error>")).chunked(), false,
          ApiManager::online, false, "Bad & late", std::nullopt, 200, { ">> Validity - Nope", ">> Error - Bad & late" }, {} },
        { "not XML", Fault::reply (200, "<html>oops", "text/html"), false, ApiManager::online, true, "", juce::String ("<html>oops"), 200,
          { ">> Online - Ok" }, {} },
        { "no length, no body", Fault::reply (200, "").chunked(), false, ApiManager::online, true, "", juce::String(), 200,
          { ">> Online - Ok" }, { ">> Offline" } },
        { "dropped connection", Fault::drop(), true, ApiManager::offline, false, ServerMessages::offline, juce::String(), 0,
          { ">> Offline" }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Probe cases put their fault on the connection check; all others on the families list.
        const auto path = c.probe ? juce::String (ApiPaths::connectionCheck) : juce::String ("installer/families");
        // Clears the previous case's fault, so with no fault given the backend sends its normal
        // reply.
        backend.clearFaults();

        if (c.fault.has_value())
            backend.setFault (path, *c.fault);

        // A fresh ApiManager per case keeps the log to this case's lines, so the title is always
        // its first entry.
        ApiManager api;
        RecordingListener listener;
        api.addListener (&listener);

        const auto result = c.probe ? api.checkUrl() : api.requestFamiliesList (token);

        EXPECT_EQ (result.status, c.status);
        EXPECT_EQ (result.valid, c.valid);
        EXPECT_EQ (result.message, c.message);

        // Without an expected body, the result must carry the fault's body exactly as the backend
        // sent it.
        if (c.response.has_value())
            EXPECT_EQ (result.response, *c.response);
        else
            EXPECT_EQ (result.response, c.fault->body);

        // Exactly one report per request, carrying the expected status and code.
        ASSERT_EQ (listener.getHeard().size(), 1u);
        EXPECT_EQ (listener.getHeard()[0].first, c.status);
        EXPECT_EQ (listener.getHeard()[0].second, c.heardCode);

        const auto log = logTexts (api);
        // Starting at 1 skips the title, and moving to one past each match means every listed line
        // must come strictly after the one before it.
        auto from = 1;
        EXPECT_EQ (log[0], c.probe ? "Check URL" : "Request Families List");

        for (const auto& line : c.logged)
        {
            const auto at = log.indexOf (line, false, from);
            EXPECT_GE (at, from) << "missing or out of order: " << line << "\nlog:\n" << log.joinIntoString ("\n");
            from = juce::jmax (from, at + 1);
        }

        // These must not appear anywhere, not only after the title.
        for (const auto& line : c.notLogged)
            EXPECT_FALSE (log.contains (line)) << line;
    }
}

// A request made once logged in that gets no reply is checked against the
// connection check at once: when the check answers, only that request failed,
// and the listeners hear the backend reachable; when it gets no whole reply in
// its limit either (well before a list's), they hear it unreachable. The login
// tells its own outcome without a check.
TEST_F (ApiManagerTest, ARequestWithoutAReplyIsJudgedByTheConnectionCheck)
{
    // Gives product 42 a download link on the backend.
    backend.setDownloadLink (42, { "{{FILES}}a.zip", "a.zip", "setup.sh" });

    using Send = std::function<ApiManager::ServerResponse (ApiManager&)>;

    // The backend path to fault, and how to send the request that uses it.
    struct Request { const char* path; Send send; };

    const Request requests[] =
    {
        { "installer/families",     [] (ApiManager& a) { return a.requestFamiliesList (token); } },
        { "installer/products",     [] (ApiManager& a) { return a.requestUserProductsList (token); } },
        { "installer/freeproducts", [] (ApiManager& a) { return a.requestFreeProductsList (token); } },
        { "installer/download",     [] (ApiManager& a) { return a.requestDownloadLink (token, 42); } },
        { "installer/version",      [] (ApiManager& a) { return a.checkApplicationVersion (token); } },
    };

    // answered is whether the check after the failed request got its answer; heardCode is the code
    // the listener hears from that check.
    struct Case { const char* name; Fault fault; std::optional<Fault> check; bool answered; int heardCode; };

    // The last case shows that a check getting an HTTP 200 with an empty body still finds the
    // backend unreachable, yet the listener hears 200.
    const Case cases[] =
    {
        { "dropped, the check answers",           Fault::drop(),            std::nullopt,              true,  200 },
        { "empty, the check answers",             Fault::emptyReply (200),  std::nullopt,              true,  200 },
        { "dropped, the check too",               Fault::drop(),            Fault::drop(),             false, 0 },
        { "dropped, the check empty",             Fault::drop(),            Fault::emptyReply (200),   false, 200 },
    };

    // Five requests times four cases: twenty runs, each with a fresh manager.
    for (const auto& r : requests)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (r.path) + ", " + c.name);
            backend.clearFaults();
            // Clearing the recorded requests lets the count below cover only this run's checks.
            backend.clearRequests();
            backend.setFault (r.path, c.fault);

            if (c.check.has_value())
                backend.setFault (ApiPaths::connectionCheck, *c.check);

            ApiManager api;
            RecordingListener listener;
            api.addListener (&listener);

            const auto result = r.send (api);

            EXPECT_EQ (result.status, ApiManager::offline);
            EXPECT_FALSE (result.valid);
            EXPECT_EQ (result.checkAnswered, c.answered);
            // Whatever the outcome, each failed request triggers exactly one connection check.
            EXPECT_EQ (backend.countRequests (ApiPaths::connectionCheck), 1);

            // The result stays offline either way; only what the listener hears depends on whether
            // the check answered.
            const auto expectedStatus = c.answered ? ApiManager::online : ApiManager::offline;
            ASSERT_EQ (listener.getHeard().size(), 1u);
            EXPECT_EQ (listener.getHeard()[0].first, expectedStatus);
            EXPECT_EQ (listener.getHeard()[0].second, c.heardCode);

            const auto log = logTexts (api);
            EXPECT_TRUE (log.contains ("Check URL After A Request Without Reply"));
            // log[0] is the request's own title, so this line names the request that failed, and
            // it appears only when the check answered.
            EXPECT_EQ (log.contains (">> The Backend Answers - Only \"" + log[0] + "\" Got No Reply"), c.answered) << log.joinIntoString ("\n");
        }
    }

    // The login and the check tell their own outcome, without a check.
    backend.clearFaults();
    // Starts the count afresh so only the login's and the probe's checks are counted.
    backend.clearRequests();
    // Both the login and the connection check are dropped.
    backend.setFault ("installer/token", Fault::drop());
    backend.setFault (ApiPaths::connectionCheck, Fault::drop());

    ApiManager api;
    RecordingListener listener;
    api.addListener (&listener);

    // The login and then the probe run on the same manager; neither has a check that could answer.
    for (auto* request : { "login", "check" })
    {
        SCOPED_TRACE (request);
        const auto result = juce::String (request) == "login" ? api.verifyUserAccount ("anne", "secret") : api.checkUrl();
        EXPECT_EQ (result.status, ApiManager::offline);
        EXPECT_FALSE (result.checkAnswered);
    }

    // The one check request is the probe itself; the failed login asked for none.
    EXPECT_EQ (backend.countRequests (ApiPaths::connectionCheck), 1);
    // Each reports its own outcome: offline, with no HTTP code.
    const std::vector<std::pair<ApiManager::ServerStatus, int>> heard { { ApiManager::offline, 0 }, { ApiManager::offline, 0 } };
    EXPECT_EQ (listener.getHeard(), heard);
}

// A check that hangs (the connection made, no answer) gives up at its own
// limit, far sooner than a list, and counts as no reply: the backend is
// unreachable once the list and then its check got none.
TEST_F (ApiManagerTest, ACheckThatHangsAfterARequestWithoutAReplyFindsNoBackend)
{
    // The list is dropped and its check connects but is never answered.
    backend.setFault ("installer/families", Fault::drop());
    backend.setFault (ApiPaths::connectionCheck, Fault::hold());

    ApiManager api;
    RecordingListener listener;
    api.addListener (&listener);

    // Times the whole request, its check included.
    const auto start = juce::Time::getMillisecondCounter();
    const auto result = api.requestFamiliesList (token);
    const auto took = juce::Time::getMillisecondCounter() - start;

    EXPECT_EQ (result.status, ApiManager::offline);
    EXPECT_FALSE (result.checkAnswered);
    // Ending well within half of a list's default limit shows the check gave up at its own shorter
    // limit.
    EXPECT_LT (took, (juce::uint32) ApiManager::defaultRequestTimeoutMs / 2);

    // One report, offline with no code, since the held check never sent a head.
    const std::vector<std::pair<ApiManager::ServerStatus, int>> heard { { ApiManager::offline, 0 } };
    EXPECT_EQ (listener.getHeard(), heard);
    EXPECT_TRUE (logTexts (api).contains (">> Offline - No Whole Reply In Time"));
}

// However many requests fail together, one check runs, and its answer is
// every one's.
TEST_F (ApiManagerTest, RequestsThatFailTogetherShareOneCheck)
{
    // The list is dropped and the check is held, so every failing request ends up waiting for the
    // same check.
    backend.setFault ("installer/families", Fault::drop());
    backend.setFault (ApiPaths::connectionCheck, Fault::hold());

    ApiManager api;
    RecordingListener listener;
    api.addListener (&listener);

    constexpr int numRequests = 8;
    std::vector<ApiManager::ServerResponse> results (numRequests);
    std::vector<std::thread> threads;

    // Each thread writes only its own slot, and the slots are read only after every join.
    for (int i = 0; i < numRequests; ++i)
        threads.emplace_back ([&api, &results, i] { results[(size_t) i] = api.requestFamiliesList (token); });

    // The one check waits at the backend, and every request has got no reply:
    // each writes that line just before it asks for the check, and only the
    // log tells how far a request got.
    const auto offlineLines = [&api] { const auto log = logTexts (api); return (int) std::count (log.begin(), log.end(), ">> Offline"); };

    // First the one check reaches the backend, then all eight requests have logged their missing
    // reply, so each is waiting on a check.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return backend.countHeld (ApiPaths::connectionCheck) == 1; }));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return offlineLines() == numRequests; }));
    // With all eight waiting, one check is still held and one has been sent, so no request started
    // a check of its own.
    EXPECT_EQ (backend.countHeld (ApiPaths::connectionCheck), 1);
    EXPECT_EQ (backend.countRequests (ApiPaths::connectionCheck), 1);

    // Answers the held check; every waiting request should take its answer.
    backend.release (ApiPaths::connectionCheck);

    for (auto& t : threads)
        t.join();

    // Still one check after all threads end: no request asked again once the shared check
    // answered.
    EXPECT_EQ (backend.countRequests (ApiPaths::connectionCheck), 1);

    for (const auto& r : results)
        EXPECT_TRUE (r.checkAnswered);

    // The shared check reports once, online with 200, rather than once per request.
    const std::vector<std::pair<ApiManager::ServerStatus, int>> heard { { ApiManager::online, 200 } };
    EXPECT_EQ (listener.getHeard(), heard);
}

// A check that ends by an exception (here a listener's, as std::bad_alloc
// could anywhere in a request) still leaves the next request without a
// reply a check of its own, rather than waiting for that one for ever.
TEST_F (ApiManagerTest, ACheckThatThrowsLeavesTheNextRequestItsOwnCheck)
{
    // Throws on its first call only; calls counts every call, the throwing one included.
    struct ThrowingListener : public ApiManager::Listener
    {
        void serverStatusNotify (ApiManager::ServerStatus, int, const ApiManager::ReportSource&) override
        {
            if (calls++ == 0)
                throw std::bad_alloc();
        }

        std::atomic<int> calls { 0 };
    };

    // Every families request is dropped, so each one makes a check.
    backend.setFault ("installer/families", Fault::drop());

    ApiManager api;
    ThrowingListener listener;
    api.addListener (&listener);

    // The first request's check answers, and its listener throws.
    EXPECT_THROW (api.requestFamiliesList (token), std::bad_alloc);
    // The first check was sent, and its report is where the listener threw.
    ASSERT_EQ (backend.countRequests (ApiPaths::connectionCheck), 1);

    // Cut short only when its check never comes, so that the test ends.
    ApiManager::Cancellation cancellation;
    ApiManager::ServerResponse result;
    std::thread requester ([&]
    {
        const ApiManager::ScopedCancellation scope (cancellation);
        result = api.requestFamiliesList (token);
    });

    // Waits up to ten seconds for the second connection check request to arrive.
    const auto checked = backend.waitForRequest (ApiPaths::connectionCheck, 10000, 2).has_value();

    // Cancels only when no second check came, so the requester ends either way and the failure is
    // reported below.
    if (! checked)
        cancellation.cancel();

    requester.join();

    EXPECT_TRUE (checked) << "the next request waited for the check that threw";
    EXPECT_TRUE (result.checkAnswered);
    // One call per check: the first threw, the second came from the next request's own check.
    EXPECT_EQ (listener.calls, 2);
}

TEST_F (ApiManagerTest, ARefusedConnectionIsOfflineWithStatusZero)
{
    // The backend is made and destroyed at once, leaving a port that was just bound and now has no
    // listener.
    int closedPort = 0;
    {
        FakeBackend gone;
        closedPort = gone.getPort();
    }

    // Points this manager at the closed port; the connection is refused rather than left hanging.
    environment.set ("QUILLET_BACKEND_URL", "http://127.0.0.1:" + juce::String (closedPort) + "/api/");
    ApiManager api;
    RecordingListener listener;
    api.addListener (&listener);

    const auto result = api.checkUrl();
    EXPECT_EQ (result.status, ApiManager::offline);
    EXPECT_FALSE (result.valid);
    EXPECT_EQ (result.message, ServerMessages::offline);
    EXPECT_EQ (listener.getHeard(), (std::vector<std::pair<ApiManager::ServerStatus, int>> { { ApiManager::offline, 0 } }));
    // Only the title and the offline line: nothing else is logged for a refused connection.
    EXPECT_EQ (logTexts (api), juce::StringArray ({ "Check URL", ">> Offline" }));
}

//==============================================================================
TEST_F (ApiManagerTest, SendsExactlyTheSpecifiedRequests)
{
    // A name and password holding the characters that form encoding must escape, a space, '&',
    // '=', '+' and '%', plus non-ASCII bytes.
    backend.addAccount ({ juce::CharPointer_UTF8 ("a b&c=d+e\xc3\xa9"), "", juce::CharPointer_UTF8 ("p w&=+\xc3\xbc%"), "tok-2", "", "", "" });
    ApiManager api;

    const auto login = api.verifyUserAccount (juce::CharPointer_UTF8 ("a b&c=d+e\xc3\xa9"), juce::CharPointer_UTF8 ("p w&=+\xc3\xbc%"));
    EXPECT_TRUE (login.valid);
    api.requestUserProductsList (token);
    api.requestFreeProductsList (token);
    api.requestFamiliesList (token);
    api.requestDownloadLink (token, 42);
    api.checkApplicationVersion (token);
    api.checkUrl();

    // Recorded in the order sent, seven in all, one per call above.
    const auto requests = backend.getRequests();
    ASSERT_EQ (requests.size(), 7u);

    // The header names after the transfer library's own Host, User-Agent and Accept.
    const juce::StringArray form { "Content-Type", "Content-length" };
    const juce::StringArray keyAndForm { "Api-Key", "Content-Type", "Content-length" };
    const juce::StringArray tokenAndKey { "Authorization", "Api-Key" };
    const juce::StringArray tokenKeyAndForm { "Authorization", "Api-Key", "Content-Type", "Content-length" };

    // What each request must look like on the wire: method, target, body, whether it carries the
    // token and the key, and its remaining header names in order.
    struct Expected { const char* method; juce::String path; juce::String body; bool withToken; bool withKey; juce::StringArray headers; };
    // Worked encoding: a space becomes %20 rather than '+', '&' %26, '=' %3D, '+' %2B and '%' %25,
    // and non-ASCII bytes become %XX sequences. The check carries neither key nor token.
    const Expected expected[] =
    {
        { "POST", "/api/installer/token", "username=a%20b%26c%3Dd%2Be%C3%A9&password=p%20w%26%3D%2B%C3%BC%25", false, true, keyAndForm },
        { "GET",  "/api/installer/products", "", true, true, tokenAndKey },
        { "GET",  "/api/installer/freeproducts", "", true, true, tokenAndKey },
        { "GET",  "/api/installer/families", "", true, true, tokenAndKey },
        { "POST", "/api/installer/download", "product=42&os=Windows&arch=64bit", true, true, tokenKeyAndForm },
        { "POST", "/api/installer/version", "os=Windows", true, true, tokenKeyAndForm },
        { "POST", juce::String ("/api/") + ApiPaths::connectionCheck, "method=connection", false, false, form },
    };

    // Pairs each sent request with its expectation by index; both hold seven, as asserted above.
    for (size_t i = 0; i < requests.size(); ++i)
    {
        const auto& r = requests[i];
        const auto& e = expected[i];
        SCOPED_TRACE (r.toText());

        EXPECT_EQ (r.method, e.method);
        EXPECT_EQ (r.target, e.path);
        EXPECT_EQ (r.body, e.body);
        EXPECT_EQ (r.hasHeader ("Authorization"), e.withToken);
        EXPECT_EQ (r.hasHeader ("Api-Key"), e.withKey);

        // Every POST sends a URL-encoded form.
        if (juce::String (e.method) == "POST")
        {
            EXPECT_EQ (r.header ("Content-Type"), "application/x-www-form-urlencoded");
        }

        // After the library's own three headers are removed, the rest must match the list exactly,
        // so no extra header and no other order.
        auto names = r.headerNames();

        for (auto* own : { "Host", "User-Agent", "Accept" })
            names.removeString (own, true);

        EXPECT_EQ (names, e.headers);

        if (e.withKey)
        {
            EXPECT_EQ (r.header ("Api-Key"), platform::PlatformSettings::getApiKey());
        }

        if (e.withToken)
        {
            EXPECT_EQ (r.header ("Authorization"), token);
        }
    }

    // The form fields decode back to exactly the characters given, which the raw body check alone
    // would not show.
    EXPECT_EQ (requests[0].formField ("username"), juce::CharPointer_UTF8 ("a b&c=d+e\xc3\xa9"));
    EXPECT_EQ (requests[0].formField ("password"), juce::CharPointer_UTF8 ("p w&=+\xc3\xbc%"));
}

TEST_F (ApiManagerTest, TheKeyComesFromTheSettingAndAForgedTokenCannotAddHeaders)
{
    // The key comes from the environment setting, and the backend expects that same key.
    environment.set ("QUILLET_API_KEY", "11111111-2222-3333-4444-555555555555");
    backend.setApiKey ("11111111-2222-3333-4444-555555555555");
    ApiManager api;

    EXPECT_TRUE (api.requestFamiliesList (token).valid);
    // The last request sent carried the key taken from the setting.
    EXPECT_EQ (backend.getRequests().back().header ("Api-Key"), "11111111-2222-3333-4444-555555555555");

    // The backend refuses what the setting does not hold, and the client sees the error.
    backend.setApiKey ("something-else");
    const auto refused = api.requestFamiliesList (token);
    EXPECT_FALSE (refused.valid);
    // A key mismatch comes back as a 401 error reply naming the invalid key, and the result is not
    // valid.
    EXPECT_EQ (refused.message, "Error 401: " + ServerMessages::invalidApiKey);

    // A token with CR LF and a bare LF, each followed by something shaped like a header.
    api.requestFamiliesList (token + "\r\nX-Injected: 1\nX-Other: 2");
    const auto forged = backend.getRequests().back();
    EXPECT_FALSE (forged.hasHeader ("X-Injected"));
    EXPECT_FALSE (forged.hasHeader ("X-Other"));
    // The line breaks are dropped and the rest stays inside the one Authorization header: the
    // token followed by "X-Injected: 1X-Other: 2".
    EXPECT_EQ (forged.header ("Authorization"), token + "X-Injected: 1X-Other: 2");
}

TEST_F (ApiManagerTest, NoLogLineHoldsThePasswordTheTokenOrTheKey)
{
    const juce::String password ("hunter2-pass");
    backend.addAccount ({ "bob", "", password, "tok-bob-secret", "", "", "" });
    ApiManager api;

    // A normal login first, so the log holds a real login exchange.
    EXPECT_TRUE (api.verifyUserAccount ("bob", password).valid);

    // A backend that echoes what it got as values must not get it into the log either.
    const auto key = platform::PlatformSettings::getApiKey();
    // The login reply echoes the password as error text and as an attribute, and the key as an
    // item's text.
    backend.setFault ("installer/token", Fault::reply (200, envelope ("<status>0</status><error>" + password + "</error>"
                                                                      "<item password=\"" + password + "\">" + key + "</item>")));
    // A 404 whose error text holds the token with a space on each side.
    backend.setFault ("installer/families", Fault::reply (404, envelope ("<error> " + token + " </error>")));
    // A redirect whose target URL carries the token in its query string.
    backend.setFault ("installer/products", Fault::redirect (307, "http://elsewhere.example/?token=" + token));
    // The caller still gets the echoed text unmasked; only the log masks it.
    EXPECT_EQ (api.verifyUserAccount ("bob", password).message, password);
    EXPECT_EQ (api.requestFamiliesList (token).message, "Error 404:  " + token + " ");
    api.requestUserProductsList (token);
    // Header and form lines written to the log directly must be masked as well.
    api.writeToLog ("Api-Key: " + key + "\nAuthorization: " + token + "\nusername=bob&password=" + password);

    const auto log = api.getLogFile().loadFileAsString();
    // Every secret becomes the same eight asterisks, whatever its length, so the log does not
    // reveal a secret's length.
    EXPECT_TRUE (log.contains (">> Error - ********")) << log;
    EXPECT_TRUE (log.contains (">> Online - Error 404:  ******** ")) << log;
    EXPECT_TRUE (log.contains ("username=bob&password=********")) << log;
    EXPECT_TRUE (log.contains (">> Redirect Not Followed - http://elsewhere.example/?token=********")) << log;
    EXPECT_FALSE (log.contains (password)) << log;
    EXPECT_FALSE (log.contains (token)) << log;
    EXPECT_FALSE (log.contains (key)) << log;
}

TEST_F (ApiManagerTest, SecretsEchoedInsideSentencesNeverReachTheLog)
{
    // A password with non-ASCII characters, which the XML may carry as character references.
    const juce::String password (juce::CharPointer_UTF8 ("p\xc3\xa4sswort-1"));
    const juce::String bobsToken ("tok-9f3a");
    backend.addAccount ({ "bob", "", password, bobsToken, "", "", "" });
    ApiManager api;

    // The XML text of the error element writes the password's "ä" as a reference.
    backend.setFault ("installer/token", Fault::reply (200, envelope ("<status>0</status><error>Invalid password: " + password + "!</error>")));
    // The message keeps the password as sent, after the XML is decoded.
    EXPECT_EQ (api.verifyUserAccount ("bob", password).message, "Invalid password: " + password + "!");
    backend.setFault ("installer/families", Fault::reply (401, envelope ("<error>Bearer " + bobsToken + " has expired</error>")));
    // The token inside a sentence of a 401 reply comes back in the message unchanged.
    EXPECT_EQ (api.requestFamiliesList (bobsToken).message, "Error 401: Bearer " + bobsToken + " has expired");

    const auto log = api.getLogFile().loadFileAsString();
    // The password is masked inside the raw XML line and inside the error line.
    EXPECT_TRUE (log.contains ("<error>Invalid password: ********!</error>")) << log;
    EXPECT_TRUE (log.contains (">> Error - Invalid password: ********!")) << log;
    EXPECT_TRUE (log.contains (">> Online - Error 401: Bearer ******** has expired")) << log;
    // A plain ASCII tail of the password: it must not survive in any form, raw or referenced.
    EXPECT_FALSE (log.contains ("sswort")) << log;
    EXPECT_FALSE (log.contains (bobsToken)) << log;
}

TEST_F (ApiManagerTest, AShortPasswordIsMaskedWhereItIsAValueAndTheLogsOwnWordsStay)
{
    // Short passwords, one equal to a word the log itself writes, one a single letter found inside
    // the log's words.
    for (const juce::String password : { "Ok", "a" })
    {
        SCOPED_TRACE (password);
        const auto user = "short-" + password;
        backend.addAccount ({ user, "", password, "tok-" + user, "", "", "" });
        backend.clearFaults();
        ApiManager api;

        // Runs the probe first so the log holds its own lines that end in the same word as the
        // first password.
        EXPECT_TRUE (api.checkUrl().valid);
        EXPECT_TRUE (api.verifyUserAccount (user, password).valid);

        // The backend says it back as values: the error's text, an item's.
        backend.setFault ("installer/token", Fault::reply (401, envelope ("<status>0</status><error>" + password + "</error>")));
        EXPECT_EQ (api.verifyUserAccount (user, password).message, "Error 401: " + password);
        // A 200 with status 1 and the password as error text: the message is the password alone.
        backend.setFault ("installer/token", Fault::reply (200, envelope ("<status>1</status><error>" + password + "</error>")));
        EXPECT_EQ (api.verifyUserAccount (user, password).message, password);

        // The log's own words, such as "Ok" and "Validity", stay whole; only where the password
        // stands as a value, the error text in the reply and in the message lines, is it replaced.
        const auto log = logTexts (api);
        EXPECT_EQ (log, juce::StringArray ({ "Check URL", ">> Check URL - Ok",
                                             "Verify If User Account Exists", ">> Online - Ok",
                                             "<status>1</status>", ">> Validity - Ok",
                                             "Verify If User Account Exists", ">> Online - Error 401: ********",
                                             "Verify If User Account Exists", ">> Online - Ok",
                                             "<status>1</status>", ">> Validity - Ok",
                                             "<error>********</error>",
                                             ">> Error - ********" }));
    }
}

TEST_F (ApiManagerTest, TextFromTheBackendAddsNoLineToTheLog)
{
    // What a backend would send to make the log tell of a login that never
    // was; XML reads a CR LF as a line feed, unless written as references.
    const juce::String forged ("\r\n12:00:00\t\tLog In Ok");
    // The same text as XML character references, which keep the CR that a literal CR LF would
    // lose.
    const juce::String forgedAsReferences ("&#13;&#10;12:00:00&#9;&#9;Log In Ok");
    const juce::String otherBreaks (juce::CharPointer_UTF8 ("a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9" "d"));

    backend.setFault ("installer/token", Fault::reply (200, envelope ("<status>0" + forged + "</status><error>No" + forged + "</error>")));
    backend.setFault ("installer/families", Fault::reply (404, envelope ("<error>Gone" + forgedAsReferences + "</error>")));
    backend.setFault ("installer/products", Fault::reply (200, envelope ("<status>1</status><error>" + otherBreaks + "</error>")));

    ApiManager api;
    // XML reads the literal CR LF as a single line feed, so the message holds "\n" where the reply
    // held CR LF.
    EXPECT_EQ (api.verifyUserAccount ("anne", "secret").message, "No\n12:00:00\t\tLog In Ok");
    // Here the references survive decoding, so the message ends with the forged text exactly.
    EXPECT_EQ (api.requestFamiliesList (token).message, "Error 404: Gone" + forged);
    EXPECT_EQ (api.requestUserProductsList (token).message, otherBreaks);

    // Every line is an entry of its own: a time, two tabs and a text
    // without a tab, a line separator or any other control character.
    const auto isEntry = [] (const juce::String& line)
    {
        // The part before the first two tabs must look like the log's time stamp; the rest is the
        // entry's text.
        const auto time = line.upToFirstOccurrenceOf ("\t\t", false, false);
        const auto text = line.fromFirstOccurrenceOf ("\t\t", false, false);
        // Any C0 or C1 control character, or a Unicode line or paragraph separator, in the text
        // means the entry was split or forged.
        for (const auto c : text)
            if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029)
                return false;

        return line.contains ("\t\t") && time.matchesWildcard ("* ??? 20?? *:??:???m", false);
    };

    const auto log = api.getLogFile().loadFileAsString();
    // Splitting on CR and on LF separately means a stray CR or LF anywhere in an entry would show
    // up as an extra line.
    auto lines = juce::StringArray::fromTokens (log, "\r\n", {});
    ASSERT_TRUE (log.endsWith ("\r\n"));
    // A CR LF pair gives an empty token between its two characters, so empties are dropped before
    // counting.
    lines.removeEmptyStrings (false);

    // Exactly the entries the three requests write; a forged break would add lines to this count.
    EXPECT_EQ (lines.size(), 14) << log;

    for (const auto& line : lines)
        EXPECT_TRUE (isEntry (line)) << line;

    // Line breaks and tabs from the backend are written as backslash escapes, keeping each entry
    // on one line.
    EXPECT_TRUE (log.contains ("\t\t>> Error - No\\n12:00:00\\t\\tLog In Ok\r\n")) << log;
    EXPECT_TRUE (log.contains ("\t\t>> Online - Error 404: Gone\\r\\n12:00:00\\t\\tLog In Ok\r\n")) << log;
    EXPECT_TRUE (log.contains ("\t\t>> Error - a\\u0085b\\u2028c\\u2029d\r\n")) << log;
}

// A request that gets no whole reply within its limit got none: a service
// that takes the connection and never answers (overloaded, or hung behind
// its proxy), or whose answer trickles in for longer than a request may
// wait, is as away as one that refuses the connection. A request made once
// logged in is put to the connection check, whose own limit is the probe's;
// the login and the probe tell their own outcome. Such a request used to
// count as answered, the backend reachable for as long as it hung.
TEST_F (ApiManagerTest, NoWholeReplyWithinTheLimitIsNoReply)
{
    using Send = std::function<ApiManager::ServerResponse (ApiManager&)>;
    // The limit set on lists and the login below; the check and the probe keep their own probe
    // limit.
    constexpr int requestLimitMs = 800;

    // One reply that never comes whole in time, with the time the request should end after,
    // whether the check answered, how many checks were sent, and what the one report says and came
    // from.
    struct Case
    {
        const char* name;
        juce::String path;
        Fault fault;
        std::optional<Fault> check;
        Send send;
        int endsAfterMs;
        bool checkAnswered;
        int checks;
        std::pair<ApiManager::ServerStatus, int> heard;
        Kind heardFrom;
    };

    // One sender for each kind of request: a list, a download link, the login and the probe.
    const Send list = [] (ApiManager& a) { return a.requestUserProductsList (token); };
    const Send link = [] (ApiManager& a) { return a.requestDownloadLink (token, 42); };
    const Send login = [] (ApiManager& a) { return a.verifyUserAccount ("anne", "secret"); };
    const Send probe = [] (ApiManager& a) { return a.checkUrl(); };

    // A held link with a held check ends only after the request limit plus the probe limit. The
    // login makes no check, so its count is 0 and it reports itself. A probe that trickles reports
    // offline with code 200, because its head did come.
    const Case cases[] =
    {
        // About 120 bytes a second: enough to keep a connection alive for ever.
        { "a list that trickles, the check answers", "installer/products", Fault::trickleAt (120, 60000), std::nullopt, list,
          requestLimitMs, true, 1, { ApiManager::online, 200 }, Kind::checkAfterRequest },
        { "a link never answered, nor the check", "installer/download", Fault::hold(), Fault::hold(), link,
          requestLimitMs + ApiManager::probeTimeoutMs, false, 1, { ApiManager::offline, 0 }, Kind::checkAfterRequest },
        { "a login never answered", "installer/token", Fault::hold(), std::nullopt, login,
          requestLimitMs, false, 0, { ApiManager::offline, 0 }, Kind::request },
        { "a probe never answered", ApiPaths::connectionCheck, Fault::hold(), std::nullopt, probe,
          ApiManager::probeTimeoutMs, false, 1, { ApiManager::offline, 0 }, Kind::probe },
        { "a probe that trickles", ApiPaths::connectionCheck, Fault::trickleAt (120, 60000), std::nullopt, probe,
          ApiManager::probeTimeoutMs, false, 1, { ApiManager::offline, 200 }, Kind::probe },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend.clearFaults();
        backend.clearRequests();
        // Clears earlier faults and requests, then faults only this case's path and, where given,
        // the check.
        backend.setFault (c.path, c.fault);

        if (c.check.has_value())
            backend.setFault (ApiPaths::connectionCheck, *c.check);

        ApiManager api;
        RecordingListener listener;
        api.addListener (&listener);
        // Shortens the limit for lists and the login; the probe's own limit stays.
        api.setRequestTimeout (requestLimitMs);

        // High resolution timing, as the bounds below sit within about a hundred milliseconds.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = c.send (api);
        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;

        EXPECT_EQ (result.status, ApiManager::offline);
        EXPECT_FALSE (result.valid);
        EXPECT_EQ (result.message, ServerMessages::offline);
        EXPECT_EQ (result.response, "");
        EXPECT_EQ (result.checkAnswered, c.checkAnswered);
        // How many checks were sent: one for a list or link, none for the login, and the probe
        // counts itself.
        EXPECT_EQ (backend.countRequests (ApiPaths::connectionCheck), c.checks);
        EXPECT_EQ (listener.getHeard(), (std::vector<std::pair<ApiManager::ServerStatus, int>> { c.heard }));
        ASSERT_EQ (listener.getSources().size(), 1u);
        EXPECT_EQ (listener.getSources()[0].first, c.heardFrom);
        // Every case logs the same reason, whichever limit ran out.
        EXPECT_TRUE (logTexts (api).contains (">> Offline - No Whole Reply In Time")) << logTexts (api).joinIntoString ("\n");

        // Ended by the limits, not by the trickle's or the silence's minute.
        EXPECT_GE (tookMs, c.endsAfterMs - 100.0);
        EXPECT_LT (tookMs, c.endsAfterMs + 10000.0);
    }
}

// Guards the rule above against over-reaching: a reply that comes whole
// within its limit is an answer, however long it kept the request waiting.
TEST_F (ApiManagerTest, AReplyThatComesWholeWithinItsLimitIsAnAnswerHoweverSlowly)
{
    using Send = std::function<ApiManager::ServerResponse (ApiManager&)>;

    // A path to slow down, how it is slowed, and the request that uses it.
    struct Case { const char* name; juce::String path; Fault fault; Send send; };

    const Send families = [] (ApiManager& a) { return a.requestFamiliesList (token); };
    const Send probe = [] (ApiManager& a) { return a.checkUrl(); };

    const Case cases[] =
    {
        { "a probe answered after a wait",  ApiPaths::connectionCheck, Fault::delay (2500),    probe },
        { "a probe that trickles in",       ApiPaths::connectionCheck, Fault::trickle (2500),  probe },
        { "a list answered after a wait",   "installer/families",      Fault::delay (1500),    families },
        { "a list that trickles in",        "installer/families",      Fault::trickle (1500),  families },
        { "a login answered after a wait",  "installer/token",         Fault::delay (1500),
          [] (ApiManager& a) { return a.verifyUserAccount ("anne", "secret"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend.clearFaults();
        backend.clearRequests();
        backend.setFault (c.path, c.fault);

        ApiManager api;
        RecordingListener listener;
        api.addListener (&listener);
        // A 5000 ms request limit leaves room above the 1500 ms delays on lists and the login.
        api.setRequestTimeout (5000);

        const auto result = c.send (api);

        EXPECT_EQ (result.status, ApiManager::online);
        EXPECT_TRUE (result.valid);
        EXPECT_EQ (result.message, "");
        EXPECT_TRUE (result.response.isNotEmpty());
        EXPECT_EQ (listener.getHeard(), (std::vector<std::pair<ApiManager::ServerStatus, int>> { { ApiManager::online, 200 } }));
        // No connection check is asked for here, except the probe itself.
        EXPECT_EQ (backend.countRequests (ApiPaths::connectionCheck), c.path == ApiPaths::connectionCheck ? 1 : 0);
        // No offline line at all, so the slow reply was never treated as missing.
        EXPECT_FALSE (logTexts (api).joinIntoString ("\n").contains (">> Offline")) << logTexts (api).joinIntoString ("\n");
    }
}

//==============================================================================
namespace
{
    /** A backend on loopback whose replies break off: it sends the head of
        every reply but the connection check's, with the first bytes of its
        body, and then closes the connection, as a service whose process
        ends in the middle of a reply does. The connection check is
        answered, or the connection closed without a reply, as asked.
    */
    class BreakingHost
    {
    public:
        // Listens on a free port on loopback; the serving thread starts only when listening
        // worked, so isListening tells both.
        explicit BreakingHost (bool checksAnswered)
            : answersChecks (checksAnswered)
        {
            if (server.createListener (0, "127.0.0.1"))
                thread = std::thread ([this] { serve(); });
        }

        // Closing the listening socket first lets the serving loop end on a null connection before
        // the join.
        ~BreakingHost()
        {
            server.close();

            if (thread.joinable())
                thread.join();
        }

        bool isListening() const            { return thread.joinable(); }
        // The base URL tests point the backend setting at, with the port picked at construction.
        juce::String getBaseUrl() const     { return "http://127.0.0.1:" + juce::String (server.getBoundPort()) + "/api/"; }

    private:
        // Serves one connection at a time until the listening socket is closed.
        void serve()
        {
            for (;;)
            {
                std::unique_ptr<juce::StreamingSocket> connection (server.waitForNextConnection());

                if (connection == nullptr)
                    return;

                const auto head = readRequest (*connection);
                // Only the request line is searched for the check's path, so the head's other
                // lines cannot change the choice.
                const auto isCheck = head.upToFirstOccurrenceOf ("\r\n", false, false).contains (ApiPaths::connectionCheck);
                juce::String reply;

                // An answered check gets a whole five-byte reply; an unanswered one gets an empty
                // reply, so the connection just closes.
                if (isCheck && answersChecks)
                    reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: close\r\n\r\nPelta";
                else if (! isCheck)
                    reply = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: 4096\r\nConnection: close\r\n\r\n"
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><peltanotification><status>1</status>";

                // The whole reply, if any, is written and the connection closed at once.
                connection->write (reply.toRawUTF8(), (int) reply.getNumBytesAsUTF8());
                connection->close();
            }
        }

        /** Reads a request whole, body included, so that closing the
            connection sends what was written rather than a reset; returns
            its head.
        */
        static juce::String readRequest (juce::StreamingSocket& connection)
        {
            // Collects bytes until the head and its announced body are in.
            juce::MemoryBlock received;
            char buffer[1024];

            for (;;)
            {
                const auto text = received.toString();
                // The head ends at the first blank line.
                const auto headEnd = text.indexOf ("\r\n\r\n");

                if (headEnd >= 0)
                {
                    const auto head = text.substring (0, headEnd);
                    // The length is looked up ignoring case; with no such header, an empty string
                    // reads as 0, so a request without a body returns as soon as its head is in.
                    const auto length = head.fromFirstOccurrenceOf ("content-length:", false, true)
                                            .upToFirstOccurrenceOf ("\r\n", false, false).trim().getIntValue();

                    // Worked example: a head ending at offset 100 with a length of 30 needs 100 +
                    // 4 + 30 = 134 bytes received.
                    if ((int) received.getSize() >= headEnd + 4 + length)
                        return head;
                }

                // Waits up to ten seconds for more bytes; a timeout or error gives an empty head,
                // which the caller treats as a request other than the check.
                if (connection.waitUntilReady (true, 10000) != 1)
                    return {};

                const auto got = connection.read (buffer, (int) sizeof (buffer), false);

                // The peer closed or the read failed before the request was whole.
                if (got <= 0)
                    return {};

                received.append (buffer, (size_t) got);
            }
        }

        // Whether check requests get a whole reply or none.
        const bool answersChecks;
        juce::StreamingSocket server;
        std::thread thread;
    };
}

// A reply that breaks off in the middle (its head came, its body did not)
// is no reply: a request made once logged in is put to the connection check,
// the login tells its own. Such a reply used to count as the backend's
// answer, an error reply, whatever the check would have found.
TEST_F (ApiManagerTest, AReplyThatBreaksOffIsNoReply)
{
    using Send = std::function<ApiManager::ServerResponse (ApiManager&)>;

    // Whether the host answers checks, the request to send, whether the check answered, and what
    // the one report says and came from.
    struct Case
    {
        const char* name;
        bool checkAnswers;
        Send send;
        bool checkAnswered;
        std::pair<ApiManager::ServerStatus, int> heard;
        Kind heardFrom;
    };

    // The login gets no check, so it reports itself: offline, with the 200 from the head that did
    // arrive.
    const Case cases[] =
    {
        { "a list, the check answers",     true,  [] (ApiManager& a) { return a.requestFamiliesList (token); },
          true,  { ApiManager::online, 200 }, Kind::checkAfterRequest },
        { "a list, the check gets none",   false, [] (ApiManager& a) { return a.requestFamiliesList (token); },
          false, { ApiManager::offline, 0 },  Kind::checkAfterRequest },
        { "a link, the check answers",     true,  [] (ApiManager& a) { return a.requestDownloadLink (token, 42); },
          true,  { ApiManager::online, 200 }, Kind::checkAfterRequest },
        { "the login",                     true,  [] (ApiManager& a) { return a.verifyUserAccount ("anne", "secret"); },
          false, { ApiManager::offline, 200 }, Kind::request },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new host per case, as each case needs checks answered or not.
        BreakingHost host (c.checkAnswers);
        ASSERT_TRUE (host.isListening());
        // Set before the manager below is constructed, so it talks to this host.
        environment.set ("QUILLET_BACKEND_URL", host.getBaseUrl());

        ApiManager api;
        RecordingListener listener;
        api.addListener (&listener);

        const auto result = c.send (api);

        EXPECT_EQ (result.status, ApiManager::offline);
        EXPECT_FALSE (result.valid);
        EXPECT_EQ (result.message, ServerMessages::offline);
        EXPECT_EQ (result.response, "");
        EXPECT_EQ (result.checkAnswered, c.checkAnswered);
        EXPECT_EQ (listener.getHeard(), (std::vector<std::pair<ApiManager::ServerStatus, int>> { c.heard }));
        ASSERT_EQ (listener.getSources().size(), 1u);
        EXPECT_EQ (listener.getSources()[0].first, c.heardFrom);

        const auto log = logTexts (api);
        // The line right after the title gives the cut-short reason.
        EXPECT_TRUE (log[1].startsWith (">> Offline - Reply Cut Short - ")) << log.joinIntoString ("\n");
    }
}

// Each report says what it answers: the probe, numbered as probes start,
// a request's own outcome, or the check after a request without a reply
// (which is no probe). A probe has its number from its start, before its
// answer comes, so that one started after a given moment is known by it.
TEST_F (ApiManagerTest, ReportsSayWhatTheyAnswerAndProbesAreNumberedAsTheyStart)
{
    ApiManager api;
    RecordingListener listener;
    api.addListener (&listener);
    // No probe has started before the first checkUrl.
    EXPECT_EQ (api.getNumProbesStarted(), 0u);

    api.checkUrl();
    api.requestFamiliesList (token);
    api.verifyUserAccount ("anne", "secret");
    // The fault applies to one request only, so the second families request is dropped and its
    // check answers.
    backend.setFault ("installer/families", Fault::drop().times (1));
    api.requestFamiliesList (token);
    // The check after the failed list is no probe, so the count stays at the one checkUrl.
    EXPECT_EQ (api.getNumProbesStarted(), 1u);

    // The probe is numbered 1; a request's own report and a check after a request carry 0.
    const std::vector<std::pair<Kind, juce::uint64>> heard
    {
        { Kind::probe, 1 }, { Kind::request, 0 }, { Kind::request, 0 }, { Kind::checkAfterRequest, 0 }
    };
    EXPECT_EQ (listener.getSources(), heard);

    // Two probes at once, the second started while the first waits for its answer.
    backend.setFault (ApiPaths::connectionCheck, Fault::hold());
    // The first probe is held at the backend; its number is taken when it starts, with no answer
    // yet.
    std::thread first ([&api] { api.checkUrl(); });
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return backend.countHeld (ApiPaths::connectionCheck) == 1; }));
    EXPECT_EQ (api.getNumProbesStarted(), 2u);

    // A second probe started while the first waits takes the next number.
    std::thread second ([&api] { api.checkUrl(); });
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return backend.countHeld (ApiPaths::connectionCheck) == 2; }));
    EXPECT_EQ (api.getNumProbesStarted(), 3u);
    // Neither held probe has reported yet.
    EXPECT_EQ (listener.getSources().size(), heard.size());

    backend.release (ApiPaths::connectionCheck);
    first.join();
    second.join();

    // The last two reports are the two probes; sorting removes the order in which the threads
    // happened to finish.
    auto probes = listener.getSources();
    ASSERT_EQ (probes.size(), heard.size() + 2);
    probes.erase (probes.begin(), probes.begin() + (long) heard.size());
    std::sort (probes.begin(), probes.end());
    EXPECT_EQ (probes, (std::vector<std::pair<Kind, juce::uint64>> { { Kind::probe, 2 }, { Kind::probe, 3 } }));
}

//==============================================================================
namespace
{
    // Appends its id to a shared vector on each report, and removes itself during the call when
    // given a manager.
    struct OrderListener : public ApiManager::Listener
    {
        OrderListener (std::vector<int>& orderToUse, int idToUse) : order (orderToUse), id (idToUse) {}

        void serverStatusNotify (ApiManager::ServerStatus, int, const ApiManager::ReportSource&) override
        {
            order.push_back (id);

            if (api != nullptr)
                api->removeListener (this);
        }

        std::vector<int>& order;
        int id;
        ApiManager* api = nullptr;
    };
}

TEST_F (ApiManagerTest, ListenersHearTheLatestFirstAndMayLeaveDuringTheCall)
{
    ApiManager api;
    std::vector<int> order;
    // Three listeners write to one vector, so the order of calls can be read back.
    OrderListener first (order, 1), second (order, 2), third (order, 3);

    api.addListener (&first);
    api.addListener (&second);
    // A second add of the same listener and an add of null must change nothing.
    api.addListener (&second);
    api.addListener (nullptr);
    api.addListener (&third);
    third.api = &api;    // leaves while it is being called

    api.checkUrl();
    // Latest added first, the duplicate heard once, and null skipped.
    EXPECT_EQ (order, (std::vector<int> { 3, 2, 1 }));

    order.clear();
    api.checkUrl();
    // The third removed itself during the last call, so it is not called again.
    EXPECT_EQ (order, (std::vector<int> { 2, 1 }));

    api.removeListener (&first);
    order.clear();
    api.checkUrl();
    // Only the listener never removed is left.
    EXPECT_EQ (order, (std::vector<int> { 2 }));
}

TEST_F (ApiManagerTest, RequestsFromEightThreadsAtOnceEachGetTheirOwnReply)
{
    // A distinct file for each of eight products, so every reply shows which request it answers.
    for (int id = 1; id <= 8; ++id)
        backend.setDownloadLink (id, { "{{FILES}}product-" + juce::String (id) + ".zip", "p.zip", "setup.sh" });

    ApiManager api;
    RecordingListener listener;
    api.addListener (&listener);
    std::vector<ApiManager::ServerResponse> results (8);
    std::vector<std::thread> threads;

    for (int i = 0; i < 8; ++i)
        threads.emplace_back ([&, i] { results[(size_t) i] = api.requestDownloadLink (token, i + 1); });

    for (auto& t : threads)
        t.join();

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_TRUE (results[(size_t) i].valid);
        // Each reply holds its own product's file, not another thread's.
        EXPECT_TRUE (results[(size_t) i].response.contains ("product-" + juce::String (i + 1) + ".zip")) << results[(size_t) i].response;
    }

    EXPECT_EQ (listener.getHeard().size(), 8u);
    const auto log = logTexts (api);

    for (int id = 1; id <= 8; ++id)
        EXPECT_TRUE (log.contains ("Request Download Link For Product: " + juce::String (id)));

    // Eight online lines: each request logged its own outcome.
    EXPECT_EQ (std::count (log.begin(), log.end(), juce::String (">> Online - Ok")), 8);
}

TEST_F (ApiManagerTest, RemovingAListenerWaitsForItsRunningCall)
{
    // Counts its call, signals that it has entered, then blocks for up to ten seconds until
    // released.
    struct BlockingListener : public ApiManager::Listener
    {
        void serverStatusNotify (ApiManager::ServerStatus, int, const ApiManager::ReportSource&) override
        {
            ++calls;
            entered.signal();
            release.wait (10000);
        }

        std::atomic<int> calls { 0 };
        juce::WaitableEvent entered, release;
    };

    ApiManager api;
    BlockingListener listener;
    api.addListener (&listener);

    std::thread request ([&] { api.checkUrl(); });
    // The check's report is now running inside the listener.
    ASSERT_TRUE (listener.entered.wait (10000));

    std::atomic<bool> removed { false };
    // Removal on another thread while the listener's call is still running.
    std::thread remover ([&] { api.removeListener (&listener); removed = true; });

    // While the call runs, the removal has to wait for it.
    juce::Thread::sleep (200);
    // Still blocked after 200 ms.
    EXPECT_FALSE (removed);

    // Ending the call lets the check and then the removal finish.
    listener.release.signal();
    request.join();
    remover.join();
    EXPECT_TRUE (removed);

    // A later report no longer reaches the removed listener, so its count stays at 1.
    api.checkUrl();
    EXPECT_EQ (listener.calls, 1);
}

//==============================================================================
TEST_F (ApiManagerTest, RedirectsAreFollowedOnlyWithinTheBackendsOrigin)
{
    // A second backend on another port, so a different origin from the main one.
    FakeBackend elsewhere;
    ASSERT_TRUE (elsewhere.isRunning());
    // The account exists there too, so a redirect that was followed there could succeed.
    elsewhere.addAccount ({ "anne", "anne@example.com", "secret", token, "Anne", "Ames", "" });
    backend.setFreeProductsReply ("<peltanotification><status>1</status><products><item>Gift</item></products></peltanotification>");

    ApiManager api;
    RecordingListener listener;
    api.addListener (&listener);

    // Within the backend's origin a redirect is followed, with the key and the token.
    backend.setFault ("installer/families", Fault::redirect (302, "{{ROOT}}api/installer/freeproducts"));
    const auto moved = api.requestFamiliesList (token);
    EXPECT_TRUE (moved.valid);
    EXPECT_TRUE (moved.response.contains ("Gift"));
    ASSERT_EQ (backend.countRequests ("installer/freeproducts"), 1);
    // The followed request still carried the token.
    EXPECT_EQ (backend.getRequests ("installer/freeproducts")[0].header ("Authorization"), token);

    // Anywhere else it is not: the redirect is an error reply from a backend
    // that answered, and nothing of the request reaches the other host.
    struct Case { const char* name; juce::String path; int status; std::function<ApiManager::ServerResponse()> send; };
    const Case cases[] =
    {
        { "list, 301",   "installer/families", 301, [&] { return api.requestFamiliesList (token); } },
        { "login, 307",  "installer/token",    307, [&] { return api.verifyUserAccount ("anne", "secret"); } },
        { "link, 308",   "installer/download", 308, [&] { return api.requestDownloadLink (token, 42); } },
        { "probe, 302",  ApiPaths::connectionCheck, 302, [&] { return api.checkUrl(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The redirect target on the other backend.
        const auto away = elsewhere.getBaseUrl() + c.path;
        backend.setFault (c.path, Fault::redirect (c.status, away));
        // So the check below sees only this request's report.
        listener.clear();

        const auto result = c.send();
        EXPECT_EQ (result.status, ApiManager::online);
        EXPECT_FALSE (result.valid);
        EXPECT_EQ (result.response, "");
        // The listener hears the redirect's own status as the code, with the backend online.
        EXPECT_EQ (listener.getHeard(), (std::vector<std::pair<ApiManager::ServerStatus, int>> { { ApiManager::online, c.status } }));
        EXPECT_TRUE (logTexts (api).contains (">> Redirect Not Followed - " + away));
    }

    // The other host received nothing at all, in any case.
    EXPECT_TRUE (elsewhere.getRequests().empty());
}

TEST_F (ApiManagerTest, RepliesOverTheLimitAreErrorReplies)
{
    ApiManager api;
    RecordingListener listener;
    api.addListener (&listener);

    // One byte over the limit, once with the length announced and once streamed in chunks with
    // none.
    for (auto fault : { Fault::largeBody (ApiManager::maxReplyBytes + 1), Fault::largeBody (ApiManager::maxReplyBytes + 1).chunked() })
    {
        // withoutLength tells the streamed fault from the announced one.
        SCOPED_TRACE (fault.withoutLength ? "streamed" : "announced");
        backend.setFault ("installer/families", fault);
        listener.clear();

        const auto result = api.requestFamiliesList (token);
        EXPECT_EQ (result.status, ApiManager::online);
        EXPECT_FALSE (result.valid);
        EXPECT_EQ (result.response, "");
        EXPECT_EQ (listener.getHeard(), (std::vector<std::pair<ApiManager::ServerStatus, int>> { { ApiManager::online, 200 } }));
        // The refusal line is expected just before the log's last line.
        EXPECT_EQ (logTexts (api)[logTexts (api).size() - 2], ">> Reply Over 64 MiB Refused");
    }
}

TEST_F (ApiManagerTest, RequestsCanBeCutShortFromAnotherThread)
{
    // The host holds the replies back until the requests give up: only a
    // cancellation ends them before the request's minute is out.
    backend.setFault ("installer/families", Fault::hold());
    // Created after the fault is set, like every manager in these tests.
    ApiManager api;
    RecordingListener listener;
    api.addListener (&listener);

    // One thread's requests, through the cancellation in scope there.
    ApiManager::Cancellation cancellation;
    std::optional<ApiManager::ServerResponse> result;
    std::thread requester ([&]
    {
        const ApiManager::ScopedCancellation scope (cancellation);
        result = api.requestFamiliesList (token);
    });

    // Cancels only after the request reached the backend, so the cancellation ends a request in
    // flight.
    ASSERT_TRUE (backend.waitForRequest ("installer/families", 5000).has_value());
    cancellation.cancel();
    requester.join();

    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->status, ApiManager::offline);
    EXPECT_FALSE (result->valid);
    // A request cut short is not reported to listeners.
    EXPECT_TRUE (listener.getHeard().empty()) << "nobody waits for a request cut short";
    EXPECT_TRUE (logTexts (api).contains (">> Cancelled"));

    // Later requests under that cancellation are never sent; others are.
    std::thread again ([&]
    {
        const ApiManager::ScopedCancellation scope (cancellation);
        // The cancellation stays cancelled, so this probe under it fails at once without being
        // sent.
        result = api.checkUrl();
    });
    again.join();
    EXPECT_EQ (result->status, ApiManager::offline);
    EXPECT_EQ (backend.countRequests (ApiPaths::connectionCheck), 0);
    // The main thread has no cancellation in scope, so its probe is sent and answered.
    EXPECT_TRUE (api.checkUrl().valid);

    // At the exit every request in flight ends, on whatever thread, and none is sent after.
    std::vector<std::thread> requesters;

    // Three more held families requests on their own threads, with no cancellation in scope.
    for (int i = 0; i < 3; ++i)
        requesters.emplace_back ([&] { api.requestFamiliesList (token); });

    // Waits for the fourth families request in total: the cancelled one plus these three.
    ASSERT_TRUE (backend.waitForRequest ("installer/families", 5000, 4).has_value());
    // Ends every request still in flight, on every thread.
    api.shutDown();

    for (auto& t : requesters)
        t.join();

    // After shutDown a probe fails without being sent, so the count stays at the one from the main
    // thread's probe.
    EXPECT_EQ (api.checkUrl().status, ApiManager::offline);
    EXPECT_EQ (backend.countRequests (ApiPaths::connectionCheck), 1);
}
