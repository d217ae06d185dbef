/*
 * Runs part of a test in a forked child after a set-up step, and reports how the child ended. run
 * forks; the child calls setUp and runs body only when setUp returned 0, otherwise it exits with
 * notSetUp; the parent waits for it and turns its end into a number. asOrdinaryUser and onTmpfs
 * differ only in the setUp they pass: one drops groups, group and user, the other makes a private
 * mount namespace and mounts a tmpfs. handOver is called beforehand, in the parent, so that the
 * ordinary user owns the files the child must touch.
 */
#include "ChildRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{

namespace
{
    // Changes the owner of the entry named relative to parentFd, then, for a folder, of everything
    // below it. Each level is opened through its parent's descriptor with O_NOFOLLOW, so no link
    // is followed. The mode is read with AT_SYMLINK_NOFOLLOW, so a link to a folder counts as a
    // plain entry and is not descended into.
    bool handOverAt (int parentFd, const char* name, uid_t user, gid_t group)
    {
        struct stat info {};

        if (::fstatat (parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0
             || ::fchownat (parentFd, name, user, group, AT_SYMLINK_NOFOLLOW) != 0)
            return false;

        if (! S_ISDIR (info.st_mode))
            return true;

        const auto folderFd = ::openat (parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        auto* folder = folderFd >= 0 ? ::fdopendir (folderFd) : nullptr;

        if (folder == nullptr)
        {
            if (folderFd >= 0)
                ::close (folderFd);

            return false;
        }

        bool all = true;

        while (auto* entry = ::readdir (folder))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                all = handOverAt (::dirfd (folder), entry->d_name, user, group) && all;

        ::closedir (folder);
        return all;
    }
}

uid_t ChildRun::getOrdinaryUser()
{
    // Not root: the test's own user is already ordinary, and there is nothing to drop.
    if (::geteuid() != 0)
        return ::geteuid();

    const auto* nobody = ::getpwnam ("nobody");
    // Fixed fallback id when the password database has no "nobody".
    return nobody != nullptr ? nobody->pw_uid : (uid_t) 65534;
}

bool ChildRun::handOver (const juce::File& file, uid_t user)
{
    if (user == ::geteuid())
        return true;

    const auto* entry = ::getpwuid (user);
    // Without a password entry, the group id is taken equal to the user id.
    const auto group = entry != nullptr ? entry->pw_gid : (gid_t) user;
    return handOverAt (AT_FDCWD, file.getFullPathName().toRawUTF8(), user, group);
}

int ChildRun::asOrdinaryUser (std::function<int()> body)
{
    const auto user = getOrdinaryUser();
    const auto* entry = ::getpwuid (user);
    const auto group = entry != nullptr ? entry->pw_gid : (gid_t) user;

    return run ([user, group]
    {
        // Same user as the test: nothing to change, so set-up succeeds.
        if (user == ::geteuid())
            return 0;

        // Groups and group id go before the user id, because once root's user id is given up the
        // process may no longer change its groups.
        return ::setgroups (0, nullptr) == 0 && ::setresgid (group, group, group) == 0
                 && ::setresuid (user, user, user) == 0 ? 0 : -1;
    }, std::move (body));
}

int ChildRun::onTmpfs (const juce::File& folder, const juce::String& options, std::function<int()> body)
{
    const auto path = folder.getFullPathName().toStdString();
    const auto mountOptions = options.toStdString();

    return run ([path, mountOptions]
    {
        // Private from the start, so that nothing mounted here reaches the
        // test's own namespace.
        return ::unshare (CLONE_NEWNS) == 0
                 && ::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                 && ::mount ("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, mountOptions.c_str()) == 0 ? 0 : -1;
    }, std::move (body));
}

int ChildRun::run (std::function<int()> setUp, std::function<int()> body)
{
    const auto pid = ::fork();

    if (pid < 0)
        return -1;

    if (pid == 0)
    {
        // Only the function's own status leaves the child: no exit handler,
        // no buffer and no test report of the parent's runs a second time.
        ::_exit (setUp() == 0 ? body() : notSetUp);
    }

    int status = 0;
    pid_t reaped = -1;

    // A wait cut short by a signal is retried; any other failure returns -1.
    while ((reaped = ::waitpid (pid, &status, 0)) < 0 && errno == EINTR) {}

    if (reaped != pid)
        return -1;

    // A child ended by a signal gives 128 plus its number, e.g. SIGKILL (9) gives 137.
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

} // namespace testsupport
