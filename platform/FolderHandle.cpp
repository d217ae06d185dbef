#include "FolderHandle.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{
    constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    constexpr mode_t ownerAccess = S_IRWXU;

    bool removeChild (int parentFd, const char* name, unsigned char type, int depthLeft);

    /** Gives the folder its owner's read, write and search permission when it
        lacks any and belongs to the user. The descriptor may be an O_PATH one,
        which fchmod() does not take: the change then goes through its entry
        in /proc, which names that very folder, never a path looked up again.
    */
    void giveOwnerAccess (int folderFd, bool isPathDescriptor)
    {
        struct stat info {};

        if (::fstat (folderFd, &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid()
             || (info.st_mode & ownerAccess) == ownerAccess)
            return;

        const auto mode = (mode_t) ((info.st_mode & 07777) | ownerAccess);

        if (! isPathDescriptor)
        {
            ::fchmod (folderFd, mode);
            return;
        }

        char path[40];
        std::snprintf (path, sizeof (path), "/proc/self/fd/%d", folderFd);
        ::chmod (path, mode);
    }

    // Removes everything in the open folder but the entry named kept (none
    // when null), and closes it; true when nothing else is left. Entries
    // removed while the folder is read may hide others from that reading,
    // so it is read again until it shows nothing more (a few times at most:
    // whatever keeps adding to it meanwhile is left). A pass in which
    // something could not go is the last: retrying it would retry the whole
    // tree below.
    bool emptyFolder (int folderFd, int depthLeft, const char* kept)
    {
        auto* dir = ::fdopendir (folderFd);

        if (dir == nullptr)
        {
            ::close (folderFd);
            return false;
        }

        bool empty = false;

        for (int pass = 0; pass < 4; ++pass)
        {
            bool sawAny = false, removedAll = true;
            ::rewinddir (dir);

            while (auto* entry = ::readdir (dir))
            {
                if (std::strcmp (entry->d_name, ".") == 0 || std::strcmp (entry->d_name, "..") == 0
                     || (kept != nullptr && std::strcmp (entry->d_name, kept) == 0))
                    continue;

                sawAny = true;
                removedAll = removeChild (::dirfd (dir), entry->d_name, entry->d_type, depthLeft) && removedAll;
            }

            empty = ! sawAny;

            if (! sawAny || ! removedAll)
                break;
        }

        ::closedir (dir);
        return empty;
    }

    bool removeFolder (int parentFd, const char* name, int depthLeft)
    {
        if (depthLeft <= 0)
            return false;

        // Held first by a descriptor that needs no permission on the folder
        // and never follows a link: its permissions are mended, and it is
        // opened for reading, through that very folder.
        const auto held = ::openat (parentFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (held < 0)
        {
            if (errno == ENOENT)
                return true;

            // Replaced by a link or a file since it was listed.
            return (errno == ELOOP || errno == ENOTDIR) && ::unlinkat (parentFd, name, 0) == 0;
        }

        giveOwnerAccess (held, true);
        const auto child = ::openat (held, ".", folderFlags);
        ::close (held);

        if (child >= 0)
            emptyFolder (child, depthLeft - 1, nullptr);

        return ::unlinkat (parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
    }

    bool removeChild (int parentFd, const char* name, unsigned char type, int depthLeft)
    {
        // Whatever is not a folder, a link included, goes by its name.
        if (type != DT_DIR)
        {
            if (::unlinkat (parentFd, name, 0) == 0 || errno == ENOENT)
                return true;

            if (errno != EISDIR)
                return false;
        }

        return removeFolder (parentFd, name, depthLeft);
    }
}

//==============================================================================
FolderHandle FolderHandle::open (const juce::File& folder)
{
    return FolderHandle (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

FolderHandle FolderHandle::duplicate() const
{
    return FolderHandle (fd.duplicate());
}

FolderHandle FolderHandle::makeNewFolder (const std::string& name, mode_t mode) const
{
    if (! isOpen() || ::mkdirat (getDescriptor(), name.c_str(), mode) != 0)
        return {};

    FolderHandle made (::openat (getDescriptor(), name.c_str(), folderFlags));

    // Out of descriptors, say: what was made here, empty, goes again.
    if (! made.isOpen())
    {
        const auto error = errno;
        ::unlinkat (getDescriptor(), name.c_str(), AT_REMOVEDIR);
        errno = error;
    }

    return made;
}

FolderHandle FolderHandle::openFolder (const std::string& name) const
{
    if (! isOpen())
        return {};

    return FolderHandle (::openat (getDescriptor(), name.c_str(), folderFlags));
}

FolderHandle FolderHandle::openOrMakeFolder (const std::string& name, mode_t mode) const
{
    // Made first: in a new tree the folder is almost always missing.
    if (! isOpen() || (::mkdirat (getDescriptor(), name.c_str(), mode) != 0 && errno != EEXIST))
        return {};

    return FolderHandle (::openat (getDescriptor(), name.c_str(), folderFlags));
}

int FolderHandle::createFile (const std::string& name, mode_t mode) const
{
    if (! isOpen())
    {
        errno = EBADF;
        return -1;
    }

    return ::openat (getDescriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool FolderHandle::writeNewFile (const std::string& name, const void* data, size_t size, mode_t mode, Sync sync) const
{
    FileDescriptor out (createFile (name, mode));

    if (! out.isOpen())
        return false;

    const auto written = out.writeAll (data, size) && (sync == Sync::no || ::fsync (out.get()) == 0);

    if (written && out.closeChecked())
        return true;

    // What was made of it is this call's own, and goes.
    out.close();
    const auto error = errno;
    ::unlinkat (getDescriptor(), name.c_str(), 0);
    errno = error;
    return false;
}

bool FolderHandle::rename (const std::string& from, const std::string& to) const
{
    return isOpen() && ::renameat (getDescriptor(), from.c_str(), getDescriptor(), to.c_str()) == 0;
}

bool FolderHandle::renameUnlessTaken (const std::string& from, const std::string& to) const
{
    if (! isOpen())
        return false;

    if (::renameat2 (getDescriptor(), from.c_str(), getDescriptor(), to.c_str(), RENAME_NOREPLACE) == 0)
        return true;

    if (errno != EINVAL && errno != ENOSYS)
        return false;

    if (getChildInfo (to).has_value())
    {
        errno = EEXIST;
        return false;
    }

    return rename (from, to);
}

bool FolderHandle::removeTree (const std::string& name) const
{
    return isOpen() && removeChild (getDescriptor(), name.c_str(), DT_UNKNOWN, maxRemovalDepth);
}

bool FolderHandle::removeAllBut (const std::string& keptName) const
{
    if (! isOpen())
        return false;

    giveOwnerAccess (getDescriptor(), false);

    // Read through a description of its own, whose position is the reading's alone.
    const auto listed = ::openat (getDescriptor(), ".", folderFlags);
    return listed >= 0 && emptyFolder (listed, maxRemovalDepth, keptName.c_str());
}

bool FolderHandle::removeEmptyFolder (const std::string& name) const
{
    if (! isOpen())
    {
        errno = EBADF;
        return false;
    }

    return ::unlinkat (getDescriptor(), name.c_str(), AT_REMOVEDIR) == 0;
}

bool FolderHandle::removeRegularFile (const std::string& name) const
{
    struct stat info {};

    if (! isOpen())
        return false;

    // Looked at and removed by name relative to the folder: what was a file
    // when looked at and is replaced meanwhile is at worst that replacement,
    // inside the same folder, never anything a link points at.
    if (::fstatat (getDescriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (info.st_mode))
        return true;

    return ::unlinkat (getDescriptor(), name.c_str(), 0) == 0 || errno == ENOENT;
}

bool FolderHandle::removeUnlessFolder (const std::string& name) const
{
    // unlink() takes no folder, and a link by its own name.
    return isOpen() && (::unlinkat (getDescriptor(), name.c_str(), 0) == 0 || errno == ENOENT || errno == EISDIR);
}

std::optional<FileInfo> FolderHandle::getChildInfo (const std::string& name) const
{
    return FileInfo::ofChild (getDescriptor(), name);
}

std::optional<std::vector<std::string>> FolderHandle::getChildNames() const
{
    std::vector<std::string> names;

    if (! isOpen())
    {
        errno = EBADF;
        return std::nullopt;
    }

    // The listing gets a descriptor of its own: closedir() closes it.
    const auto listed = ::openat (getDescriptor(), ".", folderFlags);
    auto* dir = listed >= 0 ? ::fdopendir (listed) : nullptr;

    if (dir == nullptr)
    {
        if (listed >= 0)
        {
            const auto error = errno;
            ::close (listed);
            errno = error;
        }

        return std::nullopt;
    }

    // readdir() says an error only through errno, with the end's null.
    for (;;)
    {
        errno = 0;
        auto* entry = ::readdir (dir);

        if (entry == nullptr)
            break;

        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            names.emplace_back (entry->d_name);
    }

    const auto error = errno;
    ::closedir (dir);

    if (error != 0)
    {
        errno = error;
        return std::nullopt;
    }

    return names;
}

bool FolderHandle::isOwnedByUser() const
{
    struct stat info {};
    return isOpen() && ::fstat (getDescriptor(), &info) == 0 && info.st_uid == ::geteuid();
}

bool FolderHandle::isRemoved() const
{
    // A removed folder keeps no link to its name, nor to its own ".".
    struct stat info {};
    return isOpen() && ::fstat (getDescriptor(), &info) == 0 && info.st_nlink == 0;
}

} // namespace platform
