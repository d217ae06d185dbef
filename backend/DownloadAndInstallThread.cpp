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
    bool isSuccessStatus (int status) noexcept   { return status >= 200 && status < 300; }
}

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
        // A host that has gone silent would hold the transfer, and so the
        // wait below, for good. The thread opens no transfer after the exit
        // flag is set.
        const std::lock_guard<std::mutex> sl (stateLock);

        if (transfer != nullptr)
            transfer->cancel();
    }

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

    downloadUrl = juce::URL (fileText);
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
    std::unique_ptr<juce::FileOutputStream> out;
    juce::WebInputStream* stream = nullptr;

    {
        const std::lock_guard<std::mutex> sl (stateLock);

        if (cancelled || threadShouldExit())
            return;

        phase = Phase::downloading;

        if (targetFile != juce::File())
            out = targetFile.createOutputStream (bufferSize);

        // Kept where cancel() and the destructor can reach it from the very
        // start: the connect itself may be what never ends.
        transfer = std::make_unique<juce::WebInputStream> (downloadUrl, false);
        transfer->withConnectionTimeout (connectionTimeoutMs);
        stream = transfer.get();
    }

    // Waits for the reply's headers; a host that stays silent is given up
    // after the time-out, a cancellation ends it at once.
    const auto connected = out != nullptr && stream->connect (nullptr) && ! stream->isError();
    const auto status = stream->getStatusCode();

    bool started = false, stopping = false;

    {
        const std::lock_guard<std::recursive_mutex> rl (reportLock);

        {
            const std::lock_guard<std::mutex> sl (stateLock);
            stopping = isStopping();
            started = connected && ! stopping;

            if (! started && ! stopping)
                phase = Phase::done;
        }

        // Under the report lock, so that a cancellation is never reported
        // before it, and before any progress, which only the copy below makes.
        if (started)
            callListeners ([this] (Listener& l) { l.downloadStarted (product.get()); });
    }

    if (stopping)
    {
        // Cancelled while connecting: the canceller has reported it.
        endTransfer (std::move (out), false, status);
        return;
    }

    if (! started)
    {
        endTransfer (std::move (out), false, status);
        log ("Download Could Not Start For Product: " + juce::String (product->getId()) + " - " + downloadUrl.toString (false));
        reportEnd ([this] (Listener& l) { l.downloadInvalid (product.get()); });
        return;
    }

    // One fixed buffer, whatever the archive's size.
    const auto totalLength = stream->getTotalLength();
    juce::HeapBlock<char> buffer ((size_t) bufferSize);
    juce::int64 downloaded = 0;
    bool failed = false;

    while (! (stream->isExhausted() || stream->isError() || isStopping()))
    {
        progress (downloaded, totalLength, status);

        const auto wanted = totalLength < 0 ? (juce::int64) bufferSize
                                            : juce::jmin ((juce::int64) bufferSize, totalLength - downloaded);
        const auto got = stream->read (buffer.get(), (int) wanted);

        if (got < 0 || isStopping() || stream->isError())
            break;

        if (! out->write (buffer.get(), (size_t) got))
        {
            failed = true;
            break;
        }

        downloaded += got;

        if (downloaded == totalLength)
            break;
    }

    out->flush();

    // A transfer cut short is a failure, even when what came was written.
    failed = failed || out->getStatus().failed() || isStopping() || stream->isError()
               || (totalLength > 0 && downloaded < totalLength);

    endDownload (endTransfer (std::move (out), ! failed, status), status);
}

bool DownloadAndInstallThread::endTransfer (std::unique_ptr<juce::FileOutputStream> out, bool success, int status)
{
    out.reset();
    std::unique_ptr<juce::WebInputStream> finished;

    {
        const std::lock_guard<std::mutex> sl (stateLock);
        finished = std::move (transfer);
    }

    finished.reset();

    // A 404 page arrives as a successful transfer: only a 2xx reply counts.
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
