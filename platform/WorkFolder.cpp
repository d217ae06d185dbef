#include "WorkFolder.h"
#include "RegularFileReader.h"
#include "SafeNames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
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
    // byte before it lets the lock go. Only the program's own file: a lock
    // file with a second name (an installer's hard link to a file of the
    // user's, or to this one from elsewhere) keeps every byte. No maker
    // races a removal of such a folder: makers lock files they have just
    // made, with one name.
    void markAsGoing (const LockFile& lock)
    {
        if (lock.isOwnFileWithOneName())
            ::ftruncate (lock.getDescriptor(), 1);
    }

    /** True for the errors that say a look lacked what it needed (a
        descriptor, memory) rather than what it found: such a look could not
        tell.
    */
    bool isShortage (int error) noexcept
    {
        return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS
            || error == EAGAIN || error == EINTR || error == EIO;
    }

    juce::String describeError (int error)
    {
        return std::generic_category().message (error);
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
        tagFile = std::move (other.tagFile);
        tagBytes = std::exchange (other.tagBytes, 0);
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

    // Closed before it is removed, as the lock file is.
    tagFile.close();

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

bool WorkFolder::forEachOwnWorkFolder (const FolderHandle& parentHandle,
                                       const std::function<bool (const std::string&, const FolderHandle&)>& visit)
{
    const auto children = parentHandle.getChildNames();

    if (! children.has_value())
        return false;

    bool told = true;

    for (const auto& child : *children)
    {
        if (! isWorkFolderName (child))
            continue;

        // Not through a link of that name, and not another user's.
        const auto folder = parentHandle.openFolder (child);

        if (! folder.isOpen())
        {
            told = told && ! isShortage (errno);
            continue;
        }

        if (folder.isOwnedByUser())
            told = visit (child, folder) && told;
    }

    return told;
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

            return true;
        }

        // A lock file that is not the program's alone cannot be judged,
        // nor marked: the folder is left, and its lock not even tried.
        if (lock.isOwnFileWithOneName() && lock.tryLock() == LockFile::Lock::taken
             && removeHeld (parentHandle, child, folder, lock))
            ++removed;

        return true;
    });

    return removed;
}

//==============================================================================
namespace
{
    // Never through a link, and never waiting on a named pipe planted in
    // the tag's place.
    constexpr int tagOpenFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

    /** The tag's text, the program it names and what that program found,
        read from its file's bytes: the text alone, or the text, a line
        break, the program and a line break, and then what it found and a
        line break. A program named otherwise (cut short, or followed by
        anything else) counts as none, and so does what it found.
    */
    void parseTag (const juce::String& bytes, juce::String& tag, std::optional<ProcessIdentity>& program, juce::String& found)
    {
        const auto lineEnd = bytes.indexOfChar ('\n');
        program.reset();
        found.clear();

        if (lineEnd < 0)
        {
            tag = bytes;
            return;
        }

        tag = bytes.substring (0, lineEnd);
        const auto rest = bytes.substring (lineEnd + 1);

        if (! rest.endsWithChar ('\n'))
            return;

        const auto programEnd = rest.indexOfChar ('\n');
        const auto after = rest.substring (programEnd + 1);
        const auto foundText = after.dropLastCharacters (1);

        if (after.isNotEmpty() && (foundText.isEmpty() || foundText.containsChar ('\n')))
            return;

        program = ProcessIdentity::fromText (rest.substring (0, programEnd));

        if (program.has_value())
            found = foundText;
    }

    enum class TagRead { read, none, failed };

    /** Reads the tag of the open work folder: none when it has no tag file;
        read with an empty text when the file names nothing (emptied, or not
        one that reads as a tag: not a regular file, too long, not UTF-8);
        failed when the look lacked a descriptor or memory.
    */
    TagRead readTag (const FolderHandle& folder, juce::String& tag, std::optional<ProcessIdentity>& program, juce::String& found)
    {
        tag.clear();
        program.reset();
        found.clear();

        const FileDescriptor file (::openat (folder.getDescriptor(), WorkFolder::tagFileName, O_RDONLY | tagOpenFlags));

        // Anything else in its place (a link, a file that may not be read)
        // is there: the folder was tagged, and is past its making.
        if (! file.isOpen())
            return isShortage (errno) ? TagRead::failed : (errno == ENOENT ? TagRead::none : TagRead::read);

        const auto read = RegularFileReader::readDescriptor (file.get(), WorkFolder::maxTagFileBytes);
        const auto& bytes = read.bytes;

        if (! read.wasRead())
            return read.failure == RegularFileReader::Result::Failure::cannotRead && isShortage (read.error) ? TagRead::failed
                                                                                                            : TagRead::read;

        if (bytes.isEmpty() || ! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()))
            return TagRead::read;

        parseTag (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()), tag, program, found);

        // A first line that is empty names nothing, whatever follows it.
        if (tag.isEmpty())
        {
            program.reset();
            found.clear();
        }

        return TagRead::read;
    }

    /** Opens the tag of the work folder at that path for a change in place.
        Fails, saying why, when it is there and cannot be opened or is not the
        program's file alone; succeeds with nothing open when there is
        nothing to change (no folder any more, no tag).
    */
    juce::Result openTagToChange (const juce::File& folder, FileDescriptor& tag)
    {
        const auto name = folder.getFileName().toStdString();

        if (folder == juce::File() || ! WorkFolder::isWorkFolderName (name))
            return juce::Result::fail ("it is not a work folder");

        const auto parentHandle = FolderHandle::open (folder.getParentDirectory());

        if (! parentHandle.isOpen())
            return errno == ENOENT ? juce::Result::ok() : juce::Result::fail (describeError (errno));

        const auto handle = parentHandle.openFolder (name);

        if (! handle.isOpen())
            return errno == ENOENT ? juce::Result::ok() : juce::Result::fail (describeError (errno));

        FileDescriptor file (::openat (handle.getDescriptor(), WorkFolder::tagFileName, O_RDWR | tagOpenFlags));

        if (! file.isOpen())
            return errno == ENOENT ? juce::Result::ok() : juce::Result::fail (describeError (errno));

        // A hard link in its place would carry the change to a file of
        // someone's; a name removed or made here could leave a removal of
        // the folder, under way on another thread, with a name it never
        // saw. So the tag is changed in place, or not at all.
        if (! file.isOwnFileWithOneName())
            return juce::Result::fail ("it is not a file of the user's own with one name");

        tag = std::move (file);
        return juce::Result::ok();
    }

    juce::Result cutTag (const FileDescriptor& tag, off_t length)
    {
        while (::ftruncate (tag.get(), length) != 0)
            if (errno != EINTR)
                return juce::Result::fail (describeError (errno));

        return juce::Result::ok();
    }
}

bool WorkFolder::writeTag (const juce::String& tag)
{
    const auto bytes = tag.toStdString();

    if (! isValid() || bytes.empty() || bytes.size() > maxTagBytes || tag.containsAnyOf ("\r\n"))
        return false;

    FileDescriptor file (folder.createFile (tagFileName, 0600));

    if (! file.isOpen())
        return false;

    // Kept open to add the program to: a copy of the descriptor stays, and
    // the close of this one says whether the write was taken (NFS tells a
    // failed write at a close).
    auto kept = file.duplicate();

    // A tag cut short would name something else: it is not kept.
    if (kept.isOpen() && file.writeAll (bytes.data(), bytes.size()) && file.closeChecked())
    {
        tagFile = std::move (kept);
        tagBytes = bytes.size();
        return true;
    }

    file.close();
    kept.close();

    folder.removeRegularFile (tagFileName);
    return false;
}

bool WorkFolder::addProgramToTag (const ProcessIdentity& program, const juce::String& found)
{
    auto file = std::move (tagFile);
    const auto foundLine = found.toStdString();
    const auto line = "\n" + program.toText().toStdString() + "\n" + (foundLine.empty() ? std::string() : foundLine + "\n");

    if (foundLine.size() > maxFoundBytes || found.containsAnyOf ("\r\n"))
        return false;

    // The program started with the folder may have replaced the tag, or
    // given it another name: then it is left as it is.
    if (! file.isOpen() || ! file.isOwnFileWithOneName() || tagBytes + line.size() > maxTagFileBytes)
        return false;

    auto kept = file.duplicate();

    if (kept.isOpen() && file.writeAll (line.data(), line.size()) && file.closeChecked())
        return true;

    // Cut back to the tag alone, which names no program: the program
    // written in part would be another's.
    if (kept.isOpen() && kept.isOwnFileWithOneName())
        cutTag (kept, (off_t) tagBytes);

    return false;
}

juce::Result WorkFolder::removeProgramFromTag (const juce::File& folder)
{
    FileDescriptor file;

    if (const auto opened = openTagToChange (folder, file); opened.failed() || ! file.isOpen())
        return opened;

    const auto read = RegularFileReader::readDescriptor (file.get(), maxTagFileBytes);

    if (! read.wasRead())
        return juce::Result::fail (read.describeFailure());

    const auto* bytes = static_cast<const char*> (read.bytes.getData());
    const auto* lineEnd = static_cast<const char*> (std::memchr (bytes, '\n', read.bytes.getSize()));
    return lineEnd == nullptr ? juce::Result::ok() : cutTag (file, (off_t) (lineEnd - bytes));
}

juce::Result WorkFolder::clearTag (const juce::File& folder)
{
    FileDescriptor file;

    if (const auto opened = openTagToChange (folder, file); opened.failed() || ! file.isOpen())
        return opened;

    return cutTag (file, 0);
}

WorkFolder::Holding WorkFolder::judgeLock (const FolderHandle& folder)
{
    const auto lock = LockFile::open (folder, lockFileName);

    // Without its lock file, nothing can hold it. A link, a hard link or
    // anything else in its place is none of the program's: its lock tells
    // nothing, and is not even tried.
    if (! lock.isOpen())
        return errno == ENOENT ? Holding::free : (isShortage (errno) ? Holding::unknown : Holding::notOwn);

    if (! lock.isOwnFileWithOneName())
        return Holding::notOwn;

    // A lock taken here means nothing holds the folder; it goes with this
    // description, at once.
    switch (lock.tryLock())
    {
        case LockFile::Lock::taken:             return Holding::free;
        case LockFile::Lock::heldElsewhere:     return Holding::held;
        case LockFile::Lock::noLocks:           return Holding::noLocks;
        case LockFile::Lock::unavailable:       break;
    }

    return Holding::unknown;
}

WorkFolder::Holding WorkFolder::getHolding (const juce::File& folder)
{
    const auto name = folder.getFileName().toStdString();

    if (folder == juce::File() || ! isWorkFolderName (name))
        return Holding::notOwn;

    const auto parentHandle = FolderHandle::open (folder.getParentDirectory());

    if (! parentHandle.isOpen())
        return errno == ENOENT ? Holding::free : (isShortage (errno) ? Holding::unknown : Holding::notOwn);

    const auto handle = parentHandle.openFolder (name);

    if (! handle.isOpen())
        return errno == ENOENT ? Holding::free : (isShortage (errno) ? Holding::unknown : Holding::notOwn);

    return handle.isOwnedByUser() ? judgeLock (handle) : Holding::notOwn;
}

std::optional<std::vector<WorkFolder::Tagged>> WorkFolder::findTagged (const juce::File& parentFolder)
{
    std::vector<Tagged> found;

    if (parentFolder == juce::File())
        return found;

    const auto parentHandle = FolderHandle::open (parentFolder);

    if (! parentHandle.isOpen())
        return errno == ENOENT ? std::optional<std::vector<Tagged>> (found) : std::nullopt;

    const auto told = forEachOwnWorkFolder (parentHandle, [&] (const std::string& child, const FolderHandle& folder)
    {
        // The tag first: a folder being made has no tag file yet, and is
        // never locked from here while its maker tries to lock it. One whose
        // tag was emptied is past its making.
        Tagged tagged;
        const auto read = readTag (folder, tagged.tag, tagged.program, tagged.found);

        if (read != TagRead::read)
            return read == TagRead::none;

        tagged.folder = parentFolder.getChildFile (juce::String::fromUTF8 (child.data(), (int) child.size()));
        tagged.holding = judgeLock (folder);
        found.push_back (std::move (tagged));
        return true;
    });

    if (! told)
        return std::nullopt;

    return found;
}

} // namespace platform
