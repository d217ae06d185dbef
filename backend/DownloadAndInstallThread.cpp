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
    startDecided.signal();
    stopThread (-1);

    std::unique_ptr<juce::URL::DownloadTask> taskToDelete;

    {
        const std::lock_guard<std::mutex> sl (stateLock);
        taskToDelete = std::move (task);
    }

    // Waits for the task's thread, which may be unpacking: the abort flag
    // above makes that stop at its next buffer.
    taskToDelete.reset();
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
    std::unique_ptr<juce::URL::DownloadTask> taskToDelete;

    {
        const std::lock_guard<std::recursive_mutex> rl (reportLock);
        const std::lock_guard<std::mutex> sl (stateLock);

        if (phase == Phase::installing || phase == Phase::done)
            return false;

        cancelled = true;
        phase = Phase::done;
        taskToDelete = std::move (task);
    }

    // Deleting the task stops the transfer without a finished() call; the
    // thread's body, if it still runs, sees the flag and leaves quietly.
    taskToDelete.reset();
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
        downloadFolder = ArchiveUnpacker::createNewFolder (AppPaths::tempFolder(), "download");
        targetFile = platform::SafeNames::childOf (downloadFolder, filenameText);
    }

    startDownload();
}

void DownloadAndInstallThread::startDownload()
{
    std::unique_ptr<juce::URL::DownloadTask> newTask;
    juce::File target;

    {
        const std::lock_guard<std::mutex> sl (stateLock);

        if (cancelled || threadShouldExit())
            return;

        phase = Phase::downloading;
        target = targetFile;
    }

    // Connecting blocks until the reply's headers are in; a cancellation
    // meanwhile is seen just below.
    if (target != juce::File())
        newTask = downloadUrl.downloadToFile (target, juce::URL::DownloadTaskOptions().withListener (this));

    bool invalid = false, started = false;

    {
        const std::lock_guard<std::recursive_mutex> rl (reportLock);

        {
            const std::lock_guard<std::mutex> sl (stateLock);

            if (! cancelled && ! threadShouldExit())
            {
                invalid = newTask == nullptr || newTask->hadError();
                started = ! invalid;

                if (invalid)
                    phase = Phase::done;
                else
                    task = std::move (newTask);
            }
        }

        // Reported before the task's callbacks may go on, so that nothing
        // overtakes it, and under the report lock, so that a cancellation
        // never comes before it.
        if (started)
            callListeners ([this] (Listener& l) { l.downloadStarted (product.get()); });
    }

    startDecided.signal();

    if (newTask != nullptr || invalid || cancelled)
    {
        newTask.reset();
        discardDownload();
    }

    if (invalid)
    {
        log ("Download Could Not Start For Product: " + juce::String (product->getId()) + " - " + downloadUrl.toString (false));
        reportEnd ([this] (Listener& l) { l.downloadInvalid (product.get()); });
    }
}

//==============================================================================
void DownloadAndInstallThread::progress (juce::URL::DownloadTask* t, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    if (t != nullptr)
        startDecided.wait (-1);

    if (cancelled)
        return;

    const auto call = progressCalls++;

    if (call == 1 || call % progressInterval == 0)
    {
        const auto fraction = t != nullptr ? (float) bytesDownloaded / (float) totalLength : 0.0f;
        const auto status = t != nullptr ? t->statusCode() : 0;
        callListeners ([&] (Listener& l) { l.downloadProgress (product.get(), fraction, status); });
    }
}

void DownloadAndInstallThread::finished (juce::URL::DownloadTask* t, bool success)
{
    startDecided.wait (-1);

    const auto status = t != nullptr ? t->statusCode() : 0;

    // A 404 page arrives as a successful transfer: only a 2xx reply counts.
    const auto ok = success && t != nullptr && isSuccessStatus (status);

    {
        const std::lock_guard<std::mutex> sl (stateLock);

        if (phase != Phase::downloading || cancelled)
            return;

        phase = ok ? Phase::installing : Phase::done;
    }

    if (! ok)
    {
        discardDownload();
        log ("Download Failed For Product: " + juce::String (product->getId()) + " - HTTP status " + juce::String (status));
    }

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
