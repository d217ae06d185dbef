/*
 * Writes ZIP archives for tests in two ways: through JUCE's ZipFile::Builder for ordinary
 * archives, and byte by byte in buildRawZip. buildRawZip writes each entry's local header and
 * data, then a directory record for each listed entry, then the end record pointing back at that
 * directory. RawEntry's fields let the local header, the data descriptor and the directory
 * disagree with the real contents. The other helpers build shell scripts for fake installers,
 * alter one byte of a file and list a folder's tree.
 */
#include "ZipFixtures.h"

#include <zlib.h>

namespace installertest
{

namespace
{
    bool write (const juce::File& zipFile, juce::ZipFile::Builder& builder)
    {
        // A FileOutputStream opened on an existing file appends to it, so the old archive is
        // deleted first.
        zipFile.deleteFile();
        juce::FileOutputStream out (zipFile);
        return out.openedOk() && builder.writeToStream (out, nullptr);
    }

    void addItems (juce::ZipFile::Builder& builder, const std::vector<ZipItem>& items)
    {
        // The stream keeps its own copy of the bytes, so it does not depend on the item's String
        // staying alive.
        for (auto& item : items)
            builder.addEntry (new juce::MemoryInputStream (item.contents.toRawUTF8(), item.contents.getNumBytesAsUTF8(), true),
                              item.compressionLevel, item.storedName, juce::Time::getCurrentTime());
    }
}

bool writeZip (const juce::File& zipFile, const std::vector<ZipItem>& items)
{
    juce::ZipFile::Builder builder;
    addItems (builder, items);
    return write (zipFile, builder);
}

namespace
{
    // JUCE writes these little-endian, the byte order ZIP fields use.
    void put16 (juce::MemoryOutputStream& out, int value)            { out.writeShort ((short) value); }
    void put32 (juce::MemoryOutputStream& out, juce::uint32 value)   { out.writeInt ((int) value); }

    juce::MemoryBlock rawDeflate (const juce::MemoryBlock& data)
    {
        juce::MemoryOutputStream compressed;

        {
            // Raw window bits give bare deflate data with no zlib or gzip wrapper, as method 8
            // entries hold. The inner scope makes the deflater flush on destruction before the
            // block is read.
            juce::GZIPCompressorOutputStream deflater (compressed, 6, juce::GZIPCompressorOutputStream::windowBitsRaw);
            deflater.write (data.getData(), data.getSize());
        }

        return compressed.getMemoryBlock();
    }
}

juce::MemoryBlock buildRawZip (const std::vector<RawEntry>& entries)
{
    struct Listed
    {
        const RawEntry* entry;
        juce::uint32 offset, crc, compressedSize, size;
    };

    juce::MemoryOutputStream out;
    std::vector<Listed> listed;
    std::vector<juce::uint32> offsets;

    for (const auto& e : entries)
    {
        const auto data = e.deflate ? rawDeflate (e.contents) : e.contents;
        // The CRC is always taken over the uncompressed contents, whatever the entry stores.
        const auto crc = (juce::uint32) crc32 (0, static_cast<const Bytef*> (e.contents.getData()), (uInt) e.contents.getSize());
        const auto size = (juce::uint32) e.contents.getSize(), compressedSize = (juce::uint32) data.getSize();
        const auto localName = (e.localName.isNotEmpty() ? e.localName : e.name).toStdString();
        const auto offset = (juce::uint32) out.getPosition();
        // offsets is indexed by entry position, so sharesDataOf must name an earlier entry.
        offsets.push_back (offset);

        put32 (out, 0x04034b50);
        put16 (out, 20);
        // General-purpose flag bit 3 marks a data descriptor. With it set, the header's CRC and
        // sizes are written as zero and any localCrc or localSize override goes into the
        // descriptor instead.
        put16 (out, e.descriptor ? 8 : 0);
        put16 (out, e.deflate ? 8 : 0);
        put16 (out, 0);
        // The zero above and this value fill the fixed modification time and date fields.
        put16 (out, 0x21);
        put32 (out, e.descriptor ? 0 : e.localCrc.value_or (crc));
        put32 (out, e.descriptor ? 0 : compressedSize);
        put32 (out, e.descriptor ? 0 : e.localSize.value_or (size));
        put16 (out, (int) localName.size());
        put16 (out, 0);
        out.write (localName.data(), localName.size());
        out << data;

        if (e.descriptor)
        {
            if (e.descriptorSignature)
                put32 (out, 0x08074b50);

            put32 (out, e.localCrc.value_or (crc));
            put32 (out, compressedSize);
            put32 (out, e.localSize.value_or (size));
        }

        if (e.listed)
            listed.push_back ({ &e, e.sharesDataOf >= 0 ? offsets[(size_t) e.sharesDataOf] : offset, crc, compressedSize,
                                e.listedSize.value_or (size) });
    }

    const auto directoryStart = (juce::uint32) out.getPosition();

    for (const auto& l : listed)
    {
        const auto name = l.entry->name.toStdString();
        // A name ending in '/' defaults to a folder mode, any other name to a file mode.
        const juce::uint32 mode = l.entry->mode.value_or (name.back() == '/' ? 0040755 : 0100644);

        put32 (out, 0x02014b50);
        put16 (out, ((l.entry->onUnix ? 3 : 0) << 8) | 20);     // made on Unix: the mode counts
        put16 (out, 20);
        put16 (out, l.entry->descriptor ? 8 : 0);
        put16 (out, l.entry->deflate ? 8 : 0);
        put16 (out, 0);
        put16 (out, 0x21);
        put32 (out, l.crc);
        put32 (out, l.compressedSize);
        put32 (out, l.size);
        put16 (out, (int) name.size());
        put16 (out, 0);
        put16 (out, 0);
        put16 (out, 0);
        put16 (out, 0);
        // The Unix mode goes in the upper 16 bits of the external attributes, below the disk
        // number, comment length and other zero fields.
        put32 (out, mode << 16);
        put32 (out, l.offset);
        out.write (name.data(), name.size());
    }

    const auto directorySize = (juce::uint32) out.getPosition() - directoryStart;
    put32 (out, 0x06054b50);
    put16 (out, 0);
    put16 (out, 0);
    // Only listed entries are counted, so unlisted ones sit in the data with nothing pointing at
    // them.
    put16 (out, (int) listed.size());
    put16 (out, (int) listed.size());
    put32 (out, directorySize);
    put32 (out, directoryStart);
    put16 (out, 0);
    return out.getMemoryBlock();
}

bool writeRawZip (const juce::File& zipFile, const std::vector<RawEntry>& entries)
{
    const auto bytes = buildRawZip (entries);
    return zipFile.replaceWithData (bytes.getData(), bytes.getSize());
}

juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock block (size);
    // The same seed always gives the same bytes, so a test's archive is the same from run to run.
    juce::Random (seed).fillBitsRandomly (block.getData(), size);
    return block;
}

bool writeZipWithSymlink (const juce::File& zipFile, const juce::File& scratchFolder,
                          const juce::String& linkName, const juce::String& linkTarget,
                          const std::vector<ZipItem>& items)
{
    // The link is created on disk first because the builder adds entries from files.
    auto link = scratchFolder.getChildFile ("link-for-zip");
    link.deleteFile();

    if (! juce::File::createSymbolicLink (link, linkTarget, true))
        return false;

    juce::ZipFile::Builder builder;
    addItems (builder, items);
    builder.addFile (link, 0, linkName);
    return write (zipFile, builder);
}

bool corruptFirstOccurrence (const juce::File& file, const juce::String& text)
{
    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return false;

    auto* bytes = static_cast<char*> (data.getData());
    const auto needle = text.toStdString();
    const std::string haystack (bytes, data.getSize());
    const auto pos = haystack.find (needle);

    if (pos == std::string::npos)
        return false;

    // Flipping bit 0x20 swaps an ASCII letter's case, for example 'a' to 'A'. The text no longer
    // matches, but the file keeps its length. Nothing is written when the file can't be read or
    // the text isn't found.
    bytes[pos] ^= 0x20;
    return file.replaceWithData (data.getData(), data.getSize());
}

namespace
{
    // Single-quote shell quoting: each embedded quote closes the string, adds an escaped quote and
    // reopens it, so it's becomes 'it'\''s'.
    juce::String quoted (const juce::String& s)   { return "'" + s.replace ("'", "'\\''") + "'"; }
}

juce::String waitForFileScript (const juce::File& file)
{
    // 1200 rounds of 0.05 s give the minute at most.
    return "i=0\n"
           "while [ ! -e " + quoted (file.getFullPathName()) + " ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n";
}

juce::String installerScript (const juce::String& productCode, const juce::String& versionLine,
                              const juce::File& argumentsMarker, const juce::File& installFolder,
                              const juce::File& releaseFile)
{
    // Arguments are appended, so repeated runs accumulate in one marker. The version file is
    // written to a temporary name in the same folder and then moved into place, so a reader sees
    // either no file or the whole of it. The version file's first line is the install folder and
    // its second is the version line. A default-constructed release file adds no wait.
    return "#!/bin/sh\n"
           "printf '%s\\n' \"$@\" >> " + quoted (argumentsMarker.getFullPathName()) + "\n"
           "install_dir=" + quoted (installFolder.getFullPathName()) + "\n"
           "version_dir=\"$QUILLET_SHARED_DIR/Corvane/Quillet/Version\"\n"
           "mkdir -p \"$install_dir\" \"$version_dir\"\n"
           "printf '#!/bin/sh\\nprintf \"%%s\\\\n\" \"$@\" > \"$(dirname \"$0\")/uninstalled\"\\n' > \"$install_dir/uninstall\"\n"
           "chmod +x \"$install_dir/uninstall\"\n"
           "tmp=\"$version_dir/." + productCode + ".tmp\"\n"
           "printf '%s\\n%s\\n' \"$install_dir\" " + quoted (versionLine) + " > \"$tmp\"\n"
           "mv \"$tmp\" \"$version_dir/" + productCode + "_version.txt\"\n"
           + (releaseFile != juce::File() ? waitForFileScript (releaseFile) : juce::String());
}

juce::StringArray listTree (const juce::File& folder)
{
    juce::StringArray result;

    // Recursive, and lists folders as well as files.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        result.add (entry.getFile().getRelativePathFrom (folder));

    // false makes the sort case-sensitive.
    result.sort (false);
    return result;
}

} // namespace installertest
