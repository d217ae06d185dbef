#include "ArchiveUnpacker.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <libdeflate.h>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <zlib.h>

namespace
{
    constexpr size_t bufferSize = 256 * 1024;

    // Each piece's CRC-32 is taken just before the piece is written, so that
    // the write copies it from the cache rather than from memory: on a busy
    // machine a GiB of stored data then took 0.4 to 0.6 s to check and write,
    // against 0.5 to 1.4 s with the CRC-32 of a whole megabyte first.
    constexpr size_t writePieceBytes = 128 * 1024;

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

    // Folders are made like mkdir's; files as the archive's owner bits say.
    constexpr mode_t folderMode = 0755;
    constexpr mode_t plainFileMode = 0644;
    constexpr mode_t executableFileMode = 0755;

    juce::uint16 read16 (const unsigned char* p) noexcept   { return (juce::uint16) (p[0] | (p[1] << 8)); }
    juce::uint32 read32 (const unsigned char* p) noexcept   { return (juce::uint32) read16 (p) | ((juce::uint32) read16 (p + 2) << 16); }

    /** The first characters of a name from the archive, fit to be quoted in
        a message and the request log: no control characters, no bytes that
        are not UTF-8, at most maxQuotedNameLength characters.
    */
    juce::String quotable (std::string_view raw)
    {
        constexpr auto maxLength = ArchiveUnpacker::maxQuotedNameLength;

        // Four bytes at most per character; cut where no character is.
        auto bytes = std::min (raw.size(), (size_t) maxLength * 4 + 4);

        while (bytes < raw.size() && bytes > 0 && ((unsigned char) raw[bytes] & 0xc0) == 0x80)
            --bytes;

        std::string cut (raw.substr (0, bytes));

        for (auto& c : cut)
            if ((unsigned char) c < 0x20 || c == 0x7f)
                c = '?';

        if (! juce::CharPointer_UTF8::isValidString (cut.data(), (int) cut.size()))
            for (auto& c : cut)
                if ((unsigned char) c >= 0x80)
                    c = '?';

        const auto text = juce::String::fromUTF8 (cut.data(), (int) cut.size());
        return text.length() > maxLength || bytes < raw.size() ? text.substring (0, maxLength) + "..." : text;
    }

    juce::Result failWith (std::string_view name, const juce::String& reason)
    {
        return juce::Result::fail (name.empty() ? reason : "\"" + quotable (name) + "\": " + reason);
    }

    juce::String describeError (int error)
    {
        return juce::String (std::strerror (error));
    }

    /** The name with backslashes read as "/", empty components and a final "/"
        dropped, as unzip reads it. False when it has more components than
        the bound allows.
    */
    bool normalise (std::string_view name, std::string& path)
    {
        path.clear();
        path.reserve (name.size());
        int components = 0;
        size_t from = 0;

        while (from < name.size())
        {
            auto end = name.find_first_of ("/\\", from);

            if (end == std::string_view::npos)
                end = name.size();

            if (end > from)
            {
                if (++components > ArchiveUnpacker::maxNameComponents)
                    return false;

                if (! path.empty())
                    path += '/';

                path.append (name.substr (from, end - from));
            }

            from = end + 1;
        }

        return true;
    }

    /** Orders paths with "/" before every other byte, so that whatever lies
        inside a folder follows that folder's own path at once.
    */
    bool comesBefore (const std::string& a, const std::string& b) noexcept
    {
        const auto n = std::min (a.size(), b.size());

        for (size_t i = 0; i < n; ++i)
        {
            if (a[i] == b[i])
                continue;

            auto rank = [] (char c) { return c == '/' ? 0 : (int) (unsigned char) c + 1; };
            return rank (a[i]) < rank (b[i]);
        }

        return a.size() < b.size();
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
    std::string path;        // its components joined by "/": where it lands in the folder
    bool folder = false;     // the name ends with "/"
    bool absolute = false;   // the name starts with "/"
    bool written = false;
    int hostSystem = 0;
    int flags = 0;
    int method = 0;
    juce::uint32 crc = 0;
    juce::int64 compressedSize = 0;
    juce::int64 uncompressedSize = 0;
    juce::int64 localHeaderOffset = 0;
    juce::uint32 externalAttributes = 0;

    bool isFolder() const noexcept      { return folder; }

    bool hasUnixMode() const noexcept   { return hostSystem == hostUnix || hostSystem == hostMacOS; }

    juce::uint32 unixType() const noexcept
    {
        return hasUnixMode() ? ((externalAttributes >> 16) & modeTypeMask) : 0;
    }

    /** Only the owner's execute bit counts: never setuid, setgid or sticky,
        nor what the archive says of others' rights.
    */
    mode_t fileMode() const noexcept
    {
        return hasUnixMode() && ((externalAttributes >> 16) & S_IXUSR) != 0 ? executableFileMode : plainFileMode;
    }

    /** The folder it lands in, "" for the unpack folder itself. */
    std::string_view parentPath() const noexcept
    {
        const auto slash = path.rfind ('/');
        return slash == std::string::npos ? std::string_view() : std::string_view (path).substr (0, slash);
    }

    std::string baseName() const
    {
        const auto slash = path.rfind ('/');
        return slash == std::string::npos ? path : path.substr (slash + 1);
    }
};

//==============================================================================
/* The descriptors of the folders made so far, by their path inside the
   unpack folder, so that each folder is looked up relative to the nearest
   one already open and no path is resolved from the root again. At most
   maxHandles stay open between two entries; the paths are views of the
   entries' own, which outlive the cache.
*/
class ArchiveUnpacker::FolderCache
{
public:
    explicit FolderCache (const platform::FolderHandle& unpackFolder) : root (unpackFolder) {}

    /** The folder at that path, made where missing, or nullptr with errno
        set: a link or a file on the way is never followed.
    */
    const platform::FolderHandle* open (std::string_view path)
    {
        if (path.empty())
            return &root;

        if (const auto found = handles.find (path); found != handles.end())
            return &found->second;

        if (handles.size() >= maxHandles)
            handles.clear();

        // The nearest folder on the way that is open already...
        const auto* base = &root;
        size_t from = 0;

        for (auto slash = path.rfind ('/'); slash != std::string_view::npos && slash > 0; slash = path.rfind ('/', slash - 1))
        {
            if (const auto found = handles.find (path.substr (0, slash)); found != handles.end())
            {
                base = &found->second;
                from = slash + 1;
                break;
            }
        }

        // ...then each one after it, made and opened from the one before.
        for (;;)
        {
            const auto slash = path.find ('/', from);
            const auto name = path.substr (from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
            auto handle = base->openOrMakeFolder (std::string (name), folderMode);

            if (! handle.isOpen())
                return nullptr;

            // Elements of the map keep their place when it grows.
            base = &(handles[path.substr (0, slash)] = std::move (handle));

            if (slash == std::string_view::npos)
                return base;

            from = slash + 1;
        }
    }

private:
    // Each holds a descriptor; a deep entry may add its depth on top.
    static constexpr size_t maxHandles = 64;

    const platform::FolderHandle& root;
    std::unordered_map<std::string_view, platform::FolderHandle> handles;
};

//==============================================================================
/* Reads the archive's bytes front to back: each entry's local header, its
   name, its extra field, its data, and whatever lies between it and the
   next entry, which may only be the entry's data descriptor.
*/
struct ArchiveUnpacker::Reader
{
    explicit Reader (ArchiveUnpacker& unpackerToFill)
        : owner (unpackerToFill), entries (unpackerToFill.entries), folders (unpackerToFill.work.getHandle())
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

    Entry& entry()                  { return entries[index]; }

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
            return failWith (e.rawName, "the entry's local header is missing");

        if (read16 (header + 8) != e.method || (localFlags & checkedFlags) != (e.flags & checkedFlags)
             || ! agrees (read32 (header + 14), e.crc)
             || ! agrees (read32 (header + 18), e.compressedSize)
             || ! agrees (read32 (header + 22), e.uncompressedSize))
            return failWith (e.rawName, "the entry's local header disagrees with the archive's directory");

        nameLength = read16 (header + 26);
        extraLeft = read16 (header + 28);
        name.clear();
        step = Step::name;
        return nameLength == 0 ? checkName() : juce::Result::ok();
    }

    juce::Result checkName()
    {
        if (name != entry().rawName)
            return failWith (entry().rawName, "the entry's local name disagrees with the archive's directory");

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
            return failWith (e.rawName, "entries of the archive share their data");

        if ((e.flags & flagDataDescriptor) != 0 ? (between != 12 && between != 16) : between != 0)
            return failWith (e.rawName, "the archive holds data that its directory does not list");

        gapLength = (size_t) between;

        crc = 0;
        written = 0;
        streamEnded = false;

        if (e.isFolder())
        {
            if (folders.open (e.path) == nullptr)
                return failWith (e.rawName, "cannot create the folder: " + describeError (errno));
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
                return failWith (e.rawName, "cannot start decompressing");

            inflating = true;
        }
        else if (e.compressedSize != e.uncompressedSize)
        {
            return failWith (e.rawName, "the stored entry's sizes differ");
        }

        dataLeft = e.compressedSize;
        step = Step::data;
        return dataLeft == 0 ? endData() : juce::Result::ok();
    }

    juce::Result openFile (const Entry& e)
    {
        const auto* parentFolder = folders.open (e.parentPath());

        if (parentFolder == nullptr)
            return failWith (e.rawName, "cannot create the entry's folder: " + describeError (errno));

        // A name that is there already, file or link, fails rather than being
        // replaced or followed. The file is closed on exec: no installer
        // started meanwhile by another download inherits it, which would keep
        // this archive's own installer from being run ("text file busy").
        fd = parentFolder->createFile (e.baseName(), e.fileMode());

        if (fd < 0)
            return failWith (e.rawName, errno == EEXIST ? juce::String ("something is in the entry's place already")
                                                        : "cannot write the entry: " + describeError (errno));

        return juce::Result::ok();
    }

    juce::Result takeData (const unsigned char* data, size_t size)
    {
        const auto& e = entry();

        if (e.method == methodStored)
            return writeOut (data, size);

        if (streamEnded)
            return failWith (e.rawName, "the compressed data is longer than its stream");

        zip.next_in = const_cast<unsigned char*> (data);
        zip.avail_in = (uInt) size;

        do
        {
            zip.next_out = output;
            zip.avail_out = (uInt) bufferSize;
            const auto status = inflate (&zip, Z_NO_FLUSH);

            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                return failWith (e.rawName, "the compressed data is damaged");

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
            return failWith (e.rawName, "the compressed data is longer than its stream");

        return juce::Result::ok();
    }

    juce::Result writeOut (const unsigned char* data, size_t size)
    {
        if (size == 0)
            return juce::Result::ok();

        const auto& e = entry();
        written += (juce::int64) size;

        if (written > e.uncompressedSize || fd < 0)
            return failWith (e.rawName, "the entry is larger than the archive says");

        while (size > 0)
        {
            const auto piece = std::min (size, writePieceBytes);
            crc = libdeflate_crc32 (crc, data, piece);

            for (size_t done = 0; done < piece;)
            {
                const auto n = ::write (fd, data + done, piece - done);

                if (n < 0 && errno == EINTR)
                    continue;

                if (n <= 0)
                {
                    const auto error = n < 0 ? errno : EIO;
                    owner.outOfSpace = error == ENOSPC || error == EDQUOT;
                    return failWith (e.rawName, "cannot write the entry: " + describeError (error));
                }

                done += (size_t) n;
            }

            data += piece;
            size -= piece;
        }

        return juce::Result::ok();
    }

    juce::Result endData()
    {
        auto& e = entry();

        if (e.method == methodDeflated && ! streamEnded)
            return failWith (e.rawName, "the compressed data ends early");

        if (written != e.uncompressedSize)
            return failWith (e.rawName, "the entry's size does not match the archive's directory");

        if ((juce::uint32) crc != e.crc)
            return failWith (e.rawName, "CRC-32 mismatch: the archive is damaged");

        const auto wasFile = fd >= 0;

        if (! closeFile())
            return failWith (e.rawName, "cannot write: " + describeError (errno));

        e.written = wasFile;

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
                return failWith (e.rawName, "the entry's data descriptor disagrees with the archive's directory");
        }

        if (owner.onEntryWritten != nullptr)
            owner.onEntryWritten (quotable (entry().rawName));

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
    std::vector<Entry>& entries;
    FolderCache folders;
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
    juce::uint32 crc = 0;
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
    reader.reset();
    removeFolder();
}

bool ArchiveUnpacker::shouldStop() const noexcept
{
    return stopFlag != nullptr && stopFlag->load();
}

//==============================================================================
juce::Result ArchiveUnpacker::unpackIntoNewFolder (const juce::File& parentFolder)
{
    reader.reset();
    removeFolder();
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
    tail.free();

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
        if (shouldStop())
            return fail (failWith ({}, "stopped"));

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

        const std::string_view rawName (reinterpret_cast<const char*> (p + centralHeaderSize), nameLength);
        p += recordSize;

        // The bounds come first, before anything works on the name: a path of
        // thousands of components would make every later step slow.
        if (nameLength > maxNameBytes)
            return fail (failWith (rawName, "the entry's name is longer than " + juce::String ((int) maxNameBytes) + " bytes"));

        if (rawName.find ('\0') != std::string_view::npos)
            return fail (failWith ({}, "an entry name holds a zero byte"));

        // Some Windows tools write backslashes; unzip reads them as folder
        // separators too.
        if (! normalise (rawName, e.path))
            return fail (failWith (rawName, "the entry's name has more than " + juce::String (maxNameComponents) + " components"));

        e.rawName.assign (rawName);
        e.folder = nameLength > 0 && (rawName.back() == '/' || rawName.back() == '\\');
        e.absolute = nameLength > 0 && (rawName.front() == '/' || rawName.front() == '\\');

        if (e.compressedSize == 0xffffffff || e.uncompressedSize == 0xffffffff || e.localHeaderOffset == 0xffffffff)
            return fail (failWith (e.rawName, "ZIP64 entries are not supported"));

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

    if (reader != nullptr || work.isValid())
        return fail (failWith ({}, "the unpacking has begun already"));

    // Every name, type and size is checked before anything is written, so
    // that a hostile archive leaves nothing behind at all.
    auto result = checkEntries();

    if (result.wasOk())
    {
        // Another thread may create the parent at the same moment, which
        // makes createDirectory() fail although the folder is there.
        if (parentFolder.createDirectory().failed() && ! parentFolder.isDirectory())
            result = failWith ({}, "cannot create the folder " + parentFolder.getFullPathName());
        else if (! (parent = platform::FolderHandle::open (parentFolder)).isOpen())
            result = failWith ({}, "cannot open the folder " + parentFolder.getFullPathName() + ": " + describeError (errno));
    }

    if (result.wasOk())
        result = checkFreeSpace (parentFolder);

    if (result.wasOk() && shouldStop())
        result = failWith ({}, "stopped");

    if (result.wasOk())
    {
        // A work folder: locked from the start, so that no cleaner takes it
        // while it is unpacked or while its installer runs.
        work = platform::WorkFolder::create (parentFolder, parent, baseName);

        if (! work.isValid())
            result = failWith ({}, "cannot create a folder in " + parentFolder.getFullPathName());
    }

    if (result.failed())
        return fail (result);

    reader = std::make_unique<Reader> (*this);
    return juce::Result::ok();
}

juce::Result ArchiveUnpacker::checkEntries()
{
    if (entries.empty() ? directoryStart != 0 : entries.front().localHeaderOffset != 0)
        return failWith ({}, "the archive holds data that its directory does not list");

    // An honest archive stores each entry's data once. Entries whose data
    // overlap let a few megabytes of archive unpack into gigabytes, so they
    // are refused, as unzip does.
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i].localHeaderOffset < entries[i - 1].localHeaderOffset + localHeaderSize + entries[i - 1].compressedSize)
            return failWith ({}, "entries of the archive share their data");

    for (const auto& e : entries)
    {
        if (shouldStop())
            return failWith ({}, "stopped");

        auto result = checkEntry (e);

        if (result.failed())
            return result;
    }

    // Each path once (a folder may be listed twice, a file never), and no
    // entry inside a file. Sorted with "/" first, a path is followed at once
    // by its duplicates and then by whatever lies inside it.
    std::vector<const Entry*> byPath;
    byPath.reserve (entries.size());

    for (const auto& e : entries)
        byPath.push_back (&e);

    std::sort (byPath.begin(), byPath.end(), [] (const Entry* a, const Entry* b) { return comesBefore (a->path, b->path); });

    for (size_t i = 1; i < byPath.size(); ++i)
    {
        if (shouldStop())
            return failWith ({}, "stopped");

        const auto& before = *byPath[i - 1];
        const auto& e = *byPath[i];

        if (e.path == before.path)
        {
            if (! (e.isFolder() && before.isFolder()))
                return failWith (e.rawName, "the archive holds this name twice");
        }
        else if (! before.isFolder() && e.path.size() > before.path.size()
                  && e.path.compare (0, before.path.size(), before.path) == 0 && e.path[before.path.size()] == '/')
        {
            return failWith (e.rawName, "the entry lies inside a file of the archive");
        }
    }

    return juce::Result::ok();
}

juce::Result ArchiveUnpacker::checkEntry (const Entry& e) const
{
    if ((e.flags & flagEncrypted) != 0)
        return failWith (e.rawName, "encrypted entries are not supported");

    if (e.method != methodStored && e.method != methodDeflated)
        return failWith (e.rawName, "unsupported compression method " + juce::String (e.method));

    const auto type = e.unixType();

    if (type == modeLink)
        return failWith (e.rawName, "symbolic links are refused");

    if (type != 0 && type != modeRegular && type != modeDirectory)
        return failWith (e.rawName, "only files and folders can be unpacked");

    if (e.localHeaderOffset + localHeaderSize + e.compressedSize > directoryStart)
        return failWith (e.rawName, "the entry lies outside the archive's data");

    // Every component one safe name: no "..", no ".", nothing that climbs
    // out of the folder or names another one.
    auto lands = ! e.absolute && ! e.path.empty();

    for (size_t from = 0; lands && from < e.path.size();)
    {
        const auto slash = std::min (e.path.find ('/', from), e.path.size());
        lands = platform::SafeNames::isSafeComponentUtf8 (std::string_view (e.path).substr (from, slash - from));
        from = slash + 1;
    }

    if (! lands)
        return failWith (e.rawName, "the entry would land outside the unpack folder");

    // The folder's lock file is made with the folder, and its tag before its
    // installer starts; an entry in the place of either would fail to unpack
    // later, after others were written, or make the tag fail.
    auto takes = [&e] (std::string_view reserved)
    {
        return e.path.compare (0, reserved.size(), reserved) == 0 && (e.path.size() == reserved.size() || e.path[reserved.size()] == '/');
    };

    if (takes (platform::WorkFolder::lockFileName))
        return failWith (e.rawName, "the entry would take the place of the folder's lock file");

    if (takes (platform::WorkFolder::tagFileName))
        return failWith (e.rawName, "the entry would take the place of the folder's tag");

    if (e.isFolder() && e.uncompressedSize != 0)
        return failWith (e.rawName, "a folder entry holds data");

    return juce::Result::ok();
}

juce::Result ArchiveUnpacker::checkFreeSpace (const juce::File& parentFolder)
{
    // Each file takes whole blocks of the disk.
    constexpr juce::int64 blockSize = 4096;
    juce::int64 entriesTake = 0;

    for (const auto& e : entries)
        entriesTake += (e.uncompressedSize + blockSize - 1) / blockSize * blockSize;

    auto available = (juce::int64) -1;

    if (freeSpace != nullptr)
    {
        available = freeSpace (parentFolder);
    }
    else
    {
        struct statvfs volume {};

        if (::fstatvfs (parent.getDescriptor(), &volume) == 0)
            available = (juce::int64) volume.f_bavail * (juce::int64) volume.f_frsize;
    }

    // A disk that cannot be asked is left to the writes themselves to find full.
    outOfSpace = available >= 0 && entriesTake + freeSpaceMargin > available;

    if (outOfSpace)
        return failWith ({}, "the archive unpacks to " + juce::File::descriptionOfSizeInBytes (entriesTake) + "; "
                               + describeMissingRoom (entriesTake, available));

    return juce::Result::ok();
}

juce::String ArchiveUnpacker::describeFreeSpaceMargin()
{
    return juce::String (freeSpaceMargin / (1024 * 1024)) + " MB";
}

juce::String ArchiveUnpacker::describeMissingRoom (juce::int64 bytesToWrite, juce::int64 bytesFree, bool atLeast)
{
    // A size beside the disk's own figure reads as nonsense (kilobytes that
    // "do not fit" in megabytes) until the margin is said, and what it is
    // kept for, with the room the two make together.
    const auto needed = bytesToWrite + freeSpaceMargin;
    auto neededText = juce::File::descriptionOfSizeInBytes (needed);
    auto freeText = juce::File::descriptionOfSizeInBytes (bytesFree);

    // Rounded alike, the two would read as room enough.
    if (! atLeast && neededText == freeText)
    {
        neededText = juce::String (needed) + " bytes";
        freeText = juce::String (bytesFree) + " bytes";
    }

    return "Quillet leaves " + describeFreeSpaceMargin() + " of the disk free for the system and other programs, so it needs "
             + (atLeast ? "more than " : "") + neededText + " free"
             + (bytesFree >= 0 ? ", but the disk has only " + freeText + " free" : juce::String (", more than the disk has free"));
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
    removeFolder();
    return result;
}

void ArchiveUnpacker::removeFolder()
{
    // An unpacking still under way stops first, and fails.
    if (reader != nullptr)
        return abandon();

    work.remove();
    parent = {};

    for (auto& e : entries)
        e.written = false;
}

//==============================================================================
juce::File ArchiveUnpacker::findUnpackedFile (const juce::String& relativePath) const
{
    const auto utf8 = relativePath.toStdString();
    std::string path;

    // Read as an entry's name, but never from the root, and a backslash is
    // no separator here: the path comes from the backend, not from an archive.
    const auto folder = getFolder();

    if (folder == juce::File() || utf8.empty() || utf8.size() > maxNameBytes || utf8.find ('\\') != std::string::npos
         || utf8.front() == '/' || ! normalise (utf8, path))
        return {};

    for (const auto& e : entries)
        if (e.written && ! e.isFolder() && e.path == path)
            return folder.getChildFile (juce::String::fromUTF8 (path.data(), (int) path.size()));

    return {};
}

int ArchiveUnpacker::getNumUnpackedFiles() const noexcept
{
    return (int) std::count_if (entries.begin(), entries.end(), [] (const Entry& e) { return e.written; });
}

platform::WorkFolder ArchiveUnpacker::handOverFolder()
{
    if (reader != nullptr)
        return {};

    parent = {};
    return std::move (work);
}
