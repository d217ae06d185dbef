#include "CV_DownloaderManager.h"

CV_DownloaderManager::CV_DownloaderManager() = default;

CV_DownloaderManager::~CV_DownloaderManager()
{
    // Transfer threads may be calling in right now. Clearing the listener list
    // waits for any call in progress, and from then on nothing is told or
    // pumped, so no thread reaches a listener or an owner that is going away.
    {
        const std::lock_guard<std::mutex> sl (announceMutex);
        shuttingDown = true;
    }

    announceCondition.notify_all();
    listeners.clear();
    cancelPendingUpdate();

    juce::OwnedArray<juce::URL::DownloadTask> toStop;

    {
        const juce::ScopedLock sl (lock);
        toStop.swapWith (tasks);
        queue.clear();
    }

    // Deleting a task stops its transfer and waits for its thread, which may
    // still take the lock on its way out: the lock must be free here.
    for (int i = toStop.size(); --i >= 0;)
    {
        auto* task = toStop.getUnchecked (i);
        const auto target = task->getTargetLocation();
        toStop.remove (i);

        bool endedWell;
        {
            const juce::ScopedLock sl (lock);
            endedWell = completed.contains (task);
        }

        // A transfer cut short leaves a partial file that must not pass for a
        // downloaded one.
        if (! endedWell && target.existsAsFile())
            target.deleteFile();
    }
}

void CV_DownloaderManager::addDownload (juce::URL url, juce::File target)
{
    {
        const juce::ScopedLock sl (lock);
        queue.push_back ({ url, target });
    }

    const auto folder = target.getParentDirectory();

    if (folder.getFullPathName().isEmpty() || ! folder.exists())
        folder.createDirectory();

    listeners.call ([&] (Listener& l) { l.downloadQueued (url, target); });
    triggerAsyncUpdate();
}

void CV_DownloaderManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void CV_DownloaderManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

int CV_DownloaderManager::getNumRunning() const noexcept
{
    return running.load();
}

int CV_DownloaderManager::getNumWaiting() const
{
    const juce::ScopedLock sl (lock);
    return (int) queue.size();
}

bool CV_DownloaderManager::isFetchable (const Request& request)
{
    const auto scheme = request.url.getScheme();

    return request.url.toString (true).isNotEmpty()
        && request.target.getFullPathName().isNotEmpty()
        && (scheme.equalsIgnoreCase ("http") || scheme.equalsIgnoreCase ("https"));
}

bool CV_DownloaderManager::isSuccessStatus (int httpStatus) noexcept
{
    return httpStatus >= 200 && httpStatus < 300;
}

void CV_DownloaderManager::handleAsyncUpdate()
{
    for (;;)
    {
        std::optional<Request> next;

        {
            const juce::ScopedLock sl (lock);

            if (running.load() >= maxRunning || queue.empty())
                return;

            // Moved, not copied: copying a URL with no post data trips a
            // null memcpy inside the framework.
            next.emplace (std::move (queue.front()));
            queue.pop_front();

            if (! isFetchable (*next))
                continue;

            // Counted before the task exists: a short transfer can end on its
            // own thread before downloadToFile has even returned.
            ++running;
        }

        auto& request = *next;
        auto task = request.url.downloadToFile (request.target,
                                                juce::URL::DownloadTaskOptions().withListener (this)
                                                                                .withUsePost (false));

        if (task == nullptr)
        {
            --running;

            // The framework creates the target before it connects; an empty
            // file must not stand for a download.
            if (request.target.existsAsFile())
                request.target.deleteFile();

            listeners.call ([] (Listener& l) { l.downloadFailed (nullptr); });

            // No transfer will end to wake the pump, so the requests behind
            // this one would wait for the next addDownload.
            triggerAsyncUpdate();
            return;
        }

        auto* started = task.get();

        {
            const juce::ScopedLock sl (lock);
            tasks.add (task.release());
        }

        // The status is fixed before the task's thread starts, so it is safe to
        // read here. The task runs on and ends through finished() either way.
        if (isSuccessStatus (started->statusCode()))
            listeners.call ([started] (Listener& l) { l.downloadStarted (started); });
        else
            listeners.call ([started] (Listener& l) { l.downloadFailed (started); });

        markAnnounced (started);
        return;
    }
}

void CV_DownloaderManager::waitUntilAnnounced (juce::URL::DownloadTask* task)
{
    std::unique_lock<std::mutex> sl (announceMutex);
    announceCondition.wait (sl, [this, task] { return shuttingDown || announced.contains (task); });
}

void CV_DownloaderManager::markAnnounced (juce::URL::DownloadTask* task)
{
    {
        const std::lock_guard<std::mutex> sl (announceMutex);
        announced.add (task);
    }

    announceCondition.notify_all();
}

void CV_DownloaderManager::finished (juce::URL::DownloadTask* task, bool success)
{
    if (task != nullptr)
        waitUntilAnnounced (task);

    const auto endedWell = task != nullptr && success && isSuccessStatus (task->statusCode());

    if (endedWell)
    {
        const juce::ScopedLock sl (lock);
        completed.add (task);
    }
    else if (task != nullptr)
    {
        // The output stream is closed by now. An error page or a partial body
        // must not be taken for the file.
        const auto target = task->getTargetLocation();

        if (target.existsAsFile())
            target.deleteFile();
    }

    --running;

    if (shuttingDown)
        return;

    if (endedWell)
        listeners.call ([task] (Listener& l) { l.downloadFinished (task, true); });
    else
        listeners.call ([] (Listener& l) { l.downloadFinished (nullptr, false); });

    triggerAsyncUpdate();
}

void CV_DownloaderManager::progress (juce::URL::DownloadTask* task, juce::int64 downloaded, juce::int64 total)
{
    if (task == nullptr)
        return;

    waitUntilAnnounced (task);

    if (! shuttingDown)
        listeners.call ([=] (Listener& l) { l.downloadProgress (task, downloaded, total); });
}
