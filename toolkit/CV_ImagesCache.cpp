#include "CV_ImagesCache.h"

#include "CV_ImageDecoder.h"
#include "FileModes.h"
#include "FolderHandle.h"
#include "RegularFileReader.h"
#include "SafeNames.h"

#include <optional>
#include <sys/stat.h>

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

    juce::int64 freeSpaceOnDisk (const juce::File& folder)
    {
        // 0 when the disk cannot say: then no picture is kept.
        return folder.getBytesFreeOnVolume();
    }

    /** What a plain file takes and when it last changed; nothing for a link
        or anything else that the cache would not remove.
    */
    struct PlainFile
    {
        juce::int64 bytes = 0;
        juce::int64 modifiedNs = 0;
    };

    std::optional<PlainFile> statPlainFile (const juce::File& file)
    {
        struct stat info {};

        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return std::nullopt;

        return PlainFile { (juce::int64) info.st_size, (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec };
    }

    void removePlainFiles (const juce::File& folder, const juce::StringArray& names)
    {
        // By name, relative to the folder: never a link, nor anything through one.
        const auto handle = platform::FolderHandle::open (folder);

        for (const auto& name : names)
            handle.removeRegularFile (name.toStdString());
    }
}

//==============================================================================
/* Removes the pictures that bring a folder found over the bound within it,
   off the message thread: the folder of a cache that had no bound may hold
   tens of thousands. The cache has taken them off its books already; those
   left when it is stopped are found again at the next start.
*/
class CV_ImagesCache::Trimmer : public juce::Thread
{
public:
    Trimmer (CV_ImagesCache& ownerToUse, juce::StringArray namesToRemove)
        : juce::Thread ("CV Images Cache Trimmer"), owner (ownerToUse), folder (owner.folder), names (std::move (namesToRemove))
    {
        startThread();
    }

    ~Trimmer() override
    {
        stopThread (-1);
    }

    void run() override
    {
        const auto handle = platform::FolderHandle::open (folder);

        for (const auto& name : names)
        {
            if (threadShouldExit())
                return;

            // A picture of that name fetched again meanwhile is the new one:
            // it is left alone. One file at a time, under the lock, so that
            // none is written between the look and the removal.
            const juce::ScopedLock sl (owner.lock);

            if (owner.keptByName.count (name) == 0 && ! owner.beingWritten.contains (name))
                handle.removeRegularFile (name.toStdString());
        }
    }

private:
    CV_ImagesCache& owner;
    const juce::File folder;
    const juce::StringArray names;

    JUCE_DECLARE_NON_COPYABLE (Trimmer)
};

//==============================================================================
CV_ImagesCache::CV_ImagesCache() : clock (systemClock), freeSpaceQuery (freeSpaceOnDisk)
{
    downloader.addListener (this);
}

CV_ImagesCache::~CV_ImagesCache() = default;

void CV_ImagesCache::setClock (Clock newClock)
{
    clock = newClock != nullptr ? std::move (newClock) : Clock (systemClock);
}

void CV_ImagesCache::setLimits (juce::int64 newMaxTotalBytes, juce::int64 newMinFreeBytes)
{
    const juce::ScopedLock sl (lock);
    maxTotal = newMaxTotalBytes;
    minFree = newMinFreeBytes;
}

void CV_ImagesCache::setFreeSpaceQuery (FreeSpaceQuery newQuery)
{
    freeSpaceQuery = newQuery != nullptr ? std::move (newQuery) : FreeSpaceQuery (freeSpaceOnDisk);
}

void CV_ImagesCache::setFolder (const juce::File& newFolder)
{
    // What a trim of the last folder has not removed yet is found again.
    trimmer.reset();
    folder = newFolder;
    prepareFolder (true);
    rebuildIndex();
    trimToBound();
}

void CV_ImagesCache::clear()
{
    trimmer.reset();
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
    std::vector<std::pair<juce::int64, KeptFile>> own;     // with the time each last changed

    if (folder.isDirectory())
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::no))
        {
            // A link that leads out of the folder is not the cache's.
            const auto file = entry.getFile();

            if (! platform::SafeNames::isInside (folder, file))
                continue;

            const auto baseName = file.getFileNameWithoutExtension();
            fresh[baseName].add (file);

            // What the cache counts and may remove: its own plain files at
            // the top of the folder, the stamp aside. Whatever lies in
            // folders below is the user's.
            const auto fileName = file.getFileName();

            if (fileName != validityFileName && isCachesOwnFile (fileName) && file.getParentDirectory() == folder)
                if (const auto plain = statPlainFile (file))
                    own.push_back ({ plain->modifiedNs, { fileName, baseName, plain->bytes } });
        }
    }

    // Until a picture is read, the one that changed first was used first.
    std::sort (own.begin(), own.end(), [] (const auto& a, const auto& b)
    {
        return a.first != b.first ? a.first < b.first : a.second.fileName < b.second.fileName;
    });

    const juce::ScopedLock sl (lock);
    index.swap (fresh);
    keptIn = folder;
    useOrder.clear();
    keptByName.clear();
    keptBytes = 0;

    for (const auto& [modified, file] : own)
        noteKeptLocked (file);
}

void CV_ImagesCache::trimToBound()
{
    juce::StringArray names;

    {
        const juce::ScopedLock sl (lock);
        names = takeLeastRecentlyUsedLocked (keptBytes + writingBytes - maxTotal);
    }

    if (! names.isEmpty())
        trimmer = std::make_unique<Trimmer> (*this, std::move (names));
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

        fetches[baseName] = target;
    }

    // The transfer stops at the picture limit; the size is checked again
    // when it has ended, which costs nothing. The reply comes into memory,
    // and is written only once it is known to decode and fit.
    CV_DownloaderManager::Options options;
    options.maxBytes = CV_ImageDecoder::maxPictureBytes;
    options.keepInMemory = true;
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

    // Shown whether or not there is room to keep it.
    const auto baseName = toFileName (name);
    keep (baseName, target, data);

    {
        const juce::ScopedLock sl (lock);
        outcomes.push_back ({ baseName, target, image });
    }

    triggerAsyncUpdate();
    return image;
}

//==============================================================================
bool CV_ImagesCache::keep (const juce::String& baseName, const juce::File& target, const juce::MemoryBlock& data)
{
    const auto inFolder = target.getParentDirectory();
    const auto fileName = target.getFileName();
    const auto bytes = (juce::int64) data.getSize();

    // Asked without the lock: a disk may take its time to answer.
    const auto freeBefore = freeSpaceQuery (inFolder);
    juce::StringArray removed;

    {
        const juce::ScopedLock sl (lock);

        if (inFolder != keptIn)
            return false;

        // A file of that name being written is left alone, and so is the
        // older picture this one replaces: it goes when the new one takes
        // its place.
        beingWritten.add (fileName);

        // What must go to make room: what the picture would take over the
        // bound, and what it would take of the free space the disk must
        // keep (what is being written will take its share of it too).
        const auto overBound = keptBytes + writingBytes + bytes - maxTotal;
        const auto belowMargin = minFree - (freeBefore - writingBytes - bytes);
        const auto needed = juce::jmax (overBound, belowMargin);

        // Nothing is removed for a picture that could not be kept anyway.
        if (needed > getRemovableBytesLocked())
        {
            beingWritten.remove (beingWritten.indexOf (fileName));
            return false;
        }

        removed = takeLeastRecentlyUsedLocked (needed);
        writingBytes += bytes;
    }

    // The disk says what the removals gave back: a file still open
    // elsewhere, or linked twice, gives back nothing yet.
    bool fits = true;

    if (! removed.isEmpty())
    {
        removePlainFiles (inFolder, removed);
        const auto freeNow = freeSpaceQuery (inFolder);
        const juce::ScopedLock sl (lock);
        fits = freeNow - writingBytes >= minFree;
    }

    // Written beside the target and moved over it, so that a reader never
    // sees half a picture.
    bool written = false;

    if (fits)
    {
        juce::TemporaryFile temporary (target);
        written = temporary.getFile().replaceWithData (data.getData(), data.getSize())
                    && temporary.overwriteTargetFileWithTemporary();
    }

    const juce::ScopedLock sl (lock);
    writingBytes -= bytes;
    beingWritten.remove (beingWritten.indexOf (fileName));

    if (written && inFolder == keptIn)
    {
        noteKeptLocked ({ fileName, baseName, bytes });
        addToIndex (baseName, target);
    }

    return written;
}

juce::int64 CV_ImagesCache::getRemovableBytesLocked() const
{
    auto removable = keptBytes;

    for (const auto& name : beingWritten)
        if (auto found = keptByName.find (name); found != keptByName.end())
            removable -= found->second->bytes;

    return removable;
}

juce::StringArray CV_ImagesCache::takeLeastRecentlyUsedLocked (juce::int64 bytesNeeded)
{
    // Taken off the books at once, so that nobody finds them any more; the
    // caller removes them from the disk.
    juce::StringArray taken;

    for (auto it = useOrder.begin(); it != useOrder.end() && bytesNeeded > 0;)
    {
        if (beingWritten.contains (it->fileName))
        {
            ++it;
            continue;
        }

        if (auto files = index.find (it->baseName); files != index.end())
        {
            files->second.removeFirstMatchingValue (keptIn.getChildFile (it->fileName));

            if (files->second.isEmpty())
                index.erase (files);
        }

        bytesNeeded -= it->bytes;
        keptBytes -= it->bytes;
        taken.add (it->fileName);
        keptByName.erase (it->fileName);
        it = useOrder.erase (it);
    }

    return taken;
}

void CV_ImagesCache::noteKeptLocked (const KeptFile& file)
{
    // The newest use last; a file written again replaces its older self.
    if (auto found = keptByName.find (file.fileName); found != keptByName.end())
    {
        keptBytes -= found->second->bytes;
        useOrder.erase (found->second);
    }

    keptByName[file.fileName] = useOrder.insert (useOrder.end(), file);
    keptBytes += file.bytes;
}

void CV_ImagesCache::markUsedLocked (const juce::File& file) const
{
    if (file.getParentDirectory() != keptIn)
        return;

    if (auto found = keptByName.find (file.getFileName()); found != keptByName.end())
        useOrder.splice (useOrder.end(), useOrder, found->second);
}

void CV_ImagesCache::markUsed (const juce::String& name)
{
    const juce::ScopedLock sl (lock);

    if (auto found = index.find (toFileName (name)); found != index.end())
        for (const auto& file : found->second)
            markUsedLocked (file);
}

//==============================================================================
void CV_ImagesCache::downloadEnded (juce::URL::DownloadTask* task, const juce::MemoryBlock* body)
{
    const auto file = task->getTargetLocation();
    auto name = file.getFileNameWithoutExtension();

    {
        const juce::ScopedLock sl (lock);

        // A fetch's file is named after it: looking every fetch through for
        // each arrival held the lock for a whole long list at a time, while
        // the message thread waited on it for each row it built.
        if (auto fetch = fetches.find (name); fetch == fetches.end() || fetch->second != file)
            for (const auto& [fetchName, target] : fetches)
                if (target == file)
                    name = fetchName;
    }

    // Decoded and kept here, on the transfer's thread, so that the message
    // thread only hands the picture on. The decoder refuses an oversized
    // reply unread.
    juce::Image image;

    if (body != nullptr)
    {
        image = CV_ImageDecoder::decode (*body);

        if (image.isValid())
            keep (name, file, *body);
    }

    {
        const juce::ScopedLock sl (lock);
        outcomes.push_back ({ name, file, image });
    }

    triggerAsyncUpdate();
}

void CV_ImagesCache::handleAsyncUpdate()
{
    std::vector<Outcome> arrived;

    {
        const juce::ScopedLock sl (lock);
        arrived.swap (outcomes);
    }

    for (const auto& outcome : arrived)
        settle (outcome);
}

void CV_ImagesCache::settle (const Outcome& outcome)
{
    std::vector<Waiter> toCall;

    {
        const juce::ScopedLock sl (lock);

        // Ended, well or not: the name may be fetched again. Views waiting
        // for a picture that did not come stay until it does.
        if (auto fetch = fetches.find (outcome.name); fetch != fetches.end() && fetch->second == outcome.file)
            fetches.erase (fetch);

        if (! outcome.image.isValid())
            return;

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
    {
        if (auto image = loadPicture (file); image.isValid())
        {
            const juce::ScopedLock sl (lock);
            markUsedLocked (file);
            return image;
        }
    }

    return {};
}

bool CV_ImagesCache::contains (const juce::String& name) const
{
    const auto baseName = toFileName (name);
    const juce::ScopedLock sl (lock);
    return baseName.isNotEmpty() && index.count (baseName) > 0;
}
