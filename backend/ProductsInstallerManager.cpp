#include "ProductsInstallerManager.h"

#include "ApiManager.h"
#include "CV_Constants.h"
#include "WorkFolder.h"

#include <algorithm>

//==============================================================================
/* Brings the end of an installer or uninstaller, learnt on the thread that
   reaped it, to the manager on the message thread. That thread belongs to
   no one and may come long after the manager has gone, even as the program
   ends: once the manager has closed this, nothing more is posted.
*/
class ProductsInstallerManager::RunEnds
{
public:
    explicit RunEnds (ProductsInstallerManager& owner) : manager (&owner) {}

    /** Any thread. */
    void post (std::function<void (ProductsInstallerManager&)> call)
    {
        const std::lock_guard<std::mutex> l (lock);

        if (! open)
            return;

        juce::MessageManager::callAsync ([weak = manager, call = std::move (call)]
        {
            if (auto* m = weak.get())
                call (*m);
        });
    }

    /** Waits for a post in progress; nothing is posted afterwards. */
    void close()
    {
        const std::lock_guard<std::mutex> l (lock);
        open = false;
    }

private:
    std::mutex lock;
    const juce::WeakReference<ProductsInstallerManager> manager;
    bool open = true;                   // guarded by lock

    JUCE_DECLARE_NON_COPYABLE (RunEnds)
};

//==============================================================================
ProductsInstallerManager::ProductsInstallerManager (ApiManager* api)
    : apiManager (api)
{
    // The weak reference's shared part is made here, once, by the one that
    // RunEnds keeps, so that later references may be taken on any thread.
    runEnds = std::make_shared<RunEnds> (*this);

    earlierInstallers.onFreed = [ends = runEnds] (Product::Ptr product)
    {
        ends->post ([product = std::move (product)] (ProductsInstallerManager& m) { m.earlierInstallerEnded (product); });
    };

    // The request log is written from any thread; the watch stops before
    // the manager's members go.
    earlierInstallers.onLog = [api] (const juce::String& line)
    {
        if (api != nullptr)
            api->writeToLog (line);
    };

    // Folders that an earlier run's installers left held go once nothing
    // holds them, whether a catalogue is ever looked at or not (no login).
    // No product is known yet, and no installer of this run has started.
    earlierInstallers.look (AppPaths::tempFolder(), {}, nullptr);
}

ProductsInstallerManager::~ProductsInstallerManager()
{
    runEnds->close();
    cancelPendingUpdate();
    stopTimer();
    listeners.clear();

    std::vector<QueuedDownload> downloads, ending;
    std::vector<std::shared_ptr<UninstallThread>> uninstalls;

    {
        const std::lock_guard<std::mutex> ql (queueLock);
        downloads.swap (downloadThreads);
        ending.swap (endingDownloads);
        uninstalls.swap (uninstallThreads);
        runningDownloads = 0;
    }

    for (auto& d : downloads)   d.thread->abortInstallation();
    for (auto& d : ending)      d.thread->abortInstallation();

    uninstalls.clear();
    downloads.clear();
    ending.clear();
}

void ProductsInstallerManager::addListener (Listener* l)      { listeners.add (l); }
void ProductsInstallerManager::removeListener (Listener* l)   { listeners.remove (l); }

//==============================================================================
namespace
{
    // A refresh gives the same product a new object: only the id tells.
    bool isSameProduct (const Product* a, const Product* b) noexcept
    {
        return a == b || (a != nullptr && b != nullptr && a->getId() == b->getId());
    }
}

bool ProductsInstallerManager::hasDownload (Product* product) const
{
    return getDownloadPhase (product) != DownloadAndInstallThread::Phase::done;
}

DownloadAndInstallThread::Phase ProductsInstallerManager::getDownloadPhase (Product* product) const
{
    using Phase = DownloadAndInstallThread::Phase;

    {
        const std::lock_guard<std::mutex> ql (queueLock);

        if (const auto* thread = findLiveDownloadLocked (product))
        {
            // A transfer whose host has not answered yet is told as waiting.
            const auto phase = thread->getPhase();
            return phase == Phase::downloading && ! thread->hasReportedStart() ? Phase::waiting : phase;
        }
    }

    return hasEarlierInstaller (product) ? Phase::running : Phase::done;
}

bool ProductsInstallerManager::hasEarlierInstaller (Product* product) const
{
    return earlierInstallers.findFolder (product) != juce::File();
}

void ProductsInstallerManager::lookForEarlierInstallers (const juce::ReferenceCountedArray<Product>& products)
{
    const auto found = earlierInstallers.look (AppPaths::tempFolder(), products, [this] { return getThisRunsInstallerFolders(); });

    if (apiManager != nullptr)
        for (const auto& f : found)
            apiManager->writeToLog ("Installer Started Earlier Still Runs For Product: " + juce::String (f.product->getId())
                                      + " - " + f.folder.getFullPathName());
}

std::vector<juce::File> ProductsInstallerManager::getThisRunsInstallerFolders() const
{
    const std::lock_guard<std::mutex> ql (queueLock);
    auto folders = endedInstallerFolders;

    for (const auto* list : { &downloadThreads, &endingDownloads })
        for (const auto& d : *list)
            if (const auto folder = d.thread->getInstallerFolder(); folder != juce::File())
                folders.push_back (folder);

    return folders;
}

void ProductsInstallerManager::earlierInstallerEnded (const Product::Ptr& product)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (apiManager != nullptr)
        apiManager->writeToLog ("Installer Started Earlier Has Ended For Product: " + juce::String (product->getId()));

    // Its rows and the Manager look at the product again, as at the end of
    // an installer of this run.
    listeners.call ([&] (Listener& l) { l.installationFinished (product.get()); });
}

const DownloadAndInstallThread* ProductsInstallerManager::findLiveDownloadLocked (Product* product) const
{
    for (const auto* list : { &downloadThreads, &endingDownloads })
        for (const auto& d : *list)
            if (isSameProduct (d.thread->getProduct(), product) && d.thread->getPhase() != DownloadAndInstallThread::Phase::done)
                return d.thread.get();

    return nullptr;
}

bool ProductsInstallerManager::hasDownloadLocked (Product* product) const
{
    return findLiveDownloadLocked (product) != nullptr;
}

bool ProductsInstallerManager::hasUninstall (Product* product) const
{
    const std::lock_guard<std::mutex> ql (queueLock);

    return std::any_of (uninstallThreads.begin(), uninstallThreads.end(), [product] (const auto& t)
    {
        return isSameProduct (t->getProduct(), product) && t->isUnderWay();
    });
}

void ProductsInstallerManager::downloadAndInstallProduct (Product* product, const juce::String& token)
{
    if (product == nullptr)
        return;

    // A second installer beside one that an earlier run started would write
    // the same install folder: the user is told why nothing starts.
    if (const auto earlier = earlierInstallers.findFolder (product); earlier != juce::File())
    {
        if (apiManager != nullptr)
            apiManager->writeToLog ("Download Not Queued For Product: " + juce::String (product->getId())
                                      + " - an installer started earlier still runs from " + earlier.getFullPathName());

        juce::MessageManager::callAsync ([weakThis = juce::WeakReference<ProductsInstallerManager> (this),
                                          productRef = Product::Ptr (product)]
        {
            if (auto* manager = weakThis.get())
                manager->listeners.call ([&] (Listener& l) { l.installRefused (productRef.get()); });
        });

        return;
    }

    DownloadLimits threadLimits;

    {
        const std::lock_guard<std::mutex> ql (queueLock);
        threadLimits = limits;
    }

    // Made outside the lock, so that one not queued is not deleted under it.
    auto thread = makeThread (product, token, std::move (threadLimits));
    bool queued = false;

    {
        const std::lock_guard<std::mutex> ql (queueLock);
        currentToken = token;

        // Two threads for one product would write one archive and run two
        // installers side by side.
        if (! hasDownloadLocked (product))
        {
            downloadThreads.push_back ({ std::move (thread) });
            queued = true;
        }
    }

    if (! queued)
    {
        if (apiManager != nullptr)
            apiManager->writeToLog ("Download Not Queued For Product: " + juce::String (product->getId())
                                      + " - its download or its installer is still under way");
        return;
    }

    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<ProductsInstallerManager> (this),
                                      productRef = Product::Ptr (product)]
    {
        if (auto* manager = weakThis.get())
            manager->listeners.call ([&] (Listener& l) { l.downloadWaiting (productRef.get()); });
    });

    startWaitingDownloads();
}

std::shared_ptr<DownloadAndInstallThread> ProductsInstallerManager::makeThread (Product* product, const juce::String& token,
                                                                             DownloadLimits threadLimits)
{
    auto thread = std::make_shared<DownloadAndInstallThread> (Product::Ptr (product), apiManager, token, std::move (threadLimits));

    // Nothing reports through a thread that has just been made.
    thread->addListener (this);

    // Each link request asks with the token of the login in force then.
    thread->setTokenSource ([this] { return getToken(); });

    // The thread is held until its installer has ended, and is looked up
    // again on the message thread: the callback itself holds nothing of it.
    thread->onInstallerEnded = [ends = runEnds, weakThread = std::weak_ptr<DownloadAndInstallThread> (thread)] (int exitStatus)
    {
        ends->post ([weakThread, exitStatus] (ProductsInstallerManager& m) { m.installerRunEnded (weakThread.lock(), exitStatus); });
    };

    return thread;
}

void ProductsInstallerManager::resumeDownloads (const juce::String& token)
{
    const std::lock_guard<std::mutex> ql (queueLock);
    ++resumes;
    currentToken = token;

    for (auto& d : downloadThreads)
    {
        if (d.postponed && ! d.ended)
        {
            d.postponed = false;
            d.resumed = true;
        }
    }

    startWaitingDownloadsLocked();
}

juce::String ProductsInstallerManager::getToken() const
{
    const std::lock_guard<std::mutex> ql (queueLock);
    return currentToken;
}

bool ProductsInstallerManager::isHeldForBackendLocked() const
{
    return std::any_of (downloadThreads.begin(), downloadThreads.end(), [] (const QueuedDownload& d) { return d.postponed && ! d.ended; });
}

void ProductsInstallerManager::downloadPostponed (DownloadAndInstallThread& thread)
{
    {
        const std::lock_guard<std::mutex> ql (queueLock);

        const auto found = std::find_if (downloadThreads.begin(), downloadThreads.end(),
                                         [&thread] (const QueuedDownload& d) { return d.thread.get() == &thread; });

        // Taken out of the queue as it is being cancelled, or cancelled as it
        // began to wait: its cancellation gives its slot back.
        if (found == downloadThreads.end() || found->ended)
            return;

        if (found->holdsSlot)
        {
            found->holdsSlot = false;
            --runningDownloads;
        }

        // The login that brings the backend back may have come while this
        // one waited for its answer: then it goes on at once. Otherwise the
        // rest of the queue waits with it, since each would only find the
        // backend away too.
        if (found->resumesBefore != resumes)
            found->resumed = true;
        else
            found->postponed = true;

        startWaitingDownloadsLocked();
    }

    const Product::Ptr product (thread.getProduct());
    listeners.call ([&product] (Listener& l) { l.downloadPostponed (product.get()); });
}

void ProductsInstallerManager::startWaitingDownloads()
{
    const std::lock_guard<std::mutex> ql (queueLock);
    startWaitingDownloadsLocked();
}

void ProductsInstallerManager::startWaitingDownloadsLocked()
{
    if (isHeldForBackendLocked())
        return;

    for (auto& d : downloadThreads)
    {
        if (runningDownloads >= maxRunningDownloads)
            break;

        if (d.ended)
            continue;

        // One that waited for the backend goes on where its thread waits. One
        // cancelled meanwhile gives the slot back with its end report.
        if (d.resumed)
        {
            d.resumed = false;
            d.holdsSlot = true;
            d.resumesBefore = resumes;
            ++runningDownloads;
            d.thread->resume();
            continue;
        }

        if (d.started || d.thread->getPhase() != DownloadAndInstallThread::Phase::waiting)
            continue;

        d.started = true;
        d.holdsSlot = true;
        d.resumesBefore = resumes;
        ++runningDownloads;
        d.thread->startThread();
    }
}

void ProductsInstallerManager::downloadEnded (DownloadAndInstallThread& thread)
{
    const std::lock_guard<std::mutex> ql (queueLock);

    // The thread gives back its own slot and no other: a new download of the
    // same product may already hold one. Each thread is listed only once.
    auto giveBack = [&thread, this] (std::vector<QueuedDownload>& list)
    {
        for (auto& d : list)
        {
            if (d.thread.get() != &thread)
                continue;

            if (d.holdsSlot)
            {
                d.holdsSlot = false;
                --runningDownloads;
            }

            // One that waited for the backend holds the queue no more.
            d.ended = true;
            d.postponed = d.resumed = false;
            return true;
        }

        return false;
    };

    if (! giveBack (downloadThreads))
        giveBack (endingDownloads);

    startWaitingDownloadsLocked();
    triggerAsyncUpdate();
}

//==============================================================================
void ProductsInstallerManager::cancelDownload (Product* product)
{
    std::vector<std::shared_ptr<DownloadAndInstallThread>> toCancel;

    {
        const std::lock_guard<std::mutex> ql (queueLock);

        for (auto* list : { &downloadThreads, &endingDownloads })
            for (auto& d : *list)
                if (isSameProduct (d.thread->getProduct(), product))
                    toCancel.push_back (d.thread);
    }

    // Stopping a transfer is never done under the queue's lock. The slot
    // comes back through the thread's end report, which also lets the queue
    // move on when this one waited for the backend.
    for (auto& thread : toCancel)
        thread->cancel();
}

void ProductsInstallerManager::cancelAllDownloads()
{
    std::vector<std::shared_ptr<DownloadAndInstallThread>> toCancel;

    {
        const std::lock_guard<std::mutex> ql (queueLock);

        // The count stays as it is: each download gives its slot back when it
        // reports its end, which for one still starting or installing may come
        // long after this has returned.
        for (auto& d : downloadThreads)
        {
            toCancel.push_back (d.thread);
            endingDownloads.push_back (std::move (d));
        }

        downloadThreads.clear();
    }

    // An installation in progress is not cancelled and not waited for: it
    // finishes on its own and is released later.
    for (auto& thread : toCancel)
        thread->cancel();
}

int ProductsInstallerManager::getNumThreads() const
{
    const std::lock_guard<std::mutex> ql (queueLock);
    return (int) (downloadThreads.size() + endingDownloads.size() + uninstallThreads.size());
}

//==============================================================================
bool ProductsInstallerManager::releaseFinishedThreads()
{
    std::vector<QueuedDownload> downloads;
    std::vector<std::shared_ptr<UninstallThread>> uninstalls;
    bool stillEnding = false;

    {
        const std::lock_guard<std::mutex> ql (queueLock);

        // A download that has reported its end holds no slot any more. Once
        // its system thread has returned too, nothing of it runs: deleting it
        // neither waits nor happens on the thread itself.
        auto takeFinished = [&] (std::vector<QueuedDownload>& list)
        {
            for (auto it = list.begin(); it != list.end();)
            {
                if (it->ended && it->thread->getPhase() == DownloadAndInstallThread::Phase::done
                     && ! it->thread->isThreadRunning())
                {
                    downloads.push_back (std::move (*it));
                    it = list.erase (it);
                    continue;
                }

                // An installer that runs is not waited for here: its end
                // comes with a release pass of its own.
                stillEnding = stillEnding || (it->ended && it->thread->getPhase() != DownloadAndInstallThread::Phase::running);
                ++it;
            }
        };

        takeFinished (downloadThreads);
        takeFinished (endingDownloads);

        // An uninstall thread is started as it is listed and ends on its own;
        // it is kept while its uninstaller runs, whose end brings a release
        // pass of its own.
        for (auto it = uninstallThreads.begin(); it != uninstallThreads.end();)
        {
            if ((*it)->isUnderWay() && ! (*it)->isThreadRunning())
            {
                ++it;
                continue;
            }

            if ((*it)->isThreadRunning())
            {
                stillEnding = true;
                ++it;
                continue;
            }

            uninstalls.push_back (std::move (*it));
            it = uninstallThreads.erase (it);
        }
    }

    // The threads taken are deleted here, outside the lock.
    return stillEnding;
}

void ProductsInstallerManager::handleAsyncUpdate()
{
    timerCallback();
}

void ProductsInstallerManager::timerCallback()
{
    // An ended download may still be installing, and a thread takes a moment
    // to return after its last report: look again until all have gone.
    if (! releaseFinishedThreads())
        stopTimer();
    else if (! isTimerRunning())
        startTimer (releaseIntervalMs);
}

void ProductsInstallerManager::setDownloadLimits (DownloadLimits newLimits)
{
    const std::lock_guard<std::mutex> ql (queueLock);
    limits = std::move (newLimits);
}

//==============================================================================
void ProductsInstallerManager::uninstallProduct (Product* product)
{
    if (product == nullptr)
        return;

    auto thread = std::make_shared<UninstallThread> (Product::Ptr (product), apiManager);
    thread->addListener (this);

    thread->onUninstallerEnded = [ends = runEnds, weakThread = std::weak_ptr<UninstallThread> (thread)] (int exitStatus)
    {
        ends->post ([weakThread, exitStatus] (ProductsInstallerManager& m) { m.uninstallerRunEnded (weakThread.lock(), exitStatus); });
    };

    {
        const std::lock_guard<std::mutex> ql (queueLock);
        thread->startThread();
        uninstallThreads.push_back (std::move (thread));
    }

    triggerAsyncUpdate();
}

void ProductsInstallerManager::installerRunEnded (const std::shared_ptr<DownloadAndInstallThread>& thread, int exitStatus)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (thread == nullptr)
        return;

    // Whatever it left running keeps its folder but not its product: no
    // look for earlier installers, now or in a later run, counts it. A tag
    // that cannot be emptied keeps what it holds: the one written here (made
    // read-only by the installer, say) names the installer's own process,
    // which a later run finds ended, and its version file as it was before;
    // one the installer replaced holds whatever the installer wrote, which a
    // later run judges as it would any tag.
    if (const auto folder = thread->getInstallerFolder(); folder != juce::File())
    {
        {
            const std::lock_guard<std::mutex> ql (queueLock);
            endedInstallerFolders.push_back (folder);
        }

        if (const auto cleared = platform::WorkFolder::clearTag (folder); cleared.failed() && apiManager != nullptr)
            apiManager->writeToLog ("Installer Folder Tag Not Cleared For Product: " + juce::String (thread->getProduct()->getId())
                                      + " - " + folder.getFullPathName() + " (" + cleared.getErrorMessage() + ")");
    }

    // Done before it is told, so that whoever hears it finds the product free.
    thread->installerEnded();
    const Product::Ptr product (thread->getProduct());

    if (apiManager != nullptr)
        apiManager->writeToLog ("Installer Ended For Product: " + juce::String (product->getId()) + " - Status " + juce::String (exitStatus));

    listeners.call ([&] (Listener& l) { l.installationFinished (product.get()); });
    listeners.call ([&] (Listener& l) { l.installerEnded (product.get(), exitStatus); });
    triggerAsyncUpdate();
}

void ProductsInstallerManager::uninstallerRunEnded (const std::shared_ptr<UninstallThread>& thread, int exitStatus)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (thread == nullptr)
        return;

    thread->uninstallerEnded();
    const Product::Ptr product (thread->getProduct());

    if (apiManager != nullptr)
        apiManager->writeToLog ("Uninstaller Ended For Product: " + juce::String (product->getId()) + " - Status " + juce::String (exitStatus));

    listeners.call ([&] (Listener& l) { l.uninstallationFinished (product.get()); });
    listeners.call ([&] (Listener& l) { l.uninstallerEnded (product.get(), exitStatus); });
    triggerAsyncUpdate();
}

//==============================================================================
void ProductsInstallerManager::downloadInvalid (Product* p)
{
    listeners.call ([p] (Listener& l) { l.downloadInvalid (p); });
}

void ProductsInstallerManager::downloadCancelled (Product* p)
{
    listeners.call ([p] (Listener& l) { l.downloadCancelled (p); });
}

void ProductsInstallerManager::downloadFinished (Product* p, bool success, int httpStatus)
{
    listeners.call ([=] (Listener& l) { l.downloadFinished (p, success, httpStatus); });
}

void ProductsInstallerManager::downloadStarted (Product* p)
{
    listeners.call ([p] (Listener& l) { l.downloadStarted (p); });
}

void ProductsInstallerManager::downloadProgress (Product* p, float progress, int httpStatus)
{
    listeners.call ([=] (Listener& l) { l.downloadProgress (p, progress, httpStatus); });
}

void ProductsInstallerManager::installationStarted (Product* p)
{
    listeners.call ([p] (Listener& l) { l.installationStarted (p); });
}

void ProductsInstallerManager::installationFinished (Product* p)
{
    listeners.call ([p] (Listener& l) { l.installationFinished (p); });
}

void ProductsInstallerManager::installFailed (Product* p, DownloadAndInstallThread::Failure failure)
{
    listeners.call ([=] (Listener& l) { l.installFailed (p, failure); });
}

void ProductsInstallerManager::uninstallationStarted (Product* p)
{
    listeners.call ([p] (Listener& l) { l.uninstallationStarted (p); });
}

void ProductsInstallerManager::uninstallationFinished (Product* p)
{
    listeners.call ([p] (Listener& l) { l.uninstallationFinished (p); });
}

void ProductsInstallerManager::uninstallFailed (Product* p, const juce::String& reason)
{
    listeners.call ([p, &reason] (Listener& l) { l.uninstallFailed (p, reason); });
}
