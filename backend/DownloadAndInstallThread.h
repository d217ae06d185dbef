/*
    Downloads one product's installer archive, unpacks it and starts the
    installer it holds, unattended.

    The thread asks the backend for the download link, checks what the
    reply names (the archive's address, a file name that is one path
    component, the installer's path inside the archive) and downloads the
    archive, holding every redirect on the way to the rule for download
    addresses, and unpacks it into a folder of its own under "temp" while it
    downloads: it first asks for the archive's last bytes, which hold its
    directory, checks every entry before anything is written, and then
    fetches the rest once, handing each piece to an unpack thread through a
    bounded queue. A server that ignores the range request sends the whole
    archive instead: it is written to a file, as it arrives, unpacked from
    there with the same checks and deleted. Only an HTTP 2xx reply counts,
    and a whole archive written to the file may take no more than the disk's
    free space less a margin (see DownloadLimits), nor more than an archive
    this program reads can be: a longer announced length is refused, a body
    that grows past it is stopped, and what was written is deleted. With
    every entry checked, the thread starts the installer through the
    platform layer, never through a shell, handing it the lock of the work
    folder it was unpacked into (see WorkFolder), and logs its start before
    its end can be told. The installer's end is told as soon as its own
    process has ended, whatever it left running; the folder is deleted
    afterwards, on the thread that reaped it, once nothing that holds the
    lock runs any more, or at once where the file system has no locks (an
    installer that ended well without writing the product's version file
    has handed over to a child, and its end waits for that child, where
    locks tell it). The folder goes at once when the installation
    ends without starting an installer; a partial download's folder likewise
    goes as soon as the download fails or is cancelled.

    All of it runs on this thread. A host that still sends is waited for,
    however slowly it sends; one that stays silent for long (a minute unless
    the limits say otherwise) is given up. Both the link request and the
    transfer stay where a cancellation or the destructor can cut them short
    at once, so that neither waits for a slow backend or archive host.

    A download goes through the phases waiting, requesting, downloading,
    installing, running (while its installer runs) and done. Exactly one of
    downloadInvalid, downloadFinished or downloadCancelled ends the download
    part, whichever way it ends, so that the manager's slot accounting
    cannot drift. A download that began but started no installer (a
    transfer that failed, an archive too large for the disk or one that
    failed its checks) then reports installFailed with the reason, so that
    the user can be told. A link request that gets no reply (none whole in
    its time) while the backend answers its connection check is such a
    failed download too (downloadFinished without success, then
    installFailed), not a refused link.

    An outage fails nothing. A link request that gets no reply, or a
    transfer that cannot connect, breaks off or falls silent, while the
    connection check gets no answer either, means the backend is away: the
    download goes back to waiting (downloadPostponed) and its thread waits
    where it stopped until resume() or a cancellation. Then it asks for its
    link again, or goes on with its transfer from the byte where it broke
    off (guarded by If-Range, so that an archive that changed meanwhile is
    fetched from its start; with a new link when the old one no longer
    serves), or from the start of the archive where the host takes no
    ranges. An unpacking that ran beside the transfer waits with it, so
    nothing is unpacked twice; one that has to start again deletes what it
    had unpacked first. A transfer that fails while the check answers (the
    archive host alone away, an error reply, a damaged archive) fails at
    once, as before. A cancellation is honoured
    in every phase before the installing one: the thread looks at it again
    before the transfer starts and before anything is unpacked, and a
    cancellation during a streamed unpacking deletes what was unpacked.

    A download made of range requests reports HTTP status 200 for its
    progress and its end, as one reply with the whole archive would have;
    the request log says how a transfer that failed ended (broken off after
    so many bytes, silent, refused, an error status).
*/
#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "ApiManager.h"
#include "ArchiveUnpacker.h"
#include "ArchiveUnpackerThread.h"
#include "DownloadLimits.h"
#include "Product.h"
#include "WebTransfer.h"
#include "WorkFolder.h"

class DownloadAndInstallThread : public juce::Thread
{
public:
    /** Why a download that began started no installer. */
    enum class Failure
    {
        download,     // the transfer broke off, fell silent or was answered with an error
        diskSpace,    // the archive would not fit on the disk with room to spare
        archive,      // the archive failed its checks, or its installer could not be started
        noAnswer      // the backend answered its connection check, but not the request for the link
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void downloadInvalid (Product*) {}
        virtual void downloadCancelled (Product*) {}
        virtual void downloadStarted (Product*) {}
        virtual void downloadFinished (Product*, bool /*success*/, int /*httpStatus*/) {}
        virtual void downloadProgress (Product*, float /*progress*/, int /*httpStatus*/) {}
        virtual void installationStarted (Product*) {}
        virtual void installationFinished (Product*) {}

        /** Comes last, after downloadFinished or installationFinished, when a
            download that began (or whose link request got no answer) started
            no installer, on the same thread. Not for a refused link
            (downloadInvalid), a cancellation or a thread being deleted.
        */
        virtual void installFailed (Product*, Failure) {}

        /** The link request or the transfer got no reply, nor did the
            connection check asked after it: the download waits again, its
            thread parked where it stopped, and reports nothing more until
            resume() or a cancellation. On this thread.
        */
        virtual void downloadPostponed (DownloadAndInstallThread&) {}

        /** Comes just before the one report that ends the download part, on
            the same thread, naming the thread: a product may have a newer
            download of its own by then.
        */
        virtual void downloadEnded (DownloadAndInstallThread&) {}
    };

    enum class Phase
    {
        waiting,        // queued, not started
        requesting,     // asking the backend for the link
        downloading,    // the transfer is starting or running
        installing,     // unpacking and starting the installer
        running,        // the installer runs (until installerEnded())
        done            // ended, failed or cancelled
    };

    DownloadAndInstallThread (Product::Ptr product, ApiManager* apiManager, const juce::String& token,
                              DownloadLimits limits = {});

    /** Stops the thread and any transfer or unpacking, and waits for them. */
    ~DownloadAndInstallThread() override;

    void addListener (Listener*);
    void removeListener (Listener*);

    Product* getProduct() const noexcept                  { return product.get(); }
    Phase getPhase() const;

    /** Whether downloadStarted has been reported: the archive's host has
        answered. Any thread.
    */
    bool hasReportedStart() const;
    bool isCancelled() const noexcept                     { return cancelled.load(); }

    /** Cancels a download that waits, asks for its link or downloads, and
        reports downloadCancelled on the calling thread. An installation that
        has begun, or a download that has ended, is not cancelled: then
        nothing is reported and false is returned.
    */
    bool cancel();

    /** Sends a download that waits for the backend (see downloadPostponed)
        on its way again, from where it stopped; also when asked just before
        it has begun to wait. False when it does not wait for the backend
        (cancelled, or not postponed). Any thread.
    */
    bool resume();

    /** Where each link request takes its login token from, so that it
        carries the token of the login in force when it is sent, not of the
        one the download was queued under: a backend may end a token at the
        next login or at its expiry. Set it before the thread starts; until
        then the token given to the constructor is used. Called on this
        thread with no lock held.
    */
    void setTokenSource (std::function<juce::String()> source);

    /** Makes an unpacking in progress stop at its next buffer (or its checks
        at their next entry) and keeps any installer from being started.
        Nothing is reported for it but installationFinished.
    */
    void abortInstallation() noexcept;

    /** Called once the installer this thread started has ended, with its
        exit status (see ProcessLauncher), before its folder is removed; for
        an installer that ended with status 0 without writing the product's
        version file, only once whatever it started that holds the folder has
        ended too. It comes on a thread that belongs to no one, possibly long
        after this object has gone, so it must hold whatever it uses. Set it
        before the thread starts.
    */
    std::function<void (int exitStatus)> onInstallerEnded;

    /** Tells the thread that its installer has ended: it is done. */
    void installerEnded();

    /** The work folder its installer was started in, known (and tagged
        with the product's id) just before the installer starts; an empty
        File until then. Any thread.
    */
    juce::File getInstallerFolder() const;

    /** Called on this thread for each piece of the archive written, with
        what has arrived so far; a length below 1 means it is not known.
    */
    void progress (juce::int64 bytesDownloaded, juce::int64 totalLength, int httpStatus);

    /** Which progress calls are reported: the 1st, the 2nd and every 150th,
        and any that comes progressReportMs or more after the last report,
        so that a slow transfer's bar moves at least as often as that.
    */
    static constexpr int progressInterval = 150;
    static constexpr int progressReportMs = 500;

    /** How long a connection may take to open before the transfer is given up. */
    static constexpr int connectionTimeoutMs = 4000;

    /** The largest archive this program reads: without ZIP64, the entries'
        data ends below 4 GiB, and the directory and the end record follow.
        A whole download that grows past it is no archive to install.
    */
    static constexpr juce::int64 largestArchiveBytes = 0xffffffffLL + ArchiveUnpacker::maxDirectoryBytes + 22 + 0xffff;

    /** How much of the archive's end is asked for first. An archive whose
        directory is larger (thousands of entries) is downloaded whole and
        unpacked from the file.
    */
    static constexpr int tailRequestBytes = 512 * 1024;

private:
    class ArchiveSink;
    class BodySink;
    struct Part;
    struct Link;

    /** What became of a link request. */
    enum class LinkOutcome
    {
        link,           // a usable link came
        backendAway,    // no reply, nor to the connection check
        noAnswer,       // no reply while the check answered
        refused,        // refused, or a reply that names no usable archive
        stopping        // cancelled or being deleted meanwhile
    };

    /** What follows a transfer that did not come whole. */
    enum class AfterFailure
    {
        goOn,           // the backend was away and is back: try again from where it stopped
        fail,           // a failure of the transfer's own: report it
        stop            // cancelled or being deleted: report nothing
    };

    /** How a streamed download ended: done, whatever its outcome, or to be
        started again from the archive's start.
    */
    enum class StreamEnd { done, startAgain };

    void run() override;
    void requestDownloadLinkAndStart();
    LinkOutcome askForLink (Link& link, juce::String& reason);

    /** Asks for the link, and again each time the backend is back after an
        outage that left the request without a reply; never backendAway.
    */
    LinkOutcome askForLinkThroughOutages (Link& link, juce::String& reason, Phase goOnAs);

    /** A resumed transfer's old link that no longer serves is replaced by a
        new one; false when none came.
    */
    bool renewLink();

    /** Reports downloadPostponed and parks the thread until resume() or a
        stop; true when it goes on, in the phase given.
    */
    bool waitForBackend (Phase goOnAs, const juce::String& why);

    /** After a transfer that did not come whole: when it was the
        connection that failed and the backend has gone with it, waits for
        it (see waitForBackend).
    */
    AfterFailure waitOutOutage (const platform::WebTransfer::Result& result);

    void downloadArchive();
    /** One request for the archive, or the range of it given. goesOn: it
        continues a transfer that broke off, so only the same archive may
        answer it (If-Range).
    */
    platform::WebTransfer::Result fetch (platform::WebTransfer& web, platform::WebTransfer::Sink& sink,
                                         const juce::String& range, bool goesOn = false);
    platform::WebTransfer::Result fetchWhole (platform::WebTransfer& web, ArchiveSink& sink);
    void endWholeDownload (ArchiveSink& sink, const platform::WebTransfer::Result& result);
    StreamEnd streamArchive (platform::WebTransfer& web, Part tail);

    /** Reports downloadStarted once, unless the download is being stopped. */
    bool reportStarted();

    /** Releases the transfer. True when the archive came whole with a 2xx
        reply; otherwise what came of it is deleted.
    */
    bool endTransfer (bool success, int httpStatus);

    /** Reports the end of the download, and a failure's reason after it;
        true when the installation follows.
    */
    bool endDownload (bool ok, int httpStatus, const juce::String& how, Failure failure = Failure::download);

    /** How a transfer that did not come whole ended, for the request log. */
    juce::String describeEnd (const platform::WebTransfer::Result& result, juce::int64 bytesHeld, juce::int64 total) const;

    /** The largest whole archive that may be written into the download's folder. */
    juce::int64 getLargestWholeArchive() const;

    bool isStopping() const;
    void installDownloadedFile();
    void startInstaller (ArchiveUnpacker& unpacker, const juce::Result& unpacked);
    void endInstallationWithoutStart (const juce::String& reason, Failure failure = Failure::archive);
    void discardDownload();
    void log (const juce::String& text) const;

    template <typename Callback>
    void callListeners (Callback&& callback);

    template <typename Callback>
    void reportEnd (Callback&& callback);

    const Product::Ptr product;
    ApiManager* const apiManager;
    const juce::String token;
    const DownloadLimits limits;
    std::function<juce::String()> tokenSource;

    juce::URL downloadUrl;
    juce::File targetFile;

    // The archive's validator from its first reply (a strong ETag, else its
    // Last-Modified date), sent as If-Range when a transfer goes on, so that
    // a host whose archive changed meanwhile sends it whole.
    juce::String archiveValidator;

    // The transfer has waited for the backend since its link came: a reply
    // refusing the link then means that the link has expired.
    bool resumedSinceLink = false;

    // Guarded by stateLock: the folder the whole archive is written into.
    platform::WorkFolder downloadFolder;

    // Guarded by stateLock: the folder its installer runs from.
    juce::File installerFolder;
    juce::String executable;

    // Guarded by stateLock. Only this thread runs and deletes it; others
    // may only call its cancel(), under the lock.
    std::unique_ptr<platform::WebTransfer> transfer;

    // Guarded by stateLock, like the transfer: the unpack thread of a
    // streamed download, while there is one.
    ArchiveUnpackerThread* unpacking = nullptr;

    // Cuts the link request short.
    ApiManager::Cancellation linkRequest;

    platform::ConcurrentListenerList<Listener> listeners;

    mutable std::mutex stateLock;

    // Held while a cancellation changes the phase and while downloadStarted
    // is reported, so that the two are never reported out of order.
    std::recursive_mutex reportLock;
    Phase phase = Phase::waiting;
    std::atomic<bool> startReported { false };     // written under reportLock; read anywhere
    std::atomic<bool> cancelled { false }, aborted { false };
    std::atomic<int> progressCalls { 0 };
    std::atomic<juce::uint32> lastProgressReport { 0 };

    // Guarded by stateLock: resume() was called for the wait under way (or
    // about to begin); the parked thread waits on backendBack.
    bool resumeAsked = false;
    std::condition_variable backendBack;

    // The unpacker's stop flag while it checks the archive's entries, before
    // its own thread (whose stop() then takes over) exists: set by cancel()
    // and abortInstallation().
    std::atomic<bool> unpackStop { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadAndInstallThread)
};
