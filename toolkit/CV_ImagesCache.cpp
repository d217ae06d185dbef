#include "CV_ImagesCache.h"

#include "CV_ImageDecoder.h"
#include "FileModes.h"
#include "FolderHandle.h"
#include "RegularFileReader.h"
#include "SafeNames.h"

#include <optional>

namespace
{
    // A stamp is a dozen digits.
    constexpr size_t maxValidityFileBytes = 1024;

    juce::int64 systemClock()
    {
        return juce::Time::currentTimeMillis();
    }

    /** The stamp's time, read the framework's way (leading blanks, an optional
        minus sign, the leading digits); nothing when it would not fit.
    */
    std::optional<juce::int64> parseStamp (const juce::String& line)
    {
        auto text = line.trimStart();
        const bool negative = text.startsWithChar ('-');

        if (negative)
            text = text.substring (1);

        const auto digits = text.initialSectionContainingOnly ("0123456789");

        if (digits.length() > 18)
            return std::nullopt;

        const auto value = digits.getLargeIntValue();
        return negative ? -value : value;
    }

    /** A cached picture; a null image for anything but a plain file of a
        picture's size, so that a FIFO under a picture's name is never
        waited for on the message thread.
    */
    juce::Image loadPicture (const juce::File& file)
    {
        const auto bytes = platform::RegularFileReader::read (file, CV_ImageDecoder::maxPictureBytes);
        return bytes.has_value() ? CV_ImageDecoder::decode (*bytes) : juce::Image();
    }

    juce::String withExtension (const juce::String& fileName, const juce::String& extension)
    {
        const auto bare = extension.trimCharactersAtStart (".");
        return bare.isEmpty() ? fileName : fileName + "." + bare;
    }
}

//==============================================================================
CV_ImagesCache::CV_ImagesCache() : clock (systemClock)
{
    downloader.addListener (this);
}

CV_ImagesCache::~CV_ImagesCache() = default;

void CV_ImagesCache::setClock (Clock newClock)
{
    clock = newClock != nullptr ? std::move (newClock) : Clock (systemClock);
}

void CV_ImagesCache::setFolder (const juce::File& newFolder)
{
    folder = newFolder;
    prepareFolder (true);
    rebuildIndex();
}

void CV_ImagesCache::clear()
{
    wipe();
    rebuildIndex();
}

void CV_ImagesCache::prepareFolder (bool mayWipe)
{
    if (folder.getFullPathName().isEmpty())
        return;

    // Pictures of the user's account lie here: a folder made here is the
    // user's alone, and one that exists keeps the mode it has.
    if (! folder.isDirectory())
        platform::FileModes::createOwnerOnlyFolder (folder);

    const auto validity = getValidityFile();

    if (! validity.existsAsFile())
    {
        validity.create();
        validity.replaceWithText (juce::String (clock()), false, false, "\n");
        return;
    }

    if (mayWipe && isExpired())
        wipe();
}

bool CV_ImagesCache::isExpired() const
{
    // Read at start on the message thread: a FIFO or a huge file in the
    // stamp's place counts as an unreadable stamp, never as a wait.
    const auto text = platform::RegularFileReader::readText (getValidityFile(), maxValidityFileBytes);

    if (! text.has_value())
        return true;

    const auto lines = juce::StringArray::fromLines (*text);

    if (lines.isEmpty())
        return true;

    const auto stored = parseStamp (lines[0]);
    juce::int64 difference = 0;

    if (! stored.has_value() || __builtin_sub_overflow (clock(), *stored, &difference))
        return true;

    const auto ageDays = std::abs ((double) difference * 0.001 / 86400.0);
    return ageDays > maximumAgeDays;
}

bool CV_ImagesCache::isCachesOwnFile (const juce::String& fileName)
{
    auto isPicture = [] (const juce::String& name)
    {
        const auto extension = name.fromLastOccurrenceOf (".", false, false).toLowerCase();
        return name.containsChar ('.') && juce::StringArray { "png", "jpg", "jpeg", "gif" }.contains (extension);
    };

    // The stamp, the pictures (and their temporary files), and what the
    // downloader leaves of one whose transfer broke off: ".<picture>.<hex>.part".
    if (fileName == validityFileName || isPicture (fileName))
        return true;

    return fileName.startsWithChar ('.') && fileName.endsWith (".part")
            && isPicture (fileName.dropLastCharacters (5).upToLastOccurrenceOf (".", false, false));
}

void CV_ImagesCache::wipe()
{
    if (folder.getFullPathName().isEmpty())
        return;

    // Only what the cache writes goes, each file by its name relative to the
    // folder: never a link, a folder or a file of another kind, and nothing
    // through a link. A cache folder that the user has linked to a folder of
    // their own is followed, and loses nothing of theirs.
    const auto handle = platform::FolderHandle::open (folder);
    bool emptied = true;

    for (const auto& name : handle.getChildNames())
    {
        // The stamp's place is the cache's whatever lies there, a folder
        // excepted: a stamp that is no plain file is replaced.
        if (name == validityFileName)
            emptied = handle.removeUnlessFolder (name) && emptied;
        else if (isCachesOwnFile (juce::String::fromUTF8 (name.data(), (int) name.size())))
            emptied = handle.removeRegularFile (name) && emptied;
    }

    // A file that cannot be deleted keeps the stamp as it is: trying again
    // would fail the same way.
    if (! emptied)
    {
        juce::Logger::writeToLog ("The images cache could not be emptied: " + folder.getFullPathName());
        return;
    }

    prepareFolder (false);
}

void CV_ImagesCache::rebuildIndex()
{
    std::unordered_map<juce::String, juce::Array<juce::File>> fresh;

    if (folder.isDirectory())
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::no))
        {
            // A link that leads out of the folder is not the cache's.
            const auto file = entry.getFile();

            if (platform::SafeNames::isInside (folder, file))
                fresh[file.getFileNameWithoutExtension()].add (file);
        }
    }

    const juce::ScopedLock sl (lock);
    index.swap (fresh);
}

void CV_ImagesCache::addToIndex (const juce::String& baseName, const juce::File& file)
{
    // The newest file of a name comes first.
    auto& files = index[baseName];
    files.removeFirstMatchingValue (file);
    files.insert (0, file);
}

//==============================================================================
juce::String CV_ImagesCache::toFileName (const juce::String& name)
{
    juce::String result;

    for (auto c : name)
        result << ((c < 32 || c == 127 || juce::String ("\"*/:<>?\\|").containsChar (c)) ? juce::juce_wchar ('_') : c);

    return platform::SafeNames::isSafeComponent (result) ? result : juce::String();
}

bool CV_ImagesCache::isFetchable (const juce::URL& url)
{
    const auto scheme = url.getScheme().toLowerCase();
    return (scheme == "http" || scheme == "https") && url.getDomain().isNotEmpty();
}

juce::File CV_ImagesCache::getTargetFile (const juce::String& name, const juce::String& extension) const
{
    const auto fileName = toFileName (name);

    if (fileName.isEmpty() || folder.getFullPathName().isEmpty())
        return {};

    return platform::SafeNames::childOf (folder, withExtension (fileName, extension));
}

juce::String CV_ImagesCache::queueDownload (const juce::String& name, const juce::String& extension, const juce::URL& url)
{
    // Message thread only, like the downloader's pump: the order of
    // notYetStarted is the order in which the pump starts the requests.
    JUCE_ASSERT_MESSAGE_THREAD

    const auto target = getTargetFile (name, extension);

    if (! folder.isDirectory() || ! isFetchable (url) || target == juce::File())
        return {};

    const auto baseName = toFileName (name);

    {
        const juce::ScopedLock sl (lock);

        if (fetches.count (baseName) > 0)
            return baseName;

        fetches[baseName] = { target, false };
        notYetStarted.push_back (baseName);
    }

    // The transfer stops at the picture limit; the size is checked again
    // when it has ended, which costs nothing.
    CV_DownloaderManager::Options options;
    options.maxBytes = CV_ImageDecoder::maxPictureBytes;
    downloader.addDownload (url, target, options);
    return baseName;
}

void CV_ImagesCache::download (const juce::String& name, const juce::String& extension, const juce::URL& url)
{
    queueDownload (name, extension, url);
}

void CV_ImagesCache::download (const juce::String& name, const juce::String& extension, const juce::URL& url,
                               juce::Component& owner, ArrivalCallback onArrival)
{
    const auto baseName = queueDownload (name, extension, url);

    if (baseName.isEmpty() || onArrival == nullptr)
        return;

    const juce::ScopedLock sl (lock);

    // Views that are gone leave their places here.
    for (auto [it, end] = waiters.equal_range (baseName); it != end;)
        it = it->second.owner == nullptr ? waiters.erase (it) : std::next (it);

    waiters.insert ({ baseName, { &owner, std::move (onArrival) } });
}

bool CV_ImagesCache::isDownloading (const juce::String& name) const
{
    const juce::ScopedLock sl (lock);
    return fetches.count (toFileName (name)) > 0;
}

juce::Image CV_ImagesCache::store (const juce::String& name, const juce::String& extension, const juce::MemoryBlock& data)
{
    const auto target = getTargetFile (name, extension);

    if (target == juce::File() || ! folder.isDirectory())
        return {};

    auto image = CV_ImageDecoder::decode (data);

    if (! image.isValid())
        return {};

    // Written beside the target and moved over it, so that a reader never
    // sees half a picture.
    juce::TemporaryFile temporary (target);

    if (! temporary.getFile().replaceWithData (data.getData(), data.getSize())
         || ! temporary.overwriteTargetFileWithTemporary())
        return {};

    {
        const juce::ScopedLock sl (lock);
        const auto baseName = toFileName (name);
        addToIndex (baseName, target);
        outcomes.push_back ({ baseName, target, image });
    }

    triggerAsyncUpdate();
    return image;
}

//==============================================================================
void CV_ImagesCache::downloadStarted (juce::URL::DownloadTask*)
{
    markNextStarted (true);
}

void CV_ImagesCache::downloadFailed (juce::URL::DownloadTask* task)
{
    // A task that was created still runs to its end, which removes its file.
    markNextStarted (task != nullptr);
}

void CV_ImagesCache::markNextStarted (bool created)
{
    const juce::ScopedLock sl (lock);

    if (notYetStarted.empty())
        return;

    const auto name = notYetStarted.front();
    notYetStarted.pop_front();

    if (! created)
        fetches.erase (name);
    else if (auto fetch = fetches.find (name); fetch != fetches.end())
        fetch->second.started = true;
}

void CV_ImagesCache::downloadFinished (juce::URL::DownloadTask* task, bool success)
{
    if (task == nullptr || ! success)
    {
        // The downloader does not say which transfer failed; its file is gone.
        {
            const juce::ScopedLock sl (lock);
            transferFailed = true;
        }

        triggerAsyncUpdate();
        return;
    }

    const auto file = task->getTargetLocation();
    auto name = file.getFileNameWithoutExtension();

    {
        const juce::ScopedLock sl (lock);

        // A fetch's file is named after it: looking every fetch through for
        // each arrival held the lock for a whole long list at a time, while
        // the message thread waited on it for each row it built.
        if (auto fetch = fetches.find (name); fetch == fetches.end() || fetch->second.target != file)
            for (const auto& [fetchName, other] : fetches)
                if (other.target == file)
                    name = fetchName;
    }

    // Decoded here, on the transfer's thread, so that the message thread only
    // hands the picture on. Until the downloader can stop a transfer at a byte
    // limit, an oversized file is caught here, after the fact: the decoder
    // refuses it unread.
    const auto image = CV_ImageDecoder::decodeFile (file);

    if (! image.isValid())
        file.deleteFile();

    {
        const juce::ScopedLock sl (lock);
        outcomes.push_back ({ name, file, image });
    }

    triggerAsyncUpdate();
}

void CV_ImagesCache::handleAsyncUpdate()
{
    std::vector<Outcome> arrived;
    bool failed;

    {
        const juce::ScopedLock sl (lock);
        arrived.swap (outcomes);
        failed = std::exchange (transferFailed, false);
    }

    for (const auto& outcome : arrived)
        settle (outcome);

    if (failed)
        forgetVanishedFetches();
}

void CV_ImagesCache::settle (const Outcome& outcome)
{
    std::vector<Waiter> toCall;

    {
        const juce::ScopedLock sl (lock);

        if (auto fetch = fetches.find (outcome.name); fetch != fetches.end() && fetch->second.target == outcome.file)
            fetches.erase (fetch);

        // A wipe may have taken the file while it was decoded.
        if (! outcome.image.isValid() || ! outcome.file.existsAsFile())
            return;

        addToIndex (outcome.name, outcome.file);

        auto [first, last] = waiters.equal_range (outcome.name);

        for (auto it = first; it != last; ++it)
            toCall.push_back (std::move (it->second));

        waiters.erase (first, last);
    }

    // Called without the lock, so that a callback may ask the cache again.
    for (auto& waiter : toCall)
        if (waiter.owner != nullptr)
            waiter.callback (outcome.image);
}

void CV_ImagesCache::forgetVanishedFetches()
{
    // A started transfer whose file is gone has failed: the downloader removes
    // the file of every transfer that does not end well. Its name may be
    // fetched again; views waiting for it stay until it does arrive.
    const juce::ScopedLock sl (lock);

    for (auto it = fetches.begin(); it != fetches.end();)
        it = it->second.started && ! it->second.target.existsAsFile() ? fetches.erase (it) : std::next (it);
}

//==============================================================================
juce::Image CV_ImagesCache::getImage (const juce::String& name, const juce::String& extension) const
{
    const auto baseName = toFileName (name);
    juce::Array<juce::File> files;

    {
        const juce::ScopedLock sl (lock);

        if (auto found = index.find (baseName); found != index.end())
            files = found->second;
    }

    // The file of the asked-for extension first, then the others, newest first.
    if (extension.trimCharactersAtStart (".").isNotEmpty())
    {
        const auto preferred = withExtension (baseName, extension);

        for (int i = 0; i < files.size(); ++i)
            if (files.getReference (i).getFileName() == preferred)
                files.move (i, 0);
    }

    for (const auto& file : files)
        if (auto image = loadPicture (file); image.isValid())
            return image;

    return {};
}

bool CV_ImagesCache::contains (const juce::String& name) const
{
    const auto baseName = toFileName (name);
    const juce::ScopedLock sl (lock);
    return baseName.isNotEmpty() && index.count (baseName) > 0;
}
