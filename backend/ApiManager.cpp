#include "ApiManager.h"

#include "CV_Constants.h"
#include "LogFile.h"
#include "NumberReader.h"
#include "ParallelTurns.h"
#include "ReplyXml.h"
#include "SafeXml.h"
#include "SecretMask.h"
#include "WebTransfer.h"
#include "XmlTreeBudget.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace
{
    const juce::String probeAnswer ("Pelta");

    /* A header value comes partly from outside (the token is the backend's
       login reply): a line break in it would start a header of its own.
    */
    juce::String headerValue (const juce::String& text)
    {
        juce::String clean;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p >= 0x20 && *p != 0x7f)
                clean += *p;

        return clean;
    }

    /* The body as text and as XML. A long list's text is made on a helper
       thread while it is parsed here: both only read the same bytes, and
       the text of a megabyte takes a millisecond nobody need wait for.
       The bytes are taken once, here: the stream's getData() writes a
       terminator, so it must not be called from both threads.
    */
    void readBody (const platform::WebTransfer::MemorySink& sink, juce::String& text, std::shared_ptr<const juce::XmlElement>& document,
                   bool& documentTooLarge)
    {
        constexpr size_t longBody = 128 * 1024;
        const auto* const data = static_cast<const char*> (sink.getData());
        const auto size = sink.getSize();

        // As the sink's toString() reads it.
        const auto makeText = [data, size] { return juce::String::createStringFromData (data, (int) size); };
        const size_t numTurns = size >= longBody ? 2 : 1;

        ParallelTurns::run (numTurns, [&] (size_t turn)
        {
            if (turn == 0)
            {
                XmlTreeBudget budget (SafeXml::maxTreeBytes);
                document = SafeXml::parse (data, size, budget);
                documentTooLarge = budget.wasExceeded();
            }
            else
                text = makeText();
        });

        if (numTurns == 1)
            text = makeText();
    }

    juce::String tokenLine (const juce::String& token)
    {
        return ApiHeaders::authorization + headerValue (token);
    }

    juce::String keyLine()
    {
        return headerValue (ApiHeaders::apiKey());
    }

    /** The number of bytes of the whole UTF-8 character that begins at the
        index, as the Unicode standard allows it (no overlong form, no
        surrogate, nothing past U+10FFFF); 1 for a byte that begins none. A
        name from the disk may be any bytes, and stop short of a character:
        each of its bytes is then read on its own, so that no line break
        hides inside a character, and a byte that continues none is spelled
        out when a viewer could take it for a control (see escapeAt).
    */
    size_t sequenceLength (std::string_view text, size_t index) noexcept
    {
        const auto byteAt = [&text] (size_t i) { return i < text.size() ? static_cast<unsigned char> (text[i]) : 0u; };
        const auto lead = byteAt (index);

        if (lead < 0xc2 || lead > 0xf4)
            return 1;

        const size_t length = lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;

        // The second byte's range depends on the first; the rest are any
        // continuation byte.
        const auto low  = lead == 0xe0 ? 0xa0u : lead == 0xf0 ? 0x90u : 0x80u;
        const auto high = lead == 0xed ? 0x9fu : lead == 0xf4 ? 0x8fu : 0xbfu;

        if (byteAt (index + 1) < low || byteAt (index + 1) > high)
            return 1;

        for (size_t i = 2; i < length; ++i)
            if ((byteAt (index + i) & 0xc0) != 0x80)
                return 1;

        return length;
    }

    /** How a character that would break or hide the log's lines is spelled
        out there: "\n", "\r", "\t", "\x1b" for the other controls of ASCII
        and DEL, "\u0085" for those of Latin-1 and for the line and paragraph
        separators, which some viewers take for line ends. A byte from 0x80
        to 0x9f that is part of no whole character is spelled "\x85": a
        viewer that reads such a byte on its own takes it for the control of
        Latin-1 of that number (0x85 ends a line).
    */
    struct LogEscape
    {
        std::string text;     // empty: the character is written as it is
        size_t taken = 1;     // the bytes of the text it stands for
    };

    LogEscape escapeAt (std::string_view text, size_t index)
    {
        const auto byteAt = [&text] (size_t i) { return i < text.size() ? static_cast<unsigned char> (text[i]) : 0u; };

        const auto spell = [] (const char* prefix, unsigned int value, int digits, size_t taken)
        {
            LogEscape escape { prefix, taken };

            for (auto shift = 4 * (digits - 1); shift >= 0; shift -= 4)
                escape.text += "0123456789abcdef"[(value >> shift) & 0xf];

            return escape;
        };

        const auto c = byteAt (index);

        switch (c)
        {
            case '\n':  return { "\\n", 1 };
            case '\r':  return { "\\r", 1 };
            case '\t':  return { "\\t", 1 };
            default:    break;
        }

        if (c < 0x20 || c == 0x7f)
            return spell ("\\x", c, 2, 1);

        if (c == 0xc2 && byteAt (index + 1) >= 0x80 && byteAt (index + 1) < 0xa0)
            return spell ("\\u", byteAt (index + 1), 4, 2);

        // Such a byte here continues no character: a whole one is taken
        // with its first byte, before this is asked.
        if (c >= 0x80 && c < 0xa0)
            return spell ("\\x", c, 2, 1);

        if (c == 0xe2 && byteAt (index + 1) == 0x80 && (byteAt (index + 2) == 0xa8 || byteAt (index + 2) == 0xa9))
            return spell ("\\u", 0x2000u + byteAt (index + 2) - 0x80u, 4, 3);

        return {};
    }

    /** The text of one entry as one line: every line break and other control
        character spelled out, whoever wrote the text, so that nothing from
        outside can start a line that looks like the program's own. Cut at
        the limit between two characters, never inside one or inside an
        escape, with a note of how much more there was.
    */
    std::string oneLogLine (std::string_view text, size_t limit)
    {
        std::string line;
        line.reserve (std::min (text.size(), limit) + 64);
        size_t leftOut = 0;

        for (size_t index = 0; index < text.size();)
        {
            const auto c = static_cast<unsigned char> (text[index]);

            // Most of any text: printable ASCII, written as it is.
            const auto escape = c >= 0x20 && c < 0x7f ? LogEscape() : escapeAt (text, index);
            const auto plain = escape.text.empty();
            const auto size = plain ? sequenceLength (text, index) : escape.text.size();

            if (leftOut > 0 || line.size() + size > limit)
                leftOut += size;
            else
                line.append (plain ? text.substr (index, size) : escape.text);

            index += plain ? size : escape.taken;
        }

        // The program's own continuation of the entry, on a line of its own.
        if (leftOut > 0)
            line += "\r\n[" + std::to_string (leftOut) + " more bytes left out of this entry]";

        return line;
    }

    /** Time, two tabs, the text on one line (capped), CR LF. */
    std::string makeLogEntry (juce::Time time, std::string_view text)
    {
        std::string entry (time.toString (true, true, true, false).toStdString());
        entry.append ("\t\t").append (oneLogLine (text, ApiManager::maxLogEntryBytes)).append ("\r\n");
        return entry;
    }

    /** An element of a reply as the log shows it: on the entry's line, without
        the XML declaration that the framework's text would put before it.
    */
    juce::String oneLineXml (const juce::XmlElement& element)
    {
        return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    /** All the string's bytes, also where they make no whole character (a
        name from the disk): the count of what they decode to may fall short.
    */
    std::string_view bytesOf (const juce::String& text)
    {
        return text.toRawUTF8();
    }

    /** The secrets of a request and the one every request carries. */
    juce::StringArray withApiKey (juce::StringArray secrets)
    {
        secrets.add (platform::PlatformSettings::getApiKey());
        return secrets;
    }

    /** The cancellation that the requests of this thread are under, if any. */
    thread_local ApiManager::Cancellation* threadCancellation = nullptr;
}

//==============================================================================
void ApiManager::Cancellation::cancel()
{
    const std::lock_guard<std::mutex> sl (lock);
    cancelled = true;

    for (auto* transfer : transfers)
        transfer->cancel();
}

bool ApiManager::Cancellation::isCancelled() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return cancelled;
}

bool ApiManager::Cancellation::attach (platform::WebTransfer& transfer)
{
    const std::lock_guard<std::mutex> sl (lock);

    if (! cancelled)
        transfers.push_back (&transfer);

    return ! cancelled;
}

void ApiManager::Cancellation::detach (platform::WebTransfer& transfer)
{
    const std::lock_guard<std::mutex> sl (lock);
    transfers.erase (std::remove (transfers.begin(), transfers.end(), &transfer), transfers.end());
}

ApiManager::ScopedCancellation::ScopedCancellation (Cancellation& cancellation)
    : previous (threadCancellation)
{
    threadCancellation = &cancellation;
}

ApiManager::ScopedCancellation::~ScopedCancellation()
{
    threadCancellation = previous;
}

ApiManager::Cancellation* ApiManager::getThreadCancellation() noexcept
{
    return threadCancellation;
}

//==============================================================================
struct ApiManager::Request
{
    /** A request made once logged in: it carries the login token. */
    static Request loggedIn (const juce::String& logTitle, const juce::String& path, bool post, const juce::String& token)
    {
        return { logTitle, path, post, {}, { tokenLine (token), keyLine() }, { token }, 0, true };
    }

    /** The backend's connection check, within the probe's short limit. */
    static Request connectionCheck (const juce::String& logTitle, ReportSource source)
    {
        Request request { logTitle, ApiPaths::connectionCheck, true, {}, {}, {}, probeTimeoutMs };
        request.fields.set (ServerKeys::method, "connection");
        request.source = source;
        return request;
    }

    juce::String logTitle;
    juce::String path;
    bool post = false;
    juce::StringPairArray fields;
    juce::StringArray headerLines;
    juce::StringArray secrets;    // what no log line may show
    int totalTimeoutMs = 0;       // 0: the limit of every request

    // No reply is checked against the connection check before the listeners
    // hear of it (a request made once logged in).
    bool checkedOnNoReply = false;

    // What the listeners are told the report comes from.
    ReportSource source {};
};

struct ApiManager::Reply
{
    platform::WebTransfer::Result result;
    juce::String body;

    // The body as XML; none when it is no XML document, or one whose tree
    // would take more memory than a reply may.
    std::shared_ptr<const juce::XmlElement> document;
    bool documentTooLarge = false;
};

//==============================================================================
ApiManager::ApiManager()
    : logFile (AppPaths::userAppFolder().getChildFile ("api_log").withFileExtension ("txt")),
      checkAfterNoReply ([this] { return runCheckAfterNoReply(); }, [this] { return isCutShort(); })
{
    // Each run starts with an empty log that only the user can read, made
    // in place of whatever had its name: a link goes, and nothing is made
    // where it points.
    platform::LogFile::startEmpty (logFile);
}

ApiManager::~ApiManager() = default;

void ApiManager::shutDown()
{
    everyRequest.cancel();
}

void ApiManager::setRequestTimeout (int milliseconds)
{
    requestTimeoutMs = juce::jmax (1, milliseconds);
}

void ApiManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void ApiManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void ApiManager::notifyListeners (ServerStatus status, int statusCode, const ReportSource& source)
{
    listeners.call ([status, statusCode, &source] (Listener& l) { l.serverStatusNotify (status, statusCode, source); });
}

//==============================================================================
juce::String ApiManager::formatLogEntry (juce::Time time, const juce::String& text)
{
    const auto entry = makeLogEntry (time, bytesOf (text));
    return juce::String::fromUTF8 (entry.data(), (int) entry.size());
}

void ApiManager::writeToLog (const juce::String& text)
{
    writeToLog (text, {});
}

void ApiManager::writeToLog (const juce::String& text, const juce::StringArray& secrets)
{
    const auto entry = makeLogEntry (juce::Time::getCurrentTime(), SecretMask::apply (bytesOf (text), withApiKey (secrets)));

    // One writer at a time: entries from several threads neither mix nor get lost.
    const juce::ScopedLock lock (logLock);

    // An entry that finds something else in the log's place (a link, a
    // second name) is dropped: see LogFile.
    platform::LogFile::append (logFile, entry.data(), entry.size());
}

//==============================================================================
ApiManager::ServerResponse ApiManager::verifyUserAccount (const juce::String& userName, const juce::String& password)
{
    Request request { "Verify If User Account Exists", "installer/token", true, {}, { keyLine() }, { password } };
    request.fields.set (ServerKeys::username, userName);
    request.fields.set (ServerKeys::password, password);
    return send (request);
}

ApiManager::ServerResponse ApiManager::requestUserProductsList (const juce::String& token)
{
    return send (Request::loggedIn ("Request User Products List", "installer/products", false, token));
}

ApiManager::ServerResponse ApiManager::requestFreeProductsList (const juce::String& token)
{
    return send (Request::loggedIn ("Request Free Products List", "installer/freeproducts", false, token));
}

ApiManager::ServerResponse ApiManager::requestFamiliesList (const juce::String& token)
{
    return send (Request::loggedIn ("Request Families List", "installer/families", false, token));
}

ApiManager::ServerResponse ApiManager::requestDownloadLink (const juce::String& token, int productId)
{
    auto request = Request::loggedIn ("Request Download Link For Product: " + juce::String (productId), "installer/download", true, token);
    request.fields.set (ServerKeys::product, juce::String (productId));
    request.fields.set (ServerKeys::os, "Windows");
    request.fields.set (ServerKeys::arch, "64bit");
    return send (request);
}

ApiManager::ServerResponse ApiManager::checkApplicationVersion (const juce::String& token)
{
    auto request = Request::loggedIn ("Check Quillet Version", "installer/version", true, token);
    request.fields.set (ServerKeys::os, "Windows");
    return send (request);
}

ApiManager::ServerResponse ApiManager::checkUrl()
{
    // Numbered as it starts, so that whoever waits for a probe sent after a
    // given moment (Retry) can tell its answer from an earlier one's.
    return send (Request::connectionCheck ("Check URL", { ReportSource::probe, ++probesStarted }));
}

bool ApiManager::confirmBackendAnswers()
{
    return checkAfterNoReply.ask();
}

bool ApiManager::isCutShort() const
{
    return everyRequest.isCancelled() || (threadCancellation != nullptr && threadCancellation->isCancelled());
}

bool ApiManager::runCheckAfterNoReply()
{
    // Its outcome reaches the listeners as the probe's does, for the
    // request (or the several) that got no reply.
    return send (Request::connectionCheck ("Check URL After A Request Without Reply", { ReportSource::checkAfterRequest })).status == online;
}

//==============================================================================
ApiManager::ServerResponse ApiManager::send (const Request& request)
{
    platform::WebTransfer::Request web;
    web.url = WebLinks::backendUrl() + request.path;
    web.method = request.post ? "POST" : "GET";
    web.headers = request.headerLines;
    web.connectTimeoutMs = connectionTimeoutMs;

    // A backend that is slow is waited for, but not for ever: the probe for
    // a short while, the others for about a minute. A reply not whole by
    // then is none: a service that takes the connection and never answers
    // (overloaded, or hung behind its proxy) is as away as one that refuses it.
    web.totalTimeoutMs = request.totalTimeoutMs > 0 ? request.totalTimeoutMs : requestTimeoutMs.load();
    web.maxBytes = maxReplyBytes;

    // Redirects are followed only within the backend's own origin: the API
    // key and the login token never reach another host.
    web.redirectRule = platform::WebTransfer::sameOriginOnly();

    // The fields, encoded and announced as the framework's URL class does.
    juce::URL form;

    for (const auto& name : request.fields.getAllKeys())
        form = form.withParameter (name, request.fields[name]);

    const auto fields = form.getQueryString().substring (1);

    if (request.post)
    {
        web.body.append (fields.toRawUTF8(), fields.getNumBytesAsUTF8());
        web.headers.add ("Content-Type: application/x-www-form-urlencoded");
        web.headers.add ("Content-length: " + juce::String ((int) web.body.getSize()));
    }
    else if (fields.isNotEmpty())
    {
        web.url << "?" << fields;
    }

    writeToLog (request.logTitle);

    platform::WebTransfer transfer;
    platform::WebTransfer::MemorySink sink;
    Reply reply;
    auto* const scoped = threadCancellation;

    // Reachable by a cancellation before it starts: one that comes first
    // keeps it from being sent at all.
    if (everyRequest.attach (transfer) && (scoped == nullptr || scoped->attach (transfer)))
        reply.result = transfer.perform (web, sink);
    else
        reply.result.outcome = platform::WebTransfer::Outcome::cancelled;

    everyRequest.detach (transfer);

    if (scoped != nullptr)
        scoped->detach (transfer);

    if (reply.result.isComplete())
        readBody (sink, reply.body, reply.document, reply.documentTooLarge);

    auto response = parseServerResponse (reply, request);

    // A backend that answers in part (a proxy that drops one path, say) must
    // not pass for a backend gone: the listeners hear it unreachable only
    // when the connection check gets no reply either. When the check
    // answers, the failure is this request's alone.
    if (request.checkedOnNoReply && response.status == offline && reply.result.outcome != platform::WebTransfer::Outcome::cancelled)
    {
        response.checkAnswered = checkAfterNoReply.ask();

        if (response.checkAnswered)
            writeToLog (">> The Backend Answers - Only \"" + request.logTitle + "\" Got No Reply");
    }

    return response;
}

ApiManager::ServerResponse ApiManager::parseServerResponse (const Reply& reply, const Request& request)
{
    const auto& secrets = request.secrets;

    using Outcome = platform::WebTransfer::Outcome;

    ServerResponse result;

    // The log's own words are never searched for the request's secrets,
    // lest a short password show by where a mask falls; what came from
    // outside is, and has them masked where they stand as words or values.
    const auto log = [this] (const juce::String& text) { writeToLog (text); };
    const auto logReply = [this, &secrets] (const juce::String& text) { writeToLog (text, secrets); };
    const auto masked = [&secrets] (const juce::String& text) { return SecretMask::apply (text, withApiKey (secrets)); };

    const auto outcome = reply.result.outcome;
    const auto statusCode = reply.result.head.status;

    // Nobody is waiting for this answer any more, least of all the listeners.
    if (outcome == Outcome::cancelled)
    {
        log (">> Cancelled");
        result.status = offline;
        result.message = ServerMessages::offline;
        return result;
    }

    // A connection taken is no answer: only a whole reply is. One that
    // never came whole within the limit, or broke off in the middle (the
    // service's process ended, say), says no more than a refused one.
    const auto noReply = outcome == Outcome::noReply || outcome == Outcome::timedOut || outcome == Outcome::cutShort
                          || reply.result.head.contentLength == 0;

    if (noReply)
    {
        log (outcome == Outcome::timedOut ? ">> Offline - No Whole Reply In Time"
           : outcome == Outcome::cutShort ? ">> Offline - Reply Cut Short - " + reply.result.error
                                          : juce::String (">> Offline"));
        result.status = offline;
        result.message = ServerMessages::offline;

        // Such a request's listeners hear what the check that follows finds.
        if (! request.checkedOnNoReply)
            notifyListeners (offline, statusCode, request.source);

        return result;
    }

    // The backend answered, but with nothing that can be used (more than a
    // reply may be, or more than memory could take): an error reply
    // without an explanation.
    if (outcome != Outcome::complete)
    {
        log (outcome == Outcome::tooLarge ? ">> Reply Over " + juce::String (maxReplyBytes / (1024 * 1024)) + " MiB Refused"
                                          : ">> Reply Not Taken - " + reply.result.error);
        log (">> Online - ");
        notifyListeners (online, statusCode, request.source);
        return result;
    }

    if (reply.documentTooLarge)
        log (">> Reply Too Large To Read - Its XML Would Take Over " + juce::String (SafeXml::maxTreeBytes / (1024 * 1024)) + " MiB");

    const auto& body = reply.body;
    const auto isProbeAnswer = body.equalsIgnoreCase (probeAnswer);
    const std::shared_ptr<const juce::XmlElement> document (isProbeAnswer ? nullptr : reply.document);
    const auto* root = document != nullptr && ReplyXml::hasTag (*document, ServerKeys::root) ? document.get() : nullptr;
    const auto* statusElement = root != nullptr ? ReplyXml::findChild (*root, ServerKeys::status) : nullptr;
    const auto* errorElement = root != nullptr ? ReplyXml::findChild (*root, ServerKeys::error) : nullptr;

    if (statusCode < 300)
    {
        result.response = body;
        result.document = document;
        result.valid = true;

        if (isProbeAnswer)
        {
            log (">> Check URL - Ok");
            notifyListeners (online, statusCode, request.source);
            return result;
        }

        log (">> Online - Ok");

        if (statusElement != nullptr)
        {
            logReply (oneLineXml (*statusElement));
            result.valid = NumberReader::readInt (statusElement->getAllSubText()) != 0;
            log (">> Validity - " + juce::String (result.valid ? "Ok" : "Nope"));
        }

        if (errorElement != nullptr)
        {
            logReply (oneLineXml (*errorElement));
            result.message = errorElement->getAllSubText();
            log (">> Error - " + masked (result.message));
        }

        notifyListeners (online, statusCode, request.source);
        return result;
    }

    // An HTTP error, or a redirect that was not followed, is never a
    // success, whatever status the body claims.
    if (statusCode < 400)
        log (">> Redirect Not Followed - " + masked (reply.result.head.getHeader ("Location")));

    const auto* explanation = errorElement != nullptr ? errorElement
                            : root != nullptr ? ReplyXml::findChild (*root, ServerKeys::item) : nullptr;
    const auto explanationText = explanation != nullptr ? explanation->getAllSubText() : juce::String();
    const auto messageStart = "Error " + juce::String (statusCode) + ": ";

    if (explanation != nullptr)
        result.message = messageStart + explanationText;

    log (">> Online - " + (explanation != nullptr ? messageStart + masked (explanationText) : juce::String()));
    notifyListeners (online, statusCode, request.source);
    return result;
}
