#include "DownloadAndInstallThread.h"

#include "ApiManager.h"
#include "ArchiveUnpacker.h"
#include "CV_Constants.h"
#include "DownloadAddress.h"
#include "ProcessLauncher.h"
#include "ReplyXml.h"
#include "SafeNames.h"

namespace
{
    bool isSuccessStatus (int status) noexcept   { return platform::WebTransfer::FileSink::isSuccessStatus (status); }
}

//==============================================================================
/* Writes the archive as it comes, reports the start of its reply and its
   progress, and stops the transfer as soon as the download is stopped.
*/
class DownloadAndInstallThread::ArchiveSink : public platform::WebTransfer::FileSink
{
public:
    ArchiveSink (DownloadAndInstallThread& threadToReport, const juce::File& target)
        : FileSink (target), thread (threadToReport)
    {
    }

    bool begin (const platform::WebTransfer::Head& head) override
    {
        status = head.status;
        totalLength = head.contentLength;
        started = thread.reportStarted();

        // Only a 2xx reply is written: an error page ends the transfer here.
        return started && FileSink::begin (head);
    }

    bool write (const char* data, size_t size) override
    {
        if (thread.isStopping() || ! FileSink::write (data, size))
            return false;

        thread.progress (getBytesWritten(), totalLength, status);
        return true;
    }

    bool hasStarted() const noexcept     { return started; }

private:
    DownloadAndInstallThread& thread;
    int status = 0;
    juce::int64 totalLength = -1;
    bool started = false;
};

//==============================================================================
DownloadAndInstallThread::DownloadAndInstallThread (Product::Ptr productToInstall, ApiManager* api, const juce::String& loginToken)
    : juce::Thread ((productToInstall != nullptr ? productToInstall->getName() : juce::String()) + " Download And Install Thread"),
      product (std::move (productToInstall)),
      apiManager (api),
      token (loginToken)
{
}

DownloadAndInstallThread::~DownloadAndInstallThread()
{
    abortInstallation();
    signalThreadShouldExit();

    {
        // A backend or host that has gone silent would hold the thread, and
        // so the wait below, for a long time. The thread starts no transfer
        // after the exit flag is set.
        const std::lock_guard<std::mutex> sl (stateLock);

        if (transfer != nullptr)
            transfer->cancel();
    }

    linkRequest.cancel();

    // An unpacking in progress stops at its next buffer.
    stopThread (-1);
    listeners.clear();
}

void DownloadAndInstallThread::addListener (Listener* l)      { listeners.add (l); }
void DownloadAndInstallThread::removeListener (Listener* l)   { listeners.remove (l); }

template <typename Callback>
void DownloadAndInstallThread::callListeners (Callback&& callback)
{
    listeners.call (std::forward<Callback> (callback));
}

template <typename Callback>
void DownloadAndInstallThread::reportEnd (Callback&& callback)
{
    callListeners ([this] (Listener& l) { l.downloadEnded (*this); });
    callListeners (std::forward<Callback> (callback));
}

DownloadAndInstallThread::Phase DownloadAndInstallThread::getPhase() const
{
    const std::lock_guard<std::mutex> sl (stateLock);
    return phase;
}

void DownloadAndInstallThread::log (const juce::String& text) const
{
    if (apiManager != nullptr)
        apiManager->writeToLog (text);
}

//==============================================================================
bool DownloadAndInstallThread::cancel()
{
    {
        const std::lock_guard<std::recursive_mutex> rl (reportLock);
        const std::lock_guard<std::mutex> sl (stateLock);

        if (phase == Phase::installing || phase == Phase::done)
            return false;

        cancelled = true;
        phase = Phase::done;

        // Cuts a connect or a read short without waiting for the thread,
        // which then sees the flag and leaves quietly.
        if (transfer != nullptr)
            transfer->cancel();
    }

    linkRequest.cancel();

    discardDownload();

    log ("Download Cancelled For Product: " + juce::String (product != nullptr ? product->getId() : 0));
    reportEnd ([this] (Listener& l) { l.downloadCancelled (product.get()); });
    return true;
}

void DownloadAndInstallThread::abortInstallation() noexcept
{
    aborted = true;
}

//==============================================================================
void DownloadAndInstallThread::run()
{
    const ApiManager::ScopedCancellation scope (linkRequest);

    {
        const std::lock_guard<std::mutex> sl (stateLock);

        if (product == nullptr || cancelled || phase != Phase::waiting)
            return;

        // Without a backend there is no link to ask for; the download still
        // has to end, or its slot would never come back.
        phase = apiManager != nullptr ? Phase::requesting : Phase::done;
    }

    if (apiManager == nullptr)
        reportEnd ([this] (Listener& l) { l.downloadInvalid (product.get()); });
    else
        requestDownloadLinkAndStart();
}

void DownloadAndInstallThread::requestDownloadLinkAndStart()
{
    const auto response = apiManager->requestDownloadLink (token, product->getId());

    juce::String reason;
    juce::String fileText, filenameText, executableText;

    if (! response.valid || response.message.isNotEmpty())
    {
        reason = "the backend refused the request" + (response.message.isNotEmpty() ? ": " + response.message : juce::String());
    }
    else if (auto xml = juce::parseXML (response.response))
    {
        fileText = ReplyXml::childText (*xml, ServerKeys::file).trim();

        if (ReplyXml::findChild (*xml, ServerKeys::file) != nullptr)
        {
            filenameText = ReplyXml::childText (*xml, ServerKeys::filename).trim();
            executableText = ReplyXml::childText (*xml, ServerKeys::executable).trim();
        }

        if (fileText.isEmpty() || filenameText.isEmpty() || executableText.isEmpty())
            reason = "the reply lacks \"file\", \"filename\" or \"executable\"";
        else if (! platform::SafeNames::isSafeComponent (filenameText))
            reason = "the file name \"" + filenameText + "\" is not a plain file name";
        else if (! DownloadAddress::isAllowed (fileText, WebLinks::backendUrl()))
            reason = "the archive address is not allowed: " + fileText;
    }
    else
    {
        reason = "the reply is not XML";
    }

    {
        const std::lock_guard<std::mutex> sl (stateLock);

        // Cancelled while waiting for the reply: the canceller has reported it.
        if (cancelled || threadShouldExit())
            return;

        if (reason.isNotEmpty())
            phase = Phase::done;
    }

    if (reason.isNotEmpty())
    {
        log ("Invalid Download Link For Product: " + juce::String (product->getId()) + " - " + reason);
        reportEnd ([this] (Listener& l) { l.downloadInvalid (product.get()); });
        return;
    }

    // Kept as it came: parsing could change how its query is written.
    downloadUrl = juce::URL::createWithoutParsing (fileText);
    executable = executableText;

    {
        const std::lock_guard<std::mutex> sl (stateLock);

        // Made under the lock, after the last look at the flags: a canceller
        // either finds the folder and deletes it, or comes before it exists.
        if (cancelled || threadShouldExit())
            return;

        downloadFolder = ArchiveUnpacker::createNewFolder (AppPaths::tempFolder(), "download");
        targetFile = platform::SafeNames::childOf (downloadFolder, filenameText);
    }

    downloadArchive();
}

void DownloadAndInstallThread::downloadArchive()
{
    platform::WebTransfer* web = nullptr;

    {
        const std::lock_guard<std::mutex> sl (stateLock);

        if (cancelled || threadShouldExit())
            return;

        phase = Phase::downloading;

        // Kept where cancel() and the destructor can reach it from the very
        // start: the connect itself may be what never ends.
        transfer = std::make_unique<platform::WebTransfer>();
        web = transfer.get();
    }

    ArchiveSink sink (*this, targetFile);
    platform::WebTransfer::Result result;

    // A file that cannot be written is no reason to connect.
    if (targetFile != juce::File() && sink.open())
    {
        platform::WebTransfer::Request request;
        request.url = downloadUrl.toString (true);
        request.connectTimeoutMs = connectionTimeoutMs;
        request.receiveBufferBytes = platform::WebTransfer::bulkReceiveBufferBytes;
        request.redirectRule = DownloadAddress::redirectRule (WebLinks::backendUrl());
        result = web->perform (request, sink);
    }

    const auto written = sink.close();
    const auto status = result.head.status;

    if (! sink.hasStarted())
    {
        bool stopping = false;

        {
            const std::lock_guard<std::mutex> sl (stateLock);
            stopping = isStopping();

            if (! stopping)
                phase = Phase::done;
        }

        endTransfer (false, status);

        // Cancelled while connecting: the canceller has reported it.
        if (stopping)
            return;

        log ("Download Could Not Start For Product: " + juce::String (product->getId()) + " - " + downloadUrl.toString (false)
               + (result.error.isNotEmpty() ? " - " + result.error : juce::String()));
        reportEnd ([this] (Listener& l) { l.downloadInvalid (product.get()); });
        return;
    }

    // A transfer cut short is a failure, even when what came was written.
    const auto ok = result.isComplete() && written && ! isStopping();
    endDownload (endTransfer (ok, status), status);
}

bool DownloadAndInstallThread::reportStarted()
{
    // Under the report lock, so that a cancellation is never reported before
    // it, and before any progress, which only the pieces after it make.
    const std::lock_guard<std::recursive_mutex> rl (reportLock);

    if (isStopping())
        return false;

    callListeners ([this] (Listener& l) { l.downloadStarted (product.get()); });
    return true;
}

bool DownloadAndInstallThread::endTransfer (bool success, int status)
{
    std::unique_ptr<platform::WebTransfer> finished;

    {
        const std::lock_guard<std::mutex> sl (stateLock);
        finished = std::move (transfer);
    }

    finished.reset();

    // A 404 page is never a download: only a 2xx reply counts.
    const auto ok = success && isSuccessStatus (status);

    if (! ok)
        discardDownload();

    return ok;
}

bool DownloadAndInstallThread::isStopping() const
{
    return cancelled || threadShouldExit();
}

void DownloadAndInstallThread::progress (juce::int64 bytesDownloaded, juce::int64 totalLength, int httpStatus)
{
    if (cancelled)
        return;

    const auto call = progressCalls++;

    if (call == 1 || call % progressInterval == 0)
    {
        // Without a length, as with a chunked reply, there is nothing to measure.
        const auto fraction = totalLength > 0 ? (float) bytesDownloaded / (float) totalLength : 0.0f;
        callListeners ([&] (Listener& l) { l.downloadProgress (product.get(), fraction, httpStatus); });
    }
}

void DownloadAndInstallThread::endDownload (bool ok, int status)
{
    {
        const std::lock_guard<std::mutex> sl (stateLock);

        // Cancelled meanwhile: the canceller has reported it. Being deleted:
        // nothing more is reported.
        if (phase != Phase::downloading || isStopping())
            return;

        phase = ok ? Phase::installing : Phase::done;
    }

    if (! ok)
        log ("Download Failed For Product: " + juce::String (product->getId()) + " - HTTP status " + juce::String (status));

    reportEnd ([&] (Listener& l) { l.downloadFinished (product.get(), ok, status); });

    if (ok)
        installDownloadedFile();
}

//==============================================================================
void DownloadAndInstallThread::installDownloadedFile()
{
    callListeners ([this] (Listener& l) { l.installationStarted (product.get()); });

    if (aborted)
        return endInstallationWithoutStart ("stopped before unpacking");

    ArchiveUnpacker unpacker (targetFile);
    unpacker.setStopFlag (&aborted);
    const auto result = unpacker.unpackIntoNewFolder (AppPaths::tempFolder());

    if (result.failed())
        return endInstallationWithoutStart ("the archive could not be unpacked: " + result.getErrorMessage());

    const auto installer = platform::SafeNames::resolveInside (unpacker.getFolder(), executable);

    if (installer == juce::File() || ! unpacker.wasUnpacked (installer)
         || installer.isSymbolicLink() || ! installer.existsAsFile())
        return endInstallationWithoutStart ("the archive holds no installer \"" + executable + "\"");

    if (aborted)
        return endInstallationWithoutStart ("stopped before the installer started");

    // Only now, with every check passed, may the installer run.
    if (! installer.setExecutePermission (true))
        return endInstallationWithoutStart ("the installer cannot be made executable");

    if (! platform::ProcessLauncher::startDetached (installer, InstallerArgs::unattendedArguments(), unpacker.getFolder()))
        return endInstallationWithoutStart ("the installer could not be started: " + installer.getFullPathName());

    {
        const std::lock_guard<std::mutex> sl (stateLock);
        phase = Phase::done;
    }

    log ("Installer Started For Product: " + juce::String (product->getId()) + " - " + installer.getFullPathName());
}

void DownloadAndInstallThread::endInstallationWithoutStart (const juce::String& reason)
{
    {
        const std::lock_guard<std::mutex> sl (stateLock);
        phase = Phase::done;
    }

    log ("Installation Failed For Product: " + juce::String (product->getId()) + " - " + reason);
    callListeners ([this] (Listener& l) { l.installationFinished (product.get()); });
}

void DownloadAndInstallThread::discardDownload()
{
    juce::File folder;

    {
        const std::lock_guard<std::mutex> sl (stateLock);
        folder = downloadFolder;
    }

    if (folder != juce::File())
        folder.deleteRecursively (false);
}
