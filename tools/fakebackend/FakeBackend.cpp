#include "FakeBackend.h"

#include "CV_Constants.h"
#include "RecordingServer.h"
#include "SafeNames.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include <poll.h>
#include <sys/socket.h>

#ifndef QUILLET_FAKEBACKEND_FIXTURES
 // An empty path unless the build defines a fixtures folder.
 #define QUILLET_FAKEBACKEND_FIXTURES ""
#endif

namespace fakebackend
{

namespace
{
    // Pause between trickled pieces; a rate is turned into a piece size per pause of this length.
    constexpr int tricklePauseMs = 100;
    constexpr size_t tricklePieceBytes = 32;   // 320 bytes a second, unless a rate is asked for
    // Piece size without a trickle: file content goes to the sink in pieces of at most 64 KiB.
    constexpr size_t fileChunkBytes = 64 * 1024;

    //==============================================================================
    /* A reply body: bytes in memory or a file on disk, optionally preceded by
       padding spaces that a trickle sends first.
    */
    struct Body
    {
        // Shared, so that copies of a reply and of the content provider's lambda point at the same
        // bytes.
        std::shared_ptr<const juce::MemoryBlock> memory;
        // Used only when memory is null and filler is false; read opens it on first use.
        juce::File file;
        // Content bytes without the padding; for a disk file, its size when the reply was built.
        size_t contentSize = 0;
        // Spaces sent before the content, set by send so that a short reply lasts as long as a
        // trickle.
        size_t padding = 0;
        bool filler = false;     // content made up on the fly: contentSize spaces

        size_t getTotalSize() const   { return padding + contentSize; }

        /** Bytes [offset, offset + count) of padding and content together. */
        bool read (size_t offset, size_t count, std::string& out, std::unique_ptr<juce::FileInputStream>& fileStream) const
        {
            // The part of the range inside the padding comes out as spaces first, then the rest
            // from filler, memory or file, checked in that order. With padding 10, offset 8 and
            // count 5, this gives two spaces followed by content bytes 0 to 2.
            out.clear();

            while (count > 0 && offset < padding)
            {
                out.push_back (' ');
                ++offset;
                --count;
            }

            if (count == 0)
                return true;

            const auto contentOffset = offset - padding;

            if (filler)
            {
                // Fewer than count bytes come back when the range runs past the end of the
                // content.
                out.append (std::min (count, contentSize - contentOffset), ' ');
                return true;
            }

            if (memory != nullptr)
            {
                out.append (static_cast<const char*> (memory->getData()) + contentOffset,
                            std::min (count, memory->getSize() - contentOffset));
                return true;
            }

            // The caller keeps the stream across calls, so the file is opened once per reply
            // rather than once per piece; a file that cannot be opened ends the reply with false.
            if (fileStream == nullptr)
            {
                fileStream = std::make_unique<juce::FileInputStream> (file);

                if (fileStream->failedToOpen())
                    return false;
            }

            // Seeking on every call lets the provider ask for any offset, as a range request does.
            if (! fileStream->setPosition ((juce::int64) contentOffset))
                return false;

            std::string chunk (count, '\0');
            const auto read = fileStream->read (chunk.data(), (int) count);

            // Nothing read, as at the end of a file that has shrunk, ends the reply with false.
            if (read <= 0)
                return false;

            chunk.resize ((size_t) read);
            out += chunk;
            return true;
        }
    };

    // Built by route, then changed by the path's fault in handle before send turns it into
    // httplib's response.
    struct Reply
    {
        int status = 200;
        juce::String contentType { "application/xml" };
        Body body;
        // Set for content served under files/ and for generated bodies: only these get validators
        // and ranges, and they are trickled without padding.
        bool isFile = false;
        juce::String etag, lastModified;   // a served file's validators, as sent
    };

    /* A file served from memory: its strong validator is made from its bytes,
       so that the same bytes served again, after a restart, keep it.
    */
    struct MemoryFile
    {
        std::shared_ptr<const juce::MemoryBlock> data;
        // Quoted; made from the first 32 hex digits of the data's SHA-256 in addFile.
        juce::String etag;
        // When these bytes were first added; sent as Last-Modified, and kept when the same bytes
        // are added again.
        juce::Time added;
    };

    /** An HTTP-date (RFC 9110, 5.6.7), which names days and months in English whatever the locale. */
    juce::String httpDate (juce::Time time)
    {
        static const char* const days[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
        static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

        // Whole seconds in UTC; gmtime_r fills a struct owned by the caller, so concurrent
        // requests do not share one, and tm_wday counts from Sunday and tm_mon from January,
        // matching the arrays.
        const auto seconds = (time_t) (time.toMilliseconds() / 1000);
        std::tm parts {};
        ::gmtime_r (&seconds, &parts);

        // Room for the 29 characters of the format and its terminator.
        char text[40] {};
        std::snprintf (text, sizeof (text), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                       days[parts.tm_wday], parts.tm_mday, months[parts.tm_mon], parts.tm_year + 1900,
                       parts.tm_hour, parts.tm_min, parts.tm_sec);
        return text;
    }

    juce::String quoted (const juce::String& text)
    {
        return "\"" + text + "\"";
    }

    Reply textReply (int status, const juce::String& text, const juce::String& contentType = "application/xml")
    {
        Reply reply;
        reply.status = status;
        reply.contentType = contentType;
        // The block holds a copy of the UTF-8 bytes, so the reply does not depend on text
        // afterwards.
        reply.body.memory = std::make_shared<juce::MemoryBlock> (text.toRawUTF8(), text.getNumBytesAsUTF8());
        reply.body.contentSize = reply.body.memory->getSize();
        return reply;
    }

    /* A reply in the backend's envelope: <peltanotification> with the status
       element first and the given children after it.
    */
    Reply notification (int httpStatus, bool ok, const juce::StringPairArray& children = {}, const juce::String& error = {})
    {
        // The error element follows status only when an error is given, and the children follow in
        // the StringPairArray's key order; a failed login thus carries status 0 and its error
        // text.
        juce::XmlElement root (ServerKeys::root);
        root.createNewChildElement (ServerKeys::status)->addTextElement (ok ? "1" : "0");

        if (error.isNotEmpty())
            root.createNewChildElement (ServerKeys::error)->addTextElement (error);

        for (const auto& key : children.getAllKeys())
            root.createNewChildElement (key)->addTextElement (children[key]);

        return textReply (httpStatus, root.toString());
    }

    Reply errorReply (int httpStatus, const juce::String& error)
    {
        return notification (httpStatus, false, {}, error);
    }

    juce::String decodePath (const juce::String& text)
    {
        // A plus is escaped first because removeEscapeChars turns + into a space: "a+b.zip" stays
        // "a+b.zip", while "a%20b.zip" becomes "a b.zip".
        return juce::URL::removeEscapeChars (text.replace ("+", "%2B"));
    }
}

//==============================================================================
struct FakeBackend::Impl
{
    explicit Impl (int portToUse) : requestedPort (portToUse)
    {
        // Up to 32 worker threads; a delayed, held or trickled request keeps one of them busy
        // until it ends.
        server.new_task_queue = [] { return new httplib::ThreadPool (32); };
        // The connection closes after its first request, so a dropped or held connection affects
        // only one request.
        server.set_keep_alive_max_count (1);

        // httplib's default, SO_REUSEPORT, lets a second server listen on a
        // port that one still serves, and share its connections. SO_REUSEADDR
        // only lets a copy listen where a stopped one left closing connections.
        server.set_socket_options ([] (socket_t sock)
        {
            int yes = 1;
            ::setsockopt (sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
        });

        // Every method on every path goes to handle, which does its own routing and method checks.
        const auto handler = [this] (const httplib::Request& request, httplib::Response& response) { handle (request, response); };
        server.Get (".*", handler);
        server.Post (".*", handler);
        server.Put (".*", handler);
        server.Patch (".*", handler);
        server.Delete (".*", handler);
        server.Options (".*", handler);

        // Starts with the platform's key; setApiKey can replace it later.
        apiKey = platform::PlatformSettings::getApiKey();

        // listen requires the lifecycle lock to be held.
        const std::lock_guard<std::mutex> guard (lifecycle);
        listen();
    }

    ~Impl()
    {
        // Stops and joins the listener thread before the members it uses are destroyed.
        const std::lock_guard<std::mutex> guard (lifecycle);
        stopListening();
    }

    bool isRunning() const
    {
        // listening is cleared by stopListening; listenerEnded is set by the listener thread once
        // listen_after_bind returns, which also covers an accept loop that ends on its own.
        return listening && ! listenerEnded;
    }

    bool start()
    {
        const std::lock_guard<std::mutex> guard (lifecycle);
        // A server that is already running is not bound again.
        return isRunning() || listen();
    }

    void stop()
    {
        const std::lock_guard<std::mutex> guard (lifecycle);
        stopListening();
    }

    /** Binds the port it had (or was asked for) and runs the accept loop. Call with the lifecycle lock held. */
    bool listen()
    {
        // The previous listener thread has ended by now and must be joined before the member is
        // reassigned, since assigning to a joinable std::thread terminates the program.
        if (listener.joinable())
            listener.join();

        {
            const std::lock_guard<std::mutex> guard (lock);
            // Cleared under the lock, so that waits on the condition variable see it consistently.
            stopping = false;
        }

        server.acceptConnections();
        // After the first successful bind, port holds the bound port, so a restart binds the same
        // port even when 0 (any port) was asked for, and URLs handed out before stay valid.
        const auto wanted = port > 0 ? port.load() : requestedPort;
        auto bound = 0;

        if (wanted == 0)
            bound = server.bind_to_any_port ("127.0.0.1");
        else if (server.bind_to_port ("127.0.0.1", wanted))
            bound = wanted;

        if (bound <= 0)
            return false;

        port = bound;
        listenerEnded = false;
        listening = true;

        listener = std::thread ([this]
        {
            server.listen_after_bind();
            listenerEnded = true;
        });

        // stop() only works once the accept loop runs: wait for it, so that a
        // backend stopped at once still stops.
        while (! server.is_running() && ! listenerEnded)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        // False when the accept loop ended before it ever ran.
        return isRunning();
    }

    /** Cuts every connection, closes the port and waits for every request's
        thread to end. Call with the lifecycle lock held.
    */
    void stopListening()
    {
        // Cleared first, so isRunning reports false at once.
        listening = false;

        {
            const std::lock_guard<std::mutex> guard (lock);
            // Setting stopping wakes waitUnlessStopping, waitForRelease and trickle pauses, so
            // request threads end instead of sitting in a pause or hold while the server shuts
            // down.
            stopping = true;
        }

        changed.notify_all();
        server.disconnectAll();
        server.stop();

        if (listener.joinable())
            listener.join();
    }

    //==============================================================================
    /** Waits for the time or until the server stops; true when it stops. */
    bool waitUnlessStopping (int milliseconds)
    {
        std::unique_lock<std::mutex> guard (lock);
        // Returns true at once if stopping is already set; the lock is released while waiting.
        return changed.wait_for (guard, std::chrono::milliseconds (milliseconds), [this] { return stopping.load(); });
    }

    /** The text with its placeholders replaced, in one pass over it: a list
        of thousands of products holds thousands of them.
    */
    juce::String expand (const juce::String& text) const
    {
        // Uses the port bound now, so stored replies name this server whatever port it was given.
        const auto root = "http://127.0.0.1:" + std::to_string (port.load()) + "/";
        const std::pair<std::string_view, std::string> placeholders[] = { { "{{FILES}}", root + "files/" }, { "{{ROOT}}", root } };

        const std::string_view source (text.toRawUTF8(), text.getNumBytesAsUTF8());
        std::string result;
        result.reserve (source.size());
        size_t done = 0;

        for (auto brace = source.find ("{{"); brace != std::string_view::npos; brace = source.find ("{{", brace + 1))
        {
            for (const auto& [name, value] : placeholders)
            {
                if (source.compare (brace, name.size(), name) == 0)
                {
                    result.append (source, done, brace - done).append (value);
                    done = brace + name.size();
                    brace = done - 1;
                    break;
                }
            }
        }

        // Appends the tail after the last placeholder, or the whole text when there was none.
        result.append (source, done);
        return juce::String::fromUTF8 (result.data(), (int) result.size());
    }

    //==============================================================================
    void handle (const httplib::Request& request, httplib::Response& response)
    {
        // The connection of the request being answered on this thread; when it is null, describe
        // keeps httplib's target and records no header lines.
        auto* stream = RecordingServer::getCurrentConnection();
        auto recorded = describe (request, stream);

        // Control requests are neither recorded nor given faults.
        if (recorded.path.startsWith ("/fake/"))
            return send (control (recorded), {}, response);

        record (recorded);
        auto releasesSoFar = 0;
        // The release count is read in the same locked step that takes the fault, so only a
        // release that comes after this point ends a hold; a release before it has already
        // switched the fault's hold off.
        const auto fault = takeFault (recorded.path, releasesSoFar);

        // A delay cut short by a stop drops the connection instead of replying.
        if (fault.delayMs > 0 && waitUnlessStopping (fault.delayMs))
            return dropConnection (stream);

        // A hold waits for a release of the path; a client that leaves or a stop drops the
        // connection.
        if (fault.holds && ! waitForRelease (recorded.path, releasesSoFar, stream))
            return dropConnection (stream);

        if (fault.kind == Fault::Kind::drop)
            return dropConnection (stream);

        // Routing comes after the delay and hold, so the reply reflects settings changed while the
        // request waited.
        auto reply = route (recorded);

        // A nonzero fault status replaces the routed status but keeps the routed body unless a
        // body is given too.
        if (fault.status != 0)
            reply.status = fault.status;

        // The replacement body has its placeholders expanded; its content type is the fault's if
        // given, else the routed reply's.
        if (fault.replaceBody)
        {
            const auto type = fault.contentType.isNotEmpty() ? fault.contentType : reply.contentType;
            reply = textReply (reply.status, expand (fault.body), type);
        }
        else if (fault.contentType.isNotEmpty())
        {
            reply.contentType = fault.contentType;
        }

        // A generated size replaces the body with that many spaces and treats it as a file, so
        // ranges apply and trickles do not pad it; with no validators, any If-Range sends it
        // whole.
        if (fault.generatedBytes >= 0)
        {
            reply.body = {};
            reply.body.filler = true;
            reply.body.contentSize = (size_t) fault.generatedBytes;
            reply.isFile = true;
            reply.etag.clear();
            reply.lastModified.clear();
        }

        // Set on the response directly, so it is sent whatever the status.
        if (fault.location.isNotEmpty())
            response.set_header ("Location", expand (fault.location).toStdString());

        // Returns before send, so no content provider is set and only the status and a zero length
        // go out.
        if (fault.kind == Fault::Kind::emptyReply)
        {
            response.status = reply.status;
            response.set_header ("Content-Length", "0");
            return;
        }

        if (reply.isFile && reply.status == 200)
        {
            // A chunked reply has no total length to cut ranges from, so asking for one also turns
            // ranges off.
            const auto servesRanges = ! fault.ignoresRange && ! fault.withoutLength;
            describeFile (request, reply, servesRanges, response);
            applyRange (request, reply, servesRanges, response);
        }
        else
        {
            // Only a file is served in part: an error page asked for with a
            // range (a file that has gone) comes whole, as its own reply.
            const_cast<httplib::Request&> (request).ranges.clear();
        }

        send (reply, fault, response);
    }

    /* The file's validators, and whether a part of it may be asked for. For
       a HEAD request httplib says "bytes" itself unless told otherwise.
    */
    static void describeFile (const httplib::Request& request, const Reply& reply, bool servesRanges, httplib::Response& response)
    {
        if (reply.etag.isNotEmpty())
            response.set_header ("ETag", reply.etag.toStdString());

        if (reply.lastModified.isNotEmpty())
            response.set_header ("Last-Modified", reply.lastModified.toStdString());

        // With ranges off, only a HEAD reply says "none"; other methods send no Accept-Ranges
        // header.
        if (servesRanges)
            response.set_header ("Accept-Ranges", "bytes");
        else if (request.method == "HEAD")
            response.set_header ("Accept-Ranges", "none");
    }

    /* A file asked for in part gets 206 and just that part, which httplib
       cuts from the content. It comes whole, with 200, when the file has
       changed since the part before it was fetched ("If-Range" names another
       version), or when a fault makes the server ignore ranges, as servers
       without range support do.
    */
    static void applyRange (const httplib::Request& request, Reply& reply, bool servesRanges, httplib::Response& response)
    {
        if (request.ranges.empty())
            return;

        // The request object is httplib's own, made for this call: clearing
        // its ranges makes it send the whole body.
        auto& ranges = const_cast<httplib::Request&> (request).ranges;

        // An If-Range that does not name the current version clears the ranges, so the client gets
        // the whole new file with 200 instead of a part to splice onto old bytes.
        if (! servesRanges || (request.has_header ("If-Range") && ! isCurrent (request.get_header_value ("If-Range"), reply)))
        {
            ranges.clear();
            return;
        }

        const auto total = (ssize_t) reply.body.getTotalSize();
        const auto [first, last] = ranges.front();
        // One range only: a suffix range (first < 0) needs a positive length; otherwise the start
        // must lie inside the body and the end, if given, at or after the start. With a 1000-byte
        // body, 0-499 and -200 are served, while 1000-, 500-400, two ranges or any range of an
        // empty body get 416.
        const bool satisfiable = ranges.size() == 1 && total > 0
                              && (first < 0 ? last > 0 : first < total && (last < 0 || last >= first));

        if (! satisfiable)
        {
            ranges.clear();
            reply = textReply (416, {}, "text/plain");
            response.set_header ("Content-Range", "bytes */" + std::to_string (total));
            return;
        }

        // With the range left in place, httplib sends only that part.
        reply.status = 206;
    }

    /** Whether an "If-Range" value names the file as it is now: its strong
        entity tag, or its modification date exactly (RFC 9110, 13.1.5). A
        weak tag never does.
    */
    static bool isCurrent (const std::string& condition, const Reply& reply)
    {
        // A value in quotes is compared exactly, quotes included, with the strong tag; anything
        // else is compared with the Last-Modified text, except a weak tag, which never matches.
        const auto value = juce::String (condition).trim();

        if (value.startsWithChar ('"'))
            return reply.etag.isNotEmpty() && value == reply.etag;

        return ! value.startsWith ("W/") && reply.lastModified.isNotEmpty() && value == reply.lastModified;
    }

    static void dropConnection (ClientConnection* stream)
    {
        // A null connection leaves nothing to drop, and the reply simply ends.
        if (stream != nullptr)
            stream->drop();
    }

    RecordedRequest describe (const httplib::Request& request, const ClientConnection* stream) const
    {
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.target = request.target;

        if (stream != nullptr)
        {
            // The target is taken from the raw request line when it has at least two tokens; the
            // header lines keep the client's order and spelling, without the request line and
            // empty lines.
            auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (stream->getHead().data(), (int) stream->getHead().size()));

            if (! lines.isEmpty())
            {
                const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});

                if (requestLine.size() >= 2)
                    recorded.target = requestLine[1];

                lines.remove (0);
            }

            lines.removeEmptyStrings();
            recorded.headerLines = lines;
        }

        // Path is everything before the first '?', and query everything after it; with no '?', the
        // query is empty.
        recorded.path = recorded.target.upToFirstOccurrenceOf ("?", false, false);
        recorded.query = recorded.target.fromFirstOccurrenceOf ("?", false, false);
        recorded.body = juce::String::fromUTF8 (request.body.data(), (int) request.body.size());
        return recorded;
    }

    void record (RecordedRequest& recorded)
    {
        juce::File file;

        {
            // Sequence and time are assigned under the lock, so sequences are unique and follow
            // the order in which requests are stored.
            const std::lock_guard<std::mutex> guard (lock);
            recorded.sequence = nextSequence++;
            recorded.receivedAtMs = juce::Time::getMillisecondCounter();
            requests.push_back (recorded);
            file = recordFile;

            if (file != juce::File())
            {
                // FileOutputStream appends to an existing file, so the record file gathers every
                // request; writing under the lock keeps entries from concurrent requests apart.
                juce::FileOutputStream out (file);

                if (out.openedOk())
                    out << "#" << recorded.sequence << " " << juce::Time::getCurrentTime().toISO8601 (true) << "\n"
                        << recorded.toText() << "\n----\n";
            }
        }

        // Wakes waitForRequest and the other waits once the lock is released.
        changed.notify_all();
    }

    /** The path's fault, and how often the path was released before it was taken. */
    Fault takeFault (const juce::String& path, int& releasesSoFar)
    {
        const std::lock_guard<std::mutex> guard (lock);
        releasesSoFar = countReleases (path);
        const auto found = faults.find (path);

        if (found == faults.end())
            return {};

        // A copy, so that later changes to the map do not alter the fault of this request.
        auto fault = found->second;

        // remaining counts down per request and the fault is removed when it reaches zero; zero or
        // less keeps it until it is cleared. With remaining 2, the first two requests get the
        // fault and the third does not.
        if (found->second.remaining > 0 && --found->second.remaining == 0)
            faults.erase (found);

        return fault;
    }

    //==============================================================================
    Reply route (const RecordedRequest& request)
    {
        const juce::String apiPrefix ("/api/");

        if (request.path.startsWith (apiPrefix))
            return routeApi (request.path.substring (apiPrefix.length()), request);

        // substring (7) drops "/files/"; the rest is decoded before lookup, so "/files/a%20b.png"
        // looks up "a b.png".
        if (request.path.startsWith ("/files/"))
            return serveFile (decodePath (request.path.substring (7)));

        return textReply (404, "Not found.\n", "text/plain");
    }

    Reply routeApi (const juce::String& endpoint, const RecordedRequest& request)
    {
        // The probe answers whoever asks, with the fixed word and no envelope.
        if (endpoint == ApiPaths::connectionCheck)
            return textReply (200, "Pelta", "text/plain");

        struct Endpoint { const char* path; const char* method; bool needsToken; };
        static const Endpoint endpoints[] =
        {
            { "installer/token",        "POST", false },
            { "installer/products",     "GET",  true },
            { "installer/freeproducts", "GET",  true },
            { "installer/families",     "GET",  true },
            { "installer/download",     "POST", true },
            { "installer/version",      "POST", true },
        };

        // An unknown endpoint gets 404 and a wrong method 405 before any access check, so these
        // answers do not depend on credentials.
        const auto* found = std::find_if (std::begin (endpoints), std::end (endpoints),
                                          [&] (const Endpoint& e) { return endpoint == e.path; });

        if (found == std::end (endpoints))
            return errorReply (404, "Not found.");

        if (request.method != found->method)
            return errorReply (405, "Method not allowed.");

        // Held to the end of the function: the access checks, login, the stored replies, links and
        // version are all read under it, as the called helpers require.
        const std::lock_guard<std::mutex> guard (lock);

        // The API key is checked first, then the token for endpoints that need one;
        // installer/token needs only the key. Both checks are skipped when access checking is off.
        if (checkAccess && request.header ("Api-Key") != apiKey)
            return errorReply (401, ServerMessages::invalidApiKey);

        if (checkAccess && found->needsToken && ! isCurrentToken (request.header ("Authorization")))
            return errorReply (401, "Invalid token.");

        if (endpoint == "installer/token")        return login (request);
        if (endpoint == "installer/products")     return textReply (200, expand (productsReply));
        if (endpoint == "installer/freeproducts") return textReply (200, expand (freeProductsReply));
        if (endpoint == "installer/families")     return textReply (200, expand (familiesReply));
        if (endpoint == "installer/download")     return downloadLink (request);

        // The only endpoint left in the table is installer/version.
        juce::StringPairArray version;
        version.set (ServerKeys::version, appVersion.version);
        version.set (ServerKeys::build, appVersion.build);
        version.set (ServerKeys::filename, expand (appVersion.file));
        return notification (200, true, version);
    }

    /** Call with the lock held. */
    juce::String currentToken (const Account& account) const
    {
        // With new tokens on, a user who has logged in has the token issued at that login; until
        // then the account's own token stays current.
        if (newTokenAtEachLogin)
            if (const auto issued = issuedTokens.find (account.username); issued != issuedTokens.end())
                return issued->second.token;

        return account.token;
    }

    /** Call with the lock held. */
    bool isCurrentToken (const juce::String& token) const
    {
        // The Authorization value is compared whole with each account's current token; an empty
        // value never matches, not even an account with an empty token.
        return token.isNotEmpty()
            && std::any_of (accounts.begin(), accounts.end(), [&] (const Account& a) { return currentToken (a) == token; });
    }

    /** Call with the lock held. */
    const Account* findAccount (const juce::String& name) const
    {
        // The name matches a user name or an email without regard to case; the first matching
        // account wins.
        const auto found = std::find_if (accounts.begin(), accounts.end(), [&] (const Account& a)
        {
            return name.isNotEmpty() && (name.equalsIgnoreCase (a.username) || name.equalsIgnoreCase (a.email));
        });

        return found != accounts.end() ? &*found : nullptr;
    }

    /** Call with the lock held. */
    Reply login (const RecordedRequest& request)
    {
        const auto name = request.formField (ServerKeys::username);
        const auto password = request.formField (ServerKeys::password);

        for (const auto& account : accounts)
        {
            // Matching repeats findAccount's rule, but the password must also match, so the first
            // account that matches both logs in.
            const auto nameMatches = name.isNotEmpty()
                                  && (name.equalsIgnoreCase (account.username) || name.equalsIgnoreCase (account.email));

            if (nameMatches && password == account.password)
            {
                // Each login issues "<token>-<n>", with n counting that user's logins, so after
                // two logins on an account with token "abc" only "abc-2" is accepted.
                if (newTokenAtEachLogin)
                {
                    auto& issued = issuedTokens[account.username];
                    issued.token = account.token + "-" + juce::String (++issued.count);
                }

                juce::StringPairArray fields;
                fields.set (ServerKeys::token, currentToken (account));
                fields.set (ServerKeys::email, account.email);
                fields.set (ServerKeys::firstname, account.firstname);
                fields.set (ServerKeys::lastname, account.lastname);
                fields.set (ServerKeys::profileImage, expand (account.profileImage));
                return notification (200, true, fields);
            }
        }

        // Wrong credentials still get HTTP 200, with status 0 and the error inside the envelope.
        return errorReply (200, ServerMessages::invalidCredentials);
    }

    Reply downloadLink (const RecordedRequest& request) const
    {
        const auto found = downloadLinks.find (request.formField (ServerKeys::product).getIntValue());

        // An empty product field gives 0 from getIntValue; checking for emptiness keeps it from
        // matching a link stored under id 0.
        if (found == downloadLinks.end() || request.formField (ServerKeys::product).isEmpty())
            return errorReply (404, "Product not found.");

        juce::StringPairArray fields;
        fields.set (ServerKeys::file, expand (found->second.file));
        fields.set (ServerKeys::filename, found->second.filename);
        fields.set (ServerKeys::executable, found->second.executable);
        return notification (200, true, fields);
    }

    Reply serveFile (const juce::String& name)
    {
        Reply reply;
        reply.isFile = true;
        reply.contentType = contentTypeFor (name);

        const std::lock_guard<std::mutex> guard (lock);

        // Lookup order is memory files, registered disk files, then the files folder; addFile
        // keeps a name out of one map when it is put into the other.
        if (const auto blob = blobs.find (name); blob != blobs.end())
        {
            reply.body.memory = blob->second.data;
            reply.body.contentSize = blob->second.data->getSize();
            reply.etag = blob->second.etag;
            reply.lastModified = httpDate (blob->second.added);
            return reply;
        }

        auto file = juce::File();

        if (const auto onDisk = diskFiles.find (name); onDisk != diskFiles.end())
            file = onDisk->second;
        else if (filesFolder != juce::File())
            file = platform::SafeNames::resolveInside (filesFolder, name);

        // A missing file gets a plain 404 reply that is not marked as a file, so it gets no
        // validators or ranges.
        if (file == juce::File() || ! file.existsAsFile())
            return textReply (404, "Not found.\n", "text/plain");

        // Size and modification time stand for the content, as common servers do.
        const auto modified = file.getLastModificationTime();
        reply.body.file = file;
        reply.body.contentSize = (size_t) file.getSize();
        // The tag is the size and the modification time in hex, quoted: a 4096-byte file gives
        // "1000-…", and a change in either value changes the tag.
        reply.etag = quoted (juce::String::toHexString ((juce::int64) reply.body.contentSize) + "-"
                               + juce::String::toHexString (modified.toMilliseconds()));
        reply.lastModified = httpDate (modified);
        return reply;
    }

    static juce::String contentTypeFor (const juce::String& name)
    {
        // Case is ignored, so "A.PNG" is image/png; any other extension is sent as
        // application/octet-stream.
        const auto extension = name.fromLastOccurrenceOf (".", false, false).toLowerCase();

        if (extension == "zip")  return "application/zip";
        if (extension == "png")  return "image/png";
        if (extension == "jpg" || extension == "jpeg")  return "image/jpeg";
        if (extension == "xml")  return "application/xml";
        if (extension == "txt" || extension == "sh")  return "text/plain";
        return "application/octet-stream";
    }

    /** Call with the lock held. */
    int countReleases (const juce::String& path) const
    {
        const auto found = releases.find (path);
        return found != releases.end() ? found->second : 0;
    }

    void release (const juce::String& path)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            // The count rises even when nothing waits, and the path's fault stops holding, so
            // requests that take it from now on pass straight through.
            ++releases[path];

            if (const auto found = faults.find (path); found != faults.end())
                found->second.holds = false;
        }

        changed.notify_all();
    }

    /** Keeps the connection open and silent until the path is released
        again (true), or the client leaves or the server stops (false).
    */
    bool waitForRelease (const juce::String& path, int releasesBefore, ClientConnection* connection)
    {
        std::unique_lock<std::mutex> guard (lock);
        // Counts current waiters, so countHeld can report how many requests are held on the path.
        ++held[path];
        auto released = false;

        for (;;)
        {
            // Wakes every 50 ms to look at the socket, since a client leaving does not signal the
            // condition variable.
            if (changed.wait_for (guard, std::chrono::milliseconds (50),
                                  [&] { return stopping || countReleases (path) != releasesBefore; }))
            {
                // A stop ends the wait as not released, even if a release came at the same time.
                released = ! stopping;
                break;
            }

            // The lock is released around the socket check, so release() and other requests are
            // not held up by it.
            guard.unlock();
            const auto left = connection != nullptr && hasPeerLeft (connection->socket());
            guard.lock();

            if (left)
                break;
        }

        --held[path];
        return released;
    }

    //==============================================================================
    /** Sends nothing more on the connection being answered and keeps it open
        until the client leaves or the server stops; then false, which ends
        the reply there.
    */
    bool holdSilently()
    {
        auto* connection = RecordingServer::getCurrentConnection();

        // Checks every 50 ms until the server stops or the client closes its side.
        while (! waitUnlessStopping (50))
            if (connection == nullptr || hasPeerLeft (connection->socket()))
                break;

        return false;
    }

    static bool hasPeerLeft (int fd)
    {
        // A zero timeout only inspects the socket. POLLRDHUP reports a peer that has closed its
        // side; otherwise a readable socket that peeks zero bytes means the peer closed, while
        // waiting data does not count as leaving.
        pollfd entry { fd, (short) (POLLIN | POLLRDHUP), 0 };

        if (::poll (&entry, 1, 0) <= 0)
            return false;

        if ((entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0)
            return true;

        char byte = 0;
        return ::recv (fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    void send (Reply reply, const Fault& fault, httplib::Response& response)
    {
        response.status = reply.status;
        const auto type = reply.contentType.toStdString();

        auto pieceBytes = fileChunkBytes;
        auto pauseMs = 0;

        // With a rate, a reply that is not a file is padded to rate × trickleMs / 1000 bytes, and
        // each piece is a tenth of the rate: 50 bytes a second over 2000 ms pads to 100 bytes,
        // sent 5 bytes every 100 ms. At 4 bytes a second, a piece is 1 byte every 250 ms.
        if (fault.trickleBytesPerSecond > 0)
        {
            const auto rate = (size_t) fault.trickleBytesPerSecond;

            // A short reply is padded to last the trickle's time; a file is
            // only slowed down, never changed.
            if (! reply.isFile)
            {
                const auto wanted = rate * (size_t) fault.trickleMs / 1000;
                reply.body.padding = wanted > reply.body.contentSize ? wanted - reply.body.contentSize : 0;
            }

            // A tenth of the rate every 100 ms; below 10 bytes a second, single bytes further apart.
            pieceBytes = std::max<size_t> (1, rate * tricklePauseMs / 1000);
            pauseMs = std::max (1, (int) (pieceBytes * 1000 / rate));
        }
        else if (fault.trickleMs > 0)
        {
            // Without a rate, the reply is spread over trickleMs in 100 ms ticks: 1000 ms gives 10
            // ticks, a short reply padded to 320 bytes, and pieces of total / ticks rounded up,
            // here 32 bytes. At least one tick is used.
            const auto ticks = (size_t) std::max (1, fault.trickleMs / tricklePauseMs);

            // A short reply is padded so that the client keeps hearing from us;
            // a file is only slowed down, never changed.
            if (! reply.isFile)
            {
                const auto wanted = ticks * tricklePieceBytes;
                reply.body.padding = wanted > reply.body.contentSize ? wanted - reply.body.contentSize : 0;
            }

            pieceBytes = std::max<size_t> (1, (reply.body.getTotalSize() + ticks - 1) / ticks);
            pauseMs = tricklePauseMs;
        }

        // Shared, so that every copy of writePiece that httplib keeps uses one file stream for the
        // whole reply, as sent is shared for one byte count.
        auto fileStream = std::make_shared<std::unique_ptr<juce::FileInputStream>>();
        const auto total = reply.body.getTotalSize();
        // The lambda gets its own copy of the body; the memory in it is shared, not duplicated.
        const auto body = reply.body;
        // A negative value means never: the limit becomes the largest size_t.
        const auto stallAt = fault.stallAfterBytes >= 0 ? (size_t) fault.stallAfterBytes : std::numeric_limits<size_t>::max();
        const auto cutAt = fault.cutAfterBytes >= 0 ? (size_t) fault.cutAfterBytes : std::numeric_limits<size_t>::max();
        auto sent = std::make_shared<size_t> (0);   // a cut counts from the first byte of the part sent

        // At most `length` bytes from `offset`: what is left of the range asked for.
        auto writePiece = [this, body, fileStream, pieceBytes, pauseMs, stallAt, cutAt, sent] (size_t offset, size_t length, httplib::DataSink& sink)
        {
            // stallAt is compared with the offset into the body, while cutAt is compared with the
            // bytes sent on this reply. From the stall point on nothing more is sent, and
            // holdSilently keeps the connection open until the client leaves or the server stops.
            if (offset >= stallAt)
                return holdSilently();

            if (*sent >= cutAt)
            {
                dropConnection (RecordingServer::getCurrentConnection());
                return false;
            }

            // Each piece is trimmed to end exactly at the stall or cut point: with cutAt 100 and
            // 90 bytes sent, at most 10 more go out, and the next call drops the connection.
            length = std::min ({ length, stallAt - offset, cutAt - *sent });

            if (pauseMs > 0 && waitUnlessStopping (pauseMs))
                return false;

            // Checked again without waiting, since a reply without a pause skips the wait above.
            if (stopping)
                return false;

            std::string piece;

            if (! body.read (offset, std::min (pieceBytes, length), piece, *fileStream))
                return false;

            *sent += piece.size();
            // A failed write, as when the client is gone, ends the reply.
            return sink.write (piece.data(), piece.size());
        };

        // Without a length, httplib sends chunked encoding, and the provider itself signals done
        // once the offset reaches the total.
        if (fault.withoutLength)
        {
            response.set_chunked_content_provider (type, [writePiece, total] (size_t offset, httplib::DataSink& sink)
            {
                if (offset >= total)
                {
                    sink.done();
                    return true;
                }

                return writePiece (offset, total - offset, sink);
            });
        }
        else if (total == 0)
        {
            // An empty body is set as plain content rather than through a provider.
            response.set_content ("", type);
        }
        else
        {
            response.set_content_provider (total, type, [writePiece] (size_t offset, size_t length, httplib::DataSink& sink)
            {
                return writePiece (offset, length, sink);
            });
        }
    }

    //==============================================================================
    /* Control requests for a backend running as a separate program: set and
       clear faults, read the recorded requests.
    */
    Reply control (const RecordedRequest& request)
    {
        // substring (6) drops "/fake/".
        const auto what = request.path.substring (6);

        // requests is answered for any method; every other action needs POST.
        if (what == "requests")
        {
            juce::String text;

            for (const auto& r : getRequests())
                text << "#" << r.sequence << "\n" << r.toText() << "\n----\n";

            return textReply (200, text, "text/plain");
        }

        if (request.method != "POST")
            return textReply (405, "Use POST.\n", "text/plain");

        if (what == "fault")
        {
            Fault fault;
            const auto kind = request.formField ("kind");
            // "drop" and "empty" choose those kinds; any other value, or none, replies normally.
            fault.kind = kind == "drop" ? Fault::Kind::drop : kind == "empty" ? Fault::Kind::emptyReply : Fault::Kind::reply;
            // A missing numeric field gives 0, which handle treats as not set.
            fault.status = request.formField ("status").getIntValue();
            fault.delayMs = request.formField ("delay").getIntValue();
            fault.trickleMs = request.formField ("trickle").getIntValue();
            fault.trickleBytesPerSecond = request.formField ("rate").getIntValue();
            fault.withoutLength = request.formField ("chunked") == "1";
            fault.ignoresRange = request.formField ("ranges") == "0";
            fault.location = request.formField ("location");

            // size and cut are set only when present, so that "0" can ask for an empty body or a
            // cut before the first byte.
            if (const auto size = request.formField ("size"); size.isNotEmpty())
                fault.generatedBytes = size.getLargeIntValue();

            if (const auto cut = request.formField ("cut"); cut.isNotEmpty())
                fault.cutAfterBytes = cut.getLargeIntValue();

            // Any body field, even an empty one, replaces the body; when several are given, the
            // last one wins.
            for (const auto& [name, value] : request.formFields())
                if (name == "body")
                    fault.replaceBody = true, fault.body = value;

            if (const auto times = request.formField ("times"); times.isNotEmpty())
                fault.remaining = times.getIntValue();

            // A path without a leading slash is taken as lying under /api/.
            setFault (request.formField ("path"), fault);
            return textReply (200, "OK\n", "text/plain");
        }

        if (what == "clear-faults")
        {
            const auto path = request.formField ("path");
            const std::lock_guard<std::mutex> guard (lock);

            // Without a path, every fault is cleared.
            if (path.isEmpty())
                faults.clear();
            else
                faults.erase (normalisePath (path));

            return textReply (200, "OK\n", "text/plain");
        }

        if (what == "clear-requests")
        {
            const std::lock_guard<std::mutex> guard (lock);
            requests.clear();
            return textReply (200, "OK\n", "text/plain");
        }

        return textReply (404, "Not found.\n", "text/plain");
    }

    //==============================================================================
    void setFault (const juce::String& path, const Fault& fault)
    {
        const std::lock_guard<std::mutex> guard (lock);
        // A new fault replaces the path's old one, including its remaining count.
        faults[normalisePath (path)] = fault;
    }

    std::vector<RecordedRequest> getRequests() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return requests;
    }

    //==============================================================================
    const int requestedPort;
    std::mutex lifecycle;   // held while the server starts or stops
    RecordingServer server;
    std::thread listener;
    std::atomic<bool> listening { false }, listenerEnded { false };
    // The port bound last: 0 before the first bind, and kept after a stop so that start rebinds
    // it.
    std::atomic<int> port { 0 };

    // Guards the fields below and every wait on the condition variable.
    mutable std::mutex lock;
    mutable std::condition_variable changed;   // a request arrived, or the server stops
    // Atomic as well, so writePiece can read it without the lock.
    std::atomic<bool> stopping { false };

    struct IssuedToken
    {
        // Appended to the account's token, so each login's token differs from the one before.
        int count = 0;          // the logins that made one
        juce::String token;     // the latest one, the only one accepted
    };

    juce::String apiKey;
    // When false, routeApi checks neither the API key nor the token.
    bool checkAccess = true;
    std::vector<Account> accounts;
    bool newTokenAtEachLogin = false;
    std::map<juce::String, IssuedToken> issuedTokens;   // per user name
    // Stored as given and expanded on each request, so placeholders follow the current port.
    juce::String familiesReply { "<peltanotification><status>1</status></peltanotification>" };
    juce::String productsReply { "<peltanotification><status>1</status><products/></peltanotification>" };
    juce::String freeProductsReply { "<peltanotification><status>1</status><products/></peltanotification>" };
    // Keyed by the product id sent in a download request.
    std::map<int, DownloadLink> downloadLinks;
    AppVersion appVersion;

    std::map<juce::String, MemoryFile> blobs;
    std::map<juce::String, juce::File> diskFiles;
    // Searched for names found in neither map; an empty File means no folder.
    juce::File filesFolder;

    std::map<juce::String, Fault> faults;
    std::map<juce::String, int> releases;   // per path, the number of release() calls
    std::map<juce::String, int> held;       // per path, the requests a hold keeps waiting now
    std::vector<RecordedRequest> requests;
    // Starts at 1 and is not reset by clearRequests, so sequence numbers stay unique across
    // clears.
    juce::int64 nextSequence = 1;
    // An empty File means no record file is written.
    juce::File recordFile;
};

//==============================================================================
FakeBackend::FakeBackend (int port) : impl (std::make_unique<Impl> (port)) {}
FakeBackend::~FakeBackend() = default;

bool FakeBackend::isRunning() const             { return impl->isRunning(); }
bool FakeBackend::start()                       { return impl->start(); }
void FakeBackend::stop()                        { impl->stop(); }
// 0 until the first successful bind.
int FakeBackend::getPort() const                { return impl->port.load(); }
juce::String FakeBackend::getRootUrl() const    { return "http://127.0.0.1:" + juce::String (impl->port.load()) + "/"; }
juce::String FakeBackend::getBaseUrl() const    { return getRootUrl() + "api/"; }
juce::String FakeBackend::getFilesUrl() const   { return getRootUrl() + "files/"; }

juce::String FakeBackend::getFileUrl (const juce::String& name) const
{
    // Leading slashes are dropped, so "/a.png" and "a.png" give the same URL.
    return getFilesUrl() + name.trimCharactersAtStart ("/");
}

juce::String FakeBackend::normalisePath (const juce::String& path)
{
    // "installer/products" becomes "/api/installer/products", while "/files/a.zip" stays as it is.
    return path.startsWithChar ('/') ? path : "/api/" + path;
}

//==============================================================================
void FakeBackend::setApiKey (const juce::String& key)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    impl->apiKey = key;
}

juce::String FakeBackend::getApiKey() const
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    return impl->apiKey;
}

void FakeBackend::setChecksAccess (bool shouldCheck)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    impl->checkAccess = shouldCheck;
}

void FakeBackend::addAccount (const Account& account)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    impl->accounts.push_back (account);
}

void FakeBackend::clearAccounts()
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    impl->accounts.clear();
    // Issued tokens are dropped with the accounts, so an account added again starts from its own
    // token.
    impl->issuedTokens.clear();
}

void FakeBackend::setNewTokenAtEachLogin (bool shouldMakeNewTokens)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    impl->newTokenAtEachLogin = shouldMakeNewTokens;
}

juce::String FakeBackend::getCurrentToken (const juce::String& username) const
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    // The name may be a user name or an email, compared without regard to case.
    const auto* account = impl->findAccount (username);
    return account != nullptr ? impl->currentToken (*account) : juce::String();
}

void FakeBackend::setFamiliesReply (const juce::String& xml)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    impl->familiesReply = xml;
}

void FakeBackend::setProductsReply (const juce::String& xml)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    impl->productsReply = xml;
}

void FakeBackend::setFreeProductsReply (const juce::String& xml)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    impl->freeProductsReply = xml;
}

void FakeBackend::setDownloadLink (int productId, const DownloadLink& link)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    impl->downloadLinks[productId] = link;
}

void FakeBackend::clearDownloadLinks()
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    impl->downloadLinks.clear();
}

void FakeBackend::setAppVersion (const AppVersion& version)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    impl->appVersion = version;
}

void FakeBackend::addInstallerArchive (int productId, const DemoProducts::Installer& installer)
{
    // The archive is stored under archives/, and the link names it through {{FILES}}, which
    // becomes this server's files URL when the link is served.
    const auto name = "archives/" + DemoProducts::archiveName (installer);
    addFile (name, DemoProducts::makeInstallerArchive (installer));
    setDownloadLink (productId, { "{{FILES}}" + name, DemoProducts::archiveName (installer), installer.executableName });
}

//==============================================================================
void FakeBackend::addFile (const juce::String& name, const juce::MemoryBlock& data)
{
    // The tag is the first 32 hex digits of the SHA-256, so identical bytes get the same tag in
    // any server instance.
    MemoryFile file { std::make_shared<const juce::MemoryBlock> (data),
                      quoted (juce::SHA256 (data).toHexString().substring (0, 32)),
                      juce::Time::getCurrentTime() };

    const std::lock_guard<std::mutex> guard (impl->lock);
    // A disk file of the same name is removed, so these bytes are the ones served.
    impl->diskFiles.erase (name);

    // The same bytes again are the same version of the file, modified when they first came.
    if (const auto old = impl->blobs.find (name); old != impl->blobs.end() && old->second.etag == file.etag)
        file.added = old->second.added;

    impl->blobs[name] = std::move (file);
}

void FakeBackend::addFile (const juce::String& name, const juce::File& file)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    impl->blobs.erase (name);
    // Memory bytes of the same name are removed, so this file is the one served.
    impl->diskFiles[name] = file;
}

void FakeBackend::removeFile (const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    impl->blobs.erase (name);
    impl->diskFiles.erase (name);
}

void FakeBackend::setFilesFolder (const juce::File& folder)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    impl->filesFolder = folder;
}

juce::File FakeBackend::getDefaultFixturesFolder()
{
    return juce::File (QUILLET_FAKEBACKEND_FIXTURES);
}

bool FakeBackend::loadFixtures (const juce::File& folder, juce::String* error)
{
    // Stores the reason when asked for it and returns false, so each check can return the call
    // directly.
    const auto fail = [error] (const juce::String& reason)
    {
        if (error != nullptr)
            *error = reason;

        return false;
    };

    if (! folder.isDirectory())
        return fail ("No fixtures folder: " + folder.getFullPathName());

    // A missing reply file is allowed and leaves its text empty; a present one must parse as XML.
    const auto readReply = [&] (const char* name, juce::String& text) -> bool
    {
        const auto file = folder.getChildFile (name);

        if (! file.existsAsFile())
            return true;

        text = file.loadFileAsString();
        return juce::parseXML (text) != nullptr;
    };

    juce::String families, products, freeProducts, version;

    for (auto [name, text] : { std::pair<const char*, juce::String*> { "families.xml", &families },
                               { "products.xml", &products },
                               { "freeproducts.xml", &freeProducts },
                               { "version.xml", &version } })
        if (! readReply (name, *text))
            return fail (juce::String ("Not XML: ") + name);

    // Each child element of accounts.xml becomes one account from its attributes; a missing
    // attribute gives an empty string.
    if (const auto accountsFile = folder.getChildFile ("accounts.xml"); accountsFile.existsAsFile())
    {
        const auto xml = juce::parseXML (accountsFile);

        if (xml == nullptr)
            return fail ("Not XML: accounts.xml");

        for (auto* element : xml->getChildIterator())
            addAccount ({ element->getStringAttribute ("username"), element->getStringAttribute ("email"),
                          element->getStringAttribute ("password"), element->getStringAttribute ("token"),
                          element->getStringAttribute ("firstname"), element->getStringAttribute ("lastname"),
                          element->getStringAttribute ("profileImage") });
    }

    // Empty text, from a missing file, keeps the current reply.
    if (families.isNotEmpty())      setFamiliesReply (families);
    if (products.isNotEmpty())      setProductsReply (products);
    if (freeProducts.isNotEmpty())  setFreeProductsReply (freeProducts);

    if (version.isNotEmpty())
    {
        // readReply already parsed this text, so xml is not null here.
        const auto xml = juce::parseXML (version);
        AppVersion appVersion;
        // Missing version or build elements keep AppVersion's defaults; a missing filename becomes
        // empty.
        appVersion.version = xml->getChildElementAllSubText (ServerKeys::version, appVersion.version);
        appVersion.build = xml->getChildElementAllSubText (ServerKeys::build, appVersion.build);
        appVersion.file = xml->getChildElementAllSubText (ServerKeys::filename, {});
        setAppVersion (appVersion);
    }

    // Each product gets an installer archive, its download link and a picture.
    for (const auto* list : { &products, &freeProducts })
    {
        const auto xml = juce::parseXML (*list);

        if (xml == nullptr)
            continue;

        // Walks the XML recursively: an item with a usable product code becomes a product and is
        // not searched further, and any other element is searched for items inside it.
        std::function<void (const juce::XmlElement&)> visit = [&] (const juce::XmlElement& element)
        {
            for (auto* child : element.getChildIterator())
            {
                const auto code = child->getChildElementAllSubText (ProductKeys::productCode, {});

                if (child->getTagName() == ProductKeys::item && code.isNotEmpty() && platform::SafeNames::isSafeComponent (code))
                {
                    DemoProducts::Installer installer;
                    installer.productCode = code;
                    // Defaults: the folder name is the code, the version "1.0.0", the build 0 and
                    // the id 0.
                    installer.folderName = child->getChildElementAllSubText (ProductKeys::productName, code);
                    installer.version = child->getChildElementAllSubText (ProductKeys::version, "1.0.0");
                    installer.build = child->getChildElementAllSubText (ProductKeys::buildNumber, "0").getIntValue();
                    addInstallerArchive (child->getChildElementAllSubText (ProductKeys::id, "0").getIntValue(), installer);
                    // The picture's name and colour both come from the code, so a product gets the
                    // same picture on every load.
                    addFile ("pictures/" + code + ".png", DemoProducts::makePicture (DemoProducts::colourFor (code)));
                }
                else
                {
                    visit (*child);
                }
            }
        };

        visit (*xml);
    }

    addFile ("pictures/account.png", DemoProducts::makePicture (juce::Colour (0xff4a6fa5)));

    // The program's own update: a script that changes nothing.
    const juce::String update ("#!/bin/sh\n# Demo update of Quillet: changes nothing.\nexit 0\n");
    // Served like any memory file, under files/updates/.
    addFile ("updates/quillet-update.sh", juce::MemoryBlock (update.toRawUTF8(), update.getNumBytesAsUTF8()));
    // True as well when the folder holds none of the optional files.
    return true;
}

//==============================================================================
void FakeBackend::setFault (const juce::String& path, const Fault& fault)
{
    impl->setFault (path, fault);
}

void FakeBackend::clearFault (const juce::String& path)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    // The path is normalised as setFault does, so the same spelling clears it.
    impl->faults.erase (normalisePath (path));
}

void FakeBackend::clearFaults()
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    impl->faults.clear();
}

void FakeBackend::release (const juce::String& path)
{
    // Normalised so that "installer/token" and "/api/installer/token" release the same path.
    impl->release (normalisePath (path));
}

int FakeBackend::countHeld (const juce::String& path) const
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    // Zero for a path that has never been held.
    const auto found = impl->held.find (normalisePath (path));
    return found != impl->held.end() ? found->second : 0;
}

//==============================================================================
std::vector<RecordedRequest> FakeBackend::getRequests() const
{
    return impl->getRequests();
}

std::vector<RecordedRequest> FakeBackend::getRequests (const juce::String& path) const
{
    const auto wanted = normalisePath (path);
    auto all = getRequests();
    // Keeps only exact path matches; the query is not part of the path.
    all.erase (std::remove_if (all.begin(), all.end(), [&] (const RecordedRequest& r) { return r.path != wanted; }), all.end());
    return all;
}

int FakeBackend::countRequests (const juce::String& path) const
{
    return (int) getRequests (path).size();
}

std::optional<RecordedRequest> FakeBackend::waitForRequest (const juce::String& path, int timeoutMs, int count) const
{
    const auto wanted = normalisePath (path);
    std::optional<RecordedRequest> result;

    // Runs under the lock each time the condition variable wakes, looking for the count-th stored
    // request on the path, oldest first, so count 2 waits for the second. A count of 0 or less
    // never matches, and the call returns empty after timeoutMs.
    const auto find = [&]
    {
        auto seen = 0;

        for (const auto& r : impl->requests)
            if (r.path == wanted && ++seen == count)
                return result = r, true;

        return false;
    };

    std::unique_lock<std::mutex> guard (impl->lock);
    // Returns at once when a match is already stored, even one that came before the call.
    impl->changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), find);
    return result;
}

void FakeBackend::clearRequests()
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    impl->requests.clear();
}

void FakeBackend::setRecordFile (const juce::File& file)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    // Takes effect from the next recorded request on; earlier requests are not written.
    impl->recordFile = file;
}

} // namespace fakebackend
