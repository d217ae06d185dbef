#include "DownloadAndInstallThread.h"

#include "ApiManager.h"
#include "ArchiveUnpacker.h"
#include "CV_Constants.h"
#include "DownloadAddress.h"
#include "FileIdentity.h"
#include "InstallerHandOver.h"
#include "ProcessIdentity.h"
#include "ProcessLauncher.h"
#include "ProductVersionFile.h"
#include "ReplyXml.h"
#include "SafeNames.h"

namespace
{
    bool isSuccessStatus (int status) noexcept   { return platform::WebTransfer::FileSink::isSuccessStatus (status); }

    // What the pieces of a download made of range requests report, together
    // being the whole archive.
    constexpr int wholeArchiveStatus = 200;

    /** The byte range of a 206 reply ("bytes first-last/total"); false when
        it names no known total.
    */
    bool readContentRange (const platform::WebTransfer::Head& head, juce::int64& first, juce::int64& last, juce::int64& total)
    {
        const auto text = head.getHeader ("Content-Range");

        if (! text.startsWithIgnoreCase ("bytes "))
            return false;

        const auto range = text.substring (6).upToFirstOccurrenceOf ("/", false, false).trim();
        const auto size = text.fromFirstOccurrenceOf ("/", false, false).trim();
        const auto from = range.upToFirstOccurrenceOf ("-", false, false).trim();
        const auto to = range.fromFirstOccurrenceOf ("-", false, false).trim();
        const juce::String digits ("0123456789");

        if (from.isEmpty() || to.isEmpty() || size.isEmpty()
             || ! from.containsOnly (digits) || ! to.containsOnly (digits) || ! size.containsOnly (digits))
            return false;

        first = from.getLargeIntValue();
        last = to.getLargeIntValue();
        total = size.getLargeIntValue();
        return first <= last && last < total;
    }

    /** What tells that a later reply still sends the same archive: a strong
        ETag, else the Last-Modified date (If-Range takes either); empty when
        the reply gives neither.
    */
    juce::String validatorOf (const platform::WebTransfer::Head& head)
    {
        const auto etag = head.getHeader ("ETag");

        if (etag.isNotEmpty() && ! etag.startsWith ("W/"))
            return etag;

        return head.getHeader ("Last-Modified");
    }

    const juce::String changedArchive ("the archive changed while its transfer waited, or its host no longer sends it in parts");

    bool isConnectionFailure (const platform::WebTransfer::Result& result) noexcept
    {
        using Outcome = platform::WebTransfer::Outcome;
        return result.outcome == Outcome::noReply || result.outcome == Outcome::cutShort || result.outcome == Outcome::timedOut;
    }
}

//==============================================================================
/* What a link reply names. */
struct DownloadAndInstallThread::Link
{
    juce::String file, filename, executable;
};

//==============================================================================
/* Bytes of the archive held in memory: [start, start + size) of an archive
   of total bytes.
*/
struct DownloadAndInstallThread::Part
{
    std::vector<char> bytes;
    juce::int64 start = 0, total = 0;
};

//==============================================================================
/* Takes the reply to the archive's first request: reports the start of the
   download and its progress, and stops the transfer as soon as the download
   is stopped. A 2xx reply with the whole archive is written to the file as
   it comes, up to the largest file allowed (-1: no limit); a 206 with the
   archive's last bytes, up to the size asked for, is kept in memory.

   A whole download that broke off goes on into the same file: after
   continueAt(), a 206 that starts where the file ends is appended to it,
   and a reply with the whole archive (the archive changed meanwhile)
   replaces what the file held.
*/
class DownloadAndInstallThread::ArchiveSink : public platform::WebTransfer::FileSink
{
public:
    ArchiveSink (DownloadAndInstallThread& threadToReport, const juce::File& target,
                 juce::int64 largestPart, juce::int64 largestFile)
        : FileSink (target), thread (threadToReport), partLimit (largestPart), fileLimit (largestFile)
    {
    }

    /** The next reply is to getRestRange(): it goes on with what is held. */
    void goOn() noexcept                 { goingOn = true; }

    /** The range of the archive that is not held yet. */
    juce::String getRestRange() const
    {
        if (partial)
            return "bytes=" + juce::String (part.start + (juce::int64) part.bytes.size()) + "-" + juce::String (part.total - 1);

        return "bytes=" + juce::String (getBytesWritten()) + "-";
    }

    /** What is held of the archive's end can be gone on with. */
    bool canGoOnWithPart() const noexcept   { return partial && partUnderstood; }

    /** A reply that was to go on with the part held sent something else (the
        archive changed meanwhile): what was held is of no more use.
    */
    bool wasPartReplaced() const noexcept   { return partReplaced; }

    bool begin (const platform::WebTransfer::Head& head) override
    {
        status = head.status;
        started = thread.reportStarted();

        if (! started)
            return false;

        if (goingOn)
            return goOnWith (head);

        totalLength = head.contentLength;

        if (status == 206)
        {
            juce::int64 first = 0, last = 0;
            partial = true;

            // A range other than the end asked for is not understood: the
            // archive is then fetched whole.
            if (! readContentRange (head, first, last, part.total) || last != part.total - 1 || last - first + 1 > partLimit)
                return false;

            partUnderstood = true;
            part.start = first;
            part.bytes.reserve ((size_t) (last - first + 1));
            return true;
        }

        // What the disk cannot take is not begun.
        if (isSuccessStatus (status) && isOverLimit (head.contentLength))
            return false;

        // Only a 2xx reply is written: an error page ends the transfer here.
        return FileSink::begin (head);
    }

    bool write (const char* data, size_t size) override
    {
        if (thread.isStopping())
            return false;

        if (partial)
        {
            if ((juce::int64) (part.bytes.size() + size) > part.total - part.start)
                return false;

            part.bytes.insert (part.bytes.end(), data, data + size);
            thread.progress ((juce::int64) part.bytes.size(), part.total, wholeArchiveStatus);
            return true;
        }

        // A body never runs past its announced length (the transfer reads no
        // further); one sent without a length is stopped where the room ends.
        if (isOverLimit (getBytesWritten() + (juce::int64) size) || ! FileSink::write (data, size))
            return false;

        thread.progress (getBytesWritten(), totalLength, status);
        return true;
    }

    bool hasStarted() const noexcept     { return started; }

    /** The archive's whole length, as far as the replies told it; -1 when unknown. */
    juce::int64 getTotalLength() const noexcept   { return partial ? part.total : totalLength; }

    /** The bytes of the archive taken, in memory or in the file. */
    juce::int64 getBytesTaken() const noexcept    { return partial ? (juce::int64) part.bytes.size() : getBytesWritten(); }

    /** A 206 reply came. */
    bool isPartial() const noexcept      { return partial; }

    /** The end of the archive, when a 206 brought all it announced. */
    bool hasWholePart() const noexcept
    {
        return partial && part.total > 0 && part.start + (juce::int64) part.bytes.size() == part.total;
    }

    Part takePart()                      { return std::move (part); }

    /** The archive was refused as larger than the file may grow. */
    bool isTooLarge() const noexcept     { return tooLarge; }
    juce::int64 getFileLimit() const noexcept   { return fileLimit; }

private:
    /* Only the rest of the same archive is taken. An error reply leaves all
       as it was, for a request that goes again with a new link.
    */
    bool goOnWith (const platform::WebTransfer::Head& head)
    {
        if (! isSuccessStatus (status))
            return false;

        goingOn = false;
        juce::int64 first = 0, last = 0, total = 0;
        const auto isRest = status == 206 && readContentRange (head, first, last, total) && last == total - 1;

        if (partial)
        {
            partReplaced = ! (isRest && first == part.start + (juce::int64) part.bytes.size() && total == part.total);
            return ! partReplaced;
        }

        if (status == 206)
            return isRest && first == getBytesWritten() && (totalLength < 0 || total == totalLength) && FileSink::begin (head);

        // The whole archive after all: it takes the place of what was held.
        totalLength = head.contentLength;
        return ! isOverLimit (head.contentLength) && startAgain();
    }

    bool isOverLimit (juce::int64 bytes)
    {
        tooLarge = tooLarge || (fileLimit >= 0 && bytes > fileLimit);
        return tooLarge;
    }

    DownloadAndInstallThread& thread;
    const juce::int64 partLimit, fileLimit;
    int status = 0;
    juce::int64 totalLength = -1;
    bool started = false, partial = false, partUnderstood = false, tooLarge = false;
    bool goingOn = false, partReplaced = false;
    Part part;
};

//==============================================================================
/* Takes the reply to the request for the archive's first bytes, up to the
   part already in memory, and hands them to the unpack thread as they come.
   A request that goes on after a break asks from the first byte not yet
   handed over, with If-Range; a reply with the whole archive to it says
   that the archive changed meanwhile (or that the host takes ranges no
   more), and nothing of it is taken. To the first request, without
   If-Range, a server that sends the whole archive after all (200) is read
   as far as needed.
*/
class DownloadAndInstallThread::BodySink : public platform::WebTransfer::Sink
{
public:
    BodySink (DownloadAndInstallThread& threadToReport, ArchiveUnpackerThread& unpackThread,
              juce::int64 firstByte, juce::int64 bytesWanted, juce::int64 archiveSize, juce::int64 bytesHeldBefore, bool goesOn)
        : thread (threadToReport), unpacking (unpackThread),
          from (firstByte), wanted (bytesWanted), total (archiveSize), heldBefore (bytesHeldBefore), resuming (goesOn)
    {
    }

    bool begin (const platform::WebTransfer::Head& head) override
    {
        status = head.status;
        juce::int64 first = 0, last = 0, size = 0;

        if (status == 206)
            return readContentRange (head, first, last, size) && first == from && last == wanted - 1 && size == total;

        if (isSuccessStatus (status) && resuming)
        {
            sentWhole = true;
            return false;
        }

        return isSuccessStatus (status) && (head.contentLength < 0 || head.contentLength == total);
    }

    bool write (const char* data, size_t size) override
    {
        if (thread.isStopping())
            return false;

        const auto taken = (size_t) juce::jmin<juce::int64> ((juce::int64) size, wanted - from - received);

        if (! unpacking.push (data, taken))
            return false;

        received += (juce::int64) taken;
        thread.progress (heldBefore + from + received, total, wholeArchiveStatus);

        // What follows is held already.
        return from + received < wanted;
    }

    /** The bytes this reply handed over. */
    juce::int64 getReceived() const noexcept   { return received; }
    int getStatus() const noexcept             { return status; }

    /** A request that went on was answered with the whole archive. */
    bool wasSentWhole() const noexcept         { return sentWhole; }

private:
    DownloadAndInstallThread& thread;
    ArchiveUnpackerThread& unpacking;
    const juce::int64 from, wanted, total, heldBefore;
    const bool resuming;
    juce::int64 received = 0;
    int status = 0;
    bool sentWhole = false;
};

//==============================================================================
DownloadAndInstallThread::DownloadAndInstallThread (Product::Ptr productToInstall, ApiManager* api, const juce::String& loginToken,
                                                    DownloadLimits downloadLimits)
    : juce::Thread ((productToInstall != nullptr ? productToInstall->getName() : juce::String()) + " Download And Install Thread"),
      product (std::move (productToInstall)),
      apiManager (api),
      token (loginToken),
      limits (std::move (downloadLimits))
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

        // A thread that waits for the backend wakes and leaves.
        backendBack.notify_all();
    }

    linkRequest.cancel();

    // An unpacking in progress stops at its next buffer and deletes its folder.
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

bool DownloadAndInstallThread::hasReportedStart() const
{
    // Without the report lock: the installer's queue asks under its own
    // lock, which a report holding this one may be waiting for.
    return startReported.load();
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

        if (phase == Phase::installing || phase == Phase::running || phase == Phase::done)
            return false;

        cancelled = true;
        unpackStop = true;
        phase = Phase::done;

        // Cuts a connect or a read short without waiting for the thread,
        // which then sees the flag and leaves quietly. An unpacking that
        // runs beside the transfer deletes its folder on its own thread.
        if (transfer != nullptr)
            transfer->cancel();

        if (unpacking != nullptr)
            unpacking->stop();

        backendBack.notify_all();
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
    unpackStop = true;

    const std::lock_guard<std::mutex> sl (stateLock);

    if (unpacking != nullptr)
        unpacking->stop();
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
    Link link;
    juce::String reason;
    const auto outcome = askForLinkThroughOutages (link, reason, Phase::requesting);

    if (outcome == LinkOutcome::stopping)
        return;

    if (outcome != LinkOutcome::link)
    {
        {
            const std::lock_guard<std::mutex> sl (stateLock);

            // Cancelled while waiting for the reply: the canceller has reported it.
            if (cancelled || threadShouldExit())
                return;

            phase = Phase::done;
        }

        // No reply while the backend answers its connection check says
        // nothing of the link: the download failed, as one whose host
        // falls silent does.
        if (outcome == LinkOutcome::noAnswer)
        {
            log ("Download Failed For Product: " + juce::String (product->getId())
                   + " - the server did not answer the request for its download link");
            reportEnd ([this] (Listener& l) { l.downloadFinished (product.get(), false, 0); });
            callListeners ([this] (Listener& l) { l.installFailed (product.get(), Failure::noAnswer); });
            return;
        }

        log ("Invalid Download Link For Product: " + juce::String (product->getId()) + " - " + reason);
        reportEnd ([this] (Listener& l) { l.downloadInvalid (product.get()); });
        return;
    }

    // Kept as it came: parsing could change how its query is written.
    downloadUrl = juce::URL::createWithoutParsing (link.file);
    executable = link.executable;

    {
        const std::lock_guard<std::mutex> sl (stateLock);

        // Made under the lock, after the last look at the flags: a canceller
        // either finds the folder and deletes it, or comes before it exists.
        if (cancelled || threadShouldExit())
            return;

        downloadFolder = platform::WorkFolder::create (AppPaths::tempFolder(), "download");
        targetFile = downloadFolder.isValid() ? platform::SafeNames::childOf (downloadFolder.getFile(), link.filename) : juce::File();
    }

    downloadArchive();
}

DownloadAndInstallThread::LinkOutcome DownloadAndInstallThread::askForLink (Link& link, juce::String& reason)
{
    // The token of the login in force now: the account may have logged in
    // again since this download was queued.
    const auto tokenNow = tokenSource != nullptr ? tokenSource() : token;
    const auto response = apiManager->requestDownloadLink (tokenNow, product->getId());

    if (isStopping())
        return LinkOutcome::stopping;

    if (response.status == ApiManager::ServerStatus::offline && ! response.checkAnswered)
        return LinkOutcome::backendAway;

    if (response.status == ApiManager::ServerStatus::offline)
        return LinkOutcome::noAnswer;

    link = {};
    reason = {};

    if (! response.valid || response.message.isNotEmpty())
    {
        reason = "the backend refused the request" + (response.message.isNotEmpty() ? ": " + response.message : juce::String());
    }
    else if (const auto* xml = response.document.get())
    {
        link.file = ReplyXml::childText (*xml, ServerKeys::file).trim();

        if (ReplyXml::findChild (*xml, ServerKeys::file) != nullptr)
        {
            link.filename = ReplyXml::childText (*xml, ServerKeys::filename).trim();
            link.executable = ReplyXml::childText (*xml, ServerKeys::executable).trim();
        }

        if (link.file.isEmpty() || link.filename.isEmpty() || link.executable.isEmpty())
            reason = "the reply lacks \"file\", \"filename\" or \"executable\"";
        else if (! platform::SafeNames::isSafeComponent (link.filename))
            reason = "the file name \"" + link.filename + "\" is not a plain file name";
        else if (! DownloadAddress::isAllowed (link.file, WebLinks::backendUrl()))
            reason = "the archive address is not allowed: " + link.file;
    }
    else
    {
        reason = "the reply is not XML";
    }

    return reason.isEmpty() ? LinkOutcome::link : LinkOutcome::refused;
}

bool DownloadAndInstallThread::renewLink()
{
    Link link;
    juce::String reason;
    const auto outcome = askForLinkThroughOutages (link, reason, Phase::downloading);

    if (outcome != LinkOutcome::link)
    {
        if (outcome != LinkOutcome::stopping)
            log ("Download Link Not Renewed For Product: " + juce::String (product->getId()) + " - "
                   + (outcome == LinkOutcome::noAnswer ? juce::String ("the server did not answer") : reason));

        return false;
    }

    // The archive it names is fetched under the name and with the installer
    // that the first link gave: only its address changes.
    log ("Download Link Renewed For Product: " + juce::String (product->getId()));
    downloadUrl = juce::URL::createWithoutParsing (link.file);
    return true;
}

DownloadAndInstallThread::LinkOutcome DownloadAndInstallThread::askForLinkThroughOutages (Link& link, juce::String& reason, Phase goOnAs)
{
    for (;;)
    {
        const auto outcome = askForLink (link, reason);

        if (outcome != LinkOutcome::backendAway)
            return outcome;

        // Nobody answered (no reply, or none whole in time), not even the
        // connection check: nothing was refused, and the download waits for
        // the backend in its place.
        if (! waitForBackend (goOnAs, "its link request got no reply, nor did the connection check"))
            return LinkOutcome::stopping;
    }
}

bool DownloadAndInstallThread::waitForBackend (Phase goOnAs, const juce::String& why)
{
    {
        // Under the report lock, so that a cancellation that comes meanwhile
        // is reported after this, never before.
        const std::lock_guard<std::recursive_mutex> rl (reportLock);

        {
            const std::lock_guard<std::mutex> sl (stateLock);

            // Cancelled while waiting for the reply: the canceller has reported it.
            if (cancelled || threadShouldExit())
                return false;

            phase = Phase::waiting;
            resumeAsked = false;

            // Going on, the host's answer is told as a start again.
            startReported = false;
        }

        log ("Download Waits For The Backend For Product: " + juce::String (product->getId()) + " - " + why);
        callListeners ([this] (Listener& l) { l.downloadPostponed (*this); });
    }

    {
        std::unique_lock<std::mutex> sl (stateLock);
        backendBack.wait (sl, [this] { return resumeAsked || cancelled || threadShouldExit(); });

        if (cancelled || threadShouldExit())
            return false;

        resumeAsked = false;
        phase = goOnAs;
    }

    // A link that served before may have expired by now (see fetch()).
    resumedSinceLink = resumedSinceLink || goOnAs == Phase::downloading;

    log ("Download Goes On For Product: " + juce::String (product->getId()));
    return true;
}

DownloadAndInstallThread::AfterFailure DownloadAndInstallThread::waitOutOutage (const platform::WebTransfer::Result& result)
{
    if (isStopping())
        return AfterFailure::stop;

    if (! isConnectionFailure (result) || apiManager == nullptr)
        return AfterFailure::fail;

    // The archive's host alone failed, or the backend went with it? Only
    // an outage is waited out; the check's listeners hear what it finds.
    if (apiManager->confirmBackendAnswers())
        return isStopping() ? AfterFailure::stop : AfterFailure::fail;

    const auto why = result.outcome == platform::WebTransfer::Outcome::noReply  ? juce::String ("its transfer got no reply, nor did the connection check")
                   : result.outcome == platform::WebTransfer::Outcome::timedOut ? juce::String ("its transfer fell silent, and the connection check got no reply")
                                                                                 : juce::String ("its transfer broke off, and the connection check got no reply");

    return waitForBackend (Phase::downloading, why) ? AfterFailure::goOn : AfterFailure::stop;
}

bool DownloadAndInstallThread::resume()
{
    // Under the state lock alone: the queue resumes a download under its
    // own lock, which this thread's postponed report, holding the report
    // lock, may be waiting for.
    const std::lock_guard<std::mutex> sl (stateLock);

    if (cancelled || phase != Phase::waiting)
        return false;

    resumeAsked = true;
    backendBack.notify_all();
    return true;
}

void DownloadAndInstallThread::setTokenSource (std::function<juce::String()> source)
{
    tokenSource = std::move (source);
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

    // Each round fetches the archive from its start: the first, and one
    // after an outage that cut short what cannot go on where it stopped.
    for (;;)
    {
        // The archive's end first: it holds the directory. A server that
        // ignores the range sends the whole archive, which then goes to the file.
        const auto largestFile = getLargestWholeArchive();
        ArchiveSink sink (*this, targetFile, tailRequestBytes, largestFile);
        platform::WebTransfer::Result result;

        auto afterFailure = AfterFailure::fail;

        // A file that cannot be written is no reason to connect.
        if (targetFile != juce::File() && sink.open())
        {
            result = fetch (*web, sink, "bytes=-" + juce::String (tailRequestBytes));

            if (platform::WebTransfer::FileSink::isSuccessStatus (result.head.status))
                archiveValidator = validatorOf (result.head);

            // Broken off because the backend went away: once it is back, the
            // archive's end goes on where it stopped.
            while (! result.isComplete() && ! sink.wasPartReplaced())
            {
                afterFailure = waitOutOutage (result);

                if (afterFailure != AfterFailure::goOn || ! sink.canGoOnWithPart())
                    break;

                afterFailure = AfterFailure::fail;
                sink.goOn();
                result = fetch (*web, sink, sink.getRestRange(), true);
            }
        }

        if (sink.wasPartReplaced() && ! isStopping())
        {
            log ("Download Starts Again For Product: " + juce::String (product->getId()) + " - " + changedArchive);
            continue;
        }

        if (sink.hasWholePart() && result.isComplete() && ! isStopping())
        {
            sink.close();
            auto tail = sink.takePart();
            const auto directoryStart = ArchiveUnpacker::findDirectoryStart (tail.bytes.data(), tail.bytes.size(), tail.total);

            // A directory that reaches back beyond the end asked for is rare
            // enough to be read from the whole archive's file.
            if (directoryStart < 0 || directoryStart >= tail.start)
            {
                if (streamArchive (*web, std::move (tail)) == StreamEnd::startAgain)
                    continue;

                return;
            }
        }

        // A range that was not understood, or a directory larger than the end
        // asked for: the whole archive, into the file.
        if (sink.isPartial() && ! isStopping() && (result.isComplete() || result.outcome == platform::WebTransfer::Outcome::stoppedBySink))
        {
            sink.close();
            ArchiveSink whole (*this, targetFile, 0, largestFile);
            result = whole.open() ? fetchWhole (*web, whole) : platform::WebTransfer::Result();
            return endWholeDownload (whole, result);
        }

        // A whole archive from a host that takes no ranges broke off because
        // the backend went away: it is fetched again once the backend is back.
        if (afterFailure == AfterFailure::goOn)
            continue;

        return endWholeDownload (sink, result);
    }
}

platform::WebTransfer::Result DownloadAndInstallThread::fetchWhole (platform::WebTransfer& web, ArchiveSink& sink)
{
    // The host takes ranges (it answered the first one): a transfer that
    // broke off in an outage goes on from the file's end.
    auto result = fetch (web, sink, {});

    while (! result.isComplete() && waitOutOutage (result) == AfterFailure::goOn)
    {
        const auto held = sink.getBytesWritten() > 0;

        if (held)
            sink.goOn();

        result = fetch (web, sink, held ? sink.getRestRange() : juce::String(), held);
    }

    return result;
}

platform::WebTransfer::Result DownloadAndInstallThread::fetch (platform::WebTransfer& web, platform::WebTransfer::Sink& sink,
                                                             const juce::String& range, bool goesOn)
{
    for (;;)
    {
        platform::WebTransfer::Request request;
        request.url = downloadUrl.toString (true);
        request.connectTimeoutMs = connectionTimeoutMs;
        request.maxSilenceMs = limits.maxSilenceMs;
        request.receiveBufferBytes = platform::WebTransfer::bulkReceiveBufferBytes;
        request.redirectRule = DownloadAddress::redirectRule (WebLinks::backendUrl());

        if (range.isNotEmpty())
            request.headers.add ("Range: " + range);

        // Going on after a break, only the same archive may be continued: a
        // host whose archive changed meanwhile sends it whole instead.
        if (goesOn && archiveValidator.isNotEmpty())
            request.headers.add ("If-Range: " + archiveValidator);

        const auto result = web.perform (request, sink);

        // A link that served before an outage may have expired by its end:
        // a new one is asked for once, and the request goes again.
        if (resumedSinceLink && result.head.status >= 400 && ! isStopping())
        {
            resumedSinceLink = false;

            if (renewLink())
                continue;
        }

        return result;
    }
}

void DownloadAndInstallThread::endWholeDownload (ArchiveSink& sink, const platform::WebTransfer::Result& result)
{
    const auto written = sink.close();

    // A whole download that went on with a range is still one archive.
    const auto status = result.head.status == 206 && ! sink.isPartial() ? wholeArchiveStatus : result.head.status;
    bool startedBefore = false;

    {
        const std::lock_guard<std::recursive_mutex> rl (reportLock);
        startedBefore = startReported;
    }

    // No reply at all, and none before it (a whole archive fetched after a
    // range that was not understood): the download never started.
    if (! (sink.hasStarted() || startedBefore))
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
    const auto ok = result.isComplete() && written && ! sink.isPartial() && ! isStopping();

    if (sink.isTooLarge())
        log ("Download Too Large For Product: " + juce::String (product->getId()) + " - "
               + (sink.getFileLimit() < largestArchiveBytes
                    ? limits.describeMissingRoom (targetFile.getParentDirectory(), result.head.contentLength, sink.getFileLimit())
                    : "over the " + juce::String (sink.getFileLimit()) + " bytes that may be written"));

    // Past the disk's room, or past what any archive this program reads can be.
    const auto failure = ! sink.isTooLarge()                         ? Failure::download
                       : sink.getFileLimit() < largestArchiveBytes ? Failure::diskSpace
                                                                   : Failure::archive;

    const auto how = result.isComplete() && ! written ? juce::String ("the archive could not be written to the disk")
                                                        : describeEnd (result, sink.getBytesTaken(), sink.getTotalLength());

    if (endDownload (endTransfer (ok, status), status, how, failure))
        installDownloadedFile();
}

DownloadAndInstallThread::StreamEnd DownloadAndInstallThread::streamArchive (platform::WebTransfer& web, Part tail)
{
    // Every entry is checked before anything is written; then the archive's
    // first bytes, up to the end already here, are fetched and unpacked as
    // they come, and the rest follows from memory.
    ArchiveUnpacker unpacker;
    unpacker.setStopFlag (&unpackStop);
    unpacker.freeSpace = limits.freeSpace;
    auto unpacked = unpacker.readDirectory (tail.bytes.data(), tail.bytes.size(), tail.total);

    if (unpacked.wasOk())
        unpacked = unpacker.begin (AppPaths::tempFolder(), targetFile.getFileNameWithoutExtension());

    std::unique_ptr<ArchiveUnpackerThread> unpackThread;

    // Out of cancel()'s reach first, then stopped unless it has ended well:
    // what it had unpacked goes with it.
    auto releaseUnpackThread = [this, &unpackThread]
    {
        {
            const std::lock_guard<std::mutex> sl (stateLock);
            unpacking = nullptr;
        }

        unpackThread.reset();
    };

    {
        const std::lock_guard<std::mutex> sl (stateLock);

        if (unpacked.wasOk() && ! isStopping())
        {
            unpackThread = std::make_unique<ArchiveUnpackerThread> (unpacker);
            unpacking = unpackThread.get();
        }
    }

    const juce::ScopeGuard release { releaseUnpackThread };
    bool received = unpackThread != nullptr;
    int status = wholeArchiveStatus;
    platform::WebTransfer::Result result;
    result.outcome = platform::WebTransfer::Outcome::complete;
    juce::int64 handedOver = 0;

    // A request that breaks off because the backend went away goes on, once
    // it is back, from the first byte not yet handed to the unpacking, which
    // waits meanwhile.
    while (received && handedOver < tail.start)
    {
        BodySink body (*this, *unpackThread, handedOver, tail.start, tail.total, (juce::int64) tail.bytes.size(), handedOver > 0);
        result = fetch (web, body, "bytes=" + juce::String (handedOver) + "-" + juce::String (tail.start - 1), handedOver > 0);
        handedOver += body.getReceived();

        if (handedOver == tail.start)
            break;

        // The archive is not the one that began to be unpacked: what was
        // unpacked goes, and the archive is fetched from its start.
        if (body.wasSentWhole() && ! isStopping())
        {
            log ("Download Starts Again For Product: " + juce::String (product->getId()) + " - " + changedArchive);
            releaseUnpackThread();
            return StreamEnd::startAgain;
        }

        if (! unpackThread->hasFailed() && waitOutOutage (result) == AfterFailure::goOn)
            continue;

        received = false;

        if (body.getStatus() != 206)
            status = body.getStatus();
    }

    const auto heldData = unpacker.getDataSize() - tail.start;

    if (received && heldData > 0)
        received = unpackThread->push (tail.bytes.data(), (size_t) heldData);

    // An archive that its own directory or its entries give away counts as
    // downloaded: what fails is its installation, as for an archive unpacked
    // from a file. An unpacking stopped by abortInstallation() is no verdict
    // on the archive.
    const auto archiveFailed = unpacked.failed() || (unpackThread != nullptr && unpackThread->hasFailed());
    const auto ok = (received || archiveFailed) && ! isStopping() && ! aborted;

    if (! ok)
        releaseUnpackThread();

    if (! endDownload (endTransfer (ok, status), status, describeEnd (result, (juce::int64) tail.bytes.size() + handedOver, tail.total)))
        return StreamEnd::done;

    // The unpack folder takes the place of the download's own, which holds
    // only an empty file.
    discardDownload();
    callListeners ([this] (Listener& l) { l.installationStarted (product.get()); });

    if (unpacked.wasOk())
        unpacked = unpackThread->finish();

    releaseUnpackThread();
    startInstaller (unpacker, unpacked);
    return StreamEnd::done;
}

bool DownloadAndInstallThread::reportStarted()
{
    // Under the report lock, so that a cancellation is never reported before
    // it, and before any progress, which only the pieces after it make.
    const std::lock_guard<std::recursive_mutex> rl (reportLock);

    if (isStopping())
        return false;

    if (! startReported)
        callListeners ([this] (Listener& l) { l.downloadStarted (product.get()); });

    startReported = true;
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
    const auto now = juce::Time::getMillisecondCounter();

    // Pieces of a slow transfer are few: the bar follows them by the clock
    // as well as by their count.
    if (call == 1 || call % progressInterval == 0 || now - lastProgressReport.load() >= (juce::uint32) progressReportMs)
    {
        lastProgressReport = now;

        // Without a length, as with a chunked reply, there is nothing to measure.
        const auto fraction = totalLength > 0 ? (float) bytesDownloaded / (float) totalLength : 0.0f;
        callListeners ([&] (Listener& l) { l.downloadProgress (product.get(), fraction, httpStatus); });
    }
}

juce::int64 DownloadAndInstallThread::getLargestWholeArchive() const
{
    const auto diskRoom = limits.getLargestFileIn (targetFile.getParentDirectory());
    return diskRoom < 0 ? largestArchiveBytes : juce::jmin (diskRoom, largestArchiveBytes);
}

bool DownloadAndInstallThread::endDownload (bool ok, int status, const juce::String& how, Failure failure)
{
    {
        const std::lock_guard<std::mutex> sl (stateLock);

        // Cancelled meanwhile: the canceller has reported it. Being deleted:
        // nothing more is reported.
        if (phase != Phase::downloading || isStopping())
            return false;

        phase = ok ? Phase::installing : Phase::done;
    }

    if (! ok)
        log ("Download Failed For Product: " + juce::String (product->getId()) + " - " + how);

    reportEnd ([&] (Listener& l) { l.downloadFinished (product.get(), ok, status); });

    if (! ok)
        callListeners ([&] (Listener& l) { l.installFailed (product.get(), failure); });

    return ok;
}

juce::String DownloadAndInstallThread::describeEnd (const platform::WebTransfer::Result& result, juce::int64 held, juce::int64 total) const
{
    using Outcome = platform::WebTransfer::Outcome;

    const auto after = " after " + juce::String (held) + (total > 0 ? " of " + juce::String (total) : juce::String()) + " bytes";
    const auto why = result.error.isNotEmpty() ? " (" + result.error + ")" : juce::String();
    const auto status = result.head.status;

    switch (result.outcome)
    {
        case Outcome::complete:         return platform::WebTransfer::FileSink::isSuccessStatus (status)
                                                   ? juce::String ("the archive did not come whole") + after
                                                   : "HTTP status " + juce::String (status);
        case Outcome::noReply:          return "no connection could be made" + why;
        case Outcome::timedOut:         return "the host sent nothing for " + juce::String (limits.maxSilenceMs) + " ms" + after;
        case Outcome::cutShort:         return "the connection broke off" + after + why;
        case Outcome::tooLarge:         return "the archive is larger than may be written";
        case Outcome::cancelled:        return "stopped";
        case Outcome::stoppedBySink:    break;
    }

    // Refused at its head (an error status, a range that was not asked
    // for), or stopped as it came (a write that failed, an archive refused).
    return status >= 300 || status < 200 ? "HTTP status " + juce::String (status)
                                          : juce::String ("the transfer was stopped") + after;
}

//==============================================================================
void DownloadAndInstallThread::installDownloadedFile()
{
    callListeners ([this] (Listener& l) { l.installationStarted (product.get()); });

    ArchiveUnpacker unpacker (targetFile);
    unpacker.setStopFlag (&unpackStop);
    unpacker.freeSpace = limits.freeSpace;
    const auto unpacked = aborted ? juce::Result::fail ("stopped") : unpacker.unpackIntoNewFolder (AppPaths::tempFolder());

    // Unpacked and checked, or refused: the archive itself is of no more use.
    discardDownload();
    startInstaller (unpacker, unpacked);
}

void DownloadAndInstallThread::startInstaller (ArchiveUnpacker& unpacker, const juce::Result& unpacked)
{
    // Without an installer running, the unpacked files are of no more use:
    // they go before the end is reported.
    auto giveUp = [&] (const juce::String& reason)
    {
        unpacker.removeFolder();
        endInstallationWithoutStart (reason, unpacker.ranOutOfSpace() ? Failure::diskSpace : Failure::archive);
    };

    if (unpacked.failed())
        return giveUp ("the archive could not be unpacked: " + unpacked.getErrorMessage());

    const auto installer = unpacker.findUnpackedFile (executable);

    if (installer == juce::File() || ! platform::SafeNames::isInside (unpacker.getFolder(), installer)
         || installer.isSymbolicLink() || ! installer.existsAsFile())
        return giveUp ("the archive holds no installer \"" + executable.substring (0, ArchiveUnpacker::maxQuotedNameLength) + "\"");

    if (aborted)
        return giveUp ("stopped before the installer started");

    // Only now, with every check passed, may the installer run.
    if (! installer.setExecutePermission (true))
        return giveUp ("the installer cannot be made executable");

    // The unpacked files are the installer's until it ends, and whatever it
    // started that holds their folder: it gets the folder's lock to hold.
    // Its end is told as soon as it has ended, on the thread that reaps it,
    // which may outlive this one and whoever listens; the folder goes there
    // afterwards, once nothing holds it any more, holding nothing of the
    // product. An installer that ends well without having written the
    // product's version file has handed over to a child of its own, which
    // does the work: its end is told once that child lets go of the folder.
    auto folder = unpacker.handOverFolder();

    // Known as this run's before it is tagged: whoever finds it tagged and
    // held can then tell this run's installers from an earlier run's. The
    // tag, the product's id, tells a later run of the program which product
    // the folder still holds busy (see EarlierInstallers); once the
    // installer runs, its process is added, so that a later run can tell
    // the installer's end from that of whatever it left running.
    {
        const std::lock_guard<std::mutex> sl (stateLock);
        installerFolder = folder.getFile();
    }

    if (! folder.writeTag (juce::String (product->getId())))
    {
        folder.remove();
        return endInstallationWithoutStart ("its folder could not be tagged with the product");
    }

    auto removeOnceUnused = folder.getRemoverOnceUnused();
    auto endReport = onInstallerEnded;
    const auto versionFile = ProductVersionFile::getFileForProductCode (product->getProductCode());
    const auto versionBefore = platform::FileIdentity::of (versionFile);

    auto ended = [removeOnceUnused, endReport, versionFile, versionBefore, folderFile = folder.getFile()] (int exitStatus)
    {
        // Its status is known here. A look at the version file that fails
        // counts as no file there, before as now: such an installer hands
        // over only when the file was not there before either.
        const auto verdict = InstallerHandOver::judge (versionBefore, platform::FileIdentity::of (versionFile), exitStatus);
        const auto handedOver = InstallerHandOver::isHandOver (verdict);

        // The child that does the work stands for the product now, as
        // whatever holds the folder does: so it does for a later run too,
        // once the installer's own process no longer counts.
        if (handedOver)
            platform::WorkFolder::removeProgramFromTag (folderFile);

        if (handedOver && removeOnceUnused != nullptr)
            removeOnceUnused();

        if (endReport != nullptr)
            endReport (exitStatus);

        if (! handedOver && removeOnceUnused != nullptr)
            removeOnceUnused();
    };

    {
        // Running before it can end: its end may come before this thread
        // goes on.
        const std::lock_guard<std::mutex> sl (stateLock);
        phase = Phase::running;
    }

    // Logged, and its process named in the tag, once it runs and before its
    // end can be: it may end at once. With it goes its version file as it
    // was before it started, so that a later run that finds it ended can
    // tell, as this one does, whether it handed over. A tag that cannot
    // name it stands for whatever holds the folder, which keeps the product
    // busy the longer.
    auto noteStart = [this, &installer, &folder, &versionBefore] (pid_t processId)
    {
        const auto identity = platform::ProcessIdentity::of (processId);

        if (! identity.has_value() || ! folder.addProgramToTag (*identity, versionBefore.toText()))
            log ("Installer Not Named In Its Folder's Tag For Product: " + juce::String (product->getId()));

        log ("Installer Started For Product: " + juce::String (product->getId()) + " - " + installer.getFullPathName());
    };

    const auto started = platform::ProcessLauncher::startDetached (installer, InstallerArgs::unattendedArguments(), folder.getFile(),
                                                                   std::move (ended), folder.getLockDescriptor(), noteStart);

    if (started.failed())
    {
        // The removal's own description of the lock file goes first: an
        // open file would stay behind on NFS.
        removeOnceUnused = nullptr;
        folder.remove();
        endInstallationWithoutStart ("the installer could not be started: " + installer.getFullPathName()
                                       + " (" + started.getErrorMessage() + ")");
    }
}

juce::File DownloadAndInstallThread::getInstallerFolder() const
{
    const std::lock_guard<std::mutex> sl (stateLock);
    return installerFolder;
}

void DownloadAndInstallThread::installerEnded()
{
    const std::lock_guard<std::mutex> sl (stateLock);

    if (phase == Phase::running)
        phase = Phase::done;
}

void DownloadAndInstallThread::endInstallationWithoutStart (const juce::String& reason, Failure failure)
{
    {
        const std::lock_guard<std::mutex> sl (stateLock);
        phase = Phase::done;
    }

    log ("Installation Failed For Product: " + juce::String (product->getId()) + " - " + reason);
    callListeners ([this] (Listener& l) { l.installationFinished (product.get()); });

    // Stopped because the thread is being deleted: no one is to be told.
    if (! aborted)
        callListeners ([this, failure] (Listener& l) { l.installFailed (product.get(), failure); });
}

void DownloadAndInstallThread::discardDownload()
{
    platform::WorkFolder folder;

    {
        const std::lock_guard<std::mutex> sl (stateLock);
        folder = std::move (downloadFolder);
    }

    folder.remove();
}
