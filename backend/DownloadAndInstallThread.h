/*
    Downloads one product's installer archive, unpacks it and starts the
    installer it holds, unattended.

    The thread asks the backend for the download link, checks what the
    reply names (the archive's address, a file name that is one path
    component, the installer's path inside the archive) and downloads the
    archive into a new folder under "temp", each piece written to the file
    as it arrives; every redirect on the way is held to the rule for
    download addresses. When the transfer ends with an HTTP 2xx reply, the
    thread unpacks the archive into a folder of its own, with every entry
    checked, and starts the installer through the platform layer, never
    through a shell.

    All of it runs on this thread. A host that stays silent is given up
    after a time-out, and both the link request and the transfer stay where
    a cancellation or the destructor can cut them short at once, so that
    neither waits for a slow backend or archive host.

    A download goes through the phases waiting, requesting, downloading,
    installing and done. Exactly one of downloadInvalid, downloadFinished or
    downloadCancelled ends the download part, whichever way it ends, so that
    the manager's slot accounting cannot drift. A cancellation is honoured
    in every phase before the installing one: the thread looks at it again
    before the transfer starts and before anything is unpacked.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>
#include <mutex>

#include "ApiManager.h"
#include "Product.h"
#include "WebTransfer.h"

class DownloadAndInstallThread : public juce::Thread
{
public:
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
        done            // ended, failed or cancelled
    };

    DownloadAndInstallThread (Product::Ptr product, ApiManager* apiManager, const juce::String& token);

    /** Stops the thread and any transfer or unpacking, and waits for them. */
    ~DownloadAndInstallThread() override;

    void addListener (Listener*);
    void removeListener (Listener*);

    Product* getProduct() const noexcept                  { return product.get(); }
    Phase getPhase() const;
    bool isCancelled() const noexcept                     { return cancelled.load(); }

    /** Cancels a download that waits, asks for its link or downloads, and
        reports downloadCancelled on the calling thread. An installation that
        has begun, or a download that has ended, is not cancelled: then
        nothing is reported and false is returned.
    */
    bool cancel();

    /** Makes an unpacking in progress stop at its next buffer and keeps any
        installer from being started. Nothing is reported for it but
        installationFinished.
    */
    void abortInstallation() noexcept;

    /** Called on this thread for each piece of the archive written, with
        what has arrived so far; a length below 1 means it is not known.
    */
    void progress (juce::int64 bytesDownloaded, juce::int64 totalLength, int httpStatus);

    /** Which progress calls are reported: the 1st, the 2nd and every 150th. */
    static constexpr int progressInterval = 150;

    /** How long a connection may take to open, and a host may stay silent,
        before the transfer is given up.
    */
    static constexpr int connectionTimeoutMs = 4000;

private:
    class ArchiveSink;

    void run() override;
    void requestDownloadLinkAndStart();
    void downloadArchive();

    /** Reports downloadStarted unless the download is being stopped. */
    bool reportStarted();

    /** Releases the transfer. True when the archive came whole with a 2xx
        reply; otherwise what came of it is deleted.
    */
    bool endTransfer (bool success, int httpStatus);

    void endDownload (bool ok, int httpStatus);
    bool isStopping() const;
    void installDownloadedFile();
    void endInstallationWithoutStart (const juce::String& reason);
    void discardDownload();
    void log (const juce::String& text) const;

    template <typename Callback>
    void callListeners (Callback&& callback);

    template <typename Callback>
    void reportEnd (Callback&& callback);

    const Product::Ptr product;
    ApiManager* const apiManager;
    const juce::String token;

    juce::URL downloadUrl;
    juce::File downloadFolder, targetFile;
    juce::String executable;

    // Guarded by stateLock. Only this thread runs and deletes it; others
    // may only call its cancel(), under the lock.
    std::unique_ptr<platform::WebTransfer> transfer;

    // Cuts the link request short.
    ApiManager::Cancellation linkRequest;

    platform::ConcurrentListenerList<Listener> listeners;

    mutable std::mutex stateLock;

    // Held while a cancellation changes the phase and while downloadStarted
    // is reported, so that the two are never reported out of order.
    std::recursive_mutex reportLock;
    Phase phase = Phase::waiting;
    std::atomic<bool> cancelled { false }, aborted { false };
    std::atomic<int> progressCalls { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadAndInstallThread)
};
