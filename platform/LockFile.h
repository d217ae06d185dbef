/*
    A lock file: a regular file whose exclusive advisory lock (flock) stands
    for something the program holds, such as a work folder.

    It is always opened for reading and writing. On NFS, Linux emulates
    flock() with byte-range locks, and an exclusive one is refused (EBADF)
    through a descriptor that is not open for writing: a folder's own
    descriptor, which can never be, cannot be locked there at all.

    The lock belongs to the open description: every copy of the descriptor
    shares it, a started program's too (see ProcessLauncher), and it goes
    when the last copy is closed. Another open of the same file is another
    description, whose lock waits for, or is refused by, the first one's.

    A file system may refuse locks altogether (see isRefusal): then nothing
    can be judged by them, and the caller decides what that means.
*/
#pragma once

#include "FolderHandle.h"

#include <string>

namespace platform
{

class LockFile
{
public:
    /** Holds no file. */
    LockFile() = default;

    LockFile (LockFile&&) noexcept;
    LockFile& operator= (LockFile&&) noexcept;

    /** Closes the descriptor; the lock goes with the last copy of it. */
    ~LockFile();

    /** Makes a new, empty lock file in the folder, readable and writable by
        its owner, and opens it (closed on exec). Nothing of that name that
        is there already is replaced or followed: the result is then not open.
    */
    static LockFile create (const FolderHandle& folder, const std::string& name);

    /** Opens the lock file of that name in the folder in a description of
        its own (closed on exec); not open when it is missing, a link, or
        anything else but a regular file.
    */
    static LockFile open (const FolderHandle& folder, const std::string& name);

    bool isOpen() const noexcept              { return fd >= 0; }
    int getDescriptor() const noexcept        { return fd; }

    /** What became of an attempt at a lock. */
    enum class Lock
    {
        taken,          // this description holds it now
        heldElsewhere,  // another open description of the file holds it
        unavailable     // it cannot be taken: see errno (isRefusal tells a file system without locks)
    };

    /** Takes the exclusive lock without waiting. */
    Lock tryLock() const                      { return tryLock (fd); }

    /** Takes the exclusive lock, waiting as long as another description holds it. */
    Lock waitForLock() const;

    /** Takes the exclusive lock of any open descriptor without waiting; errno
        tells why it is unavailable.
    */
    static Lock tryLock (int descriptor);

    /** True for the errors by which a file system refuses a lock through a
        descriptor open for writing: it has no locks to give, so a lock can
        neither be held nor be seen held.
    */
    static bool isRefusal (int error) noexcept;

private:
    explicit LockFile (int descriptor) noexcept : fd (descriptor) {}
    void close() noexcept;

    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (LockFile)
};

} // namespace platform
