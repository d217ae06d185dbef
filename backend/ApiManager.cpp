#include "ApiManager.h"

#include "CV_Constants.h"
#include "FileModes.h"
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
    constexpr int logBufferBytes = 16384;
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

    /** Every line feed not already preceded by a carriage return becomes CR
        LF; in one pass over the bytes, as a reply of megabytes may be logged.
    */
    std::string withCrLfLineEnds (std::string_view text)
    {
        std::string result;
        result.reserve (text.size() + text.size() / 32 + 2);
        char previous = 0;

        for (const auto c : text)
        {
            if (c == '\n' && previous != '\r')
                result += '\r';

            result += c;
            previous = c;
        }

        return result;
    }

    /** Cuts a text over the limit at a character's start, never inside a CR
        LF, and says how much was left out.
    */
    void capLogText (std::string& text, size_t limit)
    {
        if (text.size() <= limit)
            return;

        auto cut = limit;

        while (cut > 0 && (static_cast<unsigned char> (text[cut]) & 0xc0) == 0x80)
            --cut;

        if (cut > 0 && text[cut - 1] == '\r' && text[cut] == '\n')
            --cut;

        const auto leftOut = text.size() - cut;
        text.resize (cut);
        text += "\r\n[" + std::to_string (leftOut) + " more bytes left out of this entry]";
    }

    /** Time, two tabs, the text (capped), CR LF line ends. */
    std::string makeLogEntry (juce::Time time, std::string_view text)
    {
        auto body = withCrLfLineEnds (text);
        capLogText (body, ApiManager::maxLogEntryBytes);

        std::string entry (time.toString (true, true, true, false).toStdString());
        entry.append ("\t\t").append (body).append (! body.empty() && body.back() == '\r' ? "\n" : "\r\n");
        return entry;
    }

    std::string_view bytesOf (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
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
    juce::String logTitle;
    juce::String path;
    bool post = false;
    juce::StringPairArray fields;
    juce::StringArray headerLines;
    juce::StringArray secrets;    // what no log line may show
    int totalTimeoutMs = 0;       // 0: the limit of every request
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
    : logFile (AppPaths::userAppFolder().getChildFile ("api_log").withFileExtension ("txt"))
{
    // Each run starts with an empty log that only the user can read.
    if (logFile.existsAsFile())
        logFile.deleteFile();

    platform::FileModes::createOwnerOnlyFile (logFile);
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

void ApiManager::notifyListeners (ServerStatus status, int statusCode)
{
    listeners.call ([status, statusCode] (Listener& l) { l.serverStatusNotify (status, statusCode); });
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

    if (! logFile.existsAsFile())
        platform::FileModes::createOwnerOnlyFile (logFile);

    juce::FileOutputStream out (logFile, logBufferBytes);

    if (out.openedOk())
        out.write (entry.data(), entry.size());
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
    return send ({ "Request User Products List", "installer/products", false, {}, { tokenLine (token), keyLine() }, { token } });
}

ApiManager::ServerResponse ApiManager::requestFreeProductsList (const juce::String& token)
{
    return send ({ "Request Free Products List", "installer/freeproducts", false, {}, { tokenLine (token), keyLine() }, { token } });
}

ApiManager::ServerResponse ApiManager::requestFamiliesList (const juce::String& token)
{
    return send ({ "Request Families List", "installer/families", false, {}, { tokenLine (token), keyLine() }, { token } });
}

ApiManager::ServerResponse ApiManager::requestDownloadLink (const juce::String& token, int productId)
{
    Request request { "Request Download Link For Product: " + juce::String (productId), "installer/download", true,
                      {}, { tokenLine (token), keyLine() }, { token } };
    request.fields.set (ServerKeys::product, juce::String (productId));
    request.fields.set (ServerKeys::os, "Windows");
    request.fields.set (ServerKeys::arch, "64bit");
    return send (request);
}

ApiManager::ServerResponse ApiManager::checkApplicationVersion (const juce::String& token)
{
    Request request { "Check Quillet Version", "installer/version", true, {}, { tokenLine (token), keyLine() }, { token } };
    request.fields.set (ServerKeys::os, "Windows");
    return send (request);
}

ApiManager::ServerResponse ApiManager::checkUrl()
{
    Request request { "Check URL", ApiPaths::connectionCheck, true, {}, {}, {}, probeTimeoutMs };
    request.fields.set (ServerKeys::method, "connection");
    return send (request);
}

//==============================================================================
ApiManager::ServerResponse ApiManager::send (const Request& request)
{
    platform::WebTransfer::Request web;
    web.url = WebLinks::backendUrl() + request.path;
    web.method = request.post ? "POST" : "GET";
    web.headers = request.headerLines;
    web.connectTimeoutMs = connectionTimeoutMs;
    web.totalTimeoutMs = request.totalTimeoutMs > 0 ? request.totalTimeoutMs : requestTimeoutMs.load();
    web.maxBytes = maxReplyBytes;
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

    return parseServerResponse (reply, request.secrets);
}

ApiManager::ServerResponse ApiManager::parseServerResponse (const Reply& reply, const juce::StringArray& secrets)
{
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

    if (outcome == Outcome::noReply || reply.result.head.contentLength == 0)
    {
        log (">> Offline");
        result.status = offline;
        result.message = ServerMessages::offline;
        notifyListeners (offline, statusCode);
        return result;
    }

    // A connection was made, so the backend is there: slow, not away.
    if (outcome == Outcome::timedOut)
    {
        log (">> Timed Out - No Whole Reply In Time");
        result.message = timeoutMessage;
        result.timedOut = true;
        notifyListeners (online, statusCode);
        return result;
    }

    // The backend answered, but with nothing that can be used: an error
    // reply without an explanation.
    if (outcome != Outcome::complete)
    {
        log (outcome == Outcome::tooLarge ? ">> Reply Over " + juce::String (maxReplyBytes / (1024 * 1024)) + " MiB Refused"
                                          : ">> Reply Cut Short - " + reply.result.error);
        log (">> Online - ");
        notifyListeners (online, statusCode);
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
            notifyListeners (online, statusCode);
            return result;
        }

        log (">> Online - Ok");

        if (statusElement != nullptr)
        {
            logReply (statusElement->toString());
            result.valid = NumberReader::readInt (statusElement->getAllSubText()) != 0;
            log (">> Validity - " + juce::String (result.valid ? "Ok" : "Nope"));
        }

        if (errorElement != nullptr)
        {
            logReply (errorElement->toString());
            result.message = errorElement->getAllSubText();
            log (">> Error - " + masked (result.message));
        }

        notifyListeners (online, statusCode);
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
    notifyListeners (online, statusCode);
    return result;
}
