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
}

LockFile::LockFile (LockFile&& other) noexcept
    : fd (other.fd)
{
    other.fd = -1;
}

LockFile& LockFile::operator= (LockFile&& other) noexcept
{
    if (this != &other)
    {
        close();
        fd = other.fd;
        other.fd = -1;
    }

    return *this;
}

LockFile::~LockFile()
{
    close();
}

void LockFile::close() noexcept
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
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
    struct stat info {};

    if (! folder.isOpen())
    {
        errno = EBADF;
        return {};
    }

    // Looked at first, so that no device or socket of that name is opened;
    // and again once open, in case it was replaced in between.
    if (::fstatat (folder.getDescriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return {};

    if (! S_ISREG (info.st_mode))
    {
        errno = EINVAL;
        return {};
    }

    LockFile opened (::openat (folder.getDescriptor(), name.c_str(), openFlags));

    if (opened.isOpen() && ! isRegularFile (opened.fd))
    {
        errno = EINVAL;
        return {};
    }

    return opened;
}

LockFile::Lock LockFile::tryLock (int descriptor)
{
    int result = -1;

    if (descriptor < 0)
    {
        errno = EBADF;
        return Lock::unavailable;
    }

    while ((result = ::flock (descriptor, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}

    if (result == 0)
        return Lock::taken;

    return errno == EWOULDBLOCK ? Lock::heldElsewhere : Lock::unavailable;
}

LockFile::Lock LockFile::waitForLock() const
{
    int result = -1;

    if (fd < 0)
    {
        errno = EBADF;
        return Lock::unavailable;
    }

    while ((result = ::flock (fd, LOCK_EX)) != 0 && errno == EINTR) {}

    return result == 0 ? Lock::taken : Lock::unavailable;
}

bool LockFile::isRefusal (int error) noexcept
{
    // ENOLCK: no lock manager (an NFS server without one, or out of locks).
    // EOPNOTSUPP (ENOTSUP) and ENOSYS: a file system without flock() (some
    // FUSE and network file systems). EBADF: the descriptors locked here are
    // valid and open for writing, so NFS refusing the lock is all it can mean.
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EBADF;
}

} // namespace platform
