/*
    Logs the user in and out, remembers an accepted login in the credential
    store and logs in from it at start, gives up on a login that gets no
    answer in time, and probes whether the backend can be reached.

    Logins and logouts run on one worker thread, replaced by each request.
    Replacing a worker cuts short whatever backend request it is making
    (its login, or the catalogue work its listeners do on it), and the new
    worker waits for its predecessor before it sends anything, so the
    previous request always ends first, promptly, and the caller never
    waits: the message thread never blocks on a worker. Each login attempt
    ends with exactly one outcome for the listeners, `loggedIn` (whose
    status says whether any reply came) or `serverTimeout`; a reply that
    comes after the time-out, or after a newer login or logout was asked
    for, is dropped, and the request is cut short.

    The stored login is forgotten by a logout and by nothing else. A login
    the backend refuses leaves it as it was, and so does one that got no
    reply at all (no connection, one that broke before the reply was whole,
    no whole reply within the request's limit, an empty reply) or one the
    time-out gave up: the next attempt, and the next start, log in with it.

    The reachability probe runs on a thread of its own, every 60 s while
    enabled or while the backend is taken for unreachable, and whenever
    checkServerConnectionAsync asks; its outcome reaches ApiManager's
    listeners from that thread, marked as the probe's and numbered (see
    ApiManager::ReportSource). A probe that gets no whole answer within its
    limit finds the backend unreachable.

    Listener calls: `loggedIn` and `loginEnded` on the login worker,
    `loggedOut` on the logout worker (or on the caller of logInFromKeyStore
    when nothing is stored), `readingKeystore` on that caller,
    `serverTimeout` on the message thread.
    No lock is held while a listener is called; removeListener waits only
    for a call of that listener in progress on another thread, so after it
    returns the listener is never called again.
*/
#pragma once

#include "ApiManager.h"
#include "KeyStore.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

class AccountAndLicenseManager : private juce::MultiTimer,
                                 private juce::AsyncUpdater
{
public:
    /** The outcome of a login or a logout. */
    struct UserAccountValidityResponse
    {
        ApiManager::ServerStatus status = ApiManager::ServerStatus::online;
        bool valid = false;             // the backend accepted the login
        juce::String message;           // the reply's error text; after a logout, what became of the stored login
        juce::String response;          // the raw reply
        bool accountRead = false;       // the fields below were read from a reply
        juce::String email;
        juce::String username;          // as sent
        juce::String firstname;
        juce::String lastname;
        juce::String token;
        juce::String profileImage;
        juce::String password;          // as sent
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A login ended: with a reply, accepted or not, or with none at all
            (status offline, with the offline message).
        */
        virtual void loggedIn (const UserAccountValidityResponse&) {}

        /** A logout ended, or the automatic login found no stored login. */
        virtual void loggedOut() {}

        /** The automatic login begins. */
        virtual void readingKeystore() {}

        /** A login got no reply within the login time-out. */
        virtual void serverTimeout() {}

        /** A login's work has ended, the listeners' work on the login worker
            included (the catalogue that an accepted login loads), whatever
            became of it: answered, refused, given up or superseded. Called on
            the login worker as its last act; isLoggingIn() no longer counts
            it by then.
        */
        virtual void loginEnded() {}
    };

    /** The login and logout worker. */
    class LicenseCheckThread : public juce::Thread
    {
    public:
        enum Action
        {
            logInAction = 0,
            logOutAction = 1
        };

        using Callback = std::function<void (UserAccountValidityResponse)>;

        LicenseCheckThread (ApiManager* api, KeyStore* keyStore, int action, Callback callback);

        /** Waits for the thread, however long its request takes. */
        ~LicenseCheckThread() override;

        void setCredentials (const juce::String& userName, const juce::String& password);

        /** The worker this one replaces: run() waits for it to end, then deletes it. */
        void setPredecessor (std::unique_ptr<LicenseCheckThread> previous);

        /** Called on this thread as the last thing run() does, however it ends. */
        void setOnEnded (std::function<void()> function)        { onEnded = std::move (function); }

        /** Cuts short the backend request this thread makes, now or later,
            its listeners' included. Callable from any thread.
        */
        void cancelRequests()       { cancellation.cancel(); }

        void run() override;

    private:
        UserAccountValidityResponse verifyAccount() const;

        ApiManager* const api;
        KeyStore* const keyStore;
        juce::String userName, password;
        const int action;
        const Callback callback;
        std::unique_ptr<LicenseCheckThread> predecessor;
        std::function<void()> onEnded;
        ApiManager::Cancellation cancellation;

        JUCE_DECLARE_NON_COPYABLE (LicenseCheckThread)
    };

    //==============================================================================
    /** Neither pointer is owned; both must outlive this object. Starts the probe timer. */
    AccountAndLicenseManager (ApiManager* apiManager, KeyStore* keyStore);

    /** Stops every callback, then waits for the worker's request to end. */
    ~AccountAndLicenseManager() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Starts a login and its time-out; returns at once. */
    void logIn (const juce::String& userName, const juce::String& password);

    /** Starts a logout, which forgets the stored login; returns at once. */
    void logOut();

    /** Tells the listeners `readingKeystore`, then logs in with the stored
        login; without a stored user name and password they hear `loggedOut`.
        True when a login was started.
    */
    bool logInFromKeyStore();

    /** Runs the reachability probe on the calling thread; ApiManager's
        listeners hear the outcome before this returns, within the probe's
        limit (ApiManager::probeTimeoutMs).
    */
    void checkServerConnection();

    /** Starts the reachability probe on the probe thread and returns at once;
        ApiManager's listeners hear the outcome from that thread. Asked for
        while a probe runs, another follows it. Any thread.
    */
    void checkServerConnectionAsync();

    /** A copy of the outcome of the last login or logout. */
    UserAccountValidityResponse getLastResponse() const;

    /** True while a login or logout worker is running. */
    bool isWorkerRunning() const;

    /** True from logIn() until that login's work has ended (see
        Listener::loginEnded): the requests made meanwhile on the login
        worker are the login's. Any thread.
    */
    bool isLoggingIn() const noexcept       { return loginsUnderWay.load() > 0; }

    /** Milliseconds between probes (60 000 unless changed); restarts the probe timer. */
    void setProbeInterval (int milliseconds);

    /** Milliseconds a login may wait for its reply (15 000 unless changed); applies to later logins. */
    void setLoginTimeout (int milliseconds);

    /** Masks the text of every "token" element of a reply, for the request
        log, which masks every secret field again (see SecretMask).
    */
    static juce::String maskToken (const juce::String& reply);

    /** Whether a probe tick runs the probe; cleared while downloads run. */
    std::atomic<bool> probeEnabled { true };

    /** Set while the program takes the backend for unreachable: a probe tick
        then runs the probe whatever probeEnabled says, so that the program
        learns of the backend's return with downloads running too.
    */
    std::atomic<bool> backendUnreachable { false };

    static constexpr int defaultProbeInterval = 60000;
    static constexpr int defaultLoginTimeout = 15000;

private:
    enum TimerIds
    {
        probeTimer = 0,
        loginTimer = 1
    };

    /** Runs one probe at a time, when asked, off the message thread. */
    class ProbeThread : public juce::Thread
    {
    public:
        explicit ProbeThread (ApiManager& api);

        /** Cuts a probe in flight short and waits for the thread. */
        ~ProbeThread() override;

        /** Asks for a probe: one starts now, or after the one under way. */
        void probe();

    private:
        void run() override;

        ApiManager& api;
        ApiManager::Cancellation cancellation;
        std::atomic<bool> asked { false };

        JUCE_DECLARE_NON_COPYABLE (ProbeThread)
    };

    void timerCallback (int timerId) override;
    void handleAsyncUpdate() override;

    /** False when nothing was started: the program is ending. */
    bool replaceWorker (std::unique_ptr<LicenseCheckThread> newWorker);
    void loginFinished (UserAccountValidityResponse outcome, juce::uint64 attempt, const juce::String& sentPassword);
    void logoutFinished (UserAccountValidityResponse outcome);
    void loginTimedOut();

    ApiManager* const apiManager;
    KeyStore* const keyStore;

    juce::CriticalSection workerLock;
    std::unique_ptr<LicenseCheckThread> worker;

    platform::ConcurrentListenerList<Listener> listeners;
    ProbeThread probeThread;

    // The last outcome and the login attempt that may still end, guarded by stateLock.
    juce::CriticalSection stateLock;
    UserAccountValidityResponse lastResponse;
    juce::uint64 attemptCounter = 0;
    juce::uint64 pendingAttempt = 0;    // 0: no login waits for its outcome

    // Logins asked for whose work has not ended yet.
    std::atomic<int> loginsUnderWay { 0 };

    std::atomic<int> probeInterval { defaultProbeInterval };
    std::atomic<int> loginTimeout { defaultLoginTimeout };
    std::atomic<bool> shuttingDown { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountAndLicenseManager)
};
