/*
    Unpacks a downloaded ZIP archive into a new folder of its own, checking
    everything an archive from outside could get wrong.

    The archive is read from its directory first (the table of contents at
    its end) and every entry is checked before anything is written: it must
    land inside the new folder, be a plain file or folder (no symbolic
    links, devices or pipes), appear once, keep its data apart from every
    other entry's, and all of them together must fit on the disk with room
    to spare. Then the archive's bytes are read once, front to back: each
    entry's local header must agree with the directory (name, method, sizes,
    CRC-32), the entries must follow each other with nothing unlisted in
    between, and every file's CRC-32 and size are checked while it is
    written, as unzip does. So a damaged or doctored download never leaves
    files behind: on any failure, or when stopped, the new folder is
    deleted again.

    The bytes can come from a file on disk (unpackIntoNewFolder) or be fed
    in pieces as they arrive (readDirectory, begin, write, finish), so that
    an archive unpacks while it downloads. Memory does not grow with the
    archive's size: the directory is held, the data passes through fixed
    buffers.

    Only the stored and deflated methods are read, and not ZIP64 or
    encrypted archives: those fail with a reason.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>
#include <vector>

class ArchiveUnpacker
{
public:
    /** Unpacks the archive in this file. */
    explicit ArchiveUnpacker (const juce::File& archiveFile);

    /** Unpacks an archive that is fed in pieces: readDirectory(), begin(),
        write() and finish(), in that order.
    */
    ArchiveUnpacker();

    /** Deletes the folder of an unpacking that has not finished. */
    ~ArchiveUnpacker();

    /** When set, unpacking stops at the next buffer once the flag turns true
        (the result then fails). The flag must outlive the unpacking.
    */
    void setStopFlag (const std::atomic<bool>* flag) noexcept     { stopFlag = flag; }

    /** Creates a new folder under the parent, named after the archive, and
        unpacks every entry of the archive file into it. On failure the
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
        back to findDirectoryStart(). Checks nothing yet but its form.
    */
    juce::Result readDirectory (const void* tail, size_t tailSize, juce::int64 archiveSize);

    /** Checks every entry read by readDirectory(), and the free space of the
        parent's disk, then creates the new folder under the parent, named
        after the base name. Nothing is written when this fails.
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
    juce::File getFolder() const                                   { return folder; }

    /** True when the file is a regular file that this unpacking wrote. */
    bool wasUnpacked (const juce::File& file) const;

    /** The regular files written, in archive order. */
    const juce::Array<juce::File>& getUnpackedFiles() const        { return unpackedFiles; }

    /** Creates a folder under the parent that did not exist before, named
        after the base name with a random suffix. Returns an empty File when
        none could be made.
    */
    static juce::File createNewFolder (const juce::File& parentFolder, const juce::String& baseName);

    /** What must stay free on the disk beyond the unpacked entries. */
    static constexpr juce::int64 freeSpaceMargin = 64 * 1024 * 1024;

    /** The largest directory read: far more than 65 535 entries with long names need. */
    static constexpr juce::int64 maxDirectoryBytes = 16 * 1024 * 1024;

private:
    struct Entry;
    struct Reader;

    juce::Result checkEntries (const juce::File& base);
    juce::Result checkEntry (const Entry& entry, const juce::File& base, juce::File& target) const;
    juce::Result checkFreeSpace (const juce::File& parentFolder) const;
    juce::Result fail (const juce::Result& result);
    bool shouldStop() const noexcept;

    juce::File archive;
    juce::File folder;
    juce::Array<juce::File> unpackedFiles;
    std::vector<Entry> entries;      // in the order of their data in the archive
    juce::int64 directoryStart = 0;
    std::unique_ptr<Reader> reader;
    juce::Result status { juce::Result::ok() };
    const std::atomic<bool>* stopFlag = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ArchiveUnpacker)
};
