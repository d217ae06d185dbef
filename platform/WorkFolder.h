/*
    A folder the program makes for a piece of its own work (a download, an
    unpacked archive, its own update) in the folder where it keeps such work
    ("temp"), and the one rule by which such folders are cleaned up.

    Each is made new, readable by its owner only, under a name that tells it
    from anything else there ("quillet-<what>-<16 hex digits>"), and locked
    (flock) from the moment it exists. The lock belongs to the folder's open
    description: this object holds it while it lives, and so does every
    program started with it (ProcessLauncher hands the descriptor on) and
    whatever such a program starts in turn that keeps the descriptor, until
    the last of them has ended. So an installer keeps its files whichever
    run of the program started it and however often the program is opened
    and closed meanwhile, with no process table to look at.

    Every cleaner goes by the same rule: it removes only folders of that
    name form that are folders (not links), belong to the user and whose
    lock it can take, relative to the parent's descriptor and never through
    a link inside. Nothing else in the parent is ever touched, so a parent
    that is a link to a folder of the user's (a larger disk, or /tmp) loses
    nothing of theirs.
*/
#pragma once

#include "FolderHandle.h"

#include <functional>
#include <memory>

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
        descriptor, unless a program started with it still holds it.
    */
    ~WorkFolder() = default;

    /** Makes a new work folder in the parent (made first when missing, and
        followed when it is a link), named after what it is for. Not valid
        when none could be made.
    */
    static WorkFolder create (const juce::File& parentFolder, const juce::String& what);

    /** The same in a parent already open at that path. */
    static WorkFolder create (const juce::File& parentFolder, const FolderHandle& parent, const juce::String& what);

    bool isValid() const noexcept                       { return folder.isOpen(); }
    juce::File getFile() const                          { return file; }

    /** The folder, open and locked: what lies in it is made relative to this,
        and its descriptor is what a started program is handed to hold.
    */
    const FolderHandle& getHandle() const noexcept      { return folder; }

    /** Removes the folder with everything in it now, and lets go of it. True
        when nothing of it is left.
    */
    bool remove();

    /** A function that removes the folder once nothing holds its lock any
        more. Called on any thread, it waits for the last holder (this
        object, once it has let go, and every program started with the
        folder), then removes it; it holds what it needs, so it may outlive
        this object. Empty for a WorkFolder that is not valid.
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

private:
    std::shared_ptr<const FolderHandle> parent;
    FolderHandle folder;
    std::string name;
    juce::File file;

    JUCE_DECLARE_NON_COPYABLE (WorkFolder)
};

} // namespace platform
