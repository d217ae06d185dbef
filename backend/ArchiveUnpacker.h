/*
    Unpacks a downloaded ZIP archive into a new folder of its own, checking
    everything an archive from outside could get wrong.

    The archive is read from its directory first (the table of contents at
    its end) and every entry is checked before anything is written: its
    name must be of sane length and depth and made of safe components, so
    that it lands inside the new folder; it must be a plain file or folder
    (no symbolic links, devices or pipes), appear once, not lie inside
    another entry that is a file, keep its data apart from every other
    entry's, and all of them together must fit on the disk with room to
    spare. Then the archive's bytes are read once, front to back: each
    entry's local header must agree with the directory (name, method,
    sizes, CRC-32), the entries must follow each other with nothing unlisted
    in between, and every file's CRC-32 and size are checked while it is
    written, as unzip does. So a damaged or doctored download never leaves
    files behind: on any failure, or when stopped, the new folder is
    deleted again.

    Paths are safe by construction rather than by resolving them: the new
    folder is opened once, and each entry's folders are made and its file
    created relative to the descriptors of the folders above it, one
    component at a time, never through a symbolic link and never replacing
    anything. The descriptors of the folders made are kept (a bounded
    number), so the folders an archive's entries share are looked up once.

    Regular files are written with mode 0644, or 0755 when the archive
    records the owner's execute bit (a helper program the installer runs);
    the umask applies, and no other bit the archive records is kept.

    The bytes can come from a file on disk (unpackIntoNewFolder) or be fed
    in pieces as they arrive (readDirectory, begin, write, finish), so that
    an archive unpacks while it downloads. Memory does not grow with the
    archive's size: the directory is held, the data passes through fixed
    buffers.

    The folder is a work folder (see WorkFolder): named as the program's
    own, and locked from the moment it exists, so that no cleaner takes it
    while it is being unpacked. It belongs to this object, which deletes it
    when it goes, unless handOverFolder() has passed it on.

    Only the stored and deflated methods are read, and not ZIP64 or
    encrypted archives: those fail with a reason.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FolderHandle.h"
#include "SafeNames.h"
#include "WorkFolder.h"

class ArchiveUnpacker
{
public:
    /** Unpacks the archive in this file. */
    explicit ArchiveUnpacker (const juce::File& archiveFile);

    /** Unpacks an archive that is fed in pieces: readDirectory(), begin(),
        write() and finish(), in that order.
    */
    ArchiveUnpacker();

    /** Deletes the folder, unless it has been handed over. */
    ~ArchiveUnpacker();

    /** When set, the checks of the directory and of the entries stop at the
        next entry, and the unpacking at the next buffer, once the flag turns
        true (the result then fails). The flag must outlive the unpacking.
    */
    void setStopFlag (const std::atomic<bool>* flag) noexcept     { stopFlag = flag; }

    /** Creates a new work folder under the parent, named after the archive,
        and unpacks every entry of the archive file into it. On failure the
        folder is removed and the result says why.
    */
    juce::Result unpackIntoNewFolder (const juce::File& parentFolder);

    //==============================================================================
    /** Where the archive's directory begins, read from the archive's last
        bytes (tail holds bytes [archiveSize - tailSize, archiveSize)), or -1
        when they end no ZIP archive this class reads. The bytes from there to
        the end are what readDirectory() needs.
    */
    static juce::int64 findDirectoryStart (const void* tail, size_t tailSize, juce::int64 archiveSize);

    /** Reads the directory from the archive's last bytes, which must reach
        back to findDirectoryStart(). Checks its form and the bounds of every
        name (maxNameBytes, maxNameComponents); the rest waits for begin().
    */
    juce::Result readDirectory (const void* tail, size_t tailSize, juce::int64 archiveSize);

    /** Checks every entry read by readDirectory(), and the free space of the
        parent's disk, then creates the new work folder under the parent,
        named after the base name. Nothing is written when this fails.
    */
    juce::Result begin (const juce::File& parentFolder, const juce::String& baseName);

    /** Takes the archive's next bytes, from offset 0 up to where its
        directory begins, in as many pieces as they come. A failure deletes
        the folder; every later call fails too.
    */
    juce::Result write (const void* data, size_t size);

    /** After the last piece: checks that every entry came whole. */
    juce::Result finish();

    /** Stops an unpacking that has not finished and deletes its folder. */
    void abandon();

    /** Where the entries' data ends and the directory begins: the bytes that
        write() takes. Known after readDirectory().
    */
    juce::int64 getDataSize() const noexcept                        { return directoryStart; }

    //==============================================================================
    /** The new folder, or an empty File when the unpacking failed. */
    juce::File getFolder() const                                   { return work.getFile(); }

    /** The regular file this unpacking wrote at that path inside the folder
        (read by the rules for entry names), or an empty File when it wrote
        none there.
    */
    juce::File findUnpackedFile (const juce::String& relativePath) const;

    /** How many regular files were written. */
    int getNumUnpackedFiles() const noexcept;

    /** Deletes the folder now, a finished unpacking's too, unless it has
        been handed over. Links inside are not followed.
    */
    void removeFolder();

    /** Passes the folder of a finished unpacking on, lock and all: it is no
        longer deleted with this object, and whoever takes it decides when
        it goes. Not valid when there is no folder.
    */
    platform::WorkFolder handOverFolder();

    /** Called on the unpacking's thread after each entry has been written
        whole, with its name, before the next one is read: a hook for tests
        that change the folder between two entries.
    */
    std::function<void (const juce::String& entryName)> onEntryWritten;

    /** The bytes free on the disk that holds the folder, or -1 when the disk
        cannot be asked; empty: the disk's own figure. Tests give a figure of
        their own rather than fill a disk.
    */
    std::function<juce::int64 (const juce::File& folder)> freeSpace;

    /** True when the unpacking failed because the disk has, or had, no room
        for the entries: the user can do something about that one.
    */
    bool ranOutOfSpace() const noexcept                 { return outOfSpace; }

    /** What must stay free on the disk beyond the unpacked entries, so that
        the system and the user's other programs keep room to work.
    */
    static constexpr juce::int64 freeSpaceMargin = 64 * 1024 * 1024;

    /** The margin as the user is told it: "64 MB". */
    static juce::String describeFreeSpaceMargin();

    /** Why bytes to be written do not fit on a disk with that much free, in
        words a user follows: the margin kept free and what for, the room
        that needs and the room there is. With atLeast the bytes are only
        what is known to be written; a free figure below 0 is not known.
        Follows what is written: "the archive unpacks to 4.0 KB; " + this.
    */
    static juce::String describeMissingRoom (juce::int64 bytesToWrite, juce::int64 bytesFree, bool atLeast = false);

    /** The largest directory read: far more than 65 535 entries with long names need. */
    static constexpr juce::int64 maxDirectoryBytes = 16 * 1024 * 1024;

    /** The longest entry name taken, in bytes, and the most components it may have. */
    static constexpr size_t maxNameBytes = platform::SafeNames::maxPathBytes;
    static constexpr int maxNameComponents = platform::SafeNames::maxPathComponents;

    /** The most characters of a name that a failure's message quotes. */
    static constexpr int maxQuotedNameLength = 200;

private:
    struct Entry;
    struct Reader;
    class FolderCache;

    juce::Result checkEntries();
    juce::Result checkEntry (const Entry& entry) const;
    juce::Result checkFreeSpace (const juce::File& parentFolder);
    juce::Result fail (const juce::Result& result);
    bool shouldStop() const noexcept;

    juce::File archive;
    platform::FolderHandle parent;           // the folder's parent, while the unpacking runs
    platform::WorkFolder work;               // the folder, locked
    std::vector<Entry> entries;      // in the order of their data in the archive
    juce::int64 directoryStart = 0;
    std::unique_ptr<Reader> reader;
    juce::Result status { juce::Result::ok() };
    const std::atomic<bool>* stopFlag = nullptr;
    bool outOfSpace = false;

    JUCE_DECLARE_NON_COPYABLE (ArchiveUnpacker)
};
