/*
    Keeps downloaded pictures (product and account pictures) in one folder on
    disk, so that each is fetched from the network once and then read from
    disk. What the cache wrote there is thrown away when it is older than 7
    days; nothing else in the folder is ever deleted.

    Pictures are addressed by a base name chosen by the caller, which may come
    from outside (a user name, a product id): it is turned into one legal file
    name, stored as name + "." + extension, and never leads out of the folder.

    Every view asks the cache, so lookups go through an index of the folder's
    names, built when the folder is set up and kept up to date as pictures
    arrive and when the folder is wiped; a file put there behind the cache's
    back is seen at the next start. A download joins the index only once it
    is complete and decodes, and everything read from the folder goes
    through the safe decoder.

    The disk holds a bounded amount of pictures: at most maxTotalBytes of
    the cache's own files lie at the top of the folder, those used least
    recently going first to make room (a picture read from the cache counts
    as used; at the start the files' times give the order). A picture is
    kept only when it leaves at least minFreeBytes free on the disk; one
    that would leave less is still handed to its views, but fetched again
    the next time. Downloads come into memory and are written only once they
    are whole, decode and fit, so nothing of a picture on its way lies on
    the disk; a picture being written is counted from before its first byte.
    Removing pictures goes by the index, never by walking the folder, and
    happens on the thread that keeps the new picture; a folder found over
    the bound at the start is brought within it on a thread of its own.

    Downloads run on the cache's own downloader, one per name at a time: a
    name already on its way is not queued again. A view that wants to know
    when its picture has arrived passes a callback, which runs on the message
    thread unless the view has been deleted by then.

    The operations are meant for the message thread; lookups and store() may
    also be called from a worker (the cache's state has a lock of its own,
    never held while a callback runs).
*/
#pragma once

#include <list>
#include <map>
#include <unordered_map>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "CV_DownloaderManager.h"

class CV_ImagesCache : private CV_DownloaderManager::Listener,
                       private juce::AsyncUpdater
{
public:
    /** Milliseconds since 1970, as the system clock gives them. */
    using Clock = std::function<juce::int64()>;

    /** Receives an arrived picture, on the message thread. */
    using ArrivalCallback = std::function<void (const juce::Image&)>;

    /** The free space on the disk that holds the folder, in bytes. */
    using FreeSpaceQuery = std::function<juce::int64 (const juce::File& folder)>;

    /** A cache older than this (by its stamp, either way) is thrown away. */
    static constexpr double maximumAgeDays = 7.0;

    /** The most the cache's pictures take together: a product list's worth
        of pictures of ordinary size (a few thousand of 20 KB), or four at the
        size limit of one.
    */
    static constexpr juce::int64 maxTotalBytes = 64 * 1024 * 1024;

    /** The free space a picture must leave on the disk to be kept: the
        settings, the request log and the installers' downloads need the
        disk more than the pictures do.
    */
    static constexpr juce::int64 minFreeBytes = 64 * 1024 * 1024;

    CV_ImagesCache();

    /** Stops the downloads still running (nothing of them is left) and calls nobody back. */
    ~CV_ImagesCache() override;

    /** Uses the folder, creating it when needed (a link to a folder is
        followed), and indexes what it holds. A new folder is stamped with
        the time; a folder whose stamp is empty, unreadable or more than 7
        days away from now is emptied of the cache's own files (see
        isCachesOwnFile), once, and stamped anew.
    */
    void setFolder (const juce::File& folder);

    /** Deletes the cache's own files in the folder and stamps it anew. */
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

    /** Keeps a picture's bytes under that name when they decode and fit (see
        above), and returns the picture, kept or not; views waiting for the
        name are told. A null image, with nothing written, when they do not
        decode, the name cannot be a file name or there is no folder. Any
        thread; it may remove older pictures and write, so not for the
        message thread in the program.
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

    /** Replaces the clock that stamps and ages the folder. */
    void setClock (Clock newClock);

    /** Replaces the bound on the pictures' total and the free space they
        must leave (maxTotalBytes and minFreeBytes), before the folder is set.
    */
    void setLimits (juce::int64 newMaxTotalBytes, juce::int64 newMinFreeBytes);

    /** Replaces the question put to the disk about its free space (by
        default the framework's), before the folder is set. It is asked on
        the thread that keeps a picture.
    */
    void setFreeSpaceQuery (FreeSpaceQuery newQuery);

    /** The file that holds the folder's creation time. */
    juce::File getValidityFile() const                { return folder.getChildFile (validityFileName); }

    /** True for the names of the files the cache writes in its folder: its
        stamp, its pictures (".png", ".jpg", ".jpeg", ".gif") and what a
        broken-off download of one leaves. Only those go when it is emptied.
    */
    static bool isCachesOwnFile (const juce::String& fileName);

    static constexpr const char* validityFileName = "validity.txt";

    /** Turns a name from outside into one legal path component: characters no
        file system takes become "_"; empty when even that is not safe.
    */
    static juce::String toFileName (const juce::String& name);

    /** True for the addresses the cache fetches: http or https with a host. */
    static bool isFetchable (const juce::URL& url);

private:
    class Trimmer;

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

    /** One of the cache's own files at the top of the folder, which it may remove. */
    struct KeptFile
    {
        juce::String fileName;
        juce::String baseName;      // its key in the index
        juce::int64 bytes = 0;
    };

    using UseOrder = std::list<KeptFile>;

    // Downloader report, on the transfer's own thread.
    void downloadEnded (juce::URL::DownloadTask* task, const juce::MemoryBlock* body) override;

    void handleAsyncUpdate() override;
    void settle (const Outcome& outcome);

    void prepareFolder (bool mayWipe);
    bool isExpired() const;
    void wipe();
    void rebuildIndex();
    void addToIndex (const juce::String& baseName, const juce::File& file);
    juce::String queueDownload (const juce::String& name, const juce::String& extension, const juce::URL& url);

    bool keep (const juce::String& baseName, const juce::File& target, const juce::MemoryBlock& data);
    juce::int64 getRemovableBytesLocked() const;
    juce::StringArray takeLeastRecentlyUsedLocked (juce::int64 bytesNeeded);
    void noteKeptLocked (const KeptFile& file);
    void markUsedLocked (const juce::File& file) const;
    void trimToBound();

    juce::File folder;
    Clock clock;
    FreeSpaceQuery freeSpaceQuery;
    juce::int64 maxTotal = maxTotalBytes;
    juce::int64 minFree = minFreeBytes;

    mutable juce::CriticalSection lock;
    std::unordered_map<juce::String, juce::Array<juce::File>> index;   // guarded by lock: base name -> its files
    std::map<juce::String, juce::File> fetches;                        // guarded by lock: base name -> target
    std::multimap<juce::String, Waiter> waiters;                       // guarded by lock: by base name
    std::vector<Outcome> outcomes;                                     // guarded by lock

    // The files the cache may remove, least recently used first, with what
    // they take; and the pictures being written, counted before they are.
    juce::File keptIn;                                                         // guarded by lock: the folder they lie in
    mutable UseOrder useOrder;                                                 // guarded by lock
    mutable std::unordered_map<juce::String, UseOrder::iterator> keptByName;   // guarded by lock: file name -> place
    juce::int64 keptBytes = 0;                                                 // guarded by lock
    juce::int64 writingBytes = 0;                                              // guarded by lock
    juce::StringArray beingWritten;                                            // guarded by lock: file names

    std::unique_ptr<Trimmer> trimmer;     // message thread

    // Last, so that it goes first: once it has stopped its transfers no
    // thread calls into the cache any more.
    CV_DownloaderManager downloader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_ImagesCache)
};
