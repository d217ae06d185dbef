#include "CVQ_InstanceLock.h"

#include "FileModes.h"
#include "LockFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace
{
    juce::String describeError (int error)
    {
        return std::generic_category().message (error);
    }

    /** What a file that is not a regular one is, in words. */
    juce::String describeKind (mode_t mode)
    {
        if (S_ISLNK (mode))     return "is a symbolic link";
        if (S_ISDIR (mode))     return "is a folder, not a regular file";
        if (S_ISFIFO (mode))    return "is a named pipe, not a regular file";
        if (S_ISSOCK (mode))    return "is a socket, not a regular file";
        if (S_ISCHR (mode) || S_ISBLK (mode))
            return "is a device, not a regular file";

        return "is not a regular file";
    }
}

CVQ_InstanceLock::CVQ_InstanceLock (const juce::File& folder)
    : file (folder.getChildFile (fileName))
{
    outcome = tryToLock();
}

CVQ_InstanceLock::~CVQ_InstanceLock()
{
    // Closing the only descriptor of the open file lets the lock go.
    if (descriptor >= 0)
        ::close (descriptor);
}

CVQ_InstanceLock::Outcome CVQ_InstanceLock::tryToLock()
{
    const auto folder = file.getParentDirectory();

    // Made here first when this is the first start: owner-only, as the rest
    // of the program makes it; an existing folder keeps its mode.
    if (! folder.isDirectory())
        platform::FileModes::createOwnerOnlyFolder (folder);

    // Open for writing, which an exclusive lock on NFS needs. Never waits
    // and never follows a link: a named pipe opens at once (and is refused
    // below), a link is refused here, and no file is made where a dangling
    // one points. Close-on-exec: a started installer that kept the
    // descriptor would keep the lock, and the next start out, for as long
    // as it runs.
    descriptor = ::open (file.getFullPathName().toRawUTF8(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);

    if (descriptor < 0)
        return refuse (describeOpenFailure (errno));

    struct stat info {};

    if (::fstat (descriptor, &info) != 0)
        return refuse ("cannot be examined: " + describeError (errno));

    if (! S_ISREG (info.st_mode))
        return refuse (describeKind (info.st_mode));

    const auto lock = platform::LockFile::tryLock (descriptor);

    if (lock == platform::LockFile::Lock::taken)
        return Outcome::acquired;

    if (lock == platform::LockFile::Lock::unavailable)
    {
        const auto error = errno;
        refuse ("cannot be locked: " + describeError (error));
        return platform::LockFile::isRefusal (error) ? Outcome::refusedByFileSystem : Outcome::unavailable;
    }

    ::close (descriptor);
    descriptor = -1;
    return Outcome::heldByAnotherCopy;
}

CVQ_InstanceLock::Outcome CVQ_InstanceLock::refuse (const juce::String& why)
{
    if (descriptor >= 0)
        ::close (descriptor);

    descriptor = -1;
    problem = why;
    return Outcome::unavailable;
}

juce::String CVQ_InstanceLock::describeOpenFailure (int error) const
{
    // The open says ELOOP for a link, EISDIR for a folder and ENXIO for a
    // socket: what stands there says it more plainly.
    struct stat info {};

    if (::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
        return describeKind (info.st_mode);

    return "cannot be opened: " + describeError (error);
}
