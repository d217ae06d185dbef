/*
    A lock file: a regular file whose exclusive advisory lock (flock) stands
    for something the program holds, such as a work folder or the right of
    one copy of the program to its per-user folder.

    It is always opened for reading and writing. On NFS, Linux emulates
    flock() with byte-range locks, and an exclusive one is refused (EBADF)
    through a descriptor that is not open for writing: a folder's own
    descriptor, which can never be, cannot be locked there at all.

    The lock belongs to the open description: every copy of the descriptor
    shares it, a started program's too (see ProcessLauncher), and it goes
    when the last copy is closed. Another open of the same file is another
    description, whose lock waits for, or is refused by, the first one's.

    A file system may have no locks at all: whether it has is decided here
    alone, and told as Lock::noLocks; the caller decides what that means.
*/
#pragma once

#include "FileDescriptor.h"
#include "FolderHandle.h"

#include <string>

namespace platform
{

class LockFile
{
public:
    /** Holds no file. */
    LockFile() = default;

    LockFile (LockFile&&) noexcept = default;
    LockFile& operator= (LockFile&&) noexcept = default;

    /** Closes the descriptor; the lock goes with the last copy of it. */
    ~LockFile() = default;

    /** Makes a new, empty lock file in the folder, readable and writable by
        its owner, and opens it (closed on exec). Nothing of that name that
        is there already is replaced or followed: the result is then not open.
    */
    static LockFile create (const FolderHandle& folder, const std::string& name);

    /** Opens the lock file of that name in the folder in a description of
        its own (closed on exec); not open when it is missing, a link, or
        anything else but a regular file (errno EINVAL, for anything but a
        link, whose open fails with ELOOP).
    */
    static LockFile open (const FolderHandle& folder, const std::string& name);

    /** Opens the lock file as open() does, making it first (empty, readable
        and writable by its owner) when it is missing; a dangling link is
        not followed to make one.
    */
    static LockFile openOrCreate (const FolderHandle& folder, const std::string& name);

    bool isOpen() const noexcept              { return fd.isOpen(); }
    int getDescriptor() const noexcept        { return fd.get(); }

    /** True when the file open is a regular file of the user's own with one
        name (see FileDescriptor): only such a lock file may be written. One
        found by name in a folder that others can write may be a hard link
        to a file of someone's, which taking its lock leaves as it is but a
        write would change.
    */
    bool isOwnFileWithOneName() const         { return fd.isOwnFileWithOneName(); }

    /** What became of an attempt at a lock. */
    enum class Lock
    {
        taken,          // this description holds it now
        heldElsewhere,  // another open description of the file holds it
        noLocks,        // the file system has no locks to give: none can be held, nor seen held (errno says how it refused)
        unavailable     // it cannot be taken for another reason: see errno
    };

    /** Takes the exclusive lock without waiting. */
    Lock tryLock() const;

    /** Takes the exclusive lock, waiting as long as another description holds it. */
    Lock waitForLock() const;

    /** Closes the file now (its lock goes unless another copy of the
        descriptor, a started program's, still holds it).
    */
    void close() noexcept                     { fd.close(); }

private:
    explicit LockFile (int descriptor) noexcept : fd (descriptor) {}
    static LockFile openRegularFile (const FolderHandle& folder, const std::string& name, int extraFlags);
    Lock lock (bool wait) const;

    FileDescriptor fd;

    JUCE_DECLARE_NON_COPYABLE (LockFile)
};

} // namespace platform
