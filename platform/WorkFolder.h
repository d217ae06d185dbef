/*
    A folder the program makes for a piece of its own work (a download, an
    unpacked archive, its own update) in the folder where it keeps such work
    ("temp"), and the one rule by which such folders are cleaned up.

    Each is made new, readable by its owner only, under a name that tells it
    from anything else there ("quillet-<what>-<16 hex digits>"), with its
    lock file inside (lockFileName), made with the folder and locked (flock)
    from the moment it exists. The lock is taken through the lock file, open
    for writing, and never through the folder's own descriptor: on NFS an
    exclusive lock needs a descriptor open for writing, which a folder's
    never is. The lock belongs to the file's open description: this object
    holds it while it lives, and so does every program started with it
    (ProcessLauncher hands the descriptor on as descriptor 3) and whatever
    such a program starts in turn that keeps the descriptor, until the last
    of them has ended. So an installer keeps its files whichever run of the
    program started it and however often the program is opened and closed
    meanwhile, with no process table to look at.

    Every cleaner goes by the same rule: it removes only folders of that
    name form that are folders (not links), belong to the user and whose
    lock file's lock it can take, relative to the parent's descriptor and
    never through a link inside. A folder whose lock cannot be judged (a
    lock file that is not a regular file of the user's own with one name,
    or a file system that has no locks) is left as it is; one without a
    lock file is removed only when it is empty, since then it holds nothing
    to judge. Nothing else in the parent is ever touched, so a parent that
    is a link to a folder of the user's (a larger disk, or /tmp) loses
    nothing of theirs.

    Every removal, whoever makes it, goes the same way: holding the lock, it
    marks the lock file as going (it gives it a byte, so that a maker that
    takes the lock after the removal let it go knows the folder is lost;
    only a file of the user's own with one name, since a second name would
    be a hard link to a file of someone's, which the mark would change too)
    and empties the folder, giving each folder inside its owner's
    permissions (an installer may leave one read-only); then it closes the
    lock file and removes it, and the folder last. So a folder that cannot
    be emptied keeps its lock file and stays one that a cleaner can judge
    later; and on NFS, which renames a file that is removed while it is
    open instead of removing it (and then cannot remove the folder),
    nothing is left behind.
*/
#pragma once

#include "FolderHandle.h"
#include "LockFile.h"
#include "ProcessIdentity.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform
{

class WorkFolder
{
public:
    /** Holds no folder. */
    WorkFolder() = default;

    /** Takes the other's folder; the other then holds none. */
    WorkFolder (WorkFolder&&) noexcept;
    WorkFolder& operator= (WorkFolder&&) noexcept;

    /** Lets go of the folder, which stays: its lock goes with this object's
        descriptor of the lock file, unless a program started with it still
        holds it.
    */
    ~WorkFolder() = default;

    /** Makes a new work folder in the parent (made first when missing, and
        followed when it is a link), named after what it is for. Not valid
        when none could be made.
    */
    static WorkFolder create (const juce::File& parentFolder, const juce::String& what);

    /** The same in a parent already open at that path. */
    static WorkFolder create (const juce::File& parentFolder, const FolderHandle& parent, const juce::String& what);

    bool isValid() const noexcept                       { return folder.isOpen() && lock.isOpen(); }
    juce::File getFile() const                          { return file; }

    /** The folder, open: what lies in it is made relative to this. */
    const FolderHandle& getHandle() const noexcept      { return folder; }

    /** The descriptor of the folder's lock file, open for writing and locked
        (where the file system has locks): what a started program is handed
        to hold the folder. -1 for a WorkFolder that is not valid.
    */
    int getLockDescriptor() const noexcept              { return lock.getDescriptor(); }

    /** Removes the folder with everything in it now, and lets go of it. True
        when nothing of it is left.
    */
    bool remove();

    /** A function that removes the folder once nothing holds its lock any
        more. Called on any thread, it waits for the last holder (this
        object, once it has let go, and every program started with the
        folder), then removes it. Where the file system has no locks it
        removes the folder at once: it is to be called once the program
        started with the folder has ended, and whatever that program left
        running loses the folder then. It holds what it needs, a
        description of the lock file of its own included (opened now, so
        that a started program that removes the file does not hide its
        lock), and may outlive this object. Empty for a WorkFolder that is
        not valid.
    */
    std::function<void()> getRemoverOnceUnused() const;

    /** True for the names that create() gives. */
    static bool isWorkFolderName (const std::string& name);

    /** Removes every work folder in the parent that nothing uses any more
        (what earlier runs, or finished installers, left), and returns how
        many went. The parent is followed when it is a link.
    */
    static int removeUnused (const juce::File& parentFolder);

    static constexpr const char* namePrefix = "quillet-";
    static constexpr size_t suffixDigits = 16;

    /** The lock file's name inside each work folder; no archive entry may take it. */
    static constexpr const char* lockFileName = ".quillet-lock";

    //==============================================================================
    /*  Tags: what a held folder serves, for a later run of the program.

        A program started with a work folder may outlive the run that started
        it. The tag, a small file of the program's own in the folder
        (tagFileName), says in a few words what the folder serves (such as
        the product an installer installs), so that a later run that finds
        the folder still held can tell what is still under way. It is written
        before any program is started with the folder; once that program
        runs, the tag names its process too (see ProcessIdentity), so that a
        later run can tell the program itself from whatever it left running
        with the folder's lock (a service it started), and may keep with it
        what the program is to change as it was before the program started
        (the caller's words: a file's identity, say), so that a later run
        that finds the program ended can tell whether it did its work itself
        or handed it over to what it left running. The tag is emptied once
        the program's own end is known, so that what it left running keeps
        the folder but no longer stands for it; findTagged() can still find
        the folder, held by what was left running alone.

        On the disk: the tag's text, and when a program is named, a line
        break, the program's identity (ProcessIdentity::toText) and a line
        break, then what it found, if kept, and a line break. So the first
        line is always the tag's text alone, whatever follows: a version of
        the program that knew no more than the text and the process reads
        one that keeps more (within the 384 bytes it read, as a product's
        id, a process and a file's identity are) as a tag naming no
        program. A tag with only its text names no program, as a tag written
        by an earlier version of the program does: it stands for whatever
        holds the folder.

        The tag is written, cut short or emptied only while it is a regular
        file of the user's own with one name: a second name would be a hard
        link that an installer made to a file of someone's, which the change
        would reach too.
    */

    /** Writes the tag into this folder, replacing nothing: false when it is
        not valid, the tag is empty, longer than maxTagBytes or holds a line
        break, or the file could not be made and written whole.
    */
    bool writeTag (const juce::String& tag);

    /** Adds the process of the program started with the folder to the tag
        written by writeTag(), and what the program found (when not empty),
        through the file's own descriptor and never through its name. False
        when what it found holds a line break or is longer than
        maxFoundBytes, or when they could not be added whole (the tag is
        then as it was before) or it is no longer the program's file alone;
        the tag, naming no program, then stands for whatever holds the
        folder.
    */
    bool addProgramToTag (const ProcessIdentity& program, const juce::String& found = {});

    /** Takes the program, and what it found, out of the tag of the work
        folder at that path, so that the tag stands for whatever holds the
        folder: for a program that has handed its work over to another it
        started. Any thread.
    */
    static juce::Result removeProgramFromTag (const juce::File& folder);

    /** Empties the tag of the work folder at that path (whose parent is
        followed when it is a link, the folder itself never). Nothing is
        made or removed in the folder, so a removal under way is not
        disturbed; a folder that has gone, or one without a tag, is no
        failure. Any thread.
    */
    static juce::Result clearTag (const juce::File& folder);

    /** Whether something holds a work folder, as a look at its lock finds it. */
    enum class Holding
    {
        held,       // another open description of its lock file holds its lock (this run's own included)
        free,       // nothing holds it, or it has gone
        noLocks,    // the file system refuses every lock (it has none, or its lock manager does not answer): nothing can be seen held
        notOwn,     // there is no lock of the program's to judge by: the lock file, or the folder, is a link, a hard link, another user's, or not a regular file (or the path no work folder)
        unknown     // the look failed (no descriptor left, a lock error): it could not be told
    };

    /** What a look at a tagged work folder found. */
    struct Tagged
    {
        juce::File folder;
        juce::String tag;                           // empty for a tag that names nothing (emptied, or not one that reads as a tag)
        std::optional<ProcessIdentity> program;     // none when the tag names none, or names one (or what it found) in a way cut short
        juce::String found;                         // what the program found, kept with it; empty when none was
        Holding holding = Holding::unknown;
    };

    /** The work folders in the parent that have a tag, an emptied one
        included: folders of the name form, not links, that belong to the
        user; each with whether it is held. Only tagged folders are tried,
        since a folder being made has no tag yet and is never locked from
        here while its maker tries to lock it, and a lock taken to try one is
        let go at once. None when the parent cannot be looked at (a parent
        that does not exist holds none); a folder whose tag cannot be read
        for want of a descriptor makes the whole look one that could not
        tell. Any thread.
    */
    static std::optional<std::vector<Tagged>> findTagged (const juce::File& parentFolder);

    /** Whether something holds the work folder at that path now, its tag
        whatever it is. Only for a folder made whole long since (one that
        was tagged): a lock taken to try it is let go at once, but a maker
        that tries to lock the folder meanwhile gives it up. Any thread.
    */
    static Holding getHolding (const juce::File& folder);

    /** The tag's file in each work folder that has one; no archive entry may take it. */
    static constexpr const char* tagFileName = ".quillet-tag";

    /** The longest tag, in bytes of UTF-8. */
    static constexpr size_t maxTagBytes = 256;

    /** The longest text of what a program found, in bytes of UTF-8. */
    static constexpr size_t maxFoundBytes = 160;

    /** The longest tag file: the tag, a program named after it and what it
        found, each with its line break.
    */
    static constexpr size_t maxTagFileBytes = maxTagBytes + 128 + maxFoundBytes;

private:
    /** Calls visit with each child of the parent that has a work folder's
        name and is a folder of the user's own, opened without following a
        link, in no particular order. False when the walk could not tell of
        every such folder (the parent could not be read, a child could not
        be opened for want of a descriptor, or visit said so by returning
        false).
    */
    static bool forEachOwnWorkFolder (const FolderHandle& parent,
                                      const std::function<bool (const std::string& name, const FolderHandle& folder)>& visit);

    static bool removeHeld (const FolderHandle& parent, const std::string& name, const FolderHandle& folder, LockFile& lock);

    /** How the lock of the open work folder is held, trying it without keeping it. */
    static Holding judgeLock (const FolderHandle& folder);

    std::shared_ptr<const FolderHandle> parent;
    FolderHandle folder;
    LockFile lock;
    std::string name;
    juce::File file;

    // The tag written by this object, open until a program is added to it.
    FileDescriptor tagFile;
    size_t tagBytes = 0;

    JUCE_DECLARE_NON_COPYABLE (WorkFolder)
};

} // namespace platform
