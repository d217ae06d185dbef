/*
    One HTTP or HTTPS exchange on libcurl's own interface: the REST client's
    requests, the archive and update downloads and the pictures all go
    through it.

    perform() runs the whole exchange on the calling thread and hands the
    reply to a Sink: first its head, then its body piece by piece, straight
    from libcurl's receive buffer, so nothing is copied or shifted on the
    way. cancel() may be called from any other thread at any moment and ends
    perform() at once, whatever it is waiting for (a name, a connection, a
    silent host); a cancellation that comes first makes perform() return
    without connecting.

    The rules every transfer keeps: only http and https, TLS certificates
    and host names verified, a connection time-out (4 000 ms unless the
    request says otherwise), a silence limit that gives up on a host that
    sends nothing at all for a long time (a slow host is waited for, however
    slow, as long as bytes still come), an optional limit on the time the
    whole exchange may take, an optional limit on the size of the body,
    whether announced or received, and redirects never followed by libcurl
    itself: each hop is put to the request's rule, and without a rule none
    is followed (the redirect is then the reply). The request's header lines
    and its body never go to another origin than the first address's: a
    redirect there continues as a plain GET without them.

    Each perform() opens its own handles and closes them before it returns,
    connection included, so a finished transfer holds no descriptor.
*/
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace platform
{

class WebTransfer
{
public:
    /** Decides at every hop whether a redirect is followed: called with the
        address that answered and the absolute address it points to, always
        an http or https one. On the transfer's thread.
    */
    using RedirectRule = std::function<bool (const juce::String& from, const juce::String& to)>;

    struct Request
    {
        juce::String url;
        juce::String method { "GET" };       // GET, POST, HEAD or any other verb
        juce::StringArray headers;           // "Name: value" lines, sent in this order
        juce::MemoryBlock body;              // sent as it is when not empty

        int connectTimeoutMs = defaultConnectTimeoutMs;
        int maxSilenceMs = defaultMaxSilenceMs;   // once connected, the longest wait for the next byte; 0: none
        int totalTimeoutMs = 0;              // the longest the whole exchange may take, hops included; 0: none
        juce::int64 maxBytes = -1;           // the largest body taken; -1: no limit
        int receiveBufferBytes = defaultReceiveBufferBytes;

        RedirectRule redirectRule;           // empty: no redirect is followed
        int maxRedirects = 5;
    };

    /** The head of a reply. */
    struct Head
    {
        int status = 0;
        juce::int64 contentLength = -1;      // -1 when the reply does not announce it
        juce::String url;                    // the address that answered
        juce::StringArray headers;           // "Name: value" lines as they came

        /** The value of the first header of that name (any letter case), trimmed. */
        juce::String getHeader (const juce::String& name) const;
    };

    /** Takes the reply of the last hop, on the transfer's thread. Redirects
        that are followed never reach it.
    */
    class Sink
    {
    public:
        virtual ~Sink() = default;

        /** The reply's head has arrived; false ends the transfer before its body. */
        virtual bool begin (const Head&)                        { return true; }

        /** One piece of the body, valid only during the call; false ends the transfer. */
        virtual bool write (const char* data, size_t size) = 0;
    };

    class MemorySink;
    class FileSink;
    class FunctionSink;

    enum class Outcome
    {
        complete,         // the reply arrived whole, whatever its status
        noReply,          // no connection could be made (refused, unreachable, no connection within
                          // the connection time-out), the connection broke before any reply, or
                          // not an http(s) address
        timedOut,         // connected, but the reply did not come whole within the request's
                          // total time, or the host sent nothing for longer than its silence limit
        cutShort,         // the head came but the body broke off
        tooLarge,         // the body was announced or grew over the request's limit
        stoppedBySink,    // the sink refused the head or a piece
        cancelled
    };

    struct Result
    {
        Outcome outcome = Outcome::noReply;
        Head head;                           // of the last reply; status 0 when none came
        juce::int64 bytesReceived = 0;       // body bytes of the last reply
        int redirectsFollowed = 0;
        juce::String error;                  // libcurl's explanation of a failure

        bool isComplete() const noexcept     { return outcome == Outcome::complete; }
    };

    WebTransfer();
    ~WebTransfer();

    /** Runs the exchange on the calling thread; one at a time per object. */
    Result perform (const Request& request, Sink& sink);

    /** Ends a perform() in progress at once, and makes any later one return
        unsent. Callable from any thread; there is no undoing it.
    */
    void cancel();

    bool isCancelled() const noexcept      { return cancelled.load(); }

    //==============================================================================
    /** True when both addresses have the same scheme, host and port. */
    static bool isSameOrigin (const juce::String& a, const juce::String& b);

    /** A rule that follows redirects within the first address's origin only. */
    static RedirectRule sameOriginOnly();

    /** A rule that follows any redirect (they all lead to http or https). */
    static RedirectRule anyWebAddress();

    static constexpr int defaultConnectTimeoutMs = 4000;

    /** Sample libraries reach some people at a few kilobytes a second, and a
        busy host may pause: only a host silent for this long is given up.
    */
    static constexpr int defaultMaxSilenceMs = 60000;
    static constexpr int defaultReceiveBufferBytes = 64 * 1024;

    /** A receive buffer for archives and other large files. */
    static constexpr int bulkReceiveBufferBytes = 512 * 1024;

private:
    struct Exchange;

    bool openHandles();
    void closeHandles();
    int runHop (Exchange&);

    void* easy = nullptr;     // CURL*, only while perform() runs
    void* multi = nullptr;    // CURLM*, guarded by handleLock so that cancel() can wake it
    std::mutex handleLock;
    std::atomic<bool> cancelled { false };

    JUCE_DECLARE_NON_COPYABLE (WebTransfer)
};

//==============================================================================
/** Keeps the body in memory, growing it as pieces come. Pair it with a
    request's maxBytes to bound it.
*/
class WebTransfer::MemorySink : public WebTransfer::Sink
{
public:
    bool begin (const Head& head) override;
    bool write (const char* data, size_t size) override;

    const void* getData() const noexcept       { return data.getData(); }
    size_t getSize() const noexcept            { return data.getDataSize(); }

    /** The body as text, read the way the framework reads a stream to text
        (UTF-8, or UTF-16 by its byte-order mark).
    */
    juce::String toString() const              { return data.toString(); }

private:
    juce::MemoryOutputStream data;
};

//==============================================================================
/** Writes the body of a 2xx reply into a file; any other reply is refused
    at its head and nothing is written.

    The file is not synced to disk: what is downloaded is read back at once
    by this program, and a crash leaves only a file that is fetched again.
*/
class WebTransfer::FileSink : public WebTransfer::Sink
{
public:
    explicit FileSink (juce::File target);

    /** Creates the file, or empties it; false when it cannot be written.
        Called by begin() when not called before, so a transfer can be
        refused before it connects.
    */
    bool open();

    bool begin (const Head& head) override;
    bool write (const char* data, size_t size) override;

    /** Empties the file and writes it from its start again, as open() does;
        for a reply that sends the whole of what was partly written before.
    */
    bool startAgain();

    /** Closes the file; true when it was opened and every piece reached it. */
    bool close();

    const juce::File& getFile() const noexcept     { return file; }
    juce::int64 getBytesWritten() const noexcept   { return written; }

    static bool isSuccessStatus (int status) noexcept   { return status >= 200 && status < 300; }

private:
    juce::File file;
    std::unique_ptr<juce::FileOutputStream> out;
    juce::int64 written = 0;
    bool failed = false;
};

//==============================================================================
/** Hands each piece to a function of the caller's. */
class WebTransfer::FunctionSink : public WebTransfer::Sink
{
public:
    using HeadFunction = std::function<bool (const Head&)>;
    using PieceFunction = std::function<bool (const char*, size_t)>;

    explicit FunctionSink (PieceFunction piece, HeadFunction head = {});

    bool begin (const Head& head) override;
    bool write (const char* data, size_t size) override;

private:
    PieceFunction onPiece;
    HeadFunction onHead;
};

} // namespace platform
