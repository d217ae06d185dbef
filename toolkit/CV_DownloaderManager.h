/*
    Downloads files from web addresses into target files, first come first
    served, with at most three transfers running at once.

    Each transfer is one of the framework's download tasks, which writes
    straight into its target file on a thread of its own. Requests may be
    added from any thread; the pump that starts them runs on the message
    thread. Only an http or https address is fetched, and only a complete
    2xx reply counts as a download: a transfer that fails in any way (no
    connection, an error status, a body cut short, the manager destroyed
    mid-way) leaves no file behind.
*/
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

class CV_DownloaderManager : private juce::URL::DownloadTaskListener,
                             private juce::AsyncUpdater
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

        /** The request could not be started (no task: nothing could be
            created), or its first reply was not a success. A task given
            here still ends through downloadFinished. On the message thread.
        */
        virtual void downloadFailed (juce::URL::DownloadTask* /*taskOrNull*/) {}

        /** The request's transfer has started. On the message thread. */
        virtual void downloadStarted (juce::URL::DownloadTask* /*task*/) {}

        /** A transfer ended: with its task and true when the file is
            complete, with no task and false when it failed (its file is
            gone by then). On the transfer's own thread.
        */
        virtual void downloadFinished (juce::URL::DownloadTask* /*taskOrNull*/, bool /*success*/) {}

        /** A transfer reports its progress. On the transfer's own thread. */
        virtual void downloadProgress (juce::URL::DownloadTask* /*task*/,
                                       juce::int64 /*bytesDownloaded*/,
                                       juce::int64 /*totalLength*/) {}
    };

    CV_DownloaderManager();

    /** Silences the listeners, then stops every running transfer (waiting for
        its thread) and deletes what it had written; waiting requests are
        dropped without a word.
    */
    ~CV_DownloaderManager() override;

    /** Queues a download of the address into the target file, creating the
        target's folder when it is missing. Callable from any thread.
    */
    void addDownload (juce::URL url, juce::File target);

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
    };

    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 downloaded, juce::int64 total) override;
    void handleAsyncUpdate() override;

    void waitUntilAnnounced (juce::URL::DownloadTask* task);
    void markAnnounced (juce::URL::DownloadTask* task);

    static bool isFetchable (const Request& request);
    static bool isSuccessStatus (int httpStatus) noexcept;

    juce::CriticalSection lock;
    juce::OwnedArray<juce::URL::DownloadTask> tasks;   // guarded by lock
    std::deque<Request> queue;                         // guarded by lock
    juce::Array<juce::URL::DownloadTask*> completed;   // guarded by lock: tasks that ended well

    // A task's thread starts inside downloadToFile and may report progress or
    // its end before the pump has announced it; such reports wait here, so
    // that every listener hears of a task's start before anything else of it.
    std::mutex announceMutex;
    std::condition_variable announceCondition;
    juce::Array<juce::URL::DownloadTask*> announced;   // guarded by announceMutex

    // Transfers call in from their own threads while the message thread adds
    // and removes listeners, so the list carries a lock of its own.
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;

    std::atomic<int> running { 0 };
    std::atomic<bool> shuttingDown { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_DownloaderManager)
};
