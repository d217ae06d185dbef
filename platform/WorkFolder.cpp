#include "WorkFolder.h"
#include "SafeNames.h"

#include <cstdio>
#include <random>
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
    // find the folder between its making and its locking: then it holds the
    // lock, or has already removed the folder and let the lock go. Either
    // way the folder is given up and another made. On a file system without
    // locks the folder is used unlocked: no cleaner then removes it while it
    // may be in use.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        made.name = namePrefix + kind.toStdString() + "-" + randomSuffix();
        made.folder = made.parent->makeNewFolder (made.name, 0700);

        if (made.folder.isOpen() && made.folder.tryLock() != FolderHandle::Lock::heldElsewhere && ! made.folder.isRemoved())
        {
            made.file = parentFolder.getChildFile (juce::String::fromUTF8 (made.name.data(), (int) made.name.size()));
            return made;
        }

        made.folder = {};
    }

    return {};
}

bool WorkFolder::remove()
{
    if (! isValid())
        return false;

    // Still holding the lock, so that no cleaner is at it too.
    const auto removed = parent->removeTree (name);
    *this = WorkFolder();
    return removed;
}

std::function<void()> WorkFolder::getRemoverOnceUnused() const
{
    if (! isValid())
        return {};

    return [parentFolder = parent, folderName = name]
    {
        // A description of its own, whose lock waits for every other one.
        // Where the file system has no locks, the caller's word that what
        // was started from the folder has ended is all there is to go by.
        const auto folder = parentFolder->openFolder (folderName);

        if (folder.isOpen() && folder.isOwnedByUser())
        {
            folder.waitForLock();
            parentFolder->removeTree (folderName);
        }
    };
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

int WorkFolder::removeUnused (const juce::File& parentFolder)
{
    const auto parentHandle = FolderHandle::open (parentFolder);
    int removed = 0;

    for (const auto& child : parentHandle.getChildNames())
    {
        if (! isWorkFolderName (child))
            continue;

        // Not through a link of that name, not another user's, and not one
        // that anything still holds.
        const auto folder = parentHandle.openFolder (child);

        if (folder.isOpen() && folder.isOwnedByUser() && folder.tryLock() == FolderHandle::Lock::taken
             && parentHandle.removeTree (child))
            ++removed;
    }

    return removed;
}

} // namespace platform
