/*
    What the images cache keeps on the disk: the pictures it wrote into its
    folder, their order of use and their bound, and the folder's stamp.

    The folder may be one of the user's own (a link to it is followed), so
    the store takes only what it named itself: every file it makes is first
    written into an index of its own in the folder, a journal of the names
    it made and removed, and only the files that index names are counted,
    trimmed and wiped. Nothing else in the folder is ever removed, replaced
    or counted, whatever its name. What lies in the index's place and is
    not the store's own file (a second name of one of the user's files,
    another user's file, a link) is neither read nor written: its name is
    removed, which leaves that file as it is, and a new index is begun.
    Pictures an index no longer names (that one's, or those of a folder
    kept by an older version without one) are not the store's: they stay
    as they are. Where no index can be kept at all, the store keeps nothing.

    Every write is checked: a picture is written into a new file of the
    store's and only renamed into place once all of it is written; one that
    could not be written whole is removed and neither kept nor counted. The
    stamp is written the same way, and on the disk before its rename.

    The disk holds a bounded amount of pictures: at most maxTotalBytes
    together, those used least recently going first to make room (a picture
    read counts as used; at the start the files' times give the order), and
    a picture is kept only when it leaves at least minFreeBytes free on the
    disk. The count follows the disk: a picture written again under its name
    takes the place of the one before, and one that could not be removed is
    still counted until it goes. Pictures are removed by the index, never by
    walking the folder, on the thread that keeps a new picture; a folder
    found over the bound at the start is brought within it on a thread of
    its own, so that the start never waits for the disk.

    Setting the folder up, wiping it and trimming it start on the message
    thread; keep() and markUsed() may be called from any thread. The state
    has a lock of its own, held while a file is removed or renamed, never
    while a picture is written.
*/
#pragma once

#include <list>
#include <memory>
#include <unordered_map>
#include <juce_core/juce_core.h>

class CV_ImagesCacheIndex;

class CV_ImagesCacheStore
{
public:
    /** Hears which pictures come and go, to keep a look-up of them. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A picture has been written whole into that file of the folder.
            On the thread that kept it, with the store's lock held: it must
            not call the store.
        */
        virtual void pictureKept (const juce::File& file) = 0;

        /** One of the store's pictures has gone from the folder. On the
            thread that removed it (a keeping thread, the trimming thread or
            the message thread), with the store's lock held: it must not
            call the store.
        */
        virtual void pictureRemoved (const juce::File& file) = 0;
    };

    /** Milliseconds since 1970, as the system clock gives them. */
    using Clock = std::function<juce::int64()>;

    /** The free space on the disk that holds the folder, in bytes. */
    using FreeSpaceQuery = std::function<juce::int64 (const juce::File& folder)>;

    /** A folder older than this (by its stamp, either way) is wiped. */
    static constexpr double maximumAgeDays = 7.0;

    /** The most the pictures take together: a product list's worth of
        pictures of ordinary size (a few thousand of 20 KB), or four at the
        size limit of one.
    */
    static constexpr juce::int64 maxTotalBytes = 64 * 1024 * 1024;

    /** The free space a picture must leave on the disk to be kept: the
        settings, the request log and the installers' downloads need the
        disk more than the pictures do.
    */
    static constexpr juce::int64 minFreeBytes = 64 * 1024 * 1024;

    static constexpr const char* validityFileName = "validity.txt";

    explicit CV_ImagesCacheStore (Listener& listener);

    /** Stops trimming; what is left to trim is found again at the next start. */
    ~CV_ImagesCacheStore();

    /** Uses the folder, creating it when needed, and reads its index. A new
        folder is stamped with the time; one whose stamp is empty,
        unreadable or more than 7 days away from now is wiped, once, and
        stamped anew. Message thread; it does not trim (see trimToBound).
    */
    void setFolder (const juce::File& folder);

    /** Removes the store's own pictures and its stamp, and stamps the folder
        anew; when one of them cannot be removed, the stamp stays as it is.
        Message thread.
    */
    void wipe();

    /** Brings the pictures within the bound, least recently used first, on
        a thread of its own. Message thread.
    */
    void trimToBound();

    /** Writes the picture's bytes into that file of the folder when they
        fit (see above), removing pictures used less recently to make room.
        False, with nothing left of it, when it was not kept: another
        folder, no room, no index, a name taken by a file that is not the
        store's, or a write that failed. Any thread.
    */
    bool keep (const juce::File& target, const juce::MemoryBlock& data);

    /** Counts the picture of that name as just used. Any thread. */
    void markUsed (const juce::String& fileName) const;

    /** What keeping a picture of that many bytes under that name takes on
        the disk, its lines in the index included.
    */
    static juce::int64 getBytesOnDisk (const juce::String& fileName, juce::int64 pictureBytes);

    /** True when that name is one of the store's pictures on the disk. */
    bool owns (const juce::String& fileName) const;

    juce::File getValidityFile() const                { return folder.getChildFile (validityFileName); }

    /** Replaces the clock that stamps and ages the folder. */
    void setClock (Clock newClock);

    /** Replaces the bound and the free space to leave, before the folder is set. */
    void setLimits (juce::int64 newMaxTotalBytes, juce::int64 newMinFreeBytes);

    /** Replaces the question put to the disk about its free space (by
        default the framework's). It is asked on the thread that keeps a
        picture, without the lock.
    */
    void setFreeSpaceQuery (FreeSpaceQuery newQuery);

private:
    class Trimmer;

    struct Kept
    {
        juce::String fileName;
        juce::int64 bytes = 0;
    };

    using UseOrder = std::list<Kept>;

    void stopTrimming();
    void readIndexLocked();
    bool isExpired() const;
    bool writeStamp();
    bool moveIntoPlaceLocked (const juce::String& temporary, const juce::String& fileName);

    juce::int64 getRemovableBytesLocked (const juce::String& sparing) const;
    juce::int64 removeLeastRecentlyUsedLocked (juce::int64 bytesNeeded, const juce::String& sparing);
    bool removeLocked (UseOrder::iterator kept);
    void noteKeptLocked (const juce::String& fileName, juce::int64 bytes);
    bool isOverBoundLocked() const;

    Listener& listener;
    juce::File folder;                  // set on the message thread under the lock; read elsewhere under it
    Clock clock;
    FreeSpaceQuery freeSpaceQuery;

    mutable juce::CriticalSection lock;
    juce::int64 maxTotal = maxTotalBytes;                                      // guarded by lock
    juce::int64 minFree = minFreeBytes;                                        // guarded by lock
    std::shared_ptr<CV_ImagesCacheIndex> disk;                                 // guarded by lock; its folder's writes go on without it
    juce::uint64 generation = 0;                                               // guarded by lock: a new folder, or a wipe
    mutable UseOrder useOrder;                                                 // guarded by lock: least recently used first
    std::unordered_map<juce::String, UseOrder::iterator> byName;               // guarded by lock
    juce::int64 keptBytes = 0;                                                 // guarded by lock
    juce::int64 writingBytes = 0;                                              // guarded by lock
    juce::StringArray beingWritten;                                            // guarded by lock: file names, once per writer

    std::unique_ptr<Trimmer> trimmer;   // message thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_ImagesCacheStore)
};
