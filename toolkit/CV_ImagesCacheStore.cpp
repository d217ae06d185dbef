#include "CV_ImagesCacheStore.h"

#include "CV_ImagesCacheIndex.h"
#include "FileModes.h"
#include "RegularFileReader.h"
#include "SafeNames.h"

#include <juce_events/juce_events.h>
#include <optional>

namespace
{
    // A stamp is a dozen digits.
    constexpr size_t maxValidityFileBytes = 1024;

    // As the framework would make them.
    constexpr mode_t fileMode = 0644;

    using Sync = platform::FolderHandle::Sync;

    /** Makes the file, new, in the folder and writes the bytes into it;
        false, with no file left, when any of it failed. Any thread.
    */
    bool writeWhole (const CV_ImagesCacheIndex& disk, const juce::String& name, const juce::MemoryBlock& data, Sync sync)
    {
        return disk.getFolder().writeNewFile (name.toStdString(), data.getData(), data.getSize(), fileMode, sync);
    }

    /** Removes a file of the store's, whatever comes of it. Any thread. */
    void discard (const CV_ImagesCacheIndex& disk, const juce::String& name)
    {
        disk.getFolder().removeUnlessFolder (name.toStdString());
    }

    juce::int64 systemClock()
    {
        return juce::Time::currentTimeMillis();
    }

    juce::int64 freeSpaceOnDisk (const juce::File& folder)
    {
        // 0 when the disk cannot say: then no picture is kept.
        return folder.getBytesFreeOnVolume();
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
}

//==============================================================================
/* Removes the pictures that bring a folder found over the bound within it,
   off the message thread, one at a time under the lock, the least recently
   used first at each step: a picture read meanwhile is spared.
*/
class CV_ImagesCacheStore::Trimmer : public juce::Thread
{
public:
    explicit Trimmer (CV_ImagesCacheStore& ownerToUse)
        : juce::Thread ("CV Images Cache Trimmer"), owner (ownerToUse)
    {
        startThread();
    }

    ~Trimmer() override
    {
        stopThread (-1);
    }

    void run() override
    {
        // Each picture that cannot be removed is tried once in a run; it
        // stays counted.
        juce::StringArray failed;

        while (! threadShouldExit())
        {
            const juce::ScopedLock sl (owner.lock);

            if (! owner.isOverBoundLocked())
                return;

            auto next = std::find_if (owner.useOrder.begin(), owner.useOrder.end(), [&] (const Kept& kept)
            {
                return ! failed.contains (kept.fileName) && ! owner.beingWritten.contains (kept.fileName);
            });

            if (next == owner.useOrder.end())
                return;

            if (const auto name = next->fileName; ! owner.removeLocked (next))
                failed.add (name);
        }
    }

private:
    CV_ImagesCacheStore& owner;

    JUCE_DECLARE_NON_COPYABLE (Trimmer)
};

//==============================================================================
CV_ImagesCacheStore::CV_ImagesCacheStore (Listener& listenerToUse)
    : listener (listenerToUse), clock (systemClock), freeSpaceQuery (freeSpaceOnDisk)
{
}

CV_ImagesCacheStore::~CV_ImagesCacheStore()
{
    stopTrimming();
}

void CV_ImagesCacheStore::setClock (Clock newClock)
{
    clock = newClock != nullptr ? std::move (newClock) : Clock (systemClock);
}

void CV_ImagesCacheStore::setLimits (juce::int64 newMaxTotalBytes, juce::int64 newMinFreeBytes)
{
    const juce::ScopedLock sl (lock);
    maxTotal = newMaxTotalBytes;
    minFree = newMinFreeBytes;
}

void CV_ImagesCacheStore::setFreeSpaceQuery (FreeSpaceQuery newQuery)
{
    freeSpaceQuery = newQuery != nullptr ? std::move (newQuery) : FreeSpaceQuery (freeSpaceOnDisk);
}

void CV_ImagesCacheStore::stopTrimming()
{
    // The trimmer never waits for the message thread.
    trimmer.reset();
}

//==============================================================================
void CV_ImagesCacheStore::setFolder (const juce::File& newFolder)
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTrimming();

    {
        const juce::ScopedLock sl (lock);

        // Pictures still being written into the last folder go nowhere.
        ++generation;
        folder = newFolder;
        disk.reset();
        useOrder.clear();
        byName.clear();
        keptBytes = 0;
    }

    if (folder.getFullPathName().isEmpty())
        return;

    // Pictures of the user's account lie here: a folder made here is the
    // user's alone, and one that exists keeps the mode it has.
    if (! folder.isDirectory())
        platform::FileModes::createOwnerOnlyFolder (folder);

    {
        const juce::ScopedLock sl (lock);
        disk = CV_ImagesCacheIndex::open (folder);

        // Without its index the store cannot tell its files from others:
        // it keeps none.
        if (disk == nullptr)
        {
            juce::Logger::writeToLog ("The images cache cannot keep its index in " + folder.getFullPathName());
        }
        else
        {
            if (disk->replacedAnother())
                juce::Logger::writeToLog ("The images cache found its index in " + folder.getFullPathName()
                                           + " was not its own, and began a new one");

            readIndexLocked();
        }
    }

    if (! getValidityFile().existsAsFile())
        writeStamp();
    else if (isExpired())
        wipe();
}

void CV_ImagesCacheStore::readIndexLocked()
{
    struct Found
    {
        juce::int64 modifiedNs = 0;
        Kept kept;
    };

    std::vector<Found> found;

    for (const auto& [name, mark] : disk->getEntries())
    {
        // Only plain files count: what the user has put in a file's place
        // since is theirs.
        const auto info = mark == CV_ImagesCacheIndex::removed ? std::nullopt : disk->getFolder().getChildInfo (name.toStdString());

        if (! info.has_value() || info->kind != platform::FileInfo::Kind::regular)
            continue;

        // What a write broken off by the end of the program left goes; if
        // it cannot, it counts like a picture.
        if (mark == CV_ImagesCacheIndex::writing && disk->getFolder().removeRegularFile (name.toStdString()))
            continue;

        found.push_back ({ info->modifiedNanoseconds, { name, info->size } });
    }

    // Until a picture is read, the one that changed first was used first.
    std::sort (found.begin(), found.end(), [] (const Found& a, const Found& b)
    {
        return a.modifiedNs != b.modifiedNs ? a.modifiedNs < b.modifiedNs : a.kept.fileName < b.kept.fileName;
    });

    juce::StringArray names;

    for (const auto& f : found)
    {
        noteKeptLocked (f.kept.fileName, f.kept.bytes);
        names.add (f.kept.fileName);
    }

    // Once a start, so that the index holds no more than a run's changes.
    // One that cannot be rewritten still says the same.
    if (disk->getNumLines() > names.size())
        disk->rewrite (names);
}

bool CV_ImagesCacheStore::isExpired() const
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

bool CV_ImagesCacheStore::writeStamp()
{
    // Digits only, no line end; written whole or not at all, so that a full
    // disk never leaves a stamp that would wipe the folder at the next start.
    // Unlike a picture it cannot be fetched again: it is on the disk before
    // it is renamed over the one before.
    const juce::ScopedLock sl (lock);

    if (disk == nullptr)
        return false;

    const auto temporary = disk->makeTemporaryName();
    const auto digits = juce::String (clock());
    const juce::MemoryBlock data (digits.toRawUTF8(), digits.getNumBytesAsUTF8());

    if (disk->append (CV_ImagesCacheIndex::writing, temporary) && writeWhole (*disk, temporary, data, Sync::yes)
         && disk->getFolder().rename (temporary.toStdString(), validityFileName))
        return true;

    discard (*disk, temporary);
    juce::Logger::writeToLog ("The images cache could not write its stamp in " + folder.getFullPathName());
    return false;
}

void CV_ImagesCacheStore::wipe()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTrimming();

    {
        const juce::ScopedLock sl (lock);

        if (disk == nullptr)
            return;

        // Pictures on their way were fetched for what is wiped now.
        ++generation;
        bool emptied = true;

        for (auto it = useOrder.begin(); it != useOrder.end();)
        {
            const auto next = std::next (it);
            emptied = removeLocked (it) && emptied;
            it = next;
        }

        // The stamp's place is the store's whatever lies there, a folder
        // excepted: a stamp that is no plain file is replaced. A file that
        // cannot be removed keeps the stamp as it is: trying again at once
        // would fail the same way.
        emptied = emptied && disk->getFolder().removeUnlessFolder (validityFileName);

        if (! emptied)
        {
            juce::Logger::writeToLog ("The images cache could not be emptied: " + folder.getFullPathName());
            return;
        }

        disk->clear();
    }

    writeStamp();
}

//==============================================================================
void CV_ImagesCacheStore::trimToBound()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTrimming();

    const juce::ScopedLock sl (lock);

    if (isOverBoundLocked())
        trimmer = std::make_unique<Trimmer> (*this);
}

bool CV_ImagesCacheStore::isOverBoundLocked() const
{
    return keptBytes + writingBytes > maxTotal;
}

//==============================================================================
bool CV_ImagesCacheStore::keep (const juce::File& target, const juce::MemoryBlock& data)
{
    const auto fileName = target.getFileName();
    const auto bytes = (juce::int64) data.getSize();

    if (! platform::SafeNames::isSafeComponent (fileName))
        return false;

    juce::File inFolder;

    {
        const juce::ScopedLock sl (lock);

        if (disk == nullptr || target.getParentDirectory() != folder)
            return false;

        inFolder = folder;
    }

    // Asked without the lock: a disk may take its time to answer.
    const auto freeBefore = freeSpaceQuery (inFolder);

    const auto indexBytes = getBytesOnDisk (fileName, 0);
    std::shared_ptr<CV_ImagesCacheIndex> into;
    juce::uint64 startedIn = 0;
    juce::int64 freed = 0;

    {
        const juce::ScopedLock sl (lock);

        if (disk == nullptr || folder != inFolder)
            return false;

        // A file of that name that is not the store's is left alone.
        const auto own = byName.find (fileName);

        if (own == byName.end() && disk->getFolder().getChildInfo (fileName.toStdString()).has_value())
            return false;

        // What must go to make room: what the picture adds over the bound
        // (the one it replaces goes when it takes its place), and what it
        // would take of the free space the disk must keep, the pictures
        // being written taking their share of it too.
        const auto replaced = own != byName.end() ? own->second->bytes : 0;
        const auto overBound = keptBytes - replaced + writingBytes + bytes - maxTotal;
        const auto belowMargin = minFree - (freeBefore - writingBytes - bytes - indexBytes);
        const auto needed = juce::jmax (overBound, belowMargin);

        // Nothing is removed for a picture that could not be kept anyway.
        if (needed > getRemovableBytesLocked (fileName))
            return false;

        if (needed > 0 && (freed = removeLeastRecentlyUsedLocked (needed, fileName)) < needed)
            return false;

        beingWritten.add (fileName);
        writingBytes += bytes;
        startedIn = generation;
        into = disk;
    }

    // The disk says what the removals gave back: a file still open
    // elsewhere, or linked twice, gives back nothing yet.
    bool fits = true;

    if (freed > 0)
    {
        const auto freeNow = freeSpaceQuery (inFolder);
        const juce::ScopedLock sl (lock);
        fits = freeNow - writingBytes - indexBytes >= minFree;
    }

    juce::String temporary;

    if (fits)
    {
        const juce::ScopedLock sl (lock);

        if (startedIn == generation)
        {
            temporary = disk->makeTemporaryName();

            if (! disk->append (CV_ImagesCacheIndex::writing, temporary))
                temporary = {};
        }
    }

    // Written without the lock, beside the target, and moved over it only
    // once whole: a reader never sees half a picture. Not synced: a picture
    // that a crash of the machine leaves short no longer decodes, and is
    // fetched again, while a sync for each made a catalogue's 2 000 pictures
    // take 6.2 s to arrive instead of 4.5 s (bench/ImagesBench.cpp).
    const auto written = temporary.isNotEmpty() && writeWhole (*into, temporary, data, Sync::no);

    const juce::ScopedLock sl (lock);
    writingBytes -= bytes;
    beingWritten.remove (beingWritten.indexOf (fileName));

    if (! written)
        return false;

    if (startedIn != generation || ! moveIntoPlaceLocked (temporary, fileName))
    {
        discard (*into, temporary);
        return false;
    }

    noteKeptLocked (fileName, bytes);
    listener.pictureKept (target);
    return true;
}

bool CV_ImagesCacheStore::moveIntoPlaceLocked (const juce::String& temporary, const juce::String& fileName)
{
    // Known as the store's before it is in place: a picture in the folder
    // is never missing from the index.
    const auto own = byName.count (fileName) > 0;

    if (! disk->append (CV_ImagesCacheIndex::kept, fileName))
        return false;

    const auto& inFolder = disk->getFolder();

    if (own ? inFolder.rename (temporary.toStdString(), fileName.toStdString())
            : inFolder.renameUnlessTaken (temporary.toStdString(), fileName.toStdString()))
        return true;

    // Someone else's file took the name meanwhile: it stays theirs.
    if (! own)
        disk->append (CV_ImagesCacheIndex::removed, fileName);

    return false;
}

juce::int64 CV_ImagesCacheStore::getRemovableBytesLocked (const juce::String& sparing) const
{
    auto removable = keptBytes;

    for (const auto& name : beingWritten)
        if (auto found = byName.find (name); found != byName.end())
            removable -= found->second->bytes;

    if (auto found = byName.find (sparing); found != byName.end() && ! beingWritten.contains (sparing))
        removable -= found->second->bytes;

    return removable;
}

juce::int64 CV_ImagesCacheStore::removeLeastRecentlyUsedLocked (juce::int64 bytesNeeded, const juce::String& sparing)
{
    // A picture that cannot be removed stays counted, and the next one goes
    // in its place.
    juce::int64 freed = 0;

    for (auto it = useOrder.begin(); it != useOrder.end() && freed < bytesNeeded;)
    {
        const auto next = std::next (it);

        if (it->fileName != sparing && ! beingWritten.contains (it->fileName))
        {
            const auto bytes = it->bytes;

            if (removeLocked (it))
                freed += bytes;
        }

        it = next;
    }

    return freed;
}

bool CV_ImagesCacheStore::removeLocked (UseOrder::iterator kept)
{
    // What is no plain file any more is no picture of the store's.
    if (! disk->getFolder().removeRegularFile (kept->fileName.toStdString()))
        return false;

    // A line that cannot be written leaves the name known as the store's,
    // though it is gone: it is dropped at the next start.
    disk->append (CV_ImagesCacheIndex::removed, kept->fileName);

    const auto file = folder.getChildFile (kept->fileName);
    keptBytes -= kept->bytes;
    byName.erase (kept->fileName);
    useOrder.erase (kept);
    listener.pictureRemoved (file);
    return true;
}

void CV_ImagesCacheStore::noteKeptLocked (const juce::String& fileName, juce::int64 bytes)
{
    // The newest use last; a file written again replaces its older self.
    if (auto found = byName.find (fileName); found != byName.end())
    {
        keptBytes -= found->second->bytes;
        useOrder.erase (found->second);
    }

    byName[fileName] = useOrder.insert (useOrder.end(), { fileName, bytes });
    keptBytes += bytes;
}

void CV_ImagesCacheStore::markUsed (const juce::String& fileName) const
{
    const juce::ScopedLock sl (lock);

    if (auto found = byName.find (fileName); found != byName.end())
        useOrder.splice (useOrder.end(), useOrder, found->second);
}

juce::int64 CV_ImagesCacheStore::getBytesOnDisk (const juce::String& fileName, juce::int64 pictureBytes)
{
    // Two lines: the file being written, then the picture kept.
    return pictureBytes + CV_ImagesCacheIndex::temporaryNameBytes + (juce::int64) fileName.getNumBytesAsUTF8() + 4;
}

bool CV_ImagesCacheStore::owns (const juce::String& fileName) const
{
    const juce::ScopedLock sl (lock);
    return byName.count (fileName) > 0;
}
