#include "LogFile.h"

#include "FileDescriptor.h"
#include "FileModes.h"
#include "FolderHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform
{

namespace
{
    constexpr mode_t logMode = 0600;

    // Never waits on a FIFO that stands in the file's place, nor makes a
    // device the controlling terminal, nor follows a link.
    constexpr int appendFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

    FolderHandle openFolderOf (const juce::File& file)
    {
        const auto folder = file.getParentDirectory();

        if (! folder.isDirectory() && ! FileModes::createOwnerOnlyFolder (folder))
            return {};

        return FolderHandle::open (folder);
    }

    /** Makes the file where nothing has its name; its mode is set before
        anything is written, whatever the umask.
    */
    FileDescriptor makeNew (const FolderHandle& folder, const std::string& name)
    {
        FileDescriptor made (folder.createFile (name, logMode));

        if (made.isOpen() && ::fchmod (made.get(), logMode) != 0)
            made.close();

        return made;
    }
}

bool LogFile::startEmpty (const juce::File& file)
{
    const auto folder = openFolderOf (file);
    const auto name = file.getFileName().toStdString();

    if (! folder.isOpen() || ! folder.removeUnlessFolder (name))
        return false;

    return makeNew (folder, name).closeChecked();
}

bool LogFile::append (const juce::File& file, const void* data, size_t size)
{
    const auto folder = openFolderOf (file);
    const auto name = file.getFileName().toStdString();

    if (! folder.isOpen())
        return false;

    // Looked at first, so that nothing but the log is even opened (a device
    // could act on an open); and again once open, in case it was replaced
    // in between.
    const auto found = folder.getChildInfo (name);

    if (found.has_value() && ! found->isOwnFileWithOneName())
        return false;

    if (! found.has_value() && errno != ENOENT)
        return false;

    auto out = found.has_value() ? FileDescriptor (::openat (folder.getDescriptor(), name.c_str(), appendFlags))
                                 : makeNew (folder, name);

    if (! out.isOwnFileWithOneName())
        return false;

    // One write for the whole entry, at the end as it stands then.
    return out.writeAll (data, size) && out.closeChecked();
}

} // namespace platform
