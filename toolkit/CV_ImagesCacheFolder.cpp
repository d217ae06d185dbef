#include "CV_ImagesCacheFolder.h"

#include "SafeNames.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unordered_map>
#include <unistd.h>

namespace
{
    // A week of a busy cache's lines is far less: more is not the index.
    constexpr off_t maxIndexBytes = 16 * 1024 * 1024;

    constexpr mode_t fileMode = 0644;

    juce::String lineOf (CV_ImagesCacheFolder::Mark mark, const juce::String& name)
    {
        return juce::String::charToString ((juce::juce_wchar) mark) + name + "\n";
    }
}

//==============================================================================
std::unique_ptr<CV_ImagesCacheFolder> CV_ImagesCacheFolder::open (const juce::File& folder)
{
    auto handle = platform::FolderHandle::open (folder);

    if (! handle.isOpen())
        return nullptr;

    // Something else in the index's place is not opened at all: a FIFO
    // would hold the start up, a device could do anything.
    struct stat info {};
    const auto dirFd = handle.getDescriptor();

    if (::fstatat (dirFd, indexFileName, &info, AT_SYMLINK_NOFOLLOW) == 0
         && (! S_ISREG (info.st_mode) || info.st_size > maxIndexBytes))
        return nullptr;

    platform::FileDescriptor index (::openat (dirFd, indexFileName, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, fileMode));

    if (! index.isOpen())
        return nullptr;

    const auto indexFd = index.get();
    std::unique_ptr<CV_ImagesCacheFolder> opened (new CV_ImagesCacheFolder (std::move (handle), std::move (index)));

    if (::fstat (indexFd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size > maxIndexBytes
         || ! opened->readIndex ((size_t) info.st_size))
        return nullptr;

    return opened;
}

CV_ImagesCacheFolder::CV_ImagesCacheFolder (platform::FolderHandle folder, platform::FileDescriptor indexFile)
    : handle (std::move (folder)), index (std::move (indexFile))
{
}

CV_ImagesCacheFolder::~CV_ImagesCacheFolder() = default;

bool CV_ImagesCacheFolder::readIndex (size_t bytes)
{
    std::string text (bytes, '\0');

    if (bytes > 0 && ::pread (index.get(), text.data(), bytes, 0) != (ssize_t) bytes)
        return false;

    std::unordered_map<juce::String, size_t> places;
    size_t start = 0;

    // A last line without its line end was torn: it never happened.
    for (auto end = text.find ('\n'); end != std::string::npos; start = end + 1, end = text.find ('\n', start))
    {
        const auto line = std::string_view (text).substr (start, end - start);
        const auto mark = line.empty() ? '\0' : line.front();
        const auto name = line.substr (std::min<size_t> (1, line.size()));

        if ((mark != writing && mark != kept && mark != removed) || ! platform::SafeNames::isSafeComponentUtf8 (name))
            continue;

        const auto key = juce::String::fromUTF8 (name.data(), (int) name.size());
        ++lines;

        if (auto found = places.find (key); found != places.end())
        {
            entries[found->second].second = (Mark) mark;
            continue;
        }

        places[key] = entries.size();
        entries.push_back ({ key, (Mark) mark });
    }

    // Appended after what was read, and cut back to that after a failed write.
    size = (off_t) start;
    return ::ftruncate (index.get(), size) == 0;
}

bool CV_ImagesCacheFolder::append (Mark mark, const juce::String& name)
{
    const auto line = lineOf (mark, name);

    if (index.writeAll (line.toRawUTF8(), line.getNumBytesAsUTF8()))
    {
        size += (off_t) line.getNumBytesAsUTF8();
        ++lines;
        return true;
    }

    // What was written of the line goes, so that the next one starts a line.
    [[maybe_unused]] const auto cut = ::ftruncate (index.get(), size);
    return false;
}

bool CV_ImagesCacheFolder::clearIndex()
{
    if (::ftruncate (index.get(), 0) != 0)
        return false;

    size = 0;
    lines = 0;
    return true;
}

bool CV_ImagesCacheFolder::rewriteIndex (const juce::StringArray& keptNames)
{
    // The new index is a file of the store's until it takes the old one's
    // place: a failure or a crash on the way leaves nothing unknown.
    const auto temporary = makeTemporaryName();

    if (! append (writing, temporary))
        return false;

    const auto dirFd = handle.getDescriptor();
    platform::FileDescriptor newIndex (::openat (dirFd, temporary.toRawUTF8(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode));

    if (! newIndex.isOpen())
        return false;

    juce::String text;

    for (const auto& name : keptNames)
        text << lineOf (kept, name);

    if (! newIndex.writeAll (text.toRawUTF8(), text.getNumBytesAsUTF8()) || ::fsync (newIndex.get()) != 0
         || ! rename (temporary, indexFileName, true))
    {
        newIndex.close();
        discard (temporary);
        return false;
    }

    index = std::move (newIndex);
    size = (off_t) text.getNumBytesAsUTF8();
    lines = keptNames.size();
    return true;
}

juce::String CV_ImagesCacheFolder::makeTemporaryName()
{
    return ".images-cache-" + juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16) + ".part";
}

//==============================================================================
bool CV_ImagesCacheFolder::writeWhole (const juce::String& name, const juce::MemoryBlock& data, Sync sync) const
{
    // Made here, never through a link. A picture is not synced: one that a
    // crash of the machine leaves short no longer decodes, and is fetched
    // again, while a sync for each made a catalogue's 2 000 pictures take
    // 6.2 s to arrive instead of 4.5 s (bench/ImagesBench.cpp). The stamp,
    // which cannot be fetched again, is on the disk before it is renamed
    // over the one before.
    platform::FileDescriptor out (handle.createFile (name.toStdString(), fileMode));

    if (! out.isOpen())
        return false;

    const auto written = out.writeAll (data.getData(), data.getSize()) && (sync == Sync::no || ::fsync (out.get()) == 0);

    if (written && out.closeChecked())
        return true;

    out.close();
    discard (name);
    return false;
}

bool CV_ImagesCacheFolder::rename (const juce::String& from, const juce::String& to, bool mayReplace) const
{
    const auto dirFd = handle.getDescriptor();

    if (mayReplace)
        return ::renameat (dirFd, from.toRawUTF8(), dirFd, to.toRawUTF8()) == 0;

    if (::renameat2 (dirFd, from.toRawUTF8(), dirFd, to.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return true;

    // File systems that cannot rename on that condition (NFS): looked at
    // first, the store's lock keeping its own writers out meanwhile.
    if (errno != EINVAL && errno != ENOSYS)
        return false;

    return ! stat (to).has_value() && ::renameat (dirFd, from.toRawUTF8(), dirFd, to.toRawUTF8()) == 0;
}

bool CV_ImagesCacheFolder::removePlainFile (const juce::String& name) const
{
    return handle.removeRegularFile (name.toStdString());
}

bool CV_ImagesCacheFolder::removeUnlessFolder (const juce::String& name) const
{
    return handle.removeUnlessFolder (name.toStdString());
}

void CV_ImagesCacheFolder::discard (const juce::String& name) const
{
    ::unlinkat (handle.getDescriptor(), name.toRawUTF8(), 0);
}

std::optional<struct stat> CV_ImagesCacheFolder::stat (const juce::String& name) const
{
    struct stat info {};

    if (::fstatat (handle.getDescriptor(), name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;

    return info;
}
