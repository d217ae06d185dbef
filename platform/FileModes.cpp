#include "FileModes.h"
#include "FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

int FileModes::getPermissions (const juce::File& file)
{
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;

    return (int) (info.st_mode & 07777);
}

bool FileModes::isReadOnly (const juce::File& file)
{
    const auto mode = getPermissions (file);
    return mode >= 0 && (mode & S_IWUSR) == 0;
}

namespace
{
    bool isOwnedAndGuarded (const struct stat& info)
    {
        const auto owner = info.st_uid;
        return (owner == ::geteuid() || owner == 0) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }
}

bool FileModes::isSafeToRun (const juce::File& program)
{
    struct stat fileInfo {}, folderInfo {};

    if (::lstat (program.getFullPathName().toRawUTF8(), &fileInfo) != 0
         || ! S_ISREG (fileInfo.st_mode) || ! isOwnedAndGuarded (fileInfo))
        return false;

    return ::stat (program.getParentDirectory().getFullPathName().toRawUTF8(), &folderInfo) == 0
            && S_ISDIR (folderInfo.st_mode) && isOwnedAndGuarded (folderInfo);
}

bool FileModes::makeOwnerOnly (const juce::File& fileOrFolder)
{
    const auto mode = fileOrFolder.isDirectory() ? 0700 : 0600;
    return ::chmod (fileOrFolder.getFullPathName().toRawUTF8(), (mode_t) mode) == 0;
}

bool FileModes::createOwnerOnlyFolder (const juce::File& folder)
{
    return createFolder (folder, 0700);
}

bool FileModes::createFolderReadableByAll (const juce::File& folder)
{
    return createFolder (folder, 0755);
}

bool FileModes::createFolder (const juce::File& folder, mode_t mode)
{
    if (folder == juce::File())
        return false;

    juce::Array<juce::File> missing;

    for (auto f = folder; ! f.isDirectory(); f = f.getParentDirectory())
    {
        if (f.exists() || f == f.getParentDirectory())
            return false;   // a file in the way, or no root to start from

        missing.insert (0, f);
    }

    for (const auto& f : missing)
    {
        const auto path = f.getFullPathName().toRawUTF8();

        // Created with the mode whatever the umask says; one that appeared
        // meanwhile is somebody else's and keeps its mode.
        if (::mkdir (path, mode) != 0)
        {
            if (errno == EEXIST && f.isDirectory())
                continue;

            return false;
        }

        if (::chmod (path, mode) != 0)
            return false;
    }

    return true;
}

bool FileModes::createOwnerOnlyFile (const juce::File& file)
{
    if (! createOwnerOnlyFolder (file.getParentDirectory()))
        return false;

    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    if (fd < 0)
        return false;

    // An existing file keeps its mode on open: set it before anything is written.
    const auto ok = ::fchmod (fd, 0600) == 0;
    ::close (fd);
    return ok;
}

bool FileModes::writeNewFile (const juce::File& file, const void* data, size_t size, bool readableByAll)
{
    FileDescriptor out (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));

    if (! out.isOpen())
        return false;

    // The mode is set on what was made, before anything is in it. On the
    // disk before it is renamed over anything, as the framework's own
    // writer does: a crash then never leaves an empty file in its place.
    const auto written = (! readableByAll || ::fchmod (out.get(), 0644) == 0)
                          && out.writeAll (data, size)
                          && ::fsync (out.get()) == 0;

    if (written)
        return out.closeChecked();

    out.close();
    return false;
}

} // namespace platform
