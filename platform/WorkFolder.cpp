#include "WorkFolder.h"
#include "SafeNames.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform
{

namespace
{
    std::string randomSuffix()
    {
        std::random_device randomSource;
        const auto value = ((unsigned long long) randomSource() << 32) | randomSource();

        char digits[WorkFolder::suffixDigits + 1] {};
        std::snprintf (digits, sizeof (digits), "%016llx", value);
        return digits;
    }

    bool isLowerHexDigit (char c) noexcept
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    }

    // A lock file is made empty; a removal that holds its lock gives it a
    // byte before it lets the lock go.
    void markAsGoing (const LockFile& lock)
    {
        ::ftruncate (lock.getDescriptor(), 1);
    }

    bool isMarkedAsGoing (const LockFile& lock)
    {
        struct stat info {};
        return ::fstat (lock.getDescriptor(), &info) != 0 || info.st_size != 0;
    }
}

WorkFolder::WorkFolder (WorkFolder&& other) noexcept
{
    *this = std::move (other);
}

WorkFolder& WorkFolder::operator= (WorkFolder&& other) noexcept
{
    if (this != &other)
    {
        parent = std::exchange (other.parent, {});
        folder = std::move (other.folder);
        lock = std::move (other.lock);
        name = std::exchange (other.name, {});
        file = std::exchange (other.file, {});
    }

    return *this;
}

WorkFolder WorkFolder::create (const juce::File& parentFolder, const juce::String& what)
{
    // Another thread may create the parent at the same moment, which makes
    // createDirectory() fail although the folder is there.
    if (parentFolder.createDirectory().failed() && ! parentFolder.isDirectory())
        return {};

    return create (parentFolder, FolderHandle::open (parentFolder), what);
}

WorkFolder WorkFolder::create (const juce::File& parentFolder, const FolderHandle& parentHandle, const juce::String& what)
{
    auto kind = juce::File::createLegalFileName (what).substring (0, 64);

    if (! SafeNames::isSafeComponent (kind))
        kind = "work";

    WorkFolder made;
    made.parent = std::make_shared<const FolderHandle> (parentHandle.duplicate());

    if (! made.parent->isOpen())
        return {};

    // A random suffix, and mkdir() itself refusing a folder that exists: two
    // threads never share one, even when they pick one name. A cleaner may
    // find the folder before its lock file is there and remove it, empty as
    // it is: then the lock file cannot be made. Or it may find the lock file
    // before it is locked: then it holds the lock, or it has taken it and let
    // it go again, having marked the file, and removes the folder. Either
    // way the folder is given up to the cleaner and another made. On a file
    // system without locks the folder is used unlocked: no cleaner can judge
    // it then, so none removes it.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        made.name = namePrefix + kind.toStdString() + "-" + randomSuffix();
        made.folder = made.parent->makeNewFolder (made.name, 0700);

        if (! made.folder.isOpen())
            continue;

        made.lock = LockFile::create (made.folder, lockFileName);
        const auto lock = made.lock.isOpen() ? made.lock.tryLock() : LockFile::Lock::unavailable;

        if ((lock == LockFile::Lock::taken || lock == LockFile::Lock::noLocks)
             && ! isMarkedAsGoing (made.lock) && ! made.folder.isRemoved())
        {
            made.file = parentFolder.getChildFile (juce::String::fromUTF8 (made.name.data(), (int) made.name.size()));
            return made;
        }

        // No room or no descriptor for the lock file, say: the folder is this
        // maker's alone to remove, lock file and all, before the next try.
        if (lock == LockFile::Lock::unavailable && ! made.folder.isRemoved())
        {
            made.lock.close();
            made.folder.removeRegularFile (lockFileName);
            made.parent->removeEmptyFolder (made.name);
        }

        made.lock = {};
        made.folder = {};
    }

    return {};
}

bool WorkFolder::remove()
{
    if (! isValid())
        return false;

    const auto removed = removeHeld (*parent, name, folder, lock);
    *this = WorkFolder();
    return removed;
}

std::function<void()> WorkFolder::getRemoverOnceUnused() const
{
    if (! isValid())
        return {};

    struct Removal
    {
        std::shared_ptr<const FolderHandle> parent;
        std::string name;
        FolderHandle folder;
        LockFile lock;
    };

    // A description of its own, whose lock waits for every other one.
    auto removal = std::make_shared<Removal> (Removal { parent, name, folder.duplicate(), LockFile::open (folder, lockFileName) });

    return [removal]
    {
        // Without locks, nothing is left to wait for: the caller knows that
        // the program it started has ended.
        const auto lock = removal->lock.waitForLock();

        if (lock == LockFile::Lock::taken || lock == LockFile::Lock::noLocks)
            removeHeld (*removal->parent, removal->name, removal->folder, removal->lock);
    };
}

bool WorkFolder::removeHeld (const FolderHandle& parentHandle, const std::string& folderName,
                             const FolderHandle& folderHandle, LockFile& lock)
{
    markAsGoing (lock);

    // Whatever cannot go now leaves the lock file, and with it a folder that
    // the next cleaner can judge.
    if (! folderHandle.removeAllBut (lockFileName))
    {
        lock.close();
        return false;
    }

    // Closed before it is removed: NFS would rename an open file that is
    // removed, and keep the folder from going while it stays open.
    lock.close();

    if (! folderHandle.removeUnlessFolder (lockFileName))
        return false;

    return parentHandle.removeEmptyFolder (folderName) || errno == ENOENT;
}

bool WorkFolder::isWorkFolderName (const std::string& name)
{
    const std::string prefix (namePrefix);

    if (name.size() < prefix.size() + 2 + suffixDigits || name.compare (0, prefix.size(), prefix) != 0)
        return false;

    const auto suffix = name.size() - suffixDigits;

    if (name[suffix - 1] != '-')
        return false;

    for (auto i = suffix; i < name.size(); ++i)
        if (! isLowerHexDigit (name[i]))
            return false;

    return true;
}

void WorkFolder::forEachOwnWorkFolder (const FolderHandle& parentHandle,
                                       const std::function<void (const std::string&, const FolderHandle&)>& visit)
{
    for (const auto& child : parentHandle.getChildNames())
    {
        if (! isWorkFolderName (child))
            continue;

        // Not through a link of that name, and not another user's.
        const auto folder = parentHandle.openFolder (child);

        if (folder.isOpen() && folder.isOwnedByUser())
            visit (child, folder);
    }
}

int WorkFolder::removeUnused (const juce::File& parentFolder)
{
    const auto parentHandle = FolderHandle::open (parentFolder);
    int removed = 0;

    forEachOwnWorkFolder (parentHandle, [&] (const std::string& child, const FolderHandle& folder)
    {
        auto lock = LockFile::open (folder, lockFileName);

        // Without its lock file, an empty folder holds nothing to judge: a
        // removal was cut short there, or its maker gave it up. It goes
        // only while it is empty, so no folder being made is lost: its
        // maker makes another.
        if (! lock.isOpen())
        {
            if (errno == ENOENT && parentHandle.removeEmptyFolder (child))
                ++removed;

            return;
        }

        if (lock.tryLock() == LockFile::Lock::taken && removeHeld (parentHandle, child, folder, lock))
            ++removed;
    });

    return removed;
}

//==============================================================================
namespace
{
    // Never through a link, and never waiting on a named pipe planted in
    // the tag's place.
    constexpr int tagOpenFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

    /** The tag of the open work folder; empty when it has none that reads as
        one (not a regular file, too long, not UTF-8).
    */
    juce::String readTag (const FolderHandle& folder)
    {
        const FileDescriptor file (::openat (folder.getDescriptor(), WorkFolder::tagFileName, O_RDONLY | tagOpenFlags));

        if (! file.isOpen())
            return {};

        char bytes[WorkFolder::maxTagBytes + 1];
        struct stat info {};
        ssize_t got = -1;

        if (::fstat (file.get(), &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= (off_t) WorkFolder::maxTagBytes)
            while ((got = ::read (file.get(), bytes, sizeof (bytes))) < 0 && errno == EINTR) {}

        if (got <= 0 || (size_t) got > WorkFolder::maxTagBytes || ! juce::CharPointer_UTF8::isValidString (bytes, (int) got))
            return {};

        return juce::String::fromUTF8 (bytes, (int) got);
    }
}

bool WorkFolder::writeTag (const juce::String& tag) const
{
    const auto bytes = tag.toStdString();

    if (! isValid() || bytes.empty() || bytes.size() > maxTagBytes)
        return false;

    FileDescriptor file (folder.createFile (tagFileName, 0600));

    if (! file.isOpen())
        return false;

    // A tag cut short would name something else: it is not kept.
    if (file.writeAll (bytes.data(), bytes.size()) && file.closeChecked())
        return true;

    file.close();

    folder.removeRegularFile (tagFileName);
    return false;
}

void WorkFolder::clearTag (const juce::File& folder)
{
    const auto name = folder.getFileName().toStdString();

    if (folder == juce::File() || ! isWorkFolderName (name))
        return;

    const auto handle = FolderHandle::open (folder.getParentDirectory()).openFolder (name);

    if (! handle.isOpen())
        return;

    // Emptied in place: a file removed or made here could leave a removal
    // of the folder, under way on another thread, with a name it never saw.
    const FileDescriptor file (::openat (handle.getDescriptor(), tagFileName, O_WRONLY | tagOpenFlags));
    struct stat info {};

    if (file.isOpen() && ::fstat (file.get(), &info) == 0 && S_ISREG (info.st_mode))
        while (::ftruncate (file.get(), 0) != 0 && errno == EINTR) {}
}

std::vector<WorkFolder::Held> WorkFolder::findHeld (const juce::File& parentFolder)
{
    std::vector<Held> held;

    if (parentFolder == juce::File())
        return held;

    forEachOwnWorkFolder (FolderHandle::open (parentFolder), [&] (const std::string& child, const FolderHandle& folder)
    {
        // The tag first: a folder being made has none yet, and is never
        // locked from here while its maker tries to lock it.
        auto tag = readTag (folder);

        if (tag.isEmpty())
            return;

        // A lock taken here means nothing holds the folder; it goes with
        // this description, at once.
        const auto lock = LockFile::open (folder, lockFileName);

        if (lock.isOpen() && lock.tryLock() == LockFile::Lock::heldElsewhere)
            held.push_back ({ parentFolder.getChildFile (juce::String::fromUTF8 (child.data(), (int) child.size())), std::move (tag) });
    });

    return held;
}

} // namespace platform
