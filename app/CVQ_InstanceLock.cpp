#include "CVQ_InstanceLock.h"

#include "FileModes.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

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

CVQ_InstanceLock::Outcome CVQ_InstanceLock::tryToLock()
{
    const auto folder = file.getParentDirectory();

    // Made here first when this is the first start: owner-only, as the rest
    // of the program makes it; an existing folder keeps its mode.
    if (! folder.isDirectory())
        platform::FileModes::createOwnerOnlyFolder (folder);

    const auto folderHandle = platform::FolderHandle::open (folder);

    if (! folderHandle.isOpen())
        return refuse (describeOpenFailure (errno));

    // Open for writing, which an exclusive lock on NFS needs. Never waits
    // and never follows a link: a named pipe opens at once and is refused, a
    // link is refused, and no file is made where a dangling one points.
    // Close-on-exec: a started installer that kept the descriptor would
    // keep the lock, and the next start out, for as long as it runs.
    lock = platform::LockFile::openOrCreate (folderHandle, fileName);

    if (! lock.isOpen())
        return refuse (describeOpenFailure (errno));

    switch (lock.tryLock())
    {
        case platform::LockFile::Lock::taken:
            return Outcome::acquired;

        case platform::LockFile::Lock::heldElsewhere:
            lock = {};
            return Outcome::heldByAnotherCopy;

        case platform::LockFile::Lock::noLocks:
            refuse ("cannot be locked: " + describeError (errno));
            return Outcome::refusedByFileSystem;

        case platform::LockFile::Lock::unavailable:
            break;
    }

    return refuse ("cannot be locked: " + describeError (errno));
}

CVQ_InstanceLock::Outcome CVQ_InstanceLock::refuse (const juce::String& why)
{
    lock = {};
    problem = why;
    return Outcome::unavailable;
}

juce::String CVQ_InstanceLock::describeOpenFailure (int error) const
{
    // The open says ELOOP for a link and EINVAL for anything else that is
    // no regular file: what stands there says it more plainly.
    struct stat info {};

    if (::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
        return describeKind (info.st_mode);

    return "cannot be opened: " + describeError (error);
}
