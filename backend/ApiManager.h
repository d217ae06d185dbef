/*
    The program's only client of the backend's REST service. Each request
    runs synchronously on the calling thread (several threads may ask at
    once), reads the whole reply, returns it as a ServerResponse, tells the
    listeners whether the backend answered at all, and writes every step to
    the request log.
*/
#pragma once

#include "ConcurrentListenerList.h"
#include "SharedConnectionCheck.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace platform { class WebTransfer; }

class ApiManager
{
public:
    enum ServerStatus
    {
        online = 0,     // a whole reply arrived, whatever its HTTP status
        offline = 1     // no reply: no connection within connectionTimeoutMs, one that broke
                        // before the reply was whole, no whole reply within the request's
                        // limit, or a reply announced as empty
    };

    /** The outcome of one request, passed by value. */
    struct ServerResponse
    {
        ServerStatus status = online;
        bool valid = false;        // the backend's verdict; never true for an error reply (an HTTP error,
                                   // a redirect not followed, a body over maxReplyBytes)
        juce::String message;      // text for the user when something failed
        juce::String response;     // the whole body of a reply below HTTP 400

        /** A request that got no reply (offline), made once logged in: the
            backend answered the connection check asked right after it, so
            the backend is there and only this request failed (the listeners
            heard it reachable).
        */
        bool checkAnswered = false;

        /** The response parsed as XML, when it is an XML document: the
            request parses each reply once, and its caller reads this rather
            than parsing a long list again.
        */
        std::shared_ptr<const juce::XmlElement> document;
    };

    /** Which request a report of the backend's reachability comes from. */
    struct ReportSource
    {
        enum Kind
        {
            request,             // a request's own outcome (the login's, one made once logged in)
            checkAfterRequest,   // the connection check asked after a request that got no reply
            probe                // the reachability probe (checkUrl)
        };

        Kind kind = request;

        /** The probe's number, counted as probes start: the first this
            object sends is 1 (see getNumProbesStarted). 0 for the others.
        */
        juce::uint64 probeNumber = 0;

        bool isProbe() const noexcept       { return kind == probe; }
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Called on the requesting thread before the request returns; the code
            is the HTTP status, or 0 when none came. The source tells the
            probe's report, and which probe it answers, from the others'.
        */
        virtual void serverStatusNotify (ServerStatus status, int statusCode, const ReportSource& source) = 0;
    };

    /** Cuts short the requests made under it, so that nobody waits for a slow
        backend to leave. A request cut short returns an offline response and
        tells no listener.
    */
    class Cancellation
    {
    public:
        Cancellation() = default;

        /** Ends a request in flight under this cancellation at once, and makes
            every later one end unsent. Callable from any thread; not undone.
        */
        void cancel();

        bool isCancelled() const;

    private:
        friend class ApiManager;

        bool attach (platform::WebTransfer&);
        void detach (platform::WebTransfer&);

        mutable std::mutex lock;
        bool cancelled = false;                          // guarded by lock
        std::vector<platform::WebTransfer*> transfers;   // guarded by lock

        JUCE_DECLARE_NON_COPYABLE (Cancellation)
    };

    /** While it exists, every request made on the thread that created it is
        under the given cancellation. Scopes nest; the innermost one counts.
    */
    class ScopedCancellation
    {
    public:
        explicit ScopedCancellation (Cancellation&);
        ~ScopedCancellation();

    private:
        Cancellation* const previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedCancellation)
    };

    /** The cancellation that requests made on the calling thread are under,
        or nullptr. A thread that asks for something on another's behalf puts
        that one's cancellation in scope too.
    */
    static Cancellation* getThreadCancellation() noexcept;

    /** Starts the request log empty. */
    ApiManager();
    ~ApiManager();

    /** Cuts short every request in flight, on any thread, and makes every
        later request end at once, unsent. For the program's exit.
    */
    void shutDown();

    /** Adds a listener; null and already registered listeners are ignored. */
    void addListener (Listener* listener);

    /** Removes a listener. A notification of this listener running on
        another thread is waited for, so that it is never called after this
        returns; no lock is held while listeners are called.
    */
    void removeListener (Listener* listener);

    /** Appends one time-stamped entry to the request log, for any part of the
        backend. No entry shows a secret (see SecretMask). Any thread.
    */
    void writeToLog (const juce::String& text);

    /** As above, for a text from outside (a reply): every secret is masked
        where it stands as a whole word, or, when shorter than four
        characters, as a value, in any form the text may write it (see
        SecretMask). The API key and the fields named for secrets are masked
        in every entry.
    */
    void writeToLog (const juce::String& text, const juce::StringArray& secrets);

    //==============================================================================
    /** The login. Its listeners hear its own outcome, reply or none. */
    ServerResponse verifyUserAccount (const juce::String& userName, const juce::String& password);

    /** Requests made once logged in. One that gets no reply (none whole
        within its limit included) is checked against the connection check
        before any listener hears of it, and they hear the backend
        unreachable only when the check gets no reply either (see
        ServerResponse::checkAnswered).
    */
    ServerResponse requestUserProductsList (const juce::String& token);
    ServerResponse requestFreeProductsList (const juce::String& token);
    ServerResponse requestFamiliesList (const juce::String& token);
    ServerResponse requestDownloadLink (const juce::String& token, int productId);
    ServerResponse checkApplicationVersion (const juce::String& token);

    /** The reachability probe, the backend's connection check; its outcome
        travels through the listeners, with the probe's number.
    */
    ServerResponse checkUrl();

    /** How many probes have started: a probe that starts after this is read
        has a higher number. Any thread.
    */
    juce::uint64 getNumProbesStarted() const noexcept      { return probesStarted.load(); }

    /** Asks the connection check, or waits for the one under way and takes
        its answer, as a request without a reply does; the listeners hear
        what it finds. For work that broke off for want of a connection (a
        download's transfer): whether the backend went away with it. False
        as well when the calling thread is being cut short. Any thread.
    */
    bool confirmBackendAnswers();

    //==============================================================================
    /** The request log: "api_log.txt" in the per-user application folder,
        emptied when this object is built.
    */
    juce::File getLogFile() const    { return logFile; }

    /** One log entry as it is written: time, two tabs, the text on one line
        with its control characters spelled out, CR LF; a text over
        maxLogEntryBytes is cut there, with a note on a line of its own.
    */
    static juce::String formatLogEntry (juce::Time time, const juce::String& text);

    /** The most text one log entry holds: a reply of megabytes is no use there. */
    static constexpr size_t maxLogEntryBytes = 64 * 1024;

    /** The largest reply body taken; a larger one is an error reply. */
    static constexpr juce::int64 maxReplyBytes = 64 * 1024 * 1024;

    /** How long a connection to the backend may take to open. */
    static constexpr int connectionTimeoutMs = 4000;

    /** The longest a request but the probe may take, reply included, unless
        set otherwise; a reply not whole by then is none. The login is given
        up sooner by its own time-out.
    */
    static constexpr int defaultRequestTimeoutMs = 60000;

    /** The longest the connection check may take, as the probe and after a
        request without a reply: the first probe runs before the window
        shows. A check not answered whole by then finds no backend: a
        service that takes the connection and never answers is away.
    */
    static constexpr int probeTimeoutMs = 6000;

    /** Changes the limit of the requests but the probe, for those sent from
        now on (tests shorten it). Any thread.
    */
    void setRequestTimeout (int milliseconds);

private:
    struct Request;
    struct Reply;

    ServerResponse send (const Request& request);
    ServerResponse parseServerResponse (const Reply& reply, const Request& request);
    void notifyListeners (ServerStatus status, int statusCode, const ReportSource& source);

    /** The connection check after a request without a reply: whether the
        backend answered it.
    */
    bool runCheckAfterNoReply();

    /** Whether requests on the calling thread are being cut short. */
    bool isCutShort() const;

    platform::ConcurrentListenerList<Listener> listeners;
    juce::File logFile;
    juce::CriticalSection logLock;
    Cancellation everyRequest;
    std::atomic<int> requestTimeoutMs { defaultRequestTimeoutMs };
    std::atomic<juce::uint64> probesStarted { 0 };

    // However many requests fail together, one check runs at a time and
    // answers for all of them.
    SharedConnectionCheck checkAfterNoReply;

    JUCE_DECLARE_NON_COPYABLE (ApiManager)
};
