/*
 * Tests AccountAndLicenseManager against a local FakeBackend whose faults on one request path
 * shape each reply. The tests cover logins by name and password or from the key store, refusals,
 * lost or slow replies, time-outs, logouts, the encrypted stored login and its file modes, the
 * request log's masking and size caps, the connection probe, and when and on which thread
 * listeners are told. The fixture builds ApiManager, then KeyStore, then the manager that uses
 * both, and destroys them in reverse. Callbacks arrive from worker threads as well as the message
 * thread, so the recorders lock every access and the tests pump the message loop until the
 * expected events are heard. Calling stop() then start() gives a case fresh objects, which also
 * stands for a program restart over the same folders.
 */
#include "AccountAndLicenseManager.h"

#include "CV_Constants.h"
#include "FakeBackend.h"
#include "FileModes.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"
#include "TestKeys.h"

#include <gtest/gtest.h>
#include <mutex>

using fakebackend::Fault;
using fakebackend::FakeBackend;
using Response = AccountAndLicenseManager::UserAccountValidityResponse;

namespace
{
    // The login request's path on the backend. Faults set on it affect only login requests, so
    // probes keep their normal answers.
    const juce::String tokenPath ("installer/token");
    // The token the registered account's accepted login returns. expectNoSecretInLog searches the
    // raw log for it.
    const juce::String token ("tok-dana-5f2e91c7");
    // Built from UTF-8 bytes and holding characters that form encoding must escape (ampersand,
    // space, equals, plus), so the form-field checks show the password arriving unchanged.
    const juce::String password (juce::CharPointer_UTF8 ("p&ss w\xc3\xb6rd=+"));

    /** Records what the listeners hear, from whichever thread. */
    class Recorder : public AccountAndLicenseManager::Listener
    {
    public:
        // The event name and the whole response are added under one lock, so getHeard and
        // getLogins never see one without the other.
        void loggedIn (const Response& response) override
        {
            const std::lock_guard<std::mutex> guard (lock);
            heard.add ("loggedIn");
            logins.push_back (response);
        }

        // Each of these goes through add, which takes the same lock as loggedIn.
        void loggedOut() override         { add ("loggedOut"); }
        void readingKeystore() override   { add ("readingKeystore"); }
        void serverTimeout() override     { add ("serverTimeout"); }

        // Returns a copy made under the lock, so callers can iterate while a worker thread keeps
        // appending.
        juce::StringArray getHeard() const
        {
            const std::lock_guard<std::mutex> guard (lock);
            return heard;
        }

        // Counts in a snapshot rather than under the lock; waitFor polls this from the message
        // thread while workers add events.
        int count (const juce::String& event) const
        {
            const auto all = getHeard();
            return (int) std::count (all.begin(), all.end(), event);
        }

        std::vector<Response> getLogins() const
        {
            const std::lock_guard<std::mutex> guard (lock);
            return logins;
        }

        // Both lists are emptied together, so a case that clears starts its counts and its logins
        // from zero.
        void clear()
        {
            const std::lock_guard<std::mutex> guard (lock);
            heard.clear();
            logins.clear();
        }

    private:
        void add (const juce::String& event)
        {
            const std::lock_guard<std::mutex> guard (lock);
            heard.add (event);
        }

        // Mutable so the const getters can lock it.
        mutable std::mutex lock;
        juce::StringArray heard;
        std::vector<Response> logins;
    };

    // Collects every status report ApiManager sends with its code and source, from whichever
    // thread sends it; the probe tests compare these pairs.
    struct StatusRecorder : public ApiManager::Listener
    {
        void serverStatusNotify (ApiManager::ServerStatus status, int code, const ApiManager::ReportSource& source) override
        {
            const std::lock_guard<std::mutex> guard (lock);
            heard.emplace_back (status, code);
            sources.push_back (source);
        }

        std::vector<std::pair<ApiManager::ServerStatus, int>> getHeard() const
        {
            const std::lock_guard<std::mutex> guard (lock);
            return heard;
        }

        /** What each report came from, as kind and probe number. */
        std::vector<std::pair<ApiManager::ReportSource::Kind, juce::uint64>> getSources() const
        {
            // The reports are flattened to plain pairs under the lock, so tests can compare them
            // with a literal vector.
            const std::lock_guard<std::mutex> guard (lock);
            std::vector<std::pair<ApiManager::ReportSource::Kind, juce::uint64>> result;

            for (const auto& s : sources)
                result.emplace_back (s.kind, s.probeNumber);

            return result;
        }

        mutable std::mutex lock;
        std::vector<std::pair<ApiManager::ServerStatus, int>> heard;
        std::vector<ApiManager::ReportSource> sources;
    };
}

// IsolatedFolders gives each test folders of its own, so the key store and the request log start
// empty in every test.
class AccountManagerTest : public testsupport::IsolatedFolders
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, because the test keys and environment are set up inside the
        // isolated folders.
        IsolatedFolders::SetUp();
        testkeys::use (environment);

        // Every later step talks to this backend, so a backend that did not start stops the test
        // here.
        ASSERT_TRUE (backend.isRunning());
        // Set before start() builds the objects, which are then meant to address this backend
        // instead of a real one.
        environment.set ("QUILLET_BACKEND_URL", backend.getBaseUrl());
        // With the key variable removed, the backend is given whatever PlatformSettings reports,
        // so client and backend agree on the key whatever the surrounding environment held.
        environment.unset ("QUILLET_API_KEY");
        backend.setApiKey (platform::PlatformSettings::getApiKey());
        // The first and last names carry leading and trailing whitespace, which the first test
        // expects trimmed in the login response.
        backend.addAccount ({ "dana", "dana@corvane.example", password, token, "  Dana \n", "\tDemo ", "http://127.0.0.1/dana.png" });

        start();
    }

    void TearDown() override
    {
        // The objects are destroyed before the folders are torn down, so nothing still holds files
        // in them.
        stop();
        IsolatedFolders::TearDown();
    }

    /** Builds the objects as the program does at start. */
    void start()
    {
        // The manager receives raw pointers to the client and the store, so both are built first;
        // stop() destroys the manager first, so it never outlives them.
        api = std::make_unique<ApiManager>();
        store = std::make_unique<KeyStore>();
        manager = std::make_unique<AccountAndLicenseManager> (api.get(), store.get());
        // The recorder is registered before any test listener, so it hears each event first;
        // AListenerMayLogOutFromInsideItsLoginCall relies on that order.
        manager->addListener (&recorder);
    }

    void stop()
    {
        manager.reset();
        store.reset();
        api.reset();
    }

    // Counts are cumulative since the last recorder.clear(), so a test that repeats an event waits
    // for rising counts, such as 2 and then 3 logouts.
    bool waitFor (const juce::String& event, int times = 1, int timeoutMs = 10000)
    {
        return testsupport::pumpUntil ([&] { return recorder.count (event) >= times; }, timeoutMs);
    }

    bool waitForIdleWorker()
    {
        // Tests wait for the worker to go idle before the next login, so a late finish cannot
        // supersede the next case or add events to it.
        return testsupport::pumpUntil ([&] { return ! manager->isWorkerRunning(); }, 15000);
    }

    /** The request log's entries without their time stamps. */
    juce::StringArray logTexts() const
    {
        // A log line's time stamp ends at the first double tab. For example, "stamp\t\tLog Out Ok"
        // becomes "Log Out Ok", and a line without a double tab is kept whole.
        juce::StringArray texts;

        for (const auto& line : juce::StringArray::fromLines (api->getLogFile().loadFileAsString()))
            if (line.isNotEmpty())
                texts.add (line.contains ("\t\t") ? line.fromFirstOccurrenceOf ("\t\t", false, false) : line);

        return texts;
    }

    void expectNoSecretInLog() const
    {
        // This reads the raw file, stamps included, so a secret anywhere in a line fails the
        // check.
        const auto log = api->getLogFile().loadFileAsString();
        EXPECT_FALSE (log.contains (token)) << log;
        EXPECT_FALSE (log.contains (password)) << log;
        EXPECT_FALSE (log.contains (platform::PlatformSettings::getApiKey())) << log;
    }

    // Compared byte for byte before and after a login, this shows the stored file was not
    // rewritten.
    juce::String storedBytes() const   { return store->getFile().loadFileAsString(); }

    // Members are destroyed in reverse order, so the backend and the recorder outlive the three
    // objects declared after them.
    FakeBackend backend;
    Recorder recorder;
    std::unique_ptr<ApiManager> api;
    std::unique_ptr<KeyStore> store;
    std::unique_ptr<AccountAndLicenseManager> manager;
};

//==============================================================================
TEST_F (AccountManagerTest, AcceptedLoginIsReadTrimmedStoredOwnerOnlyAndKeptOutOfTheLog)
{
    // A short time-out of 300 ms lets the end of the test show that an answered login's time-out
    // never fires.
    manager->setLoginTimeout (300);
    manager->logIn ("dana", password);

    // The login runs on a worker; its outcome is told to the recorder while the message loop is
    // pumped.
    ASSERT_TRUE (waitFor ("loggedIn"));
    const auto login = recorder.getLogins().front();
    EXPECT_EQ (login.status, ApiManager::online);
    EXPECT_TRUE (login.valid);
    EXPECT_TRUE (login.accountRead);
    EXPECT_EQ (login.message, "");
    EXPECT_EQ (login.email, "dana@corvane.example");
    EXPECT_EQ (login.firstname, "Dana");
    EXPECT_EQ (login.lastname, "Demo");
    EXPECT_EQ (login.token, token);
    EXPECT_EQ (login.profileImage, "http://127.0.0.1/dana.png");
    EXPECT_EQ (login.username, "dana");
    EXPECT_EQ (login.password, password);
    EXPECT_EQ (manager->getLastResponse().token, token);

    // Exactly one request shows the login was neither repeated nor retried; the decoded form
    // fields equal the inputs, so the escaping survives the round trip.
    const auto sent = backend.getRequests (tokenPath);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].formField ("username"), "dana");
    EXPECT_EQ (sent[0].formField ("password"), password);

    // Remembered, for the owner's eyes only.
    const auto stored = store->read();
    ASSERT_NE (stored, nullptr);
    // The stored customer name comes from the reply's email, not from what was typed.
    EXPECT_EQ (stored->getStringAttribute ("customername"), "dana@corvane.example");
    EXPECT_EQ (stored->getStringAttribute ("username"), "dana");
    EXPECT_EQ (stored->getStringAttribute ("password"), password);
    // Owner-only read and write on the file, and owner-only access to its folder.
    EXPECT_EQ (platform::FileModes::getPermissions (store->getFile()), 0600);
    EXPECT_EQ (platform::FileModes::getPermissions (store->getFile().getParentDirectory()), 0700);

    const auto log = logTexts();
    EXPECT_TRUE (log.contains ("Attempt to Log In - dana"));
    // Both entries are needed and in this order: the attempt is logged before the stored-data
    // entry.
    EXPECT_LT (log.indexOf ("Attempt to Log In - dana"), log.indexOf ("Log In Ok - Store User Data"));
    // The reply is logged with the token element's text replaced by asterisks.
    EXPECT_TRUE (api->getLogFile().loadFileAsString().contains ("<token>********</token>"));
    expectNoSecretInLog();

    // The answered login's time-out was stopped.
    testsupport::pumpMessages (600);
    // After twice the time-out, nothing but the one login has been heard.
    EXPECT_EQ (recorder.getHeard(), juce::StringArray ("loggedIn"));
}

TEST_F (AccountManagerTest, RejectedLoginsReportAndKeepThePreviousStoredLogin)
{
    // A prior login is stored so each refused case can show it left the file untouched.
    ASSERT_TRUE (store->storeUserData ("old@example.com", "old", "old password"));
    const auto before = storedBytes();

    struct Case
    {
        const char* name;
        std::optional<Fault> fault;
        juce::String message;
        bool accountRead;
        juce::String email;
    };

    // Without a fault, the backend refuses a wrong password on its own. A refusal with no error
    // text still reads the account, and its padded email comes back trimmed. An error text with a
    // 401 is reported with an "Error 401: " prefix.
    const Case cases[] =
    {
        { "wrong password, with the backend's error", std::nullopt, ServerMessages::invalidCredentials, false, "" },
        { "refused without an error text",
          Fault::reply (200, "<peltanotification><status>0</status><email> who@example.com </email></peltanotification>"),
          "", true, "who@example.com" },
        { "refused with an error text and a 401",
          Fault::reply (401, "<peltanotification><status>0</status><error>Account locked.</error></peltanotification>"),
          "Error 401: Account locked.", false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        recorder.clear();
        // Faults are cleared so the previous case's fault cannot shape this reply.
        backend.clearFaults();

        if (c.fault.has_value())
            backend.setFault (tokenPath, *c.fault);

        // With no fault, only a wrong password brings a refusal; with a fault, the fault decides
        // the reply, so the real password is sent.
        manager->logIn ("dana", c.fault.has_value() ? password : juce::String ("wrong"));
        ASSERT_TRUE (waitFor ("loggedIn"));
        // Waiting for the worker lets this login finish before the next case's login could cut it
        // short.
        ASSERT_TRUE (waitForIdleWorker());

        const auto login = recorder.getLogins().front();
        EXPECT_FALSE (login.valid);
        EXPECT_EQ (login.message, c.message);
        EXPECT_EQ (login.accountRead, c.accountRead);
        EXPECT_EQ (login.email, c.email);
        EXPECT_EQ (login.token, "");
        EXPECT_EQ (recorder.getHeard(), juce::StringArray ("loggedIn"));
        // A refusal, with or without a read account, leaves the stored login exactly as it was.
        EXPECT_EQ (storedBytes(), before);
    }
}

TEST_F (AccountManagerTest, ARepliesThatIsNoBackendXmlIsAServerError)
{
    // None of these replies is backend XML, not even the HTML page that contains token and
    // accepting-status elements, so none may count as an acceptance.
    const std::pair<const char*, Fault> cases[] =
    {
        { "well-formed HTML page",    Fault::reply (200, "<html><body><token>x</token><status>1</status></body></html>", "text/html") },
        { "broken HTML page",         Fault::reply (200, "<html><body><br></body></html>", "text/html") },
        { "plain text",               Fault::reply (200, "Service temporarily unavailable", "text/plain") },
        { "empty chunked body",       Fault::reply (200, "", "text/plain").chunked() },
        { "accepting status on 500",  Fault::httpStatus (500) },
    };

    for (const auto& [name, fault] : cases)
    {
        SCOPED_TRACE (name);
        recorder.clear();
        // Each case sets its own fault on the login path.
        backend.setFault (tokenPath, fault);

        manager->logIn ("dana", password);
        ASSERT_TRUE (waitFor ("loggedIn"));
        ASSERT_TRUE (waitForIdleWorker());

        const auto login = recorder.getLogins().front();
        // The status stays online, since something answered; the reply itself is what failed.
        EXPECT_EQ (login.status, ApiManager::online);
        EXPECT_FALSE (login.valid);
        EXPECT_FALSE (login.accountRead);
        EXPECT_EQ (login.message, ServerMessages::serverError);
        EXPECT_EQ (login.token, "");
        // The fixture starts with no stored login, and a failed reply must not create one.
        EXPECT_FALSE (store->exists());
    }
}

TEST_F (AccountManagerTest, NoEntryOfALoginShowsThePasswordItSentWhateverTheOutcome)
{
    // Its tell is the plain tail after the UTF-8 bytes, which would show however the leading part
    // were escaped.
    const juce::String umlaut (juce::CharPointer_UTF8 ("p\xc3\xa4sswort1"));

    struct Case
    {
        const char* name;
        juce::String password;
        Fault fault;
        juce::String tell;        // what of the password would show, in any of its logged forms
        juce::String maskedEcho;  // the echo as the log keeps it
    };

    // The password is echoed back in an error text, a quoted error, an error with a 401, a non-XML
    // body, and even an accepted reply's name field. In every case the log must keep the echo with
    // the password replaced by asterisks.
    const Case cases[] =
    {
        { "refused, the password in the error",
          "hunter2", Fault::reply (200, "<peltanotification><status>0</status><error>Invalid password: hunter2!</error></peltanotification>"),
          "hunter2", "Invalid password: ********!" },
        { "refused, the password quoted",
          umlaut, Fault::reply (200, "<peltanotification><status>0</status><error>Wrong password \"" + umlaut
                                       + "\" for demo</error></peltanotification>"),
          "sswort1", "Wrong password \"********\" for demo" },
        { "refused with a 401",
          "hunter2", Fault::reply (401, "<peltanotification><status>0</status><error>Invalid password: hunter2!</error></peltanotification>"),
          "hunter2", "Error 401: Invalid password: ********!" },
        { "a reply that is no backend XML",
          "hunter2", Fault::reply (200, "Invalid password: hunter2!", "text/plain"),
          "hunter2", "Invalid password: ********!" },
        { "accepted, the password said back",
          "hunter2", Fault::reply (200, "<peltanotification><status>1</status><token>t-1</token>"
                                        "<firstname>hunter2!</firstname></peltanotification>"),
          "hunter2", "<firstname>********!</firstname>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend.setFault (tokenPath, c.fault);

        // A log of this case's own.
        stop();
        // Cleared between stop and start, so waitFor counts only this case's login.
        recorder.clear();
        start();

        manager->logIn ("dana", c.password);
        ASSERT_TRUE (waitFor ("loggedIn"));
        ASSERT_TRUE (waitForIdleWorker());

        const auto log = api->getLogFile().loadFileAsString();
        // Expected in every case, refusals and non-XML replies included, so the entries checked
        // below cover the whole of the reply's handling.
        EXPECT_TRUE (log.contains ("Log In Ok - Store User Data")) << log;
        EXPECT_TRUE (log.contains (c.maskedEcho)) << "the reply is logged, masked: " << log;
        // The tell must be absent from the whole raw log, not only from the echoed entry.
        EXPECT_FALSE (log.contains (c.tell)) << log;
    }
}

TEST_F (AccountManagerTest, ALoginWithoutAnAnswerTimesOutOnceAndItsLateReplyIsDropped)
{
    manager->setLoginTimeout (300);

    // A slow body keeps the connection alive well past the time-out.
    backend.setFault (tokenPath, Fault::trickle (2000).times (1));
    manager->logIn ("dana", password);

    // The time-out fires at 300 ms while the slow body is still arriving.
    ASSERT_TRUE (waitFor ("serverTimeout"));
    ASSERT_TRUE (waitForIdleWorker());
    // One request only: a timed-out login is not resent.
    ASSERT_EQ (backend.countRequests (tokenPath), 1);

    EXPECT_EQ (recorder.getHeard(), juce::StringArray ("serverTimeout"));
    // The late reply must not reach the last response or the store.
    EXPECT_EQ (manager->getLastResponse().token, "");
    EXPECT_FALSE (manager->getLastResponse().accountRead);
    EXPECT_FALSE (store->exists());
    EXPECT_FALSE (logTexts().contains ("Log In Ok - Store User Data"));

    // A later login has a time-out of its own and is answered normally.
    manager->logIn ("dana", password);
    ASSERT_TRUE (waitFor ("loggedIn"));
    // Pumping after the second login's answer leaves room for any late event, and the next check
    // shows none arrived.
    testsupport::pumpMessages (600);
    EXPECT_EQ (recorder.getHeard(), juce::StringArray ({ "serverTimeout", "loggedIn" }));
    EXPECT_TRUE (store->exists());
}

TEST_F (AccountManagerTest, ALoginAnsweredAfterSixSecondsLogsInAndKeepsTheStoredLogin)
{
    // Slower than any low-speed limit allows, well within the login's time-out.
    ASSERT_TRUE (store->storeUserData ("dana@corvane.example", "dana", password));
    backend.setFault (tokenPath, Fault::delay (6000).times (1));
    // Starting from the key store, the manager first reports that it is reading it, as the
    // expected events below show.
    manager->logInFromKeyStore();

    ASSERT_TRUE (waitFor ("loggedIn", 1, 20000));
    ASSERT_TRUE (waitForIdleWorker());

    EXPECT_EQ (recorder.getHeard(), juce::StringArray ({ "readingKeystore", "loggedIn" }));
    EXPECT_TRUE (recorder.getLogins().front().valid);
    EXPECT_TRUE (store->exists());

    const auto log = logTexts();
    // A slow answer is logged as neither offline, nor a failed login, nor a logout.
    EXPECT_FALSE (log.contains (">> Offline"));
    EXPECT_FALSE (log.contains ("Failed To Log In"));
    EXPECT_FALSE (log.contains ("Attempt to Log Out"));
}

TEST_F (AccountManagerTest, ALoginLeftUnansweredIsGivenUpByItsTimeOutAndKeepsTheStoredLogin)
{
    ASSERT_TRUE (store->storeUserData ("dana@corvane.example", "dana", password));
    const auto storedBefore = storedBytes();
    // A 6 s time-out against a reply held for 20 s, so the time-out always comes first.
    manager->setLoginTimeout (6000);
    backend.setFault (tokenPath, Fault::delay (20000).times (1));

    manager->logInFromKeyStore();
    ASSERT_TRUE (waitFor ("serverTimeout", 1, 15000));

    // Given up, its request is cut short: the worker is free for the next login at once.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! manager->isWorkerRunning(); }, 3000));
    EXPECT_EQ (recorder.getHeard(), juce::StringArray ({ "readingKeystore", "serverTimeout" }));
    EXPECT_EQ (storedBytes(), storedBefore);

    const auto log = logTexts();
    EXPECT_FALSE (log.contains (">> Offline"));
    EXPECT_FALSE (log.contains ("Failed To Log In"));
    EXPECT_FALSE (log.contains ("Attempt to Log Out"));

    manager->logIn ("dana", password);
    ASSERT_TRUE (waitFor ("loggedIn", 1, 5000));
    EXPECT_TRUE (recorder.getLogins().front().valid);
    // Two requests: the given-up one and this one, which the single-use delay no longer slows.
    EXPECT_EQ (backend.countRequests (tokenPath), 2);
    EXPECT_TRUE (store->exists());
}

TEST_F (AccountManagerTest, AHugeLoginReplyIsLoggedInCappedEntries)
{
    // Megabytes of error text, lines and all: each entry that holds it is cut.
    juce::MemoryOutputStream text;

    // Each line is about 26 bytes, so 200,000 of them make several megabytes of error text.
    for (int i = 0; i < 200000; ++i)
        text << "line " << i << " of the reason\n";

    backend.setFault (tokenPath, Fault::reply (200, "<peltanotification><status>0</status><error>" + text.toString()
                                                      + "</error></peltanotification>"));
    manager->logIn ("dana", password);

    // The long wait allows for the worker to read and parse the megabytes.
    ASSERT_TRUE (waitFor ("loggedIn", 1, 60000));
    // The listener still gets the error text from its beginning, with its newlines kept.
    EXPECT_TRUE (recorder.getLogins().front().message.startsWith ("line 0 of the reason\nline 1"));

    const auto log = api->getLogFile().loadFileAsString();
    int notes = 0;

    // The first search uses the full note; each later one starts one past the last hit, so every
    // note is counted once.
    for (auto at = log.indexOf ("more bytes left out of this entry]"); at >= 0; at = log.indexOf (at + 1, "more bytes left out"))
        ++notes;

    EXPECT_EQ (notes, 3) << "the error element, the error message, the raw reply";
    // In the log entry the newlines appear as a backslash and an n, so the entry stays on one
    // line.
    EXPECT_TRUE (log.contains ("\t\t>> Error - line 0 of the reason\\nline 1 of"));
    // 4 × 70 × 1024 = 286,720 bytes, far below the size of the reply itself.
    EXPECT_LT (api->getLogFile().getSize(), 4 * 70 * 1024);
}

TEST_F (AccountManagerTest, ALoginWhoseReplyIsLostKeepsTheStoredLoginForTheNextStart)
{
    // Each case loses the reply differently: the connection is dropped, a 502 arrives with no
    // body, or a 200 arrives with no body.
    const std::pair<const char*, Fault> cases[] =
    {
        { "connection dropped", Fault::drop() },
        { "empty 502",          Fault::emptyReply (502) },
        { "empty 200",          Fault::emptyReply (200) },
    };

    for (const auto& [name, fault] : cases)
    {
        SCOPED_TRACE (name);
        recorder.clear();
        // Stored again in each case, because the previous case's last login rewrote the file from
        // its reply.
        ASSERT_TRUE (store->storeUserData ("dana@corvane.example", "dana", password));
        const auto storedBefore = storedBytes();
        backend.setFault (tokenPath, fault);

        manager->logInFromKeyStore();
        ASSERT_TRUE (waitFor ("loggedIn"));
        ASSERT_TRUE (waitForIdleWorker());

        // Told as a login that found nobody to answer it, not as a logout.
        EXPECT_EQ (recorder.getHeard(), juce::StringArray ({ "readingKeystore", "loggedIn" }));
        const auto login = recorder.getLogins().front();
        // Offline, with the offline message, and not a refusal: no usable answer came back.
        EXPECT_EQ (login.status, ApiManager::offline);
        EXPECT_FALSE (login.valid);
        EXPECT_FALSE (login.accountRead);
        EXPECT_EQ (login.message, ServerMessages::offline);
        EXPECT_EQ (storedBytes(), storedBefore);

        const auto log = logTexts();
        // The failure entry follows the attempt entry, and no logout is logged.
        EXPECT_LT (log.indexOf ("Attempt to Log In - dana"), log.indexOf ("Failed To Log In"));
        EXPECT_FALSE (log.contains ("Attempt to Log Out"));
        expectNoSecretInLog();

        // The next start logs in with what was kept.
        backend.clearFaults();
        stop();
        start();
        // Cleared after start(), so only the next start's events are counted.
        recorder.clear();
        manager->logInFromKeyStore();
        ASSERT_TRUE (waitFor ("loggedIn"));
        EXPECT_TRUE (recorder.getLogins().front().valid);
    }
}

TEST_F (AccountManagerTest, ALoginCutShortAtQuitKeepsTheStoredLogin)
{
    ASSERT_TRUE (store->storeUserData ("dana@corvane.example", "dana", password));
    const auto storedBefore = storedBytes();
    // Every request is delayed, so the login is still waiting when the client shuts down.
    backend.setFault (tokenPath, Fault::delay (20000));

    manager->logInFromKeyStore();
    // Waiting until the backend has the request ensures shutDown ends a request that is really in
    // flight.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return backend.countRequests (tokenPath) == 1; }));

    // What the program does first when it quits: every request ends at once.
    api->shutDown();
    ASSERT_TRUE (waitForIdleWorker());

    // A login cut short at quit does not touch the stored file and is not logged as a logout.
    EXPECT_EQ (storedBytes(), storedBefore);
    EXPECT_FALSE (logTexts().contains ("Attempt to Log Out"));
}

TEST_F (AccountManagerTest, LogoutForgetsTheLoginWhetherOrNotOneWasStored)
{
    // An accepted login creates the stored file that the first logout removes.
    manager->logIn ("dana", password);
    ASSERT_TRUE (waitFor ("loggedIn"));
    ASSERT_TRUE (store->exists());

    manager->logOut();
    ASSERT_TRUE (waitFor ("loggedOut"));
    EXPECT_FALSE (store->exists());

    auto last = manager->getLastResponse();
    // After a logout, the last response holds only the deletion message and has no token, read
    // account or validity.
    EXPECT_EQ (last.message, "KeyStore Deleted");
    EXPECT_EQ (last.token, "");
    EXPECT_FALSE (last.accountRead);
    EXPECT_FALSE (last.valid);

    // Nothing stored: still deleted.
    manager->logOut();
    // The count is cumulative, so the second logout is awaited as the second event.
    ASSERT_TRUE (waitFor ("loggedOut", 2));
    EXPECT_EQ (manager->getLastResponse().message, "KeyStore Deleted");

    // Something that cannot be deleted in its place: reported, and the logout still ends.
    ASSERT_TRUE (store->getFile().getChildFile ("inside").create());
    manager->logOut();
    ASSERT_TRUE (waitFor ("loggedOut", 3));
    EXPECT_EQ (manager->getLastResponse().message, "Failed to delete KeyStore");

    const auto log = logTexts();
    // Looking at the first occurrences, the first attempt is followed directly by its success
    // entry.
    EXPECT_EQ (log.indexOf ("Attempt to Log Out") + 1, log.indexOf ("Log Out Ok"));
}

TEST_F (AccountManagerTest, AutomaticLoginUsesOnlyAUsableStoredLogin)
{
    // Encrypted with the right key but lacking a password, this login is readable and still
    // unusable.
    juce::XmlElement noPassword (KeystoreIds::root);
    noPassword.setAttribute (KeystoreIds::username, "dana");

    const std::pair<const char*, juce::String> unusable[] =
    {
        { "no file",        {} },
        { "damaged file",   "0123456789abcdef not a login" },
        { "no password",    encryptXml (&noPassword, testkeys::writeKey()) },
    };

    for (const auto& [name, content] : unusable)
    {
        SCOPED_TRACE (name);
        recorder.clear();
        store->getFile().deleteFile();

        // An empty content means the case keeps no file at all, since it was deleted above.
        if (content.isNotEmpty())
        {
            ASSERT_TRUE (store->getFile().replaceWithText (content, false, false, "\n"));
        }

        // Told on the calling thread, before the call returns.
        manager->logInFromKeyStore();
        // Both events arrive before the call returns and no worker starts, so no backend request
        // is made for an unusable file.
        EXPECT_EQ (recorder.getHeard(), juce::StringArray ({ "readingKeystore", "loggedOut" }));
        EXPECT_FALSE (manager->isWorkerRunning());
    }

    // None of the three unusable files led to a request.
    EXPECT_EQ (backend.countRequests (tokenPath), 0);

    // A good file logs in and is written again from the reply.
    recorder.clear();
    // The stored email differs from the account's, so the rewritten file shows where its data came
    // from.
    ASSERT_TRUE (store->storeUserData ("former@example.com", "dana", password));
    manager->logInFromKeyStore();
    // Only the reading event has arrived synchronously; the login itself is told later from the
    // worker.
    EXPECT_EQ (recorder.getHeard(), juce::StringArray ("readingKeystore"));

    ASSERT_TRUE (waitFor ("loggedIn"));
    EXPECT_TRUE (recorder.getLogins().front().valid);
    EXPECT_EQ (backend.getRequests (tokenPath).at (0).formField ("password"), password);

    const auto stored = store->read();
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("customername"), "dana@corvane.example");
    EXPECT_EQ (stored->getStringAttribute ("username"), "dana");
    EXPECT_EQ (stored->getStringAttribute ("password"), password);
}

TEST_F (AccountManagerTest, ASecondLoginCutsTheFirstShortOnItsWorkerNotOnTheCaller)
{
    // Like the program's reachability handler, this listener needs the
    // message thread while the request's thread waits: it would never get it
    // if the message thread were waiting for that request.
    struct NeedsMessageThread : public ApiManager::Listener
    {
        void serverStatusNotify (ApiManager::ServerStatus, int, const ApiManager::ReportSource&) override
        {
            // Waiting on the message thread for a call queued to that same thread could only end
            // in the time-out, so reports there return at once.
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                return;

            // Shared, so the queued call still has a live event if the wait times out and this
            // function returns first.
            auto reached = std::make_shared<juce::WaitableEvent>();
            juce::MessageManager::callAsync ([reached] { reached->signal(); });

            // If the second logIn had made the message thread wait for the first request, this
            // wait would reach its 5 s limit.
            if (! reached->wait (5000))
                blocked = true;
        }

        std::atomic<bool> blocked { false };
    };

    NeedsMessageThread handler;
    api->addListener (&handler);

    // The first reply would take ten seconds; the second login does not wait for it.
    backend.setFault (tokenPath, Fault::trickle (10000).times (1));
    manager->logIn ("dana", "first attempt");
    // The first request must have reached the backend, so the second login really supersedes one
    // in flight.
    ASSERT_TRUE (backend.waitForRequest (tokenPath, 5000).has_value());
    manager->logIn ("dana", password);

    ASSERT_TRUE (waitFor ("loggedIn", 1, 5000));
    ASSERT_TRUE (waitForIdleWorker());
    api->removeListener (&handler);

    EXPECT_FALSE (handler.blocked);

    // The first request was cut short before the second was sent; only the newest attempt is answered.
    const auto sent = backend.getRequests (tokenPath);
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].formField ("password"), "first attempt");
    EXPECT_EQ (sent[1].formField ("password"), password);
    // One event only: the cut-short first attempt tells nothing.
    EXPECT_EQ (recorder.getHeard(), juce::StringArray ("loggedIn"));
    EXPECT_TRUE (recorder.getLogins().front().valid);
}

TEST_F (AccountManagerTest, AListenerMayLogOutFromInsideItsLoginCall)
{
    struct LogsOutAtOnce : public AccountAndLicenseManager::Listener
    {
        explicit LogsOutAtOnce (AccountAndLicenseManager& m) : manager (m) {}
        // The logout starts from inside the login's callback on the worker.
        void loggedIn (const Response&) override   { manager.logOut(); }
        AccountAndLicenseManager& manager;
    };

    LogsOutAtOnce listener (*manager);
    manager->addListener (&listener);

    manager->logIn ("dana", password);
    ASSERT_TRUE (waitFor ("loggedOut"));
    ASSERT_TRUE (waitForIdleWorker());
    manager->removeListener (&listener);

    // The recorder hears loggedIn before this listener's logout, because it was registered first
    // in start().
    EXPECT_EQ (recorder.getHeard(), juce::StringArray ({ "loggedIn", "loggedOut" }));
    EXPECT_FALSE (store->exists());
}

TEST_F (AccountManagerTest, TheProbeRunsOnItsTimerWhileEnabledAndReportsThroughTheRestClient)
{
    StatusRecorder status;
    api->addListener (&status);

    // Called directly, the probe has reported before it returns.
    manager->checkServerConnection();
    // One report, already there, shows the probe reported synchronously.
    ASSERT_EQ (status.getHeard().size(), 1u);
    EXPECT_EQ (status.getHeard().back(), std::make_pair (ApiManager::online, 200));

    // Longer than one probe takes, which the message thread runs synchronously.
    manager->setProbeInterval (400);
    // Together with the direct probe, three reports mean the timer has run at least twice.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return status.getHeard().size() >= 3; }));
    EXPECT_EQ (backend.getRequests (ApiPaths::connectionCheck).back().formField ("method"), "connection");

    // Once disabled, no probe requests arrive over a whole second of pumping.
    manager->probeEnabled = false;
    const auto probes = backend.countRequests (ApiPaths::connectionCheck);
    testsupport::pumpMessages (1000);
    EXPECT_EQ (backend.countRequests (ApiPaths::connectionCheck), probes);

    // Downloads pause it only while the backend is taken as there.
    manager->backendUnreachable = true;
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return backend.countRequests (ApiPaths::connectionCheck) >= probes + 2; }));
    manager->backendUnreachable = false;

    // A dropped connection makes the re-enabled probe report offline.
    backend.setFault (ApiPaths::connectionCheck, Fault::drop());
    manager->probeEnabled = true;
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return status.getHeard().back().first == ApiManager::offline; }));

    api->removeListener (&status);
}

TEST_F (AccountManagerTest, APeriodicProbeOfASilentHostLeavesTheMessageThreadFreeAndReportsItUnreachableOnce)
{
    StatusRecorder status;
    api->addListener (&status);

    // The host takes the request and never answers (a service overloaded,
    // or hung behind its proxy): the probe gives up after its own time
    // limit, and a connection taken without an answer is no answer.
    backend.setFault (ApiPaths::connectionCheck, Fault::hold());
    manager->setProbeInterval (100);

    // The message loop runs on while the host holds the probe: the test sees
    // the request there before the probe's outcome, which only its limit brings.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return backend.countRequests (ApiPaths::connectionCheck) > 0; }));
    // Seeing the request with no report while pumping shows that the message thread did not wait
    // for the probe.
    EXPECT_TRUE (status.getHeard().empty()) << "the message thread waited for the probe";

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! status.getHeard().empty(); }, 20000));

    // The ticks in the meantime asked for one probe after it, not one each.
    testsupport::pumpMessages (1000);
    manager->probeEnabled = false;

    // One offline report with code 0, as no answer arrived.
    EXPECT_EQ (status.getHeard(), (std::vector<std::pair<ApiManager::ServerStatus, int>> { { ApiManager::offline, 0 } }));
    EXPECT_LE (backend.countRequests (ApiPaths::connectionCheck), 2);
    EXPECT_TRUE (logTexts().contains (">> Offline - No Whole Reply In Time"));

    // A probe still waiting for the host does not hold up the end either;
    // the one under way has most of its limit left, which this stays well below.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    stop();
    // Destruction with a held probe takes under a third of the probe's limit.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, ApiManager::probeTimeoutMs / 3.0);
}

TEST_F (AccountManagerTest, TheAsynchronousProbeReturnsAtOnceAndReportsFromItsThread)
{
    struct ThreadRecorder : public StatusRecorder
    {
        void serverStatusNotify (ApiManager::ServerStatus s, int code, const ApiManager::ReportSource& source) override
        {
            // Only the latest report's thread is kept; it starts true, so if nothing reports this
            // check fails.
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            StatusRecorder::serverStatusNotify (s, code, source);
        }

        std::atomic<bool> onMessageThread { true };
    };

    ThreadRecorder status;
    api->addListener (&status);
    // Only the first probe is held; the follow-up probe is answered at once.
    backend.setFault (ApiPaths::connectionCheck, Fault::hold().times (1));

    // Each returns while the host holds the probe: no outcome yet.
    manager->checkServerConnectionAsync();
    ASSERT_TRUE (backend.waitForRequest (ApiPaths::connectionCheck, 10000).has_value());

    // Asked for while that probe runs (its report may be heard already by
    // the time a Retry asks): one more probe follows it, for all of them.
    manager->checkServerConnectionAsync();
    manager->checkServerConnectionAsync();
    // All three calls have returned while the first probe is held, and none has reported yet.
    EXPECT_TRUE (status.getHeard().empty());

    backend.release (ApiPaths::connectionCheck);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return status.getHeard().size() == 2; }));
    // The extra pump shows that no third report follows the two.
    testsupport::pumpMessages (300);
    EXPECT_EQ (status.getHeard(), (std::vector<std::pair<ApiManager::ServerStatus, int>> { { ApiManager::online, 200 },
                                                                                          { ApiManager::online, 200 } }));
    EXPECT_FALSE (status.onMessageThread);
    // Two requests: the held probe and one follow-up for both later calls.
    EXPECT_EQ (backend.countRequests (ApiPaths::connectionCheck), 2);

    api->removeListener (&status);
}

// The REST client's listeners can tell the probe's own report, whichever
// thread runs it, and which probe it answers, from those of the other
// requests (a login's, here).
TEST_F (AccountManagerTest, TheProbesReportIsKnownAsTheProbes)
{
    using Kind = ApiManager::ReportSource::Kind;

    StatusRecorder status;
    api->addListener (&status);

    // The synchronous probe runs on this thread and the asynchronous one on its own, and both are
    // numbered as probes.
    manager->checkServerConnection();
    manager->checkServerConnectionAsync();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return status.getHeard().size() == 2; }));

    manager->logIn ("dana", password);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return status.getHeard().size() == 3; }));
    ASSERT_TRUE (waitForIdleWorker());

    api->removeListener (&status);
    // Probes are numbered from 1 within each ApiManager, and a login's report carries kind request
    // and number 0.
    EXPECT_EQ (status.getSources(), (std::vector<std::pair<Kind, juce::uint64>> { { Kind::probe, 1 }, { Kind::probe, 2 }, { Kind::request, 0 } }));
    EXPECT_EQ (api->getNumProbesStarted(), 2u);
}

// A listener that needs the message thread during its call, while the
// message thread removes another listener: with the list locked during the
// call, each would wait for the other.
TEST_F (AccountManagerTest, AListenerWaitingForTheMessageThreadDoesNotBlockRemovingAnother)
{
    struct WaitsForMessageThread : public AccountAndLicenseManager::Listener
    {
        void loggedIn (const Response&) override
        {
            // Signalled before the wait, so the test knows the worker is inside the call.
            entered.signal();
            auto reached = std::make_shared<juce::WaitableEvent>();
            juce::MessageManager::callAsync ([reached] { reached->signal(); });
            // Times out if the message thread is stuck in removeListener behind a list locked
            // during this call.
            blocked = ! reached->wait (3000);
        }

        juce::WaitableEvent entered;
        std::atomic<bool> blocked { false };
    };

    WaitsForMessageThread waiting;
    AccountAndLicenseManager::Listener other;
    // Added first, so this is a listener for the message thread to remove during the other's call.
    manager->addListener (&other);
    manager->addListener (&waiting);

    manager->logIn ("dana", password);
    // This blocks the message thread only until the callback has started, before the callback
    // needs it.
    ASSERT_TRUE (waiting.entered.wait (10000));

    // On the message thread, while the login worker waits for it.
    manager->removeListener (&other);
    ASSERT_TRUE (waitFor ("loggedIn"));
    ASSERT_TRUE (waitForIdleWorker());
    manager->removeListener (&waiting);

    EXPECT_FALSE (waiting.blocked);
}

TEST_F (AccountManagerTest, ARedirectedLoginIsAnErrorReplyThatKeepsTheStoredLogin)
{
    FakeBackend elsewhere;
    ASSERT_TRUE (elsewhere.isRunning());
    ASSERT_TRUE (store->storeUserData ("dana@corvane.example", "dana", password));
    const auto storedBefore = storedBytes();

    // The redirect target is a second backend, so the test can see whether the client followed the
    // redirect.
    backend.setFault (tokenPath, Fault::redirect (307, elsewhere.getBaseUrl() + tokenPath));
    manager->logIn ("dana", password);
    ASSERT_TRUE (waitFor ("loggedIn"));
    ASSERT_TRUE (waitForIdleWorker());

    // The backend answered: no logout, the stored login stays as it was.
    EXPECT_EQ (recorder.getHeard(), juce::StringArray ("loggedIn"));
    const auto login = recorder.getLogins().front();
    EXPECT_EQ (login.status, ApiManager::online);
    EXPECT_FALSE (login.valid);
    EXPECT_FALSE (login.accountRead);
    // A redirect counts as an answered login with a server error: online, but neither valid nor
    // read.
    EXPECT_EQ (login.message, ServerMessages::serverError);
    EXPECT_EQ (storedBytes(), storedBefore);
    // No request reached the redirect target, so the redirect was not followed.
    EXPECT_TRUE (elsewhere.getRequests().empty());
}

TEST_F (AccountManagerTest, AListenerMayRemoveItselfDuringACall)
{
    struct Counting : public AccountAndLicenseManager::Listener
    {
        void loggedOut() override
        {
            ++calls;

            // The removal happens during the loggedOut round, while the listener list is being
            // walked.
            if (removeItself)
                owner->removeListener (this);
        }

        AccountAndLicenseManager* owner = nullptr;
        bool removeItself = false;
        int calls = 0;
    };

    Counting first, middle, last;
    middle.removeItself = true;

    for (auto* l : { &first, &middle, &last })
    {
        l->owner = manager.get();
        manager->addListener (l);
    }

    // A listener already present is ignored, and so is a null pointer; otherwise middle would be
    // called twice in the first round.
    manager->addListener (&middle);   // already there: ignored
    manager->addListener (nullptr);

    // The fixture starts with no stored login, so each call reports loggedOut before returning and
    // the counts can be checked at once.
    manager->logInFromKeyStore();
    manager->logInFromKeyStore();

    EXPECT_EQ (first.calls, 2);
    // Called in the round where it removed itself, and not afterwards.
    EXPECT_EQ (middle.calls, 1);
    EXPECT_EQ (last.calls, 2);
    EXPECT_EQ (recorder.count ("loggedOut"), 2);

    manager->removeListener (&first);
    manager->removeListener (&last);
}

TEST_F (AccountManagerTest, DestructionWhileARequestIsInFlightEndsPromptlyWithoutAnyCallback)
{
    // A reply that trickles in over a minute is not waited for: the end
    // comes in a small part of that.
    backend.setFault (tokenPath, Fault::trickle (60000));
    manager->logIn ("dana", password);
    ASSERT_TRUE (backend.waitForRequest (tokenPath, 5000).has_value());

    const auto before = juce::Time::getMillisecondCounterHiRes();
    manager.reset();
    // Under 5 s, a small part of the minute-long reply.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 5000.0);

    testsupport::pumpMessages (300);
    // Destruction tells listeners nothing, not even a time-out.
    EXPECT_EQ (recorder.getHeard(), juce::StringArray());
    EXPECT_EQ (backend.countRequests (tokenPath), 1);

    // A logout asked for just before the end still forgets the stored login.
    start();
    // A 100 ms time-out, which would fire soon if the manager still ran after being destroyed.
    manager->setLoginTimeout (100);
    ASSERT_TRUE (store->storeUserData ("dana@corvane.example", "dana", password));
    manager->logIn ("dana", password);
    // The same backend served the first manager, so this waits for its second request on the path,
    // this login's.
    ASSERT_TRUE (backend.waitForRequest (tokenPath, 5000, 2).has_value());
    // Asked for just before destruction, the logout still removes the file, as checked below.
    manager->logOut();
    manager.reset();
    testsupport::pumpMessages (300);

    EXPECT_FALSE (store->exists());
    EXPECT_FALSE (recorder.getHeard().contains ("loggedIn"));
    EXPECT_FALSE (recorder.getHeard().contains ("serverTimeout"));
}

TEST_F (AccountManagerTest, ALogoutDuringALoginCutsItShortAndForgetsTheStoredLogin)
{
    ASSERT_TRUE (store->storeUserData ("dana@corvane.example", "dana", password));
    // Every request trickles for 10 s, so the login is still unanswered when the logout comes.
    backend.setFault (tokenPath, Fault::trickle (10000));
    manager->logIn ("dana", password);
    ASSERT_TRUE (backend.waitForRequest (tokenPath, 5000).has_value());

    manager->logOut();
    // Well under the 10 s trickle, so the logout did not wait for the reply.
    ASSERT_TRUE (waitFor ("loggedOut", 1, 3000)) << "the logout waited for the login's reply";
    ASSERT_TRUE (waitForIdleWorker());

    // Only the logout is heard: the login it cut short tells nothing.
    EXPECT_EQ (recorder.getHeard(), juce::StringArray ("loggedOut"));
    EXPECT_FALSE (store->exists());
    EXPECT_EQ (manager->getLastResponse().message, "KeyStore Deleted");
}

TEST_F (AccountManagerTest, LoginRememberedAcrossARestartThenLogout)
{
    manager->logIn ("dana", password);
    ASSERT_TRUE (waitFor ("loggedIn"));
    ASSERT_TRUE (waitForIdleWorker());
    // The log is checked after the first login and again after the logout.
    expectNoSecretInLog();

    stop();
    recorder.clear();
    start();

    manager->logInFromKeyStore();
    ASSERT_TRUE (waitFor ("loggedIn"));
    // The restarted manager logs in from the store and gets the account's token again.
    EXPECT_EQ (recorder.getLogins().front().token, token);
    // The file rewritten by this login keeps owner-only read and write.
    EXPECT_EQ (platform::FileModes::getPermissions (store->getFile()), 0600);

    manager->logOut();
    ASSERT_TRUE (waitFor ("loggedOut"));
    EXPECT_FALSE (store->exists());
    EXPECT_EQ (recorder.getHeard(), juce::StringArray ({ "readingKeystore", "loggedIn", "loggedOut" }));
    expectNoSecretInLog();

    // With nothing stored, the next start asks for a login.
    stop();
    recorder.clear();
    start();
    manager->logInFromKeyStore();
    // Both events are told before the call returns, since no file is left to log in with.
    EXPECT_EQ (recorder.getHeard(), juce::StringArray ({ "readingKeystore", "loggedOut" }));
}

TEST (AccountManagerLog, MaskTokenHidesEveryTokenElementsText)
{
    // Element names match case-insensitively and attributes are kept. Nested markup is masked
    // whole, each of several elements is masked, an empty element or one with a longer name is
    // untouched, and an unclosed element is masked to the end of the text.
    const std::pair<juce::String, juce::String> cases[] =
    {
        { "<r><token>abc</token></r>",                         "<r><token>***</token></r>" },
        { "<r><TOKEN a=\"1\">abc</Token><x>y</x></r>",         "<r><TOKEN a=\"1\">***</Token><x>y</x></r>" },
        { "<r><token><i>abc</i>def</token></r>",               "<r><token>***</token></r>" },
        { "<token>a</token><token>b</token>",                  "<token>***</token><token>***</token>" },
        { "<r><token/><tokens>keep</tokens></r>",              "<r><token/><tokens>keep</tokens></r>" },
        { "<r><token>cut off",                                 "<r><token>***" },
        { "no element here",                                   "no element here" },
        { "",                                                  "" },
    };

    for (const auto& [reply, expected] : cases)
        EXPECT_EQ (AccountAndLicenseManager::maskToken (reply), expected) << reply;
}

// Whoever watches the backend's replies must know which belong to a login:
// the login's own and those its listeners make on its worker (the catalogue).
// Each login's end is told once, after that work, however it ended.
TEST_F (AccountManagerTest, EachLoginsEndIsToldOnceAfterItsListenersWork)
{
    struct EndRecorder : public AccountAndLicenseManager::Listener
    {
        explicit EndRecorder (AccountAndLicenseManager& m) : manager (m) {}

        void loggedIn (const Response&) override
        {
            // The listeners' work on the worker counts as the login's.
            const std::lock_guard<std::mutex> guard (lock);
            loggingInDuringWork = loggingInDuringWork && manager.isLoggingIn();
            events.add ("loggedIn");
        }

        void loginEnded() override
        {
            const std::lock_guard<std::mutex> guard (lock);
            // No longer counted by its own end; a login that superseded it is.
            loggingInAtLastEnd = manager.isLoggingIn();
            events.add ("ended");
        }

        juce::StringArray getEvents() const     { const std::lock_guard<std::mutex> guard (lock); return events; }

        AccountAndLicenseManager& manager;
        mutable std::mutex lock;
        juce::StringArray events;
        bool loggingInDuringWork = true, loggingInAtLastEnd = false;
    };

    // heard is a comma-separated list of the events this listener must get, in order.
    struct Case { const char* name; std::function<void()> run; const char* heard; };

    // A given-up login is told only its end. The first of two logins is ended when superseded,
    // before the second is told. With nothing stored, no login starts and nothing is told.
    const Case cases[] =
    {
        { "accepted",   [&] { manager->logIn ("dana", password); },                                         "loggedIn,ended" },
        { "refused",    [&] { manager->logIn ("dana", "wrong"); },                                          "loggedIn,ended" },
        { "no reply",   [&] { backend.setFault (tokenPath, Fault::drop()); manager->logIn ("dana", password); }, "loggedIn,ended" },
        { "given up",   [&] { backend.setFault (tokenPath, Fault::delay (3000)); manager->setLoginTimeout (200);
                              manager->logIn ("dana", password); },                                         "ended" },
        { "superseded", [&] { backend.setFault (tokenPath, Fault::delay (3000).times (1));
                              manager->logIn ("dana", password); manager->logIn ("dana", password); },       "ended,loggedIn,ended" },
        { "nothing remembered, so no login", [&] { store->remove(); manager->logInFromKeyStore(); },       "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        stop();
        start();
        // Faults are cleared before run, which sets the case's own fault after them.
        backend.clearFaults();
        // Made for the fresh manager and removed at the end of each case, so the manager never
        // keeps a pointer to a destroyed recorder.
        EndRecorder ends (*manager);
        manager->addListener (&ends);

        c.run();
        // An empty list gives an empty array, so the last case waits only for an idle worker.
        const auto expected = juce::StringArray::fromTokens (c.heard, ",", {});
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return ends.getEvents().size() >= expected.size()
                                                           && ! manager->isWorkerRunning(); }, 10000));
        // The extra pump lets any surplus event arrive before the exact comparison.
        testsupport::pumpMessages (100);

        EXPECT_EQ (ends.getEvents(), expected);
        EXPECT_TRUE (ends.loggingInDuringWork);
        // The last end was told after its login stopped counting as one in progress.
        EXPECT_FALSE (ends.loggingInAtLastEnd);
        EXPECT_FALSE (manager->isLoggingIn());
        manager->removeListener (&ends);
    }
}
