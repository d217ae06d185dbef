#include "ProductsInstallerManager.h"

#include "ApiManager.h"

ProductsInstallerManager::ProductsInstallerManager (ApiManager* api)
    : apiManager (api)
{
    // Creates the weak reference's shared part here, once, so that later
    // references to it may be taken on any thread.
    juce::WeakReference<ProductsInstallerManager> initialise (this);
}

ProductsInstallerManager::~ProductsInstallerManager()
{
    listeners.clear();

    std::vector<QueuedDownload> downloads;
    std::vector<std::shared_ptr<DownloadAndInstallThread>> finishing;
    std::vector<std::unique_ptr<UninstallThread>> uninstalls;

    {
        const std::lock_guard<std::mutex> ql (queueLock);
        downloads.swap (downloadThreads);
        finishing.swap (finishingThreads);
        uninstalls.swap (uninstallThreads);
        runningDownloads = 0;
    }

    for (auto& d : downloads)   d.thread->abortInstallation();
    for (auto& t : finishing)   t->abortInstallation();

    uninstalls.clear();
    downloads.clear();
    finishing.clear();
}

void ProductsInstallerManager::addListener (Listener* l)      { listeners.add (l); }
void ProductsInstallerManager::removeListener (Listener* l)   { listeners.remove (l); }

//==============================================================================
bool ProductsInstallerManager::hasDownload (Product* product) const
{
    const std::lock_guard<std::mutex> ql (queueLock);
    return hasDownloadLocked (product);
}

bool ProductsInstallerManager::hasDownloadLocked (Product* product) const
{
    auto isLive = [product] (const DownloadAndInstallThread& t)
    {
        return t.getProduct() == product && t.getPhase() != DownloadAndInstallThread::Phase::done;
    };

    for (auto& d : downloadThreads)
        if (isLive (*d.thread))
            return true;

    for (auto& t : finishingThreads)
        if (isLive (*t))
            return true;

    return false;
}

void ProductsInstallerManager::downloadAndInstallProduct (Product* product, const juce::String& token)
{
    if (product == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> ql (queueLock);

        // Two threads for one product would write one archive and run two
        // installers side by side.
        if (hasDownloadLocked (product))
            return;

        auto thread = std::make_shared<DownloadAndInstallThread> (Product::Ptr (product), apiManager, token);
        thread->addListener (this);
        downloadThreads.push_back ({ std::move (thread) });
    }

    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<ProductsInstallerManager> (this),
                                      productRef = Product::Ptr (product)]
    {
        if (auto* manager = weakThis.get())
            manager->listeners.call ([&] (Listener& l) { l.downloadWaiting (productRef.get()); });
    });

    startWaitingDownloads();
}

void ProductsInstallerManager::startWaitingDownloads()
{
    const std::lock_guard<std::mutex> ql (queueLock);
    startWaitingDownloadsLocked();
}

void ProductsInstallerManager::startWaitingDownloadsLocked()
{
    for (auto& d : downloadThreads)
    {
        if (runningDownloads >= maxRunningDownloads)
            break;

        if (d.started || d.thread->getPhase() != DownloadAndInstallThread::Phase::waiting)
            continue;

        d.started = true;
        d.holdsSlot = true;
        ++runningDownloads;
        d.thread->startThread();
    }
}

void ProductsInstallerManager::downloadEnded (Product* product)
{
    const std::lock_guard<std::mutex> ql (queueLock);

    // Only a thread that holds a slot gives one back, and only once.
    for (auto& d : downloadThreads)
    {
        if (d.holdsSlot && d.thread->getProduct() == product)
        {
            d.holdsSlot = false;
            --runningDownloads;
        }
    }

    startWaitingDownloadsLocked();
}

//==============================================================================
void ProductsInstallerManager::cancelDownload (Product* product)
{
    std::vector<std::shared_ptr<DownloadAndInstallThread>> toCancel;

    {
        const std::lock_guard<std::mutex> ql (queueLock);

        for (auto& d : downloadThreads)
            if (d.thread->getProduct() == product)
                toCancel.push_back (d.thread);
    }

    // Stopping a transfer waits for the framework's task thread: never under
    // the queue's lock. The slot comes back through downloadCancelled.
    for (auto& thread : toCancel)
        thread->cancel();
}

void ProductsInstallerManager::cancelAllDownloads()
{
    std::vector<QueuedDownload> downloads;

    {
        const std::lock_guard<std::mutex> ql (queueLock);
        downloads.swap (downloadThreads);
        runningDownloads = 0;
    }

    std::vector<std::shared_ptr<DownloadAndInstallThread>> toDelete;

    for (auto& d : downloads)
    {
        d.thread->cancel();

        // An installation in progress is not waited for: it finishes on its
        // own and is deleted later.
        if (d.thread->getPhase() == DownloadAndInstallThread::Phase::installing)
        {
            const std::lock_guard<std::mutex> ql (queueLock);
            finishingThreads.push_back (std::move (d.thread));
        }
        else
        {
            toDelete.push_back (std::move (d.thread));
        }
    }

    downloads.clear();

    for (auto& t : takeFinishedInstallations())
        toDelete.push_back (std::move (t));

    toDelete.clear();
}

std::vector<std::shared_ptr<DownloadAndInstallThread>> ProductsInstallerManager::takeFinishedInstallations()
{
    std::vector<std::shared_ptr<DownloadAndInstallThread>> finished;
    const std::lock_guard<std::mutex> ql (queueLock);

    for (auto it = finishingThreads.begin(); it != finishingThreads.end();)
    {
        if ((*it)->getPhase() == DownloadAndInstallThread::Phase::done)
        {
            finished.push_back (std::move (*it));
            it = finishingThreads.erase (it);
        }
        else
        {
            ++it;
        }
    }

    return finished;
}

//==============================================================================
void ProductsInstallerManager::uninstallProduct (Product* product)
{
    if (product == nullptr)
        return;

    auto thread = std::make_unique<UninstallThread> (Product::Ptr (product), apiManager);
    thread->addListener (this);

    const std::lock_guard<std::mutex> ql (queueLock);
    thread->startThread();
    uninstallThreads.push_back (std::move (thread));
}

//==============================================================================
void ProductsInstallerManager::downloadInvalid (Product* p)
{
    downloadEnded (p);
    listeners.call ([p] (Listener& l) { l.downloadInvalid (p); });
}

void ProductsInstallerManager::downloadCancelled (Product* p)
{
    downloadEnded (p);
    listeners.call ([p] (Listener& l) { l.downloadCancelled (p); });
}

void ProductsInstallerManager::downloadFinished (Product* p, bool success, int httpStatus)
{
    downloadEnded (p);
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

void ProductsInstallerManager::uninstallationStarted (Product* p)
{
    listeners.call ([p] (Listener& l) { l.uninstallationStarted (p); });
}

void ProductsInstallerManager::uninstallationFinished (Product* p)
{
    listeners.call ([p] (Listener& l) { l.uninstallationFinished (p); });
}
