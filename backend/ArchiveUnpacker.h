/*
    Unpacks a downloaded ZIP archive into a new folder of its own, checking
    everything an archive from outside could get wrong.

    Every entry is refused unless it lands inside the new folder and is a
    plain file or folder (no symbolic links, devices or pipes); every file's
    CRC-32 and size are checked while it is written, as unzip does, so a
    damaged download never leaves damaged files behind. The archive is read
    and written through fixed-size buffers: memory does not grow with the
    archive's size. On any failure the new folder is deleted again.

    Only the stored and deflated methods are read, and not ZIP64 or
    encrypted archives: those fail with a reason.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

class ArchiveUnpacker
{
public:
    explicit ArchiveUnpacker (const juce::File& archiveFile);
    ~ArchiveUnpacker();

    /** When set, unpacking stops at the next buffer once the flag turns true
        (the result then fails). The flag must outlive the unpacking.
    */
    void setStopFlag (const std::atomic<bool>* flag) noexcept     { stopFlag = flag; }

    /** Creates a new folder under the parent, named after the archive, and
        unpacks every entry into it. On failure the folder is removed and the
        result says why.
    */
    juce::Result unpackIntoNewFolder (const juce::File& parentFolder);

    /** The folder made by the last unpackIntoNewFolder(), or an empty File
        when it failed.
    */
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

private:
    struct Entry;

    juce::Result readDirectory (juce::Array<Entry>& entries);
    static juce::Result checkNoSharedData (const juce::Array<Entry>& entries);
    juce::Result checkEntry (const Entry& entry, const juce::File& base, juce::File& target) const;
    juce::Result extract (const Entry& entry, const juce::File& target);
    juce::Result copyData (const Entry& entry, juce::int64 dataStart, int fileDescriptor);
    bool shouldStop() const noexcept;

    juce::File archive;
    juce::File folder;
    juce::Array<juce::File> unpackedFiles;
    std::unique_ptr<juce::FileInputStream> input;
    juce::int64 archiveSize = 0;
    juce::int64 directoryStart = 0;
    juce::HeapBlock<unsigned char> inBuffer, outBuffer;
    const std::atomic<bool>* stopFlag = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ArchiveUnpacker)
};
