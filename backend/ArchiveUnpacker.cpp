#include "ArchiveUnpacker.h"

#include "SafeNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>
#include <sys/stat.h>
#include <zlib.h>

namespace
{
    constexpr size_t bufferSize = 256 * 1024;

    constexpr juce::uint32 localHeaderSignature    = 0x04034b50;
    constexpr juce::uint32 centralHeaderSignature  = 0x02014b50;
    constexpr juce::uint32 endOfDirectorySignature = 0x06054b50;
    constexpr int endOfDirectorySize   = 22;
    constexpr int centralHeaderSize    = 46;
    constexpr int localHeaderSize      = 30;
    constexpr int maxCommentSize       = 0xffff;

    constexpr int methodStored   = 0;
    constexpr int methodDeflated = 8;

    constexpr int flagEncrypted = 1 << 0;

    // Hosts whose entries carry a Unix file mode in the upper half of the
    // external attributes.
    constexpr int hostUnix = 3;
    constexpr int hostMacOS = 19;

    constexpr juce::uint32 modeTypeMask  = 0170000;
    constexpr juce::uint32 modeRegular   = 0100000;
    constexpr juce::uint32 modeDirectory = 0040000;

    juce::uint16 read16 (const unsigned char* p) noexcept   { return (juce::uint16) (p[0] | (p[1] << 8)); }
    juce::uint32 read32 (const unsigned char* p) noexcept   { return (juce::uint32) read16 (p) | ((juce::uint32) read16 (p + 2) << 16); }

    juce::Result fail (const juce::String& name, const juce::String& reason)
    {
        return juce::Result::fail (name.isEmpty() ? reason : "\"" + name + "\": " + reason);
    }
}

struct ArchiveUnpacker::Entry
{
    juce::String name;
    int hostSystem = 0;
    int flags = 0;
    int method = 0;
    juce::uint32 crc = 0;
    juce::int64 compressedSize = 0;
    juce::int64 uncompressedSize = 0;
    juce::int64 localHeaderOffset = 0;
    juce::uint32 externalAttributes = 0;

    bool isFolder() const noexcept      { return name.endsWithChar ('/'); }

    juce::uint32 unixType() const noexcept
    {
        return (hostSystem == hostUnix || hostSystem == hostMacOS) ? ((externalAttributes >> 16) & modeTypeMask) : 0;
    }
};

ArchiveUnpacker::ArchiveUnpacker (const juce::File& archiveFile)
    : archive (archiveFile)
{
}

ArchiveUnpacker::~ArchiveUnpacker() = default;

bool ArchiveUnpacker::shouldStop() const noexcept
{
    return stopFlag != nullptr && stopFlag->load();
}

bool ArchiveUnpacker::wasUnpacked (const juce::File& file) const
{
    return unpackedFiles.contains (file);
}

juce::File ArchiveUnpacker::createNewFolder (const juce::File& parentFolder, const juce::String& baseName)
{
    // Another thread may create the parent at the same moment, which makes
    // createDirectory() fail although the folder is there.
    if (! parentFolder.createDirectory() && ! parentFolder.isDirectory())
        return {};

    auto base = juce::File::createLegalFileName (baseName).substring (0, 64);

    if (! platform::SafeNames::isSafeComponent (base))
        base = "archive";

    // A random suffix, and mkdir() itself refusing a folder that exists: two
    // threads can never end up sharing one, even when they pick one name.
    std::random_device randomSource;

    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto suffix = juce::String::toHexString ((juce::int64) (((juce::uint64) randomSource() << 32) | randomSource()));
        auto candidate = parentFolder.getChildFile (base + "-" + suffix);

        if (::mkdir (candidate.getFullPathName().toRawUTF8(), 0700) == 0)
            return candidate;
    }

    return {};
}

juce::Result ArchiveUnpacker::unpackIntoNewFolder (const juce::File& parentFolder)
{
    folder = juce::File();
    unpackedFiles.clear();

    input = std::make_unique<juce::FileInputStream> (archive);

    if (input->failedToOpen())
        return fail ({}, "cannot open the archive: " + input->getStatus().getErrorMessage());

    archiveSize = input->getTotalLength();
    inBuffer.malloc (bufferSize);
    outBuffer.malloc (bufferSize);

    juce::Array<Entry> entries;
    auto result = readDirectory (entries);

    // Every name and type is checked before anything is written, so that a
    // hostile archive leaves nothing behind at all.
    for (int i = 0; result.wasOk() && i < entries.size(); ++i)
    {
        juce::File target;
        result = checkEntry (entries.getReference (i), parentFolder, target);
    }

    if (result.wasOk())
    {
        folder = createNewFolder (parentFolder, archive.getFileNameWithoutExtension());

        if (folder == juce::File())
            result = fail ({}, "cannot create a folder in " + parentFolder.getFullPathName());
    }

    for (int i = 0; result.wasOk() && i < entries.size(); ++i)
    {
        juce::File target;
        result = checkEntry (entries.getReference (i), folder, target);

        if (result.wasOk())
            result = extract (entries.getReference (i), target);
    }

    input.reset();
    inBuffer.free();
    outBuffer.free();

    if (result.failed())
    {
        if (folder != juce::File())
            folder.deleteRecursively (false);

        folder = juce::File();
        unpackedFiles.clear();
    }

    return result;
}

juce::Result ArchiveUnpacker::readDirectory (juce::Array<Entry>& entries)
{
    // The end-of-directory record sits in the last 22 bytes plus at most a
    // 64 KiB comment.
    const auto tailSize = (int) juce::jmin<juce::int64> (archiveSize, endOfDirectorySize + maxCommentSize);

    if (tailSize < endOfDirectorySize)
        return fail ({}, "not a ZIP archive");

    juce::HeapBlock<unsigned char> tail ((size_t) tailSize);
    const auto tailStart = archiveSize - tailSize;

    if (! input->setPosition (tailStart) || input->read (tail.get(), tailSize) != tailSize)
        return fail ({}, "cannot read the archive");

    int recordPos = -1;

    for (int i = tailSize - endOfDirectorySize; i >= 0; --i)
    {
        if (read32 (tail + i) == endOfDirectorySignature
             && i + endOfDirectorySize + read16 (tail + i + 20) <= tailSize)
        {
            recordPos = i;
            break;
        }
    }

    if (recordPos < 0)
        return fail ({}, "not a ZIP archive");

    const auto* record = tail + recordPos;
    const auto disk = read16 (record + 4), directoryDisk = read16 (record + 6);
    const auto entriesOnDisk = read16 (record + 8), totalEntries = read16 (record + 10);
    const auto directorySize = read32 (record + 12), directoryOffset = read32 (record + 16);

    if (totalEntries == 0xffff || directorySize == 0xffffffff || directoryOffset == 0xffffffff)
        return fail ({}, "ZIP64 archives are not supported");

    if (disk != 0 || directoryDisk != 0 || entriesOnDisk != totalEntries)
        return fail ({}, "multi-part archives are not supported");

    directoryStart = (juce::int64) directoryOffset;

    if (directoryStart + (juce::int64) directorySize > tailStart + recordPos)
        return fail ({}, "the archive's directory is damaged");

    if (! input->setPosition (directoryStart))
        return fail ({}, "cannot read the archive");

    juce::BufferedInputStream directory (*input, 64 * 1024);
    unsigned char header[centralHeaderSize];

    for (int i = 0; i < totalEntries; ++i)
    {
        if (directory.read (header, centralHeaderSize) != centralHeaderSize || read32 (header) != centralHeaderSignature)
            return fail ({}, "the archive's directory is damaged");

        Entry e;
        e.hostSystem         = header[5];
        e.flags              = read16 (header + 8);
        e.method             = read16 (header + 10);
        e.crc                = read32 (header + 16);
        e.compressedSize     = read32 (header + 20);
        e.uncompressedSize   = read32 (header + 24);
        e.externalAttributes = read32 (header + 38);
        e.localHeaderOffset  = read32 (header + 42);

        const int nameLength = read16 (header + 28);
        const int skipLength = read16 (header + 30) + read16 (header + 32);

        juce::HeapBlock<char> nameBytes ((size_t) nameLength + 1, true);

        if (directory.read (nameBytes, nameLength) != nameLength)
            return fail ({}, "the archive's directory is damaged");

        directory.skipNextBytes (skipLength);

        if (std::memchr (nameBytes.get(), 0, (size_t) nameLength) != nullptr)
            return fail ({}, "an entry name holds a zero byte");

        // Some Windows tools write backslashes; unzip reads them as folder
        // separators too.
        e.name = juce::String::fromUTF8 (nameBytes, nameLength).replaceCharacter ('\\', '/');

        if (e.compressedSize == 0xffffffff || e.uncompressedSize == 0xffffffff || e.localHeaderOffset == 0xffffffff)
            return fail (e.name, "ZIP64 entries are not supported");

        entries.add (std::move (e));
    }

    return checkNoSharedData (entries);
}

juce::Result ArchiveUnpacker::checkNoSharedData (const juce::Array<Entry>& entries)
{
    // An honest archive stores each entry's data once. Entries whose data
    // overlap let a few megabytes of archive unpack into gigabytes, so they
    // are refused, as unzip does.
    std::vector<std::pair<juce::int64, juce::int64>> spans;

    for (const auto& e : entries)
        spans.emplace_back (e.localHeaderOffset, e.localHeaderOffset + localHeaderSize + e.compressedSize);

    std::sort (spans.begin(), spans.end());

    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second)
            return fail ({}, "entries of the archive share their data");

    return juce::Result::ok();
}

juce::Result ArchiveUnpacker::checkEntry (const Entry& e, const juce::File& base, juce::File& target) const
{
    if ((e.flags & flagEncrypted) != 0)
        return fail (e.name, "encrypted entries are not supported");

    if (e.method != methodStored && e.method != methodDeflated)
        return fail (e.name, "unsupported compression method " + juce::String (e.method));

    const auto type = e.unixType();

    if (type == 0120000)
        return fail (e.name, "symbolic links are refused");

    if (type != 0 && type != modeRegular && type != modeDirectory)
        return fail (e.name, "only files and folders can be unpacked");

    if (e.localHeaderOffset + localHeaderSize + e.compressedSize > directoryStart)
        return fail (e.name, "the entry lies outside the archive's data");

    target = platform::SafeNames::resolveInside (base, e.name);

    if (target == juce::File() || e.name.startsWithChar ('/'))
        return fail (e.name, "the entry would land outside the unpack folder");

    if (e.isFolder() && e.uncompressedSize != 0)
        return fail (e.name, "a folder entry holds data");

    return juce::Result::ok();
}

juce::Result ArchiveUnpacker::extract (const Entry& e, const juce::File& target)
{
    if (shouldStop())
        return fail ({}, "stopped");

    if (e.isFolder())
        return target.isDirectory() || target.createDirectory() ? juce::Result::ok()
                                                               : fail (e.name, "cannot create the folder");

    if (! target.getParentDirectory().createDirectory() || ! platform::SafeNames::isInside (folder, target))
        return fail (e.name, "cannot create the entry's folder");

    unsigned char header[localHeaderSize];

    if (! input->setPosition (e.localHeaderOffset)
         || input->read (header, localHeaderSize) != localHeaderSize
         || read32 (header) != localHeaderSignature
         || read16 (header + 8) != e.method)
        return fail (e.name, "the entry's local header is damaged");

    const auto dataStart = e.localHeaderOffset + localHeaderSize + read16 (header + 26) + read16 (header + 28);

    if (dataStart + e.compressedSize > directoryStart)
        return fail (e.name, "the entry lies outside the archive's data");

    // O_EXCL: a name that is there already (twice in the archive) fails
    // rather than being replaced. O_CLOEXEC: no installer started meanwhile
    // by another download inherits the open file, which would keep this
    // archive's own installer from being run ("text file busy").
    const int fd = ::open (target.getFullPathName().toRawUTF8(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

    if (fd < 0)
        return fail (e.name, errno == EEXIST ? "the archive holds this name twice"
                                             : "cannot write " + target.getFullPathName() + ": " + juce::String (std::strerror (errno)));

    unpackedFiles.add (target);
    auto result = copyData (e, dataStart, fd);

    if (::close (fd) != 0 && result.wasOk())
        result = fail (e.name, "cannot write: " + juce::String (std::strerror (errno)));

    return result;
}

juce::Result ArchiveUnpacker::copyData (const Entry& e, juce::int64 dataStart, int fd)
{
    if (! input->setPosition (dataStart))
        return fail (e.name, "cannot read the archive");

    auto remainingIn = e.compressedSize;
    juce::int64 written = 0;
    uLong crc = crc32 (0, Z_NULL, 0);

    auto writeOut = [&] (const unsigned char* data, size_t size) -> bool
    {
        written += (juce::int64) size;

        if (written > e.uncompressedSize)
            return false;

        crc = crc32 (crc, data, (uInt) size);

        while (size > 0)
        {
            const auto n = ::write (fd, data, size);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return false;

            data += n;
            size -= (size_t) n;
        }

        return true;
    };

    auto readIn = [&] () -> int
    {
        const auto wanted = (int) juce::jmin<juce::int64> (remainingIn, (juce::int64) bufferSize);
        const auto got = wanted > 0 ? input->read (inBuffer, wanted) : 0;
        remainingIn -= juce::jmax (0, got);
        return got == wanted ? got : -1;
    };

    if (e.method == methodStored)
    {
        if (e.compressedSize != e.uncompressedSize)
            return fail (e.name, "the stored entry's sizes differ");

        while (remainingIn > 0)
        {
            if (shouldStop())
                return fail ({}, "stopped");

            const auto got = readIn();

            if (got <= 0)
                return fail (e.name, "the archive is truncated");

            if (! writeOut (inBuffer, (size_t) got))
                return fail (e.name, "cannot write the entry");
        }
    }
    else
    {
        z_stream stream {};

        if (inflateInit2 (&stream, -MAX_WBITS) != Z_OK)
            return fail (e.name, "cannot start decompressing");

        const std::unique_ptr<z_stream, decltype (&inflateEnd)> streamEnder (&stream, &inflateEnd);
        int status = Z_OK;

        while (status != Z_STREAM_END)
        {
            if (shouldStop())
                return fail ({}, "stopped");

            if (stream.avail_in == 0)
            {
                if (remainingIn <= 0)
                    return fail (e.name, "the compressed data ends early");

                const auto got = readIn();

                if (got <= 0)
                    return fail (e.name, "the archive is truncated");

                stream.next_in = inBuffer;
                stream.avail_in = (uInt) got;
            }

            stream.next_out = outBuffer;
            stream.avail_out = (uInt) bufferSize;
            status = inflate (&stream, Z_NO_FLUSH);

            if (status != Z_OK && status != Z_STREAM_END && ! (status == Z_BUF_ERROR && stream.avail_in == 0))
                return fail (e.name, "the compressed data is damaged");

            const auto produced = bufferSize - stream.avail_out;

            if (produced > 0 && ! writeOut (outBuffer, produced))
                return fail (e.name, written > e.uncompressedSize ? "the entry is larger than the archive says"
                                                                   : "cannot write the entry");
        }
    }

    if (written != e.uncompressedSize)
        return fail (e.name, "the entry's size does not match the archive's directory");

    if ((juce::uint32) crc != e.crc)
        return fail (e.name, "CRC-32 mismatch: the archive is damaged");

    return juce::Result::ok();
}
