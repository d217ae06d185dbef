/*
    The program's only client of the backend's REST service.

    Each request runs synchronously on the calling thread, reads the whole
    reply, turns it into a ServerResponse and tells the listeners whether
    the backend answered at all. Every step goes to the request log, a text
    file in the per-user application folder that is emptied when the object
    is built; other parts of the backend add their own lines through
    writeToLog. Requests may run on several threads at once.
*/
#pragma once

#include <juce_core/juce_core.h>

class ApiManager
{
public:
    enum ServerStatus
    {
        online = 0,     // a reply arrived, whatever its HTTP status
        offline = 1     // no reply, or a reply announced as empty
    };

    /** The outcome of one request, passed by value. */
    struct ServerResponse
    {
        ServerStatus status = online;
        bool valid = false;        // the backend's verdict; never true for an HTTP error
        juce::String message;      // text for the user when something failed
        juce::String response;     // the whole body of a reply below HTTP 400
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Called on the requesting thread before the request returns; the code
            is the HTTP status, or 0 when no connection was made.
        */
        virtual void serverStatusNotify (ServerStatus status, int statusCode) = 0;
    };

    ApiManager();
    ~ApiManager();

    /** Adds a listener; null and already registered listeners are ignored. */
    void addListener (Listener* listener);

    /** Removes a listener. A notification running on another thread is
        waited for, so that the listener is never called after this returns.
    */
    void removeListener (Listener* listener);

    /** Appends one time-stamped entry to the request log. Safe from any thread. */
    void writeToLog (const juce::String& text);

    /** As above, with every secret (and its XML-escaped form, as a reply would
        carry it) masked; the API key is always masked.
    */
    void writeToLog (const juce::String& text, const juce::StringArray& secrets);

    //==============================================================================
    ServerResponse verifyUserAccount (const juce::String& userName, const juce::String& password);
    ServerResponse requestUserProductsList (const juce::String& token);
    ServerResponse requestFreeProductsList (const juce::String& token);
    ServerResponse requestFamiliesList (const juce::String& token);
    ServerResponse requestDownloadLink (const juce::String& token, int productId);
    ServerResponse checkApplicationVersion (const juce::String& token);

    /** The reachability probe; its outcome travels through the listeners. */
    ServerResponse checkUrl();

    //==============================================================================
    /** The request log: "api_log.txt" in the per-user application folder. */
    juce::File getLogFile() const    { return logFile; }

    /** One log entry as it is written: time, two tabs, the text, CR LF line ends. */
    static juce::String formatLogEntry (juce::Time time, const juce::String& text);

private:
    struct Request;

    ServerResponse send (const Request& request);
    ServerResponse parseServerResponse (juce::InputStream* stream, int statusCode, const juce::StringArray& secrets);
    void notifyListeners (ServerStatus status, int statusCode);

    using ListenerArray = juce::Array<Listener*, juce::CriticalSection>;

    juce::ListenerList<Listener, ListenerArray> listeners;
    juce::File logFile;
    juce::CriticalSection logLock;

    JUCE_DECLARE_NON_COPYABLE (ApiManager)
};
