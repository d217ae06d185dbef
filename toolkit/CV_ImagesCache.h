/*
    Keeps downloaded pictures (product and account pictures) in one folder on
    disk, so that each is fetched from the network once and then read from
    disk, and hands them out to the views.

    Pictures are addressed by a base name chosen by the caller, which may come
    from outside (a user name, a product id): it is turned into one legal file
    name, stored as name + "." + extension, and never leads out of the folder.

    Every view asks the cache, so lookups go through an index of the folder's
    names, built when the folder is set up and kept up to date as pictures
    arrive and go; a file put there behind the cache's back is seen at the
    next start. A download joins the index only once it is kept, and
    everything read from the folder goes through the safe decoder.

    What the cache wrote, and only that, is its store's (CV_ImagesCacheStore):
    counted against a bound, the least recently used going first, kept only
    when it leaves room on the disk, written whole or not at all, and thrown
    away when the folder is older than 7 days. A picture that is not kept is
    still handed to its views, and fetched again the next time. Downloads
    come into memory and are written only once they are whole and decode.

    Downloads run on the cache's own downloader, one per name at a time: a
    name already on its way is not queued again. A view that wants to know
    when its picture has arrived passes a callback, which runs on the message
    thread unless the view has been deleted by then.

    The operations are meant for the message thread; lookups and store() may
    also be called from a worker (the cache's state has a lock of its own,
    never held while a callback runs).
*/
#pragma once

#include <map>
#include <unordered_map>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "CV_DownloaderManager.h"
#include "CV_ImagesCacheStore.h"

class CV_ImagesCache : private CV_DownloaderManager::Listener,
                       private CV_ImagesCacheStore::Listener,
                       private juce::AsyncUpdater
{
public:
    using Clock = CV_ImagesCacheStore::Clock;
    using FreeSpaceQuery = CV_ImagesCacheStore::FreeSpaceQuery;

    /** Receives an arrived picture, on the message thread. */
    using ArrivalCallback = std::function<void (const juce::Image&)>;

    static constexpr double maximumAgeDays = CV_ImagesCacheStore::maximumAgeDays;
    static constexpr juce::int64 maxTotalBytes = CV_ImagesCacheStore::maxTotalBytes;
    static constexpr juce::int64 minFreeBytes = CV_ImagesCacheStore::minFreeBytes;
    static constexpr const char* validityFileName = CV_ImagesCacheStore::validityFileName;

    CV_ImagesCache();

    /** Stops the downloads still running (nothing of them is left) and calls nobody back. */
    ~CV_ImagesCache() override;

    /** Uses the folder, creating it when needed (a link to a folder is
        followed), and indexes what it holds; the store stamps it, wipes
        what it wrote there once it is too old, and brings its pictures
        within the bound.
    */
    void setFolder (const juce::File& folder);

    /** Deletes what the cache wrote in the folder and stamps it anew. */
    void clear();

    /** Queues a download of an http or https address into the folder, unless
        a download of that name is already on its way. Does nothing when the
        folder is missing or the name cannot be a file name. A download that
        is cut short, over the size limit or does not decode leaves nothing.
        Message thread only.
    */
    void download (const juce::String& name, const juce::String& extension, const juce::URL& url);

    /** The same, and once the picture has arrived calls onArrival with it on
        the message thread, unless owner has been deleted by then. Nothing is
        called for a picture that never arrives. Message thread only.
    */
    void download (const juce::String& name, const juce::String& extension, const juce::URL& url,
                   juce::Component& owner, ArrivalCallback onArrival);

    /** True while a download of that name is on its way. */
    bool isDownloading (const juce::String& name) const;

    /** Keeps a picture's bytes under that name when they decode and the
        store has room for them, and returns the picture, kept or not; views
        waiting for the name are told. A null image, with nothing written,
        when they do not decode, the name cannot be a file name or there is
        no folder. Any thread; it may remove older pictures and write, so
        not for the message thread in the program.
    */
    juce::Image store (const juce::String& name, const juce::String& extension, const juce::MemoryBlock& data);

    /** The cached picture of that base name, preferring the given extension;
        a null image when there is none or it does not decode. The picture
        read counts as used.
    */
    juce::Image getImage (const juce::String& name, const juce::String& extension) const;

    /** Counts the pictures of that base name as used, for a view that shows
        a copy it holds in memory.
    */
    void markUsed (const juce::String& name);

    /** True when a file of that base name lies anywhere under the folder. */
    bool contains (const juce::String& name) const;

    const juce::File& getFolder() const noexcept      { return folder; }

    /** The file a download or store() of that name would write; an empty File
        when the name cannot be made one legal file name.
    */
    juce::File getTargetFile (const juce::String& name, const juce::String& extension) const;

    /** True when that file of the folder is one the cache wrote, and may count, trim and wipe. */
    bool isOwnFile (const juce::File& file) const;

    /** Replaces the clock that stamps and ages the folder. */
    void setClock (Clock newClock)                          { diskStore.setClock (std::move (newClock)); }

    /** Replaces the bound on the pictures' total and the free space they
        must leave (maxTotalBytes and minFreeBytes), before the folder is set.
    */
    void setLimits (juce::int64 newMaxTotalBytes, juce::int64 newMinFreeBytes)
    {
        diskStore.setLimits (newMaxTotalBytes, newMinFreeBytes);
    }

    /** Replaces the question put to the disk about its free space (by
        default the framework's), before the folder is set. It is asked on
        the thread that keeps a picture.
    */
    void setFreeSpaceQuery (FreeSpaceQuery newQuery)        { diskStore.setFreeSpaceQuery (std::move (newQuery)); }

    /** The file that holds the folder's creation time. */
    juce::File getValidityFile() const                      { return diskStore.getValidityFile(); }

    /** Turns a name from outside into one legal path component: characters no
        file system takes become "_"; empty when even that is not safe.
    */
    static juce::String toFileName (const juce::String& name);

    /** True for the addresses the cache fetches: http or https with a host. */
    static bool isFetchable (const juce::URL& url);

private:
    struct Waiter
    {
        juce::Component::SafePointer<juce::Component> owner;
        ArrivalCallback callback;
    };

    /** What became of a picture, handed from a transfer's thread to the message thread. */
    struct Outcome
    {
        juce::String name;
        juce::File file;
        juce::Image image;      // null when it was refused or never came
    };

    // Downloader report, on the transfer's own thread.
    void downloadEnded (juce::URL::DownloadTask* task, const juce::MemoryBlock* body) override;

    // Store reports, on the thread that changed the disk.
    void pictureKept (const juce::File& file) override;
    void pictureRemoved (const juce::File& file) override;

    void handleAsyncUpdate() override;
    void settle (const Outcome& outcome);

    void rebuildIndex();
    void addToIndexLocked (const juce::String& baseName, const juce::File& file);
    juce::String queueDownload (const juce::String& name, const juce::String& extension, const juce::URL& url);

    juce::File folder;

    mutable juce::CriticalSection lock;
    std::unordered_map<juce::String, juce::Array<juce::File>> index;   // guarded by lock: base name -> its files
    std::map<juce::String, juce::File> fetches;                        // guarded by lock: base name -> target
    std::multimap<juce::String, Waiter> waiters;                       // guarded by lock: by base name
    std::vector<Outcome> outcomes;                                     // guarded by lock

    // After the index it reports to, so that it stops first.
    CV_ImagesCacheStore diskStore;

    // Last, so that it goes first: once it has stopped its transfers no
    // thread calls into the cache any more.
    CV_DownloaderManager downloader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_ImagesCache)
};
