#include "CV_DownloaderManager.h"

#include <algorithm>

//==============================================================================
/* What listeners see of a transfer: its target, its status and its length. */
class CV_DownloaderManager::Task : public juce::URL::DownloadTask
{
public:
    explicit Task (const juce::File& target)     { targetLocation = target; }

    void setHead (const platform::WebTransfer::Head& head)
    {
        httpCode = head.status;
        contentLength = head.contentLength;
    }

    void setDownloaded (juce::int64 bytes)      { downloaded = bytes; }

    void setEnded (bool success)
    {
        finished = true;
        error = ! success;
    }
};

//==============================================================================
/* Writes a transfer into its hidden file, or keeps it in memory, tells the
   listeners of its start and reports its progress.
*/
class CV_DownloaderManager::Sink : public platform::WebTransfer::Sink
{
public:
    /** Into the hidden file; without one, into memory. */
    Sink (CV_DownloaderManager& ownerToUse, Task& taskToUse, const juce::File& partialOrNone)
        : owner (ownerToUse), task (taskToUse)
    {
        if (partialOrNone != juce::File())
            file.emplace (partialOrNone);
        else
            memory = std::make_unique<juce::MemoryOutputStream> (body, false);
    }

    /** Creates the hidden file before anything is fetched; false when it cannot be written. */
    bool open()
    {
        return ! file.has_value() || file->open();
    }

    bool begin (const platform::WebTransfer::Head& head) override
    {
        task.setHead (head);
        announced = true;
        const auto success = isSuccessStatus (head.status);

        // An error page is never written.
        if (! owner.announce (task, success) || ! success)
            return false;

        if (file.has_value())
            return file->begin (head);

        // Room for the whole body at once when its size is known, within
        // reason: an announced length is only a claim.
        if (head.contentLength > 0)
            memory->preallocate ((size_t) juce::jmin (head.contentLength, largestPreallocation));

        return true;
    }

    bool write (const char* data, size_t size) override
    {
        if (! (file.has_value() ? file->write (data, size) : memory->write (data, size)))
            return false;

        received += (juce::int64) size;
        task.setDownloaded (received);

        if (! owner.shuttingDown)
            owner.listeners.call ([this] (Listener& l) { l.downloadProgress (&task, task.getLengthDownloaded(), task.getTotalLength()); });

        return true;
    }

    /** True when every piece reached the file, or the memory. */
    bool close()
    {
        if (file.has_value())
            return file->close();

        memory->flush();    // the body's size becomes what was received
        return true;
    }

    /** The reply kept in memory, once closed. */
    const juce::MemoryBlock& getBody() const noexcept   { return body; }

    bool wasAnnounced() const noexcept     { return announced; }

    static bool isSuccessStatus (int status) noexcept
    {
        return platform::WebTransfer::FileSink::isSuccessStatus (status);
    }

private:
    CV_DownloaderManager& owner;
    Task& task;
    std::optional<platform::WebTransfer::FileSink> file;
    juce::MemoryBlock body;
    std::unique_ptr<juce::MemoryOutputStream> memory;     // writes into body
    juce::int64 received = 0;
    bool announced = false;

    static constexpr juce::int64 largestPreallocation = 16 * 1024 * 1024;
};

//==============================================================================
/* One of the threads that run the transfers, one at a time. */
class CV_DownloaderManager::Worker : public juce::Thread
{
public:
    explicit Worker (CV_DownloaderManager& ownerToUse)
        : juce::Thread ("CV Downloader Worker"), owner (ownerToUse)
    {
    }

    ~Worker() override
    {
        stopThread (-1);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            std::optional<Request> next;

            {
                const std::lock_guard<std::mutex> sl (owner.lock);
                next.swap (job);
            }

            if (next.has_value())
                owner.runTransfer (*next, *this);
            else
                wait (-1);
        }
    }

    // Guarded by the owner's lock.
    std::optional<Request> job;
    juce::File target;              // of the request given, until it ends
    bool busy = false;
    bool cancelRequested = false;   // for that request
    platform::WebTransfer* transfer = nullptr;

private:
    CV_DownloaderManager& owner;

    JUCE_DECLARE_NON_COPYABLE (Worker)
};

//==============================================================================
CV_DownloaderManager::CV_DownloaderManager()
{
    // Made here, on one thread, so that workers posting calls later only
    // copy the shared reference and never race to create it.
    selfReference = this;
}

CV_DownloaderManager::~CV_DownloaderManager()
{
    masterReference.clear();

    {
        const std::lock_guard<std::mutex> sl (announceMutex);
        shuttingDown = true;
    }

    announceCondition.notify_all();
    cancelPendingUpdate();

    juce::OwnedArray<Worker> toStop;

    {
        const std::lock_guard<std::mutex> sl (lock);
        queue.clear();

        for (auto* worker : workers)
            if (worker->transfer != nullptr)
                worker->transfer->cancel();

        toStop.swapWith (workers);
    }

    // Waits for listener calls still running on the workers; from now on
    // nothing is told.
    listeners.clear();

    // Each worker deletes what its cut-short transfer wrote, then ends.
    toStop.clear();
}

void CV_DownloaderManager::addDownload (juce::URL url, juce::File target)
{
    addDownload (std::move (url), std::move (target), {});
}

void CV_DownloaderManager::addDownload (juce::URL url, juce::File target, Options options)
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        queue.push_back ({ url, target, std::move (options) });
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

void CV_DownloaderManager::cancelDownload (const juce::File& target)
{
    const std::lock_guard<std::mutex> sl (lock);

    queue.erase (std::remove_if (queue.begin(), queue.end(), [&] (const Request& r) { return r.target == target; }),
                 queue.end());

    // A worker given the request but not yet connecting cancels its transfer
    // as soon as it makes it.
    for (auto* worker : workers)
    {
        if (! worker->busy || worker->target != target)
            continue;

        worker->cancelRequested = true;

        if (worker->transfer != nullptr)
            worker->transfer->cancel();
    }
}

int CV_DownloaderManager::getNumRunning() const noexcept
{
    return running.load();
}

int CV_DownloaderManager::getNumWaiting() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return (int) queue.size();
}

bool CV_DownloaderManager::isFetchable (const Request& request)
{
    const auto scheme = request.url.getScheme();

    return request.url.toString (true).isNotEmpty()
        && request.target.getFullPathName().isNotEmpty()
        && (scheme.equalsIgnoreCase ("http") || scheme.equalsIgnoreCase ("https"));
}

juce::File CV_DownloaderManager::getPartialFile (const juce::File& target)
{
    // Hidden, and of its own for each transfer, should two fetch one target.
    // (A Random of its own: the shared one is not for several threads.)
    return target.getSiblingFile ("." + target.getFileName() + "." + juce::String::toHexString (juce::Random().nextInt64()) + ".part");
}

//==============================================================================
void CV_DownloaderManager::handleAsyncUpdate()
{
    // Starts at most one request per run: a later trigger (a new request, or
    // the end of a transfer) starts the next.
    Worker* worker = nullptr;

    {
        const std::lock_guard<std::mutex> sl (lock);

        while (worker == nullptr)
        {
            if (shuttingDown || running >= maxRunning || queue.empty())
                return;

            // Moved, not copied: copying a URL with no post data trips a
            // null memcpy inside the framework.
            auto next = std::move (queue.front());
            queue.pop_front();

            if (! isFetchable (next))
                continue;

            worker = takeIdleWorkerLocked();
            worker->target = next.target;
            worker->job.emplace (std::move (next));
            ++running;
        }
    }

    if (worker->isThreadRunning())
        worker->notify();
    else
        worker->startThread();
}

CV_DownloaderManager::Worker* CV_DownloaderManager::takeIdleWorkerLocked()
{
    for (auto* worker : workers)
    {
        if (! worker->busy)
        {
            worker->busy = true;
            return worker;
        }
    }

    auto* worker = workers.add (new Worker (*this));
    worker->busy = true;
    return worker;
}

//==============================================================================
void CV_DownloaderManager::runTransfer (Request& request, Worker& worker)
{
    Task task (request.target);
    const auto inMemory = request.options.keepInMemory;
    const auto partial = inMemory ? juce::File() : getPartialFile (request.target);
    Sink sink (*this, task, partial);
    platform::WebTransfer transfer;

    {
        // Reachable by the destructor from before the connection is made.
        const std::lock_guard<std::mutex> sl (lock);
        worker.transfer = &transfer;

        if (shuttingDown || worker.cancelRequested)
            transfer.cancel();
    }

    if (! sink.open())
    {
        // No task: nothing could be written, so nothing is fetched.
        partial.deleteFile();

        juce::MessageManager::callAsync ([weak = selfReference]
        {
            if (auto* manager = weak.get())
                manager->listeners.call ([] (Listener& l) { l.downloadFailed (nullptr); });
        });

        endTransfer (worker, nullptr, false);
        return;
    }

    platform::WebTransfer::Request web;
    web.url = request.url.toString (true);
    web.maxBytes = request.options.maxBytes;
    web.redirectRule = request.options.redirectRule;
    web.maxSilenceMs = request.options.maxSilenceMs;
    web.totalTimeoutMs = request.options.totalTimeoutMs;
    web.receiveBufferBytes = platform::WebTransfer::bulkReceiveBufferBytes;

    const auto result = transfer.perform (web, sink);
    const auto written = sink.close();

    const auto received = result.isComplete() && written && Sink::isSuccessStatus (result.head.status) && ! shuttingDown;

    // The target is replaced, in one rename, only by a whole 2xx reply;
    // whatever else came is not the file, and an older copy must not pass
    // for it. A reply kept in memory touches no file.
    const auto complete = inMemory ? received : received && partial.replaceFileIn (request.target);

    if (! complete && ! inMemory)
    {
        partial.deleteFile();

        if (! shuttingDown && request.target.existsAsFile())
            request.target.deleteFile();
    }

    // No reply came at all: the listeners still hear that it failed, before its end.
    if (! sink.wasAnnounced() && ! shuttingDown)
        announce (task, false);

    task.setEnded (complete);

    // Heard while the transfer still holds its slot, so that what the
    // listeners do with a reply (decode it, write it) is bounded too.
    if (inMemory && ! shuttingDown)
    {
        const auto* body = complete ? &sink.getBody() : nullptr;
        listeners.call ([&] (Listener& l) { l.downloadEnded (&task, body); });
    }

    endTransfer (worker, complete ? &task : nullptr, true);
}

bool CV_DownloaderManager::announce (Task& task, bool started)
{
    struct Announcement { bool done = false; };
    auto state = std::make_shared<Announcement>();   // guarded by announceMutex

    juce::MessageManager::callAsync ([weak = selfReference, taskToAnnounce = &task, started, state]
    {
        // Only while the manager exists, and so while the worker waits.
        auto* manager = weak.get();

        if (manager == nullptr)
            return;

        if (started)
            manager->listeners.call ([taskToAnnounce] (Listener& l) { l.downloadStarted (taskToAnnounce); });
        else
            manager->listeners.call ([taskToAnnounce] (Listener& l) { l.downloadFailed (taskToAnnounce); });

        {
            const std::lock_guard<std::mutex> sl (manager->announceMutex);
            state->done = true;
        }

        manager->announceCondition.notify_all();
    });

    std::unique_lock<std::mutex> sl (announceMutex);
    announceCondition.wait (sl, [&] { return state->done || shuttingDown; });
    return ! shuttingDown;
}

void CV_DownloaderManager::endTransfer (Worker& worker, Task* finishedTask, bool reportEnd)
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        worker.transfer = nullptr;
        worker.target = juce::File();
        worker.cancelRequested = false;
        worker.busy = false;
        --running;
    }

    if (shuttingDown)
        return;

    if (reportEnd)
    {
        if (finishedTask != nullptr)
            listeners.call ([finishedTask] (Listener& l) { l.downloadFinished (finishedTask, true); });
        else
            listeners.call ([] (Listener& l) { l.downloadFinished (nullptr, false); });
    }

    // The next request may start now that a transfer is free.
    triggerAsyncUpdate();
}
