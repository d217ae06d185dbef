/*
 * Carries out HTTP or HTTPS requests with libcurl's multi interface, following redirects itself,
 * one hop after another. perform opens an easy and a multi handle, repeats startHop, runHop and
 * followRedirect on one Exchange until a hop is not redirected, and then closes the handles.
 * libcurl's header, body and connection callbacks land in the Exchange, which decides on
 * redirects, keeps the byte and time limits, and hands the last hop's head and body to a Sink.
 * cancel() may come from another thread: it sets a flag under handleLock and wakes the poll.
 */
#include "WebTransfer.h"

#include <curl/curl.h>
#include <optional>

namespace platform
{

namespace
{
    void initialiseLibcurl()
    {
        // Thread-safe in the libcurl this is built with; done once per process.
        static const auto initialised = curl_global_init (CURL_GLOBAL_DEFAULT);
        juce::ignoreUnused (initialised);
    }

    /** A header line as text, whatever bytes the server sent. */
    juce::String textOf (const char* data, size_t size)
    {
        // Bytes that are not valid UTF-8 are each taken as the character of the same value, so the
        // byte 0xE9 becomes U+00E9 and no header line is lost.
        if (juce::CharPointer_UTF8::isValidString (data, (int) size))
            return juce::String::fromUTF8 (data, (int) size);

        juce::String text;

        for (size_t i = 0; i < size; ++i)
            text += (juce::juce_wchar) (juce::uint8) data[i];

        return text;
    }

    /** The parts of an address that make up its origin, through libcurl's own parser. */
    struct ParsedUrl
    {
        explicit ParsedUrl (const juce::String& address)
        {
            // handle comes from its member initialiser before this body runs; a null handle or an
            // address libcurl cannot parse leaves ok false, and every get() then returns empty.
            ok = handle != nullptr && curl_url_set (handle, CURLUPART_URL, address.toRawUTF8(), 0) == CURLUE_OK;
        }

        ~ParsedUrl()    { curl_url_cleanup (handle); }

        juce::String get (CURLUPart part, unsigned int flags = 0) const
        {
            char* text = nullptr;

            if (! ok || curl_url_get (handle, part, &text, flags) != CURLUE_OK || text == nullptr)
                return {};

            const auto result = juce::String::fromUTF8 (text);
            curl_free (text);
            return result;
        }

        /** The address a Location header leads to from here; empty when it cannot be read. */
        juce::String resolve (const juce::String& location)
        {
            // Setting a URL on a handle that already holds one resolves a relative one against it,
            // so a Location of ../z seen at path /x/y leads to /z on the same host; an absolute
            // Location replaces the address.
            ok = ok && curl_url_set (handle, CURLUPART_URL, location.toRawUTF8(), 0) == CURLUE_OK;
            return get (CURLUPART_URL);
        }

        juce::String getOrigin() const
        {
            // The port is filled in with the scheme's default, so an https address with no port
            // and one naming 443 give the same origin.
            return get (CURLUPART_SCHEME).toLowerCase() + "://" + get (CURLUPART_HOST).toLowerCase()
                     + ":" + get (CURLUPART_PORT, CURLU_DEFAULT_PORT);
        }

        CURLU* handle = curl_url();
        bool ok = false;

        JUCE_DECLARE_NON_COPYABLE (ParsedUrl)
    };

    bool isWebAddress (const juce::String& address)
    {
        const ParsedUrl url (address);
        const auto scheme = url.get (CURLUPART_SCHEME).toLowerCase();
        return url.ok && (scheme == "http" || scheme == "https");
    }

    bool isRedirectStatus (int status) noexcept
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    const char* userAgent()
    {
        // Kept in a static, so the pointer handed to libcurl stays valid for every hop and every
        // transfer.
        static const auto text = juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version;
        return text.toRawUTF8();
    }
}

//==============================================================================
juce::String WebTransfer::Head::getHeader (const juce::String& name) const
{
    // The first line whose name matches, ignoring case, wins; repeated headers after it are not
    // seen.
    for (const auto& line : headers)
        if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
            return line.fromFirstOccurrenceOf (":", false, false).trim();

    return {};
}

//==============================================================================
/* One perform(): the request, where it has got to, and the hop under way. */
struct WebTransfer::Exchange
{
    Exchange (WebTransfer& ownerToUse, const Request& requestToUse, Sink& sinkToUse)
        : owner (ownerToUse), request (requestToUse), sink (sinkToUse),
          url (requestToUse.url), method (requestToUse.method.toUpperCase()),
          withBody (requestToUse.body.getSize() > 0)
    {
    }

    ~Exchange()
    {
        curl_slist_free_all (headerList);
    }

    void startHop()
    {
        head = {};
        delivered = false;
        redirectTarget.clear();
        received = 0;
        connected = false;
        sentSoFar = 0;
        touch();

        // The caller's header lines and body are for its own origin only.
        if (! isSameOrigin (url, request.url))
        {
            sendOwnParts = false;
            withBody = false;
            method = method == "HEAD" ? "HEAD" : "GET";
        }

        curl_slist_free_all (headerList);
        headerList = nullptr;

        if (sendOwnParts)
            for (const auto& line : request.headers)
                headerList = curl_slist_append (headerList, line.toRawUTF8());

        // A large body would otherwise wait a second for a "100 Continue".
        headerList = curl_slist_append (headerList, "Expect:");
    }

    /** After a followed redirect: what the next hop sends, as browsers do it. */
    void followRedirect()
    {
        // A 303 turns any method but HEAD into a GET without a body; 301 and 302 do so only to
        // POST, so a PUT answered with 302 stays a PUT; 307 and 308 keep both method and body.
        if (head.status == 303 || ((head.status == 301 || head.status == 302) && method == "POST"))
        {
            method = method == "HEAD" ? "HEAD" : "GET";
            withBody = false;
        }

        url = redirectTarget;
        ++redirects;
    }

    //==============================================================================
    static size_t onHeader (char* data, size_t size, size_t count, void* user)
    {
        const auto bytes = size * count;
        auto& x = *static_cast<Exchange*> (user);
        x.touch();
        // Returning CURL_WRITEFUNC_ERROR makes libcurl abort the hop with an error; that is how a
        // followed redirect or a stop reason ends it early.
        return x.takeHeaderLine (data, bytes) ? bytes : CURL_WRITEFUNC_ERROR;
    }

    static size_t onBody (char* data, size_t size, size_t count, void* user)
    {
        const auto bytes = size * count;
        auto& x = *static_cast<Exchange*> (user);
        x.touch();
        return x.takeBody (data, bytes) ? bytes : CURL_WRITEFUNC_ERROR;
    }

    /* Called once the connection of a hop stands (new or reused), before
       the request goes out: from here on the host is reachable, and a
       silence is the host's, not the network's.
    */
    static int onConnected (void* user, char*, char*, int, int)
    {
        auto& x = *static_cast<Exchange*> (user);
        x.connected = true;
        x.touch();
        return CURL_PREREQFUNC_OK;
    }

    //==============================================================================
    void touch() noexcept       { lastActivityMs = juce::Time::getMillisecondCounter(); }

    /** Counts the request's body going out as a sign of life as well. */
    void noteSent (juce::int64 sent) noexcept
    {
        // Only a change in the count touches, so an upload that stalls still counts as silence.
        if (sent != sentSoFar)
        {
            sentSoFar = sent;
            touch();
        }
    }

    /** Whether a time limit ends the exchange now, and how. */
    std::optional<Outcome> timeLimitReached() const noexcept
    {
        const auto now = juce::Time::getMillisecondCounter();

        // The counter is unsigned and wraps, and the unsigned difference stays right across the
        // wrap: started at 4294967000 and now at 200 gives 496 ms. Before a connection stands,
        // running out of time means no reply at all.
        if (request.totalTimeoutMs > 0 && (int) (now - startedMs) >= request.totalTimeoutMs)
            return connected ? Outcome::timedOut : Outcome::noReply;

        // Silence is judged only once connected; until then libcurl's connect timeout applies.
        if (connected && request.maxSilenceMs > 0 && (int) (now - lastActivityMs) >= request.maxSilenceMs)
            return Outcome::timedOut;

        return std::nullopt;
    }

    /** How long the loop may wait before a time limit needs looking at. */
    int msUntilNextCheck() const noexcept
    {
        const auto now = juce::Time::getMillisecondCounter();
        int wait = 1000;

        // With a total limit of 5000 and 4200 ms gone the wait is 800; a limit already passed
        // gives a negative wait, which the final jmax turns into 1.
        if (request.totalTimeoutMs > 0)
            wait = juce::jmin (wait, request.totalTimeoutMs - (int) (now - startedMs));

        if (connected && request.maxSilenceMs > 0)
            wait = juce::jmin (wait, request.maxSilenceMs - (int) (now - lastActivityMs));

        return juce::jmax (1, wait);
    }

    bool takeHeaderLine (const char* data, size_t size)
    {
        // Trailers of a chunked body come after it and change nothing.
        if (delivered)
            return true;

        const auto line = textOf (data, size).trimCharactersAtEnd ("\r\n");

        if (line.startsWith ("HTTP/"))
        {
            head = {};
            head.url = url;
            // The number after the first space: HTTP/1.1 404 Not Found gives 404, and HTTP/2 200
            // gives 200.
            head.status = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
            return true;
        }

        if (line.isNotEmpty())
        {
            head.headers.add (line);
            return true;
        }

        // A "100 Continue" or another interim reply: the real one follows.
        if (head.status < 200)
        {
            head = {};
            return true;
        }

        return endOfHead();
    }

    bool endOfHead()
    {
        // A redirect is followed only when the count allows it, a rule is set, the Location
        // resolves to an http or https address and the rule accepts it; otherwise even a 3xx head
        // goes to the sink as the reply.
        if (isRedirectStatus (head.status) && redirects < request.maxRedirects && request.redirectRule != nullptr)
        {
            const auto location = head.getHeader ("Location");

            if (location.isNotEmpty())
            {
                ParsedUrl here (url);
                const auto target = here.resolve (location);

                // Followed: this hop ends here and its body is never read.
                if (target.isNotEmpty() && isWebAddress (target) && request.redirectRule (url, target))
                {
                    redirectTarget = target;
                    return false;
                }
            }
        }

        // The announced length is checked before the sink sees anything, so a reply that claims
        // too many bytes stops as tooLarge with nothing written.
        head.contentLength = announcedLength();

        if (request.maxBytes >= 0 && head.contentLength > request.maxBytes)
            return stopWith (Outcome::tooLarge);

        delivered = true;
        // stopWith always returns false, so a refusing sink both records the reason and aborts the
        // transfer in one expression.
        return sink.begin (head) || stopWith (Outcome::stoppedBySink);
    }

    juce::int64 announcedLength() const
    {
        // A HEAD reply's Content-Length describes a body that never comes, and a chunked body's
        // length is known only at its end; anything but plain digits, such as 12a, also gives -1.
        if (head.getHeader ("Transfer-Encoding").containsIgnoreCase ("chunked") || method == "HEAD")
            return -1;

        const auto text = head.getHeader ("Content-Length");
        return text.isNotEmpty() && text.containsOnly ("0123456789") ? text.getLargeIntValue() : -1;
    }

    bool takeBody (const char* data, size_t size)
    {
        // Cancellation is noticed at each body piece as well as in the poll loop.
        if (owner.isCancelled())
            return stopWith (Outcome::cancelled);

        // Body bytes that arrive before the head went to the sink belong to no delivered reply and
        // are dropped uncounted.
        if (! delivered)
            return true;

        received += (juce::int64) size;

        // With maxBytes 1000, pieces of 600 and 600 stop at the second with tooLarge, the sink
        // having seen 600; a negative maxBytes sets no limit.
        if (request.maxBytes >= 0 && received > request.maxBytes)
            return stopWith (Outcome::tooLarge);

        return sink.write (data, size) || stopWith (Outcome::stoppedBySink);
    }

    bool stopWith (Outcome reason)
    {
        stop = reason;
        return false;
    }

    //==============================================================================
    WebTransfer& owner;
    const Request& request;
    Sink& sink;

    juce::String url, method;
    bool withBody, sendOwnParts = true;
    int redirects = 0;
    curl_slist* headerList = nullptr;

    // Time limits, the total one over every hop.
    const juce::uint32 startedMs = juce::Time::getMillisecondCounter();
    juce::uint32 lastActivityMs = startedMs;

    // The hop under way.
    bool connected = false;
    juce::int64 sentSoFar = 0;
    Head head;
    bool delivered = false;        // the head went to the sink: this is the last hop
    juce::String redirectTarget;
    juce::int64 received = 0;
    std::optional<Outcome> stop;

    JUCE_DECLARE_NON_COPYABLE (Exchange)
};

//==============================================================================
WebTransfer::WebTransfer() = default;

WebTransfer::~WebTransfer()
{
    closeHandles();
}

void WebTransfer::cancel()
{
    // The lock keeps multi from being cleaned up between the check and the wakeup; the wakeup
    // makes a waiting curl_multi_poll return, so runHop sees the flag.
    const std::lock_guard<std::mutex> sl (handleLock);
    cancelled = true;

    if (multi != nullptr)
        curl_multi_wakeup (static_cast<CURLM*> (multi));
}

bool WebTransfer::openHandles()
{
    initialiseLibcurl();
    const std::lock_guard<std::mutex> sl (handleLock);

    // A transfer cancelled before perform opens nothing and reports cancelled.
    if (cancelled)
        return false;

    multi = curl_multi_init();
    easy = curl_easy_init();
    return multi != nullptr && easy != nullptr;
}

void WebTransfer::closeHandles()
{
    const std::lock_guard<std::mutex> sl (handleLock);

    // The connection goes with the multi handle's cache.
    if (easy != nullptr)
        curl_easy_cleanup (static_cast<CURL*> (easy));

    if (multi != nullptr)
        curl_multi_cleanup (static_cast<CURLM*> (multi));

    easy = nullptr;
    multi = nullptr;
}

WebTransfer::Result WebTransfer::perform (const Request& request, Sink& sink)
{
    Result result;

    if (! openHandles())
    {
        closeHandles();
        result.outcome = cancelled ? Outcome::cancelled : Outcome::noReply;
        return result;
    }

    Exchange exchange (*this, request, sink);
    int code = CURLE_OK;

    for (;;)
    {
        exchange.startHop();
        code = runHop (exchange);

        // Each hop that ends with a redirect target sets up the next one; endOfHead stops choosing
        // targets once redirects reaches request.maxRedirects, so the loop ends.
        if (exchange.redirectTarget.isEmpty() || cancelled)
            break;

        exchange.followRedirect();
    }

    closeHandles();

    result.head = exchange.head;
    result.bytesReceived = exchange.received;
    result.redirectsFollowed = exchange.redirects;

    if (code != CURLE_OK)
        result.error = curl_easy_strerror ((CURLcode) code);

    // Ranked: cancellation first, then a reason the Exchange stopped for, then no reply when no
    // head reached the sink, then complete or cutShort by the last hop's libcurl code.
    if (cancelled)
        result.outcome = Outcome::cancelled;
    else if (exchange.stop.has_value())
        result.outcome = *exchange.stop;
    else if (! exchange.delivered)
        result.outcome = Outcome::noReply;
    else
        result.outcome = code == CURLE_OK ? Outcome::complete : Outcome::cutShort;

    return result;
}

int WebTransfer::runHop (Exchange& x)
{
    auto* curl = static_cast<CURL*> (easy);
    auto* multiHandle = static_cast<CURLM*> (multi);
    const auto& request = x.request;

    // The reset clears the previous hop's options while the handle keeps its connections, so every
    // option a hop needs is set anew here.
    curl_easy_reset (curl);
    curl_easy_setopt (curl, CURLOPT_URL, x.url.toRawUTF8());
    curl_easy_setopt (curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (curl, CURLOPT_QUICK_EXIT, 1L);     // a cancelled name look-up is not waited for
    curl_easy_setopt (curl, CURLOPT_USERAGENT, userAgent());
    curl_easy_setopt (curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt (curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt (curl, CURLOPT_CONNECTTIMEOUT_MS, (long) request.connectTimeoutMs);
    // A request for 512 bytes gets 1024, and one above libcurl's largest read size gets that size.
    curl_easy_setopt (curl, CURLOPT_BUFFERSIZE, (long) juce::jlimit (1024, CURL_MAX_READ_SIZE, request.receiveBufferBytes));
    curl_easy_setopt (curl, CURLOPT_HTTPHEADER, x.headerList);
    curl_easy_setopt (curl, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
    curl_easy_setopt (curl, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
    curl_easy_setopt (curl, CURLOPT_WRITEDATA, &x);

    curl_easy_setopt (curl, CURLOPT_PREREQFUNCTION, &Exchange::onConnected);
    curl_easy_setopt (curl, CURLOPT_PREREQDATA, &x);

    if (x.method == "GET")
    {
        curl_easy_setopt (curl, CURLOPT_HTTPGET, 1L);
    }
    else if (x.method == "HEAD")
    {
        curl_easy_setopt (curl, CURLOPT_NOBODY, 1L);
    }
    else
    {
        curl_easy_setopt (curl, CURLOPT_POST, 1L);
        curl_easy_setopt (curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) (x.withBody ? request.body.getSize() : 0));
        // libcurl does not copy POSTFIELDS, so the body is read from request.body, which outlives
        // the hop; with no body an empty one is sent with size 0.
        curl_easy_setopt (curl, CURLOPT_POSTFIELDS, x.withBody ? static_cast<const char*> (request.body.getData()) : "");

        // Other methods such as PUT keep POST's way of sending the body and change only the method
        // name on the request line.
        if (x.method != "POST")
            curl_easy_setopt (curl, CURLOPT_CUSTOMREQUEST, x.method.toRawUTF8());
    }

    if (curl_multi_add_handle (multiHandle, curl) != CURLM_OK)
        return CURLE_FAILED_INIT;

    int code = CURLE_OK;

    for (bool done = false; ! done;)
    {
        int stillRunning = 0;

        if (curl_multi_perform (multiHandle, &stillRunning) != CURLM_OK)
        {
            code = CURLE_FAILED_INIT;
            break;
        }

        int queued = 0;

        while (auto* message = curl_multi_info_read (multiHandle, &queued))
        {
            if (message->msg == CURLMSG_DONE)
            {
                code = message->data.result;
                done = true;
            }
        }

        if (done || stillRunning == 0 || cancelled)
            break;

        curl_off_t sent = 0;

        if (curl_easy_getinfo (curl, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK)
            x.noteSent ((juce::int64) sent);

        if (const auto limit = x.timeLimitReached())
        {
            x.stopWith (*limit);
            break;
        }

        // Woken by activity, by libcurl's own timers, or by cancel().
        curl_multi_poll (multiHandle, nullptr, 0, x.msUntilNextCheck(), nullptr);
    }

    // Removed after every hop so that the same easy handle can be added again for the next one.
    curl_multi_remove_handle (multiHandle, curl);
    return code;
}

//==============================================================================
bool WebTransfer::isSameOrigin (const juce::String& a, const juce::String& b)
{
    const ParsedUrl first (a), second (b);
    // An address that either side cannot parse is never the same origin, so startHop then drops
    // the caller's own parts.
    return first.ok && second.ok && first.getOrigin() == second.getOrigin();
}

WebTransfer::RedirectRule WebTransfer::sameOriginOnly()
{
    return [] (const juce::String& from, const juce::String& to) { return isSameOrigin (from, to); };
}

WebTransfer::RedirectRule WebTransfer::anyWebAddress()
{
    // Only http and https targets ever reach the rule, since endOfHead checks that first.
    return [] (const juce::String&, const juce::String&) { return true; };
}

//==============================================================================
bool WebTransfer::MemorySink::begin (const Head& head)
{
    data.reset();

    // Room for the whole body at once when its size is known, within reason:
    // an announced length is only a claim.
    constexpr juce::int64 largestPreallocation = 16 * 1024 * 1024;

    // An announced 100 MiB reserves 16 MiB and the rest grows as it is written; no length, or
    // zero, reserves nothing.
    if (head.contentLength > 0)
        data.preallocate ((size_t) juce::jmin (head.contentLength, largestPreallocation));

    return true;
}

bool WebTransfer::MemorySink::write (const char* bytes, size_t size)
{
    return data.write (bytes, size);
}

//==============================================================================
WebTransfer::FileSink::FileSink (juce::File target) : file (std::move (target)) {}

bool WebTransfer::FileSink::open()
{
    // A second call reopens nothing and reports the state of the first.
    if (out != nullptr)
        return ! failed;

    // An older file is deleted rather than truncated: the framework's
    // truncate() first syncs the file to disk, which costs a journal commit.
    if (file.existsAsFile() && ! file.deleteFile())
        failed = true;

    // Unbuffered: each piece goes to the file as it comes, in one write.
    out = std::make_unique<juce::FileOutputStream> (file, 0);

    // A position other than 0 means the file still holds old bytes, so a failed delete cannot pass
    // as a fresh download.
    if (out->failedToOpen() || out->getPosition() != 0)
        failed = true;

    return ! failed;
}

bool WebTransfer::FileSink::begin (const Head& head)
{
    // A reply that isSuccessStatus does not accept opens no file, and the false makes perform
    // report stoppedBySink.
    return isSuccessStatus (head.status) && open();
}

bool WebTransfer::FileSink::write (const char* data, size_t size)
{
    if (! failed && out != nullptr && out->write (data, size))
    {
        written += (juce::int64) size;
        return true;
    }

    failed = true;
    return false;
}

bool WebTransfer::FileSink::startAgain()
{
    out.reset();
    failed = false;
    written = 0;
    return open();
}

bool WebTransfer::FileSink::close()
{
    // A sink whose file was never opened closes as failed.
    if (out == nullptr)
        return false;

    failed = failed || out->getStatus().failed();
    out.reset();
    return ! failed;
}

//==============================================================================
WebTransfer::FunctionSink::FunctionSink (PieceFunction piece, HeadFunction head)
    : onPiece (std::move (piece)), onHead (std::move (head))
{
}

bool WebTransfer::FunctionSink::begin (const Head& head)
{
    // A missing function accepts everything, so a FunctionSink with neither just reads the reply
    // through.
    return onHead == nullptr || onHead (head);
}

bool WebTransfer::FunctionSink::write (const char* data, size_t size)
{
    return onPiece == nullptr || onPiece (data, size);
}

} // namespace platform
