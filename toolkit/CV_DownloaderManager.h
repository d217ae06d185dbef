/*
    Downloads files from web addresses into target files, first come first
    served, with at most three transfers running at once.

    Requests may be added from any thread. The pump that picks the next one
    runs on the message thread, but only hands it to one of three worker
    threads: every connection is made, and every byte read and written, on
    a worker, never on the message thread. Each transfer writes into a
    hidden file beside its target, which takes the target's place only when
    a complete 2xx reply is in; any other end (no connection, an error
    status, a refused redirect, a body cut short or over its limit, the
    manager destroyed mid-way) leaves no file of that name behind. A
    finished transfer releases its connection and its task at once, so the
    open descriptors stay bounded by the three transfers, however many
    requests wait.

    For each request the listeners hear downloadQueued, then downloadStarted
    or downloadFailed, then any downloadProgress, then downloadFinished (not
    after a downloadFailed without a task). A task handed to a listener is
    valid only during that call.

    A request may instead keep its reply in memory (Options::keepInMemory):
    nothing is written then, and the listeners get the body, or hear that
    none came, through downloadEnded before downloadFinished.

    A transfer is given up when its host stays silent for long, and, unless
    its request says otherwise, when it has not ended within a total time:
    pictures and other small files never hold a slot for long, while a bulk
    download (the program's update) asks for no total time and goes on as
    long as bytes still come. Its owner may stop it (cancelDownload).
*/
#pragma once

#include "ConcurrentListenerList.h"
#include "WebTransfer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

class CV_DownloaderManager : private juce::AsyncUpdater
{
public:
    /** Hears about each request's life. Calls come from the most recently
        added listener to the first; note the thread of each call.
    */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A request was queued. On the thread that called addDownload. */
        virtual void downloadQueued (juce::URL /*url*/, juce::File /*target*/) {}

        /** The request could not be started (no task: its target cannot be
            written), or no successful reply came (no connection, an error
            status, a redirect not followed). A task given here still ends
            through downloadFinished. On the message thread.
        */
        virtual void downloadFailed (juce::URL::DownloadTask* /*taskOrNull*/) {}

        /** The request's reply has begun, with a 2xx status. On the message thread. */
        virtual void downloadStarted (juce::URL::DownloadTask* /*task*/) {}

        /** A transfer ended: with its task and true when the target file is
            complete (or, for a reply kept in memory, the reply), with no task
            and false when it failed (no file is left under the target's name
            by then, unless the reply was to be kept in memory). On a worker
            thread.
        */
        virtual void downloadFinished (juce::URL::DownloadTask* /*taskOrNull*/, bool /*success*/) {}

        /** A request that keeps its reply in memory has ended: with its
            task and the body of a complete 2xx reply, or with its task and
            no body when it failed or was stopped. Once per such request that
            was started, before its downloadFinished, on a worker thread; the
            body is valid only during the call.
        */
        virtual void downloadEnded (juce::URL::DownloadTask* /*task*/, const juce::MemoryBlock* /*bodyOrNull*/) {}

        /** A piece has been received. On a worker thread. */
        virtual void downloadProgress (juce::URL::DownloadTask* /*task*/,
                                       juce::int64 /*bytesDownloaded*/,
                                       juce::int64 /*totalLength*/) {}
    };

    /** What a request may bring. */
    struct Options
    {
        /** The largest file taken, whether announced or received; -1: no limit. */
        juce::int64 maxBytes = -1;

        /** Put to every redirect; by default any redirect to an http or https address is followed. */
        platform::WebTransfer::RedirectRule redirectRule = platform::WebTransfer::anyWebAddress();

        /** Once connected, the longest wait for the next byte; 0: none. */
        int maxSilenceMs = platform::WebTransfer::defaultMaxSilenceMs;

        /** The longest the whole transfer may take; 0: no limit, for files
            that may take long to come on a slow line.
        */
        int totalTimeoutMs = defaultTotalTimeoutMs;

        /** The reply is kept in memory and handed to downloadEnded instead of
            being written: the target only names the request, and no file is
            made, replaced or removed. For whoever wants to decide what to
            write once the whole reply is in.
        */
        bool keepInMemory = false;
    };

    /** A picture arrives in seconds even on a poor line: a host that takes
        longer gives its slot to the next request.
    */
    static constexpr int defaultTotalTimeoutMs = 30000;

    CV_DownloaderManager();

    /** Silences the listeners, cuts every running transfer short, waits for
        the workers and deletes what they had written; waiting requests are
        dropped without a word.
    */
    ~CV_DownloaderManager() override;

    /** Queues a download of the address into the target file, creating the
        target's folder when it is missing. Callable from any thread.
    */
    void addDownload (juce::URL url, juce::File target);
    void addDownload (juce::URL url, juce::File target, Options options);

    /** Stops every request into that target: a waiting one is dropped
        without a word, a running one has its transfer cut short and ends
        through downloadFinished with no task and false, leaving no file.
        Any thread; it never waits for the transfer.
    */
    void cancelDownload (const juce::File& target);

    /** Listeners may be added and removed on any thread. Removing one waits
        for its call in progress on a worker, so it must not wait for the
        thread that removes it.
    */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** The number of transfers started and not yet ended. */
    int getNumRunning() const noexcept;

    /** The number of requests waiting for a free transfer. */
    int getNumWaiting() const;

    static constexpr int maxRunning = 3;

private:
    struct Request
    {
        juce::URL url;
        juce::File target;
        Options options;
    };

    class Task;
    class Sink;
    class Worker;

    void handleAsyncUpdate() override;
    Worker* takeIdleWorkerLocked();

    void runTransfer (Request& request, Worker& worker);
    bool announce (Task& task, bool started);
    void endTransfer (Worker& worker, Task* finishedTask, bool reportEnd);

    static bool isFetchable (const Request& request);
    static juce::File getPartialFile (const juce::File& target);

    mutable std::mutex lock;
    std::deque<Request> queue;                  // guarded by lock
    juce::OwnedArray<Worker> workers;           // guarded by lock; made as needed, at most maxRunning
    std::atomic<int> running { 0 };             // changed under lock

    // A worker waits here until the message thread has told the listeners
    // that its transfer started or failed, so that nothing else of a task is
    // heard before that.
    std::mutex announceMutex;
    std::condition_variable announceCondition;
    std::atomic<bool> shuttingDown { false };   // set under announceMutex

    platform::ConcurrentListenerList<Listener> listeners;
    juce::WeakReference<CV_DownloaderManager> selfReference;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CV_DownloaderManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_DownloaderManager)
};
