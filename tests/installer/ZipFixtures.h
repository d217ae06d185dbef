/*
    Builds ZIP archives for the installer tests, including damaged and
    hostile ones that no honest packer would write.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

namespace installertest
{

struct ZipItem
{
    juce::String storedName;
    juce::String contents;
    int compressionLevel = 9;
};

/** Writes an archive of the items to the file, replacing it. */
bool writeZip (const juce::File& zipFile, const std::vector<ZipItem>& items);

/** One entry of an archive written field by field, whose local header and
    directory record can be made to disagree.
*/
struct RawEntry
{
    explicit RawEntry (juce::String entryName, juce::MemoryBlock data = {}, bool deflated = false)
        : name (std::move (entryName)), contents (std::move (data)), deflate (deflated)
    {
    }

    /** CRC-32 and sizes after the data, with or without their signature. */
    RawEntry& withDescriptor (bool signature = true)   { descriptor = true; descriptorSignature = signature; return *this; }

    /** In the data, but not in the directory. */
    RawEntry& unlisted()                                { listed = false; return *this; }

    /** Recorded with this Unix mode (type and permission bits), as made on
        Unix, or on another system whose attributes carry no Unix mode.
    */
    RawEntry& withMode (juce::uint32 unixMode, bool madeOnUnix = true)  { mode = unixMode; onUnix = madeOnUnix; return *this; }

    juce::String name;
    juce::MemoryBlock contents;
    bool deflate = false;
    bool descriptor = false;
    bool descriptorSignature = true;

    bool listed = true;
    int sharesDataOf = -1;               // the directory points at that earlier entry's local header

    std::optional<juce::uint32> mode;    // 0100644 for files, 0040755 for folders when not set
    bool onUnix = true;

    // What the local header (or the descriptor) says instead of the truth, when set.
    juce::String localName;
    std::optional<juce::uint32> localCrc, localSize;

    // What the directory says the entry unpacks to, when set.
    std::optional<juce::uint32> listedSize;
};

/** The archive's bytes. */
juce::MemoryBlock buildRawZip (const std::vector<RawEntry>& entries);

/** Writes them to the file, replacing it. */
bool writeRawZip (const juce::File& zipFile, const std::vector<RawEntry>& entries);

/** Bytes that do not compress. */
juce::MemoryBlock randomBytes (size_t size, juce::int64 seed = 7);

/** Adds a symbolic-link entry (pointing at the target text) to the items written. */
bool writeZipWithSymlink (const juce::File& zipFile, const juce::File& scratchFolder,
                          const juce::String& linkName, const juce::String& linkTarget,
                          const std::vector<ZipItem>& items);

/** Flips one byte of the first place where the text occurs in the file. */
bool corruptFirstOccurrence (const juce::File& file, const juce::String& text);

/** A POSIX shell installer that records its arguments in the marker file, writes
    the product's version file into the shared folder's version folder, and an
    uninstaller into the install folder that records its own arguments. Given a
    release file, it then waits until that file exists (a minute at most) before
    it ends, so that a test can look at what it runs from.
*/
juce::String installerScript (const juce::String& productCode, const juce::String& versionLine,
                              const juce::File& argumentsMarker, const juce::File& installFolder,
                              const juce::File& releaseFile = {});

/** Shell words that wait until the file exists, a minute at most. */
juce::String waitForFileScript (const juce::File& file);

/** Every file below the folder, as paths relative to it, sorted. */
juce::StringArray listTree (const juce::File& folder);

} // namespace installertest
