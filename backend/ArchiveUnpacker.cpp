#include "ArchiveUnpacker.h"

#include "SafeNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <zlib.h>

namespace
{
    constexpr size_t bufferSize = 256 * 1024;

    constexpr juce::uint32 localHeaderSignature    = 0x04034b50;
    constexpr juce::uint32 centralHeaderSignature  = 0x02014b50;
    constexpr juce::uint32 endOfDirectorySignature = 0x06054b50;
    constexpr juce::uint32 dataDescriptorSignature = 0x08074b50;
    constexpr int endOfDirectorySize   = 22;
    constexpr int centralHeaderSize    = 46;
    constexpr int localHeaderSize      = 30;
    constexpr int maxCommentSize       = 0xffff;

    constexpr int methodStored   = 0;
    constexpr int methodDeflated = 8;

    constexpr int flagEncrypted      = 1 << 0;
    constexpr int flagDataDescriptor = 1 << 3;   // CRC-32 and sizes follow the data

    // Hosts whose entries carry a Unix file mode in the upper half of the
    // external attributes.
    constexpr int hostUnix = 3;
    constexpr int hostMacOS = 19;

    constexpr juce::uint32 modeTypeMask  = 0170000;
    constexpr juce::uint32 modeRegular   = 0100000;
    constexpr juce::uint32 modeDirectory = 0040000;
    constexpr juce::uint32 modeLink      = 0120000;

    juce::uint16 read16 (const unsigned char* p) noexcept   { return (juce::uint16) (p[0] | (p[1] << 8)); }
    juce::uint32 read32 (const unsigned char* p) noexcept   { return (juce::uint32) read16 (p) | ((juce::uint32) read16 (p + 2) << 16); }

    juce::Result failWith (const juce::String& name, const juce::String& reason)
    {
        return juce::Result::fail (name.isEmpty() ? reason : "\"" + name + "\": " + reason);
    }

    /** The end-of-directory record, which sits in the archive's last 22 bytes
        plus at most a 64 KiB comment.
    */
    struct EndRecord
    {
        juce::int64 directoryStart = 0;
        juce::int64 directorySize = 0;
        int numEntries = 0;
    };

    juce::Result readEndRecord (const unsigned char* tail, size_t tailSize, juce::int64 archiveSize, EndRecord& end)
    {
        if (tailSize < (size_t) endOfDirectorySize || (juce::int64) tailSize > archiveSize)
            return failWith ({}, "not a ZIP archive");

        const auto lowest = (juce::int64) tailSize - endOfDirectorySize - maxCommentSize;
        juce::int64 recordPos = -1;

        for (auto i = (juce::int64) tailSize - endOfDirectorySize; i >= juce::jmax<juce::int64> (0, lowest); --i)
        {
            if (read32 (tail + i) == endOfDirectorySignature
                 && i + endOfDirectorySize + read16 (tail + i + 20) <= (juce::int64) tailSize)
            {
                recordPos = i;
                break;
            }
        }

        if (recordPos < 0)
            return failWith ({}, "not a ZIP archive");

        const auto* record = tail + recordPos;
        const auto disk = read16 (record + 4), directoryDisk = read16 (record + 6);
        const auto entriesOnDisk = read16 (record + 8), totalEntries = read16 (record + 10);
        const auto directorySize = read32 (record + 12), directoryOffset = read32 (record + 16);

        if (totalEntries == 0xffff || directorySize == 0xffffffff || directoryOffset == 0xffffffff)
            return failWith ({}, "ZIP64 archives are not supported");

        if (disk != 0 || directoryDisk != 0 || entriesOnDisk != totalEntries)
            return failWith ({}, "multi-part archives are not supported");

        end.directoryStart = (juce::int64) directoryOffset;
        end.directorySize = (juce::int64) directorySize;
        end.numEntries = totalEntries;

        const auto recordOffset = archiveSize - (juce::int64) tailSize + recordPos;

        if (end.directoryStart + end.directorySize > recordOffset)
            return failWith ({}, "the archive's directory is damaged");

        if (end.directorySize > ArchiveUnpacker::maxDirectoryBytes)
            return failWith ({}, "the archive's directory is too large");

        return juce::Result::ok();
    }
}

//==============================================================================
struct ArchiveUnpacker::Entry
{
    std::string rawName;     // as stored, to compare with the local header's
    juce::String name;
    int hostSystem = 0;
    int flags = 0;
    int method = 0;
    juce::uint32 crc = 0;
    juce::int64 compressedSize = 0;
    juce::int64 uncompressedSize = 0;
    juce::int64 localHeaderOffset = 0;
    juce::uint32 externalAttributes = 0;
    juce::File target;       // set once the folder exists

    bool isFolder() const noexcept      { return name.endsWithChar ('/'); }

    juce::uint32 unixType() const noexcept
    {
        return (hostSystem == hostUnix || hostSystem == hostMacOS) ? ((externalAttributes >> 16) & modeTypeMask) : 0;
    }
};

//==============================================================================
/* Reads the archive's bytes front to back: each entry's local header, its
   name, its extra field, its data, and whatever lies between it and the
   next entry, which may only be the entry's data descriptor.
*/
struct ArchiveUnpacker::Reader
{
    explicit Reader (ArchiveUnpacker& unpackerToFill)
        : owner (unpackerToFill), entries (unpackerToFill.entries)
    {
        output.malloc (bufferSize);
        enterEntry();
    }

    ~Reader()
    {
        closeFile();

        if (inflating)
            inflateEnd (&zip);
    }

    bool isDone() const noexcept    { return step == Step::done; }

    juce::Result take (const unsigned char* data, size_t size)
    {
        while (size > 0)
        {
            if (owner.shouldStop())
                return failWith ({}, "stopped");

            size_t used = 0;
            auto result = juce::Result::ok();

            switch (step)
            {
                case Step::localHeader:
                    used = std::min (size, (size_t) localHeaderSize - headerBytes);
                    std::memcpy (header + headerBytes, data, used);
                    headerBytes += used;

                    if (headerBytes == (size_t) localHeaderSize)
                        result = readLocalHeader();
                    break;

                case Step::name:
                    used = std::min (size, nameLength - name.size());
                    name.append (reinterpret_cast<const char*> (data), used);

                    if (name.size() == nameLength)
                        result = checkName();
                    break;

                case Step::extra:
                    used = std::min (size, extraLeft);
                    extraLeft -= used;

                    if (extraLeft == 0)
                        result = startData();
                    break;

                case Step::data:
                    used = (size_t) std::min<juce::int64> ((juce::int64) size, dataLeft);
                    dataLeft -= (juce::int64) used;
                    result = takeData (data, used);

                    if (result.wasOk() && dataLeft == 0)
                        result = endData();
                    break;

                case Step::gap:
                    used = std::min (size, gapLength - gapBytes);
                    std::memcpy (gap + gapBytes, data, used);
                    gapBytes += used;

                    if (gapBytes == gapLength)
                        result = checkGap();
                    break;

                case Step::done:
                    return failWith ({}, "the archive holds more data than its directory lists");
            }

            data += used;
            size -= used;

            if (result.failed())
                return result;
        }

        return juce::Result::ok();
    }

private:
    enum class Step { localHeader, name, extra, data, gap, done };

    const Entry& entry() const      { return entries[index]; }

    void enterEntry()
    {
        step = index < entries.size() ? Step::localHeader : Step::done;
        headerBytes = 0;
    }

    juce::Result readLocalHeader()
    {
        const auto& e = entry();
        const int checkedFlags = flagEncrypted | flagDataDescriptor;
        const auto localFlags = read16 (header + 6);
        const auto hasDescriptor = (e.flags & flagDataDescriptor) != 0;

        // With a data descriptor the local header may leave CRC-32 and sizes as 0.
        auto agrees = [hasDescriptor] (juce::int64 local, juce::int64 central)
        {
            return local == central || (hasDescriptor && local == 0);
        };

        if (read32 (header) != localHeaderSignature)
            return failWith (e.name, "the entry's local header is missing");

        if (read16 (header + 8) != e.method || (localFlags & checkedFlags) != (e.flags & checkedFlags)
             || ! agrees (read32 (header + 14), e.crc)
             || ! agrees (read32 (header + 18), e.compressedSize)
             || ! agrees (read32 (header + 22), e.uncompressedSize))
            return failWith (e.name, "the entry's local header disagrees with the archive's directory");

        nameLength = read16 (header + 26);
        extraLeft = read16 (header + 28);
        name.clear();
        step = Step::name;
        return nameLength == 0 ? checkName() : juce::Result::ok();
    }

    juce::Result checkName()
    {
        if (name != entry().rawName)
            return failWith (entry().name, "the entry's local name disagrees with the archive's directory");

        step = Step::extra;
        return extraLeft == 0 ? startData() : juce::Result::ok();
    }

    juce::Result startData()
    {
        const auto& e = entry();

        // The local header's name and extra field may push the data on, but
        // never into the next entry: only this entry's data descriptor may
        // lie between the two.
        const auto dataStart = e.localHeaderOffset + localHeaderSize + (juce::int64) nameLength + (juce::int64) read16 (header + 28);
        const auto next = index + 1 < entries.size() ? entries[index + 1].localHeaderOffset : owner.directoryStart;
        const auto between = next - (dataStart + e.compressedSize);

        if (between < 0)
            return failWith (e.name, "entries of the archive share their data");

        if ((e.flags & flagDataDescriptor) != 0 ? (between != 12 && between != 16) : between != 0)
            return failWith (e.name, "the archive holds data that its directory does not list");

        gapLength = (size_t) between;

        crc = crc32 (0, Z_NULL, 0);
        written = 0;
        streamEnded = false;

        if (e.isFolder())
        {
            if (! e.target.isDirectory() && ! e.target.createDirectory())
                return failWith (e.name, "cannot create the folder");
        }
        else
        {
            auto result = openFile (e);

            if (result.failed())
                return result;
        }

        if (e.method == methodDeflated)
        {
            const auto ok = inflating ? inflateReset (&zip) == Z_OK
                                      : inflateInit2 (&zip, -MAX_WBITS) == Z_OK;

            if (! ok)
                return failWith (e.name, "cannot start decompressing");

            inflating = true;
        }
        else if (e.compressedSize != e.uncompressedSize)
        {
            return failWith (e.name, "the stored entry's sizes differ");
        }

        dataLeft = e.compressedSize;
        step = Step::data;
        return dataLeft == 0 ? endData() : juce::Result::ok();
    }

    juce::Result openFile (const Entry& e)
    {
        if (! e.target.getParentDirectory().createDirectory() || ! platform::SafeNames::isInside (owner.folder, e.target))
            return failWith (e.name, "cannot create the entry's folder");

        // O_EXCL: a name that is there already fails rather than being
        // replaced. O_CLOEXEC: no installer started meanwhile by another
        // download inherits the open file, which would keep this archive's
        // own installer from being run ("text file busy").
        fd = ::open (e.target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

        if (fd < 0)
            return failWith (e.name, errno == EEXIST ? "the archive holds this name twice"
                                                     : "cannot write " + e.target.getFullPathName() + ": " + juce::String (std::strerror (errno)));

        owner.unpackedFiles.add (e.target);
        return juce::Result::ok();
    }

    juce::Result takeData (const unsigned char* data, size_t size)
    {
        const auto& e = entry();

        if (e.method == methodStored)
            return writeOut (data, size);

        if (streamEnded)
            return failWith (e.name, "the compressed data is longer than its stream");

        zip.next_in = const_cast<unsigned char*> (data);
        zip.avail_in = (uInt) size;

        do
        {
            zip.next_out = output;
            zip.avail_out = (uInt) bufferSize;
            const auto status = inflate (&zip, Z_NO_FLUSH);

            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                return failWith (e.name, "the compressed data is damaged");

            auto result = writeOut (output, bufferSize - zip.avail_out);

            if (result.failed())
                return result;

            if (status == Z_STREAM_END)
            {
                streamEnded = true;
                break;
            }
        }
        while (zip.avail_in > 0 || zip.avail_out == 0);

        if (streamEnded && (zip.avail_in > 0 || dataLeft > 0))
            return failWith (e.name, "the compressed data is longer than its stream");

        return juce::Result::ok();
    }

    juce::Result writeOut (const unsigned char* data, size_t size)
    {
        if (size == 0)
            return juce::Result::ok();

        const auto& e = entry();
        written += (juce::int64) size;

        if (written > e.uncompressedSize || fd < 0)
            return failWith (e.name, "the entry is larger than the archive says");

        crc = crc32_z (crc, data, size);

        while (size > 0)
        {
            const auto n = ::write (fd, data, size);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return failWith (e.name, "cannot write the entry: " + juce::String (std::strerror (n < 0 ? errno : EIO)));

            data += n;
            size -= (size_t) n;
        }

        return juce::Result::ok();
    }

    juce::Result endData()
    {
        const auto& e = entry();

        if (e.method == methodDeflated && ! streamEnded)
            return failWith (e.name, "the compressed data ends early");

        if (written != e.uncompressedSize)
            return failWith (e.name, "the entry's size does not match the archive's directory");

        if ((juce::uint32) crc != e.crc)
            return failWith (e.name, "CRC-32 mismatch: the archive is damaged");

        if (! closeFile())
            return failWith (e.name, "cannot write: " + juce::String (std::strerror (errno)));

        gapBytes = 0;
        step = Step::gap;
        return gapLength == 0 ? checkGap() : juce::Result::ok();
    }

    juce::Result checkGap()
    {
        if (gapLength > 0)
        {
            const auto& e = entry();
            const auto* values = gap + (gapLength == 16 ? 4 : 0);

            if ((gapLength == 16 && read32 (gap) != dataDescriptorSignature)
                 || read32 (values) != e.crc
                 || (juce::int64) read32 (values + 4) != e.compressedSize
                 || (juce::int64) read32 (values + 8) != e.uncompressedSize)
                return failWith (e.name, "the entry's data descriptor disagrees with the archive's directory");
        }

        ++index;
        enterEntry();
        return juce::Result::ok();
    }

    bool closeFile()
    {
        if (fd < 0)
            return true;

        const auto ok = ::close (fd) == 0;
        fd = -1;
        return ok;
    }

    ArchiveUnpacker& owner;
    const std::vector<Entry>& entries;
    size_t index = 0;

    Step step = Step::localHeader;

    unsigned char header[localHeaderSize] {};
    size_t headerBytes = 0;
    std::string name;
    size_t nameLength = 0, extraLeft = 0;
    juce::int64 dataLeft = 0;
    unsigned char gap[16] {};
    size_t gapLength = 0, gapBytes = 0;

    int fd = -1;
    z_stream zip {};
    bool inflating = false, streamEnded = false;
    uLong crc = 0;
    juce::int64 written = 0;
    juce::HeapBlock<unsigned char> output;

    JUCE_DECLARE_NON_COPYABLE (Reader)
};

//==============================================================================
ArchiveUnpacker::ArchiveUnpacker (const juce::File& archiveFile)
    : archive (archiveFile)
{
}

ArchiveUnpacker::ArchiveUnpacker() = default;

ArchiveUnpacker::~ArchiveUnpacker()
{
    abandon();
}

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

//==============================================================================
juce::Result ArchiveUnpacker::unpackIntoNewFolder (const juce::File& parentFolder)
{
    abandon();
    status = juce::Result::ok();

    juce::FileInputStream input (archive);

    if (input.failedToOpen())
        return fail (failWith ({}, "cannot open the archive: " + input.getStatus().getErrorMessage()));

    const auto archiveSize = input.getTotalLength();

    // The end record first, then the whole directory it points to.
    auto tailSize = juce::jmin<juce::int64> (archiveSize, endOfDirectorySize + maxCommentSize);
    juce::HeapBlock<unsigned char> tail;

    for (int pass = 0; pass < 2; ++pass)
    {
        tail.malloc ((size_t) juce::jmax<juce::int64> (1, tailSize));

        if (! input.setPosition (archiveSize - tailSize) || input.read (tail, (int) tailSize) != (int) tailSize)
            return fail (failWith ({}, "cannot read the archive"));

        const auto start = findDirectoryStart (tail, (size_t) tailSize, archiveSize);

        if (start < 0 || start >= archiveSize - tailSize)
            break;

        tailSize = archiveSize - start;
    }

    auto result = readDirectory (tail, (size_t) tailSize, archiveSize);

    if (result.wasOk())
        result = begin (parentFolder, archive.getFileNameWithoutExtension());

    if (result.failed())
        return result;

    juce::HeapBlock<unsigned char> buffer (bufferSize);

    if (! input.setPosition (0))
        return fail (failWith ({}, "cannot read the archive"));

    for (auto left = directoryStart; left > 0;)
    {
        const auto wanted = (int) juce::jmin<juce::int64> (left, (juce::int64) bufferSize);

        if (input.read (buffer, wanted) != wanted)
            return fail (failWith ({}, "the archive is truncated"));

        result = write (buffer, (size_t) wanted);

        if (result.failed())
            return result;

        left -= wanted;
    }

    return finish();
}

//==============================================================================
juce::int64 ArchiveUnpacker::findDirectoryStart (const void* tail, size_t tailSize, juce::int64 archiveSize)
{
    EndRecord end;
    return readEndRecord (static_cast<const unsigned char*> (tail), tailSize, archiveSize, end).wasOk() ? end.directoryStart : -1;
}

juce::Result ArchiveUnpacker::readDirectory (const void* tailData, size_t tailSize, juce::int64 archiveSize)
{
    entries.clear();
    directoryStart = 0;

    const auto* tail = static_cast<const unsigned char*> (tailData);
    EndRecord end;
    auto result = readEndRecord (tail, tailSize, archiveSize, end);

    if (result.failed())
        return fail (result);

    const auto tailStart = archiveSize - (juce::int64) tailSize;

    if (end.directoryStart < tailStart)
        return fail (failWith ({}, "the archive's directory was not read whole"));

    const auto* p = tail + (end.directoryStart - tailStart);
    const auto* directoryEnd = p + end.directorySize;
    auto damaged = [this] { return fail (failWith ({}, "the archive's directory is damaged")); };

    entries.reserve ((size_t) end.numEntries);

    for (int i = 0; i < end.numEntries; ++i)
    {
        if (directoryEnd - p < centralHeaderSize || read32 (p) != centralHeaderSignature)
            return damaged();

        Entry e;
        e.hostSystem         = p[5];
        e.flags              = read16 (p + 8);
        e.method             = read16 (p + 10);
        e.crc                = read32 (p + 16);
        e.compressedSize     = read32 (p + 20);
        e.uncompressedSize   = read32 (p + 24);
        e.externalAttributes = read32 (p + 38);
        e.localHeaderOffset  = read32 (p + 42);

        const auto nameLength = (size_t) read16 (p + 28);
        const auto recordSize = (size_t) centralHeaderSize + nameLength + read16 (p + 30) + read16 (p + 32);

        if ((size_t) (directoryEnd - p) < recordSize)
            return damaged();

        e.rawName.assign (reinterpret_cast<const char*> (p + centralHeaderSize), nameLength);
        p += recordSize;

        if (e.rawName.find ('\0') != std::string::npos)
            return fail (failWith ({}, "an entry name holds a zero byte"));

        // Some Windows tools write backslashes; unzip reads them as folder
        // separators too.
        e.name = juce::String::fromUTF8 (e.rawName.data(), (int) nameLength).replaceCharacter ('\\', '/');

        if (e.compressedSize == 0xffffffff || e.uncompressedSize == 0xffffffff || e.localHeaderOffset == 0xffffffff)
            return fail (failWith (e.name, "ZIP64 entries are not supported"));

        entries.push_back (std::move (e));
    }

    // The data is read front to back, so the entries are taken in the order
    // of their data.
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const Entry& a, const Entry& b) { return a.localHeaderOffset < b.localHeaderOffset; });

    directoryStart = end.directoryStart;
    return juce::Result::ok();
}

//==============================================================================
juce::Result ArchiveUnpacker::begin (const juce::File& parentFolder, const juce::String& baseName)
{
    if (status.failed())
        return status;

    if (reader != nullptr || folder != juce::File())
        return fail (failWith ({}, "the unpacking has begun already"));

    // Every name, type and size is checked before anything is written, so
    // that a hostile archive leaves nothing behind at all.
    auto result = checkEntries (parentFolder);

    if (result.wasOk())
        result = checkFreeSpace (parentFolder);

    if (result.wasOk() && shouldStop())
        result = failWith ({}, "stopped");

    if (result.failed())
        return fail (result);

    folder = createNewFolder (parentFolder, baseName);

    if (folder == juce::File())
        return fail (failWith ({}, "cannot create a folder in " + parentFolder.getFullPathName()));

    for (auto& e : entries)
        if ((e.target = platform::SafeNames::resolveInside (folder, e.name)) == juce::File())
            return fail (failWith (e.name, "the entry would land outside the unpack folder"));

    unpackedFiles.clear();
    reader = std::make_unique<Reader> (*this);
    return juce::Result::ok();
}

juce::Result ArchiveUnpacker::checkEntries (const juce::File& base)
{
    if (entries.empty() ? directoryStart != 0 : entries.front().localHeaderOffset != 0)
        return failWith ({}, "the archive holds data that its directory does not list");

    // An honest archive stores each entry's data once. Entries whose data
    // overlap let a few megabytes of archive unpack into gigabytes, so they
    // are refused, as unzip does.
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i].localHeaderOffset < entries[i - 1].localHeaderOffset + localHeaderSize + entries[i - 1].compressedSize)
            return failWith ({}, "entries of the archive share their data");

    // Each path once; a folder may be listed twice, a file never.
    std::map<juce::String, bool> seen;

    for (const auto& e : entries)
    {
        juce::File target;
        auto result = checkEntry (e, base, target);

        if (result.failed())
            return result;

        const auto inserted = seen.emplace (target.getFullPathName(), e.isFolder());

        if (! inserted.second && ! (inserted.first->second && e.isFolder()))
            return failWith (e.name, "the archive holds this name twice");
    }

    return juce::Result::ok();
}

juce::Result ArchiveUnpacker::checkEntry (const Entry& e, const juce::File& base, juce::File& target) const
{
    if ((e.flags & flagEncrypted) != 0)
        return failWith (e.name, "encrypted entries are not supported");

    if (e.method != methodStored && e.method != methodDeflated)
        return failWith (e.name, "unsupported compression method " + juce::String (e.method));

    const auto type = e.unixType();

    if (type == modeLink)
        return failWith (e.name, "symbolic links are refused");

    if (type != 0 && type != modeRegular && type != modeDirectory)
        return failWith (e.name, "only files and folders can be unpacked");

    if (e.localHeaderOffset + localHeaderSize + e.compressedSize > directoryStart)
        return failWith (e.name, "the entry lies outside the archive's data");

    target = platform::SafeNames::resolveInside (base, e.name);

    if (target == juce::File() || e.name.startsWithChar ('/'))
        return failWith (e.name, "the entry would land outside the unpack folder");

    if (e.isFolder() && e.uncompressedSize != 0)
        return failWith (e.name, "a folder entry holds data");

    return juce::Result::ok();
}

juce::Result ArchiveUnpacker::checkFreeSpace (const juce::File& parentFolder) const
{
    // Each file takes whole blocks of the disk.
    constexpr juce::int64 blockSize = 4096;
    auto needed = freeSpaceMargin;

    for (const auto& e : entries)
        needed += (e.uncompressedSize + blockSize - 1) / blockSize * blockSize;

    struct statvfs volume {};

    // A disk that cannot be asked is left to the writes themselves to find full.
    if (::statvfs (parentFolder.getFullPathName().toRawUTF8(), &volume) != 0)
        return juce::Result::ok();

    const auto available = (juce::int64) volume.f_bavail * (juce::int64) volume.f_frsize;

    if (needed > available)
        return failWith ({}, "the archive unpacks to " + juce::File::descriptionOfSizeInBytes (needed - freeSpaceMargin)
                               + ", more than the disk has free (" + juce::File::descriptionOfSizeInBytes (available) + ")");

    return juce::Result::ok();
}

//==============================================================================
juce::Result ArchiveUnpacker::write (const void* data, size_t size)
{
    if (status.failed())
        return status;

    if (reader == nullptr)
        return fail (failWith ({}, "the unpacking has not begun"));

    auto result = reader->take (static_cast<const unsigned char*> (data), size);
    return result.failed() ? fail (result) : result;
}

juce::Result ArchiveUnpacker::finish()
{
    if (status.failed())
        return status;

    if (reader == nullptr)
        return fail (failWith ({}, "the unpacking has not begun"));

    if (! reader->isDone())
        return fail (failWith ({}, "the archive is truncated"));

    reader.reset();
    return juce::Result::ok();
}

void ArchiveUnpacker::abandon()
{
    if (reader != nullptr)
        fail (failWith ({}, "stopped"));
}

juce::Result ArchiveUnpacker::fail (const juce::Result& result)
{
    status = result;
    reader.reset();   // closes the file being written

    if (folder != juce::File())
        folder.deleteRecursively (false);

    folder = juce::File();
    unpackedFiles.clear();
    return result;
}
