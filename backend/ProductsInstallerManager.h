/*
    The queue of product downloads and installations, and the uninstalls.

    Each queued product gets one DownloadAndInstallThread; at most two of
    them hold a download slot at any moment, from the start of the thread
    until its download ends, however it ends (an invalid link, a finished
    or failed transfer, a cancellation in any phase). A freed slot goes at
    once to the next waiting thread. A product with a download still
    waiting, running or installing is not queued a second time. A download
    whose link request or transfer finds the backend away gives its slot
    back and waits in its place, its thread parked where it stopped, and the
    queue waits with it, until resumeDownloads(). Each link request carries
    the token of the login in force when it is sent.

    A product is known by its id, not by its object: every catalogue refresh
    builds new Product objects, and a download queued from the old catalogue
    is still the same product's download.

    The queue is guarded by one lock, which is never held while a listener
    is called, a thread is deleted or a transfer is stopped. Every event of
    the threads is passed on to this manager's listeners on the thread of
    the event; only downloadWaiting is posted to the message thread. No
    lock is held while a listener is called either: removeListener waits
    only for a call of that same listener running on another thread.

    The installers and uninstallers started run on their own; the end of
    each is learnt on the thread that reaps it and brought to the message
    thread, while this manager exists: installationFinished (or
    uninstallationFinished), then installerEnded (or uninstallerEnded) with
    the exit status, and a line in the request log. An installer counts as
    part of its product's download until its own process has ended (see
    DownloadAndInstallThread for one that hands over to a child), so the
    product is not queued again while it runs; whatever it left running
    holds its folder, not the product, and a new install of the product
    unpacks into a folder of its own.

    An installer that an earlier run of the program started may still run
    (the program was closed meanwhile): its work folder, held and tagged
    with its product and its own process, is looked for whenever the
    catalogue is built (see EarlierInstallers). Its product is then busy as
    if it had a download here: no install of it is queued, and the
    listeners hear installRefused for each one asked for; installationFinished
    follows, on the message thread, once that installer's own process has
    ended, whatever it left running (or, for an installer that ended
    without writing its product's version file, having handed over to a
    program of its own, and for a folder whose tag names no process, once
    nothing holds the folder any more). Nothing of this happens where the
    file system has no locks to judge the folder by.

    A download or uninstall thread is released on the message thread soon
    after it has reported its end, its installer or uninstaller has ended
    and its system thread has returned, so that finished threads do not
    pile up over a long session; deleting one then never waits, and never
    happens on the thread itself.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "DownloadAndInstallThread.h"
#include "EarlierInstallers.h"
#include "Product.h"
#include "UninstallThread.h"

class ApiManager;

class ProductsInstallerManager : private DownloadAndInstallThread::Listener,
                                 private UninstallThread::Listener,
                                 private juce::AsyncUpdater,
                                 private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void downloadWaiting (Product*) {}
        virtual void downloadInvalid (Product*) {}
        virtual void downloadCancelled (Product*) {}
        virtual void downloadStarted (Product*) {}
        virtual void downloadFinished (Product*, bool /*success*/, int /*httpStatus*/) {}
        virtual void downloadProgress (Product*, float /*progress*/, int /*httpStatus*/) {}
        virtual void installationStarted (Product*) {}
        virtual void installationFinished (Product*) {}
        virtual void uninstallationStarted (Product*) {}
        virtual void uninstallationFinished (Product*) {}

        /** A download that began started no installer, and why; the last
            report of that download, on its thread. Not sent for a refused
            link (downloadInvalid) nor for a cancellation.
        */
        virtual void installFailed (Product*, DownloadAndInstallThread::Failure) {}

        /** The installer started for the product has ended, with its exit
            status (128 plus the signal's number when a signal ended it);
            right after installationFinished, on the message thread.
        */
        virtual void installerEnded (Product*, int /*exitStatus*/) {}

        /** The same for the product's uninstaller, right after
            uninstallationFinished, on the message thread.
        */
        virtual void uninstallerEnded (Product*, int /*exitStatus*/) {}

        /** No uninstaller of the product could be started, and why, in words
            for the user; the last report of that uninstall, right after
            uninstallationFinished, on its uninstall thread.
        */
        virtual void uninstallFailed (Product*, const juce::String& /*reason*/) {}

        /** An install of the product was asked for while an installer that an
            earlier run of the program started for it still runs: nothing was
            queued. Posted to the message thread.
        */
        virtual void installRefused (Product*) {}

        /** The download's link request or its transfer found no backend
            (nor did the connection check after it): the download waits in
            its place, its slot given back, until resumeDownloads() or a
            cancellation. On its download thread.
        */
        virtual void downloadPostponed (Product*) {}
    };

    explicit ProductsInstallerManager (ApiManager* apiManager);

    /** Stops every thread, also a transfer or an unpacking in progress, and
        waits for them; nothing more is reported.
    */
    ~ProductsInstallerManager() override;

    void addListener (Listener*);
    void removeListener (Listener*);

    /** Queues a download and installation of the product, unless it already
        has one waiting, running or installing, or an installer that runs,
        this run's or an earlier run's (then the request log says so, and for
        an earlier run's installer installRefused is posted); then starts
        waiting downloads. The token is the login's in force: every link
        request from now on carries it, until a newer one is given.
    */
    void downloadAndInstallProduct (Product* product, const juce::String& token);

    /** Cancels the product's download if it waits, asks for its link or
        downloads; downloadCancelled is reported on the calling thread.
    */
    void cancelDownload (Product* product);

    /** Sends the downloads that wait for the backend (see downloadPostponed)
        on their way again, each in its place and from where it stopped; the
        queue, held while any waited, moves on. Every link request from now
        on carries this token, the new login's. For a login of the account
        whose downloads they are. Any thread.
    */
    void resumeDownloads (const juce::String& token);

    /** Cancels every download and empties the queue. Installations already
        unpacking are left to finish on their own; this never waits for them.
        Each cancelled download keeps its slot until it has reported its end.
    */
    void cancelAllDownloads();

    void uninstallProduct (Product* product);

    /** What the downloads queued from now on are held to: how long a host
        may stay silent and how much of the disk an archive may take. The
        defaults suit the program; tests give a shorter silence or a smaller
        disk. Any thread.
    */
    void setDownloadLimits (DownloadLimits newLimits);

    /** Downloads started and not yet ended; 0 means none is in progress.
        Safe to read on any thread.
    */
    int getNumRunningDownloads() const noexcept     { return runningDownloads.load(); }
    int getNumRunning() const noexcept              { return getNumRunningDownloads(); }

    /** True while the product, or another object with its id, has a download
        waiting, running or installing, or an installer that runs (one that
        an earlier run of the program started included).
    */
    bool hasDownload (Product* product) const;

    /** Looks in "temp" for the folders of installers that an earlier run of
        the program started for these products and that still run; each
        keeps its product busy until that installer has ended, or, for one
        that handed over, until nothing holds its folder. Any thread: the
        Manager calls it whenever it builds the catalogue.
    */
    void lookForEarlierInstallers (const juce::ReferenceCountedArray<Product>& products);

    /** Where the product's download (or that of another object with its id)
        stands now, as its reports have told it: waiting until its start has
        been reported, running also for an installer that an earlier run of
        the program started and that still counts, done when there is none.
        Any thread.
    */
    DownloadAndInstallThread::Phase getDownloadPhase (Product* product) const;

    /** True while an installer that an earlier run of the program started for
        the product (or another object with its id) still counts (see
        lookForEarlierInstallers). Any thread.
    */
    bool hasEarlierInstaller (Product* product) const;

    /** True while the product, or another object with its id, has an
        uninstall under way: its uninstaller is being started or runs.
    */
    bool hasUninstall (Product* product) const;

    /** Starts waiting downloads while fewer than the maximum run. */
    void startWaitingDownloads();

    /** The download and uninstall threads still held: waiting, running, or
        ended and not yet released.
    */
    int getNumThreads() const;

    static constexpr int maxRunningDownloads = 2;

    /** How often the message thread looks again for ended threads whose
        system thread has not returned yet.
    */
    static constexpr int releaseIntervalMs = 100;

private:
    struct QueuedDownload
    {
        std::shared_ptr<DownloadAndInstallThread> thread;
        bool started = false;
        bool holdsSlot = false;
        bool ended = false;         // its end has been reported
        bool postponed = false;     // it waits for the backend, which holds the queue
        bool resumed = false;       // it waited, and goes on once a slot is free
        juce::uint64 resumesBefore = 0;   // resumeDownloads() calls before it last took a slot
    };

    class RunEnds;

    /** The product's download that has not ended yet, if any. */
    const DownloadAndInstallThread* findLiveDownloadLocked (Product*) const;
    bool hasDownloadLocked (Product*) const;

    /** A new download thread for the product, reporting to this manager. */
    std::shared_ptr<DownloadAndInstallThread> makeThread (Product* product, const juce::String& token, DownloadLimits threadLimits);

    /** True while a download waits for the backend: no other starts, since
        each would only find the backend away too.
    */
    bool isHeldForBackendLocked() const;

    /** The login token that link requests carry now. Any thread. */
    juce::String getToken() const;

    /** The folders of every installer this run has started, running or ended. */
    std::vector<juce::File> getThisRunsInstallerFolders() const;

    // Message thread: nothing holds the folder of an earlier run's installer any more.
    void earlierInstallerEnded (const Product::Ptr& product);

    // Message thread: an installer or an uninstaller has ended.
    void installerRunEnded (const std::shared_ptr<DownloadAndInstallThread>& thread, int exitStatus);
    void uninstallerRunEnded (const std::shared_ptr<UninstallThread>& thread, int exitStatus);
    void startWaitingDownloadsLocked();

    /** Deletes, outside the lock, every thread that has reported its end and
        whose system thread has returned; true while others have ended but
        still run.
    */
    bool releaseFinishedThreads();

    // Message thread: a release pass, repeated while threads are finishing.
    void handleAsyncUpdate() override;
    void timerCallback() override;

    // DownloadAndInstallThread::Listener
    void downloadEnded (DownloadAndInstallThread&) override;
    void downloadInvalid (Product*) override;
    void downloadCancelled (Product*) override;
    void downloadStarted (Product*) override;
    void downloadFinished (Product*, bool success, int httpStatus) override;
    void downloadProgress (Product*, float progress, int httpStatus) override;
    void installationStarted (Product*) override;
    void installationFinished (Product*) override;
    void installFailed (Product*, DownloadAndInstallThread::Failure) override;
    void downloadPostponed (DownloadAndInstallThread&) override;

    // UninstallThread::Listener
    void uninstallationStarted (Product*) override;
    void uninstallationFinished (Product*) override;
    void uninstallFailed (Product*, const juce::String& reason) override;

    ApiManager* const apiManager;

    mutable std::mutex queueLock;
    std::vector<QueuedDownload> downloadThreads;                                // guarded by queueLock

    // Taken out of the queue by cancelAllDownloads. They stay here, still
    // seen by the lookups and still holding their slots, until they have
    // reported their end and any installation has finished.
    std::vector<QueuedDownload> endingDownloads;                                // guarded by queueLock
    std::vector<std::shared_ptr<UninstallThread>> uninstallThreads;             // guarded by queueLock
    std::atomic<int> runningDownloads { 0 };                                    // changed under queueLock
    DownloadLimits limits;                                                      // guarded by queueLock

    // The token of the login in force, which every link request carries,
    // and how many resumes there were, for a download that found the backend
    // away after the login that brought it back.
    juce::String currentToken;                                                  // guarded by queueLock
    juce::uint64 resumes = 0;                                                   // guarded by queueLock

    // The folders of this run's installers that have ended; whatever they
    // left running there does not make their products busy.
    std::vector<juce::File> endedInstallerFolders;                              // guarded by queueLock

    EarlierInstallers earlierInstallers;

    platform::ConcurrentListenerList<Listener> listeners;

    // Shared with the callbacks of the installers and uninstallers started,
    // which may outlive this manager; closed by its destructor.
    std::shared_ptr<RunEnds> runEnds;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProductsInstallerManager)
    JUCE_DECLARE_NON_COPYABLE (ProductsInstallerManager)
};
