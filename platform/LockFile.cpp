#include "LockFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{
    // Never waits on a named pipe that stands in the file's place, nor makes
    // it the controlling terminal.
    constexpr int openFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

    bool isRegularFile (int descriptor)
    {
        struct stat info {};
        return ::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode);
    }

    /** True for the errors by which a file system refuses a lock through a
        descriptor open for writing: it has no locks to give. ENOLCK: no lock
        manager (an NFS server without one, or out of locks). EOPNOTSUPP
        (ENOTSUP) and ENOSYS: a file system without flock() (some FUSE and
        network file systems). EBADF: the descriptors locked here are valid
        and open for writing, so NFS refusing the lock is all it can mean.
    */
    bool isRefusalOfLocks (int error) noexcept
    {
        return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EBADF;
    }
}

LockFile LockFile::create (const FolderHandle& folder, const std::string& name)
{
    if (! folder.isOpen())
    {
        errno = EBADF;
        return {};
    }

    return LockFile (::openat (folder.getDescriptor(), name.c_str(), openFlags | O_CREAT | O_EXCL, 0600));
}

LockFile LockFile::open (const FolderHandle& folder, const std::string& name)
{
    return openRegularFile (folder, name, 0);
}

LockFile LockFile::openOrCreate (const FolderHandle& folder, const std::string& name)
{
    return openRegularFile (folder, name, O_CREAT);
}

LockFile LockFile::openRegularFile (const FolderHandle& folder, const std::string& name, int extraFlags)
{
    struct stat info {};

    if (! folder.isOpen())
    {
        errno = EBADF;
        return {};
    }

    // Looked at first, so that no device or socket of that name is opened;
    // and again once open, in case it was replaced in between.
    if (::fstatat (folder.getDescriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    {
        if (S_ISLNK (info.st_mode))
        {
            errno = ELOOP;
            return {};
        }

        if (! S_ISREG (info.st_mode))
        {
            errno = EINVAL;
            return {};
        }
    }
    else if (errno != ENOENT || (extraFlags & O_CREAT) == 0)
    {
        return {};
    }

    LockFile opened (::openat (folder.getDescriptor(), name.c_str(), openFlags | extraFlags, 0600));

    if (opened.isOpen() && ! isRegularFile (opened.getDescriptor()))
    {
        errno = EINVAL;
        return {};
    }

    return opened;
}

LockFile::Lock LockFile::tryLock() const
{
    return lock (false);
}

LockFile::Lock LockFile::waitForLock() const
{
    return lock (true);
}

LockFile::Lock LockFile::lock (bool wait) const
{
    int result = -1;

    if (! isOpen())
    {
        errno = EBADF;
        return Lock::unavailable;
    }

    while ((result = ::flock (getDescriptor(), wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}

    if (result == 0)
        return Lock::taken;

    if (errno == EWOULDBLOCK)
        return Lock::heldElsewhere;

    return isRefusalOfLocks (errno) ? Lock::noLocks : Lock::unavailable;
}

} // namespace platform
