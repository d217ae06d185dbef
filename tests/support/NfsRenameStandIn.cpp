/*
    The second half of the stand-in for a home on NFS (see FlockStandIn.cpp
    for the first): loaded with LD_PRELOAD, it removes files as Linux's NFS
    client does. A regular file that is still open is not removed at its
    unlink but renamed, in its folder, to ".nfs" and 16 hex digits, a name
    that cannot be removed while the file is open (EBUSY), so that its
    folder cannot be removed either (ENOTEMPTY); the renamed file goes once
    its last descriptor is closed.

    The real client counts every descriptor on the machine; this one counts
    the process's own, which is where the program keeps the files it
    removes. A file renamed here that a child of the process still holds is
    removed all the same once the process lets go of it, and files still
    open when the process ends stay on the disk, as on a client that
    crashed. Only unlink(), unlinkat(), remove() and close() are taken over;
    nothing of the project is linked into it.
*/
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    using CloseFunction = int (*) (int);
    using UnlinkatFunction = int (*) (int, const char*, int);
    using RemoveFunction = int (*) (const char*);

    template <typename Function>
    Function findNext (const char* name)
    {
        return reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
    }

    // Looked up at the first call: another library's start may already
    // close or remove a file before this one's constructors have run.
    int realClose (int fd)
    {
        static const auto function = findNext<CloseFunction> ("close");
        return function (fd);
    }

    int realUnlinkat (int folderFd, const char* path, int flags)
    {
        static const auto function = findNext<UnlinkatFunction> ("unlinkat");
        return function (folderFd, path, flags);
    }

    int realRemove (const char* path)
    {
        static const auto function = findNext<RemoveFunction> ("remove");
        return function (path);
    }

    int refuse (int error)
    {
        errno = error;
        return -1;
    }

    /** A file renamed while open, and the folder it lies in (O_PATH). */
    struct Renamed
    {
        dev_t device;
        ino_t inode;
        int folder;
        char name[24];
    };

    constexpr int maxRenamed = 256;
    Renamed renamed[maxRenamed];
    int numRenamed = 0;                     // guarded by tableLock

    // Set before an unlink looks for the file's descriptors, and read by
    // close() after its descriptor is gone: a close that the look still saw
    // then always goes on to remove the file that look renamed.
    std::atomic<bool> anyRenamed { false };
    std::atomic<unsigned> renameCount { 0 };
    pthread_mutex_t tableLock = PTHREAD_MUTEX_INITIALIZER;

    struct Guard
    {
        Guard()     { ::pthread_mutex_lock (&tableLock); }
        ~Guard()    { ::pthread_mutex_unlock (&tableLock); }
    };

    /** True when one of the process's descriptors is open on the file. Read
        with getdents64 and a buffer on the stack: it runs inside close(),
        where no allocation is welcome. Made of system calls alone, so that
        a race detector does not take this look at every thread's
        descriptors for a use of them.
    */
    bool isOpenHere (dev_t device, ino_t inode)
    {
        const auto list = (int) ::syscall (SYS_openat, AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (list < 0)
            return false;

        char buffer[4096];
        bool found = false;
        long length = 0;

        while (! found && (length = ::syscall (SYS_getdents64, list, buffer, sizeof (buffer))) > 0)
        {
            for (long offset = 0; offset < length && ! found;)
            {
                const auto* entry = reinterpret_cast<const dirent64*> (buffer + offset);
                offset += entry->d_reclen;

                if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                    continue;

                const auto fd = std::atoi (entry->d_name);
                struct stat info {};
                found = fd != list && ::syscall (SYS_fstat, fd, &info) == 0 && info.st_dev == device && info.st_ino == inode;
            }
        }

        ::syscall (SYS_close, list);
        return found;
    }

    const char* lastComponent (const char* path)
    {
        const auto* slash = std::strrchr (path, '/');
        return slash != nullptr ? slash + 1 : path;
    }

    /** Renames the open file as NFS does, and remembers it. Called with tableLock held. */
    int renameOpenFile (int folderFd, const char* path, const struct stat& info)
    {
        // The folder the name lies in, held to remove the file from later.
        char folderPath[4096];
        const auto nameStart = lastComponent (path);
        const auto folderLength = (size_t) (nameStart - path);

        if (folderLength >= sizeof (folderPath))
            return refuse (ENAMETOOLONG);

        std::memcpy (folderPath, path, folderLength);
        folderPath[folderLength] = 0;

        const auto folder = ::openat (folderFd, folderLength > 0 ? folderPath : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);

        if (folder < 0)
            return -1;

        if (numRenamed == maxRenamed)
        {
            realClose (folder);
            return refuse (ENOLCK);
        }

        auto& entry = renamed[numRenamed];
        std::snprintf (entry.name, sizeof (entry.name), ".nfs%016llx",
                       (unsigned long long) info.st_ino * 1000003ULL + renameCount++);

        if (::renameat (folderFd, path, folder, entry.name) != 0)
        {
            const auto error = errno;
            realClose (folder);
            return refuse (error);
        }

        entry.device = info.st_dev;
        entry.inode = info.st_ino;
        entry.folder = folder;
        ++numRenamed;
        return 0;
    }

    /** Removes the renamed file once nothing here holds it any more. */
    void removeIfUnused (dev_t device, ino_t inode)
    {
        Guard guard;

        for (int i = 0; i < numRenamed; ++i)
        {
            auto& entry = renamed[i];

            if (entry.device != device || entry.inode != inode || isOpenHere (device, inode))
                continue;

            realUnlinkat (entry.folder, entry.name, 0);
            realClose (entry.folder);
            entry = renamed[--numRenamed];
            anyRenamed = numRenamed > 0;
            return;
        }
    }
}

extern "C" __attribute__ ((visibility ("default"))) int unlinkat (int folderFd, const char* path, int flags)
{
    struct stat info {};

    if ((flags & AT_REMOVEDIR) != 0 || ::fstatat (folderFd, path, &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (info.st_mode))
        return realUnlinkat (folderFd, path, flags);

    // The look at the file's descriptors and the rename are one step, as
    // in the client: a close on another thread that comes between them
    // waits for the rename, and then removes the renamed file, instead of
    // leaving it on the disk with nothing open on it.
    Guard guard;
    anyRenamed = true;

    const auto result = ! isOpenHere (info.st_dev, info.st_ino) ? realUnlinkat (folderFd, path, flags)
                      : std::strncmp (lastComponent (path), ".nfs", 4) == 0 ? refuse (EBUSY)
                      : renameOpenFile (folderFd, path, info);

    const auto error = errno;
    anyRenamed = numRenamed > 0;
    errno = error;
    return result;
}

extern "C" __attribute__ ((visibility ("default"))) int unlink (const char* path)
{
    return unlinkat (AT_FDCWD, path, 0);
}

extern "C" __attribute__ ((visibility ("default"))) int remove (const char* path)
{
    struct stat info {};

    if (::lstat (path, &info) == 0 && S_ISDIR (info.st_mode))
        return realRemove (path);

    return unlinkat (AT_FDCWD, path, 0);
}

extern "C" __attribute__ ((visibility ("default"))) int close (int fd)
{
    // The file is looked at before the close, and whether anything was
    // renamed after it: see anyRenamed.
    struct stat info {};
    const auto known = ::syscall (SYS_fstat, fd, &info) == 0 && S_ISREG (info.st_mode);
    const auto result = realClose (fd);

    if (known && anyRenamed)
    {
        const auto error = errno;
        removeIfUnused (info.st_dev, info.st_ino);
        errno = error;
    }

    return result;
}
