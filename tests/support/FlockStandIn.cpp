/*
    A stand-in for flock(), loaded with LD_PRELOAD, for the file systems the
    test machine lacks. Built twice, once for each kind (see CMakeLists.txt):

    - nfs: as Linux's NFS client, which emulates flock() with byte-range
      locks: an exclusive lock needs a descriptor open for writing, and a
      shared one a descriptor open for reading; otherwise EBADF. Every other
      lock is the real one. While the file that the environment variable
      QUILLET_NFS_LOCK_MANAGER_DOWN names exists, the server's lock manager
      does not answer, and every lock fails with ENOLCK. This kind also
      removes files as that client does (NfsRenameStandIn.cpp).
    - nolocks: as a file system that has no locks at all: every call fails
      with ENOLCK.

    Nothing of the project is linked into it.
*/
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
    int refuse (int error)
    {
        errno = error;
        return -1;
    }

   #if ! defined (QUILLET_FLOCK_NOLOCKS)
    using FlockFunction = int (*) (int, int);

    FlockFunction realFlock()
    {
        static const auto function = reinterpret_cast<FlockFunction> (::dlsym (RTLD_NEXT, "flock"));
        return function;
    }
   #endif
}

extern "C" __attribute__ ((visibility ("default"))) int flock (int fd, int operation)
{
   #if defined (QUILLET_FLOCK_NOLOCKS)
    (void) fd;
    (void) operation;
    return refuse (ENOLCK);
   #else
    // Looked at without a descriptor, which the caller may lack.
    if (const auto* down = ::getenv ("QUILLET_NFS_LOCK_MANAGER_DOWN"); down != nullptr && ::access (down, F_OK) == 0)
        return refuse (ENOLCK);

    const auto flags = ::fcntl (fd, F_GETFL);

    if (flags < 0)
        return -1;

    const auto access = flags & O_ACCMODE;
    const auto kind = operation & (LOCK_SH | LOCK_EX | LOCK_UN);

    if ((kind == LOCK_EX && access == O_RDONLY) || (kind == LOCK_SH && access == O_WRONLY))
        return refuse (EBADF);

    if (auto* function = realFlock())
        return function (fd, operation);

    return refuse (ENOSYS);
   #endif
}
