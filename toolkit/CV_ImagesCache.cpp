#include "CV_ImagesCache.h"

#include "CV_ImageDecoder.h"
#include "RegularFileReader.h"
#include "SafeNames.h"

namespace
{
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
CV_ImagesCache::CV_ImagesCache() : diskStore (*this)
{
    downloader.addListener (this);
}

CV_ImagesCache::~CV_ImagesCache() = default;

void CV_ImagesCache::setFolder (const juce::File& newFolder)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Indexed once the store has wiped what it would, and trimmed after,
    // so that the walk of the folder never misses one of its removals.
    folder = newFolder;
    diskStore.setFolder (folder);
    rebuildIndex();
    diskStore.trimToBound();
}

void CV_ImagesCache::clear()
{
    JUCE_ASSERT_MESSAGE_THREAD
    diskStore.wipe();
    rebuildIndex();
}

bool CV_ImagesCache::isOwnFile (const juce::File& file) const
{
    return file.getParentDirectory() == folder && diskStore.owns (file.getFileName());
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

void CV_ImagesCache::addToIndexLocked (const juce::String& baseName, const juce::File& file)
{
    // The newest file of a name comes first.
    auto& files = index[baseName];
    files.removeFirstMatchingValue (file);
    files.insert (0, file);
}

void CV_ImagesCache::pictureKept (const juce::File& file)
{
    const juce::ScopedLock sl (lock);
    addToIndexLocked (file.getFileNameWithoutExtension(), file);
}

void CV_ImagesCache::pictureRemoved (const juce::File& file)
{
    const juce::ScopedLock sl (lock);

    if (auto files = index.find (file.getFileNameWithoutExtension()); files != index.end())
    {
        files->second.removeFirstMatchingValue (file);

        if (files->second.isEmpty())
            index.erase (files);
    }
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
    diskStore.keep (target, data);

    {
        const juce::ScopedLock sl (lock);
        outcomes.push_back ({ baseName, target, image });
    }

    triggerAsyncUpdate();
    return image;
}

//==============================================================================
void CV_ImagesCache::markUsed (const juce::String& name)
{
    juce::Array<juce::File> files;

    {
        const juce::ScopedLock sl (lock);

        if (auto found = index.find (toFileName (name)); found != index.end())
            files = found->second;
    }

    // Told without the cache's lock: the store may call back into the cache.
    for (const auto& file : files)
        if (file.getParentDirectory() == folder)
            diskStore.markUsed (file.getFileName());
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
            diskStore.keep (file, *body);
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
            if (file.getParentDirectory() == folder)
                diskStore.markUsed (file.getFileName());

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
