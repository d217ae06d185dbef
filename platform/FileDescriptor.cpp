#include "FileDescriptor.h"
#include "FileInfo.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace platform
{

FileDescriptor::FileDescriptor (FileDescriptor&& other) noexcept
    : fd (std::exchange (other.fd, -1))
{
}

FileDescriptor& FileDescriptor::operator= (FileDescriptor&& other) noexcept
{
    if (this != &other)
    {
        close();
        fd = std::exchange (other.fd, -1);
    }

    return *this;
}

FileDescriptor::~FileDescriptor()
{
    close();
}

FileDescriptor FileDescriptor::duplicate() const
{
    if (fd < 0)
    {
        errno = EBADF;
        return {};
    }

    return FileDescriptor (::fcntl (fd, F_DUPFD_CLOEXEC, 0));
}

bool FileDescriptor::isOwnFileWithOneName() const
{
    const auto info = FileInfo::of (fd);
    return info.has_value() && info->isOwnFileWithOneName();
}

bool FileDescriptor::writeAll (const void* data, size_t size) const
{
    const auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto n = ::write (fd, bytes, size);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
        {
            // write() says 0 only for no room it can report: a full disk.
            if (n == 0)
                errno = ENOSPC;

            return false;
        }

        bytes += n;
        size -= (size_t) n;
    }

    return true;
}

void FileDescriptor::close() noexcept
{
    // What failed before the close is what callers report.
    const auto error = errno;

    if (fd >= 0)
        ::close (fd);

    fd = -1;
    errno = error;
}

bool FileDescriptor::closeChecked() noexcept
{
    if (fd < 0)
        return false;

    // Not retried on EINTR: the descriptor is gone whatever close() says.
    const auto closed = ::close (fd) == 0;
    fd = -1;
    return closed;
}

} // namespace platform
