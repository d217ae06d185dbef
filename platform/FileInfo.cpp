/*
 * Builds a FileInfo from one stat record, taken either through an open descriptor or through a
 * name in an open folder without following a link. From that record it judges whether a file is a
 * regular one of this user with a single name.
 */
#include "FileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{
    FileInfo::Kind kindOf (mode_t mode) noexcept
    {
        if (S_ISREG (mode))     return FileInfo::Kind::regular;
        if (S_ISDIR (mode))     return FileInfo::Kind::folder;
        if (S_ISLNK (mode))     return FileInfo::Kind::link;

        // Pipes, sockets and devices all land here.
        return FileInfo::Kind::other;
    }

    FileInfo fromStat (const struct stat& info) noexcept
    {
        FileInfo found;
        found.kind = kindOf (info.st_mode);
        found.owner = info.st_uid;
        found.linkCount = (juce::uint64) info.st_nlink;
        found.size = (juce::int64) info.st_size;
        // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
        found.modifiedNanoseconds = (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec;
        return found;
    }
}

std::optional<FileInfo> FileInfo::of (int descriptor)
{
    struct stat info {};

    if (descriptor < 0 || ::fstat (descriptor, &info) != 0)
        return std::nullopt;

    return fromStat (info);
}

std::optional<FileInfo> FileInfo::ofChild (int folderDescriptor, const std::string& name)
{
    struct stat info {};

    if (folderDescriptor < 0 || ::fstatat (folderDescriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;

    return fromStat (info);
}

bool FileInfo::isOwnFileWithOneName() const noexcept
{
    // Compared with the effective user, the one whose rights the program acts with.
    return kind == Kind::regular && linkCount == 1 && owner == ::geteuid();
}

} // namespace platform
