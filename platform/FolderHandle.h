/*
    An open folder, held by its descriptor.

    Folders and files made, opened or removed through it are named relative
    to the folder itself, one component at a time, and never through a
    symbolic link: a link planted where a folder was expected, or where a
    file is to be created, makes the call fail instead of leading elsewhere.
    So what lies inside a folder stays inside it however its contents change
    meanwhile, and no path is ever resolved again from the root.

    Names given here are single components (no "/"); checking that they are
    is the caller's part (SafeNames). Failures leave errno set.
*/
#pragma once

#include "FileDescriptor.h"
#include "FileInfo.h"

#include <juce_core/juce_core.h>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform
{

class FolderHandle
{
public:
    /** A handle that holds no folder. */
    FolderHandle() = default;

    FolderHandle (FolderHandle&&) noexcept = default;
    FolderHandle& operator= (FolderHandle&&) noexcept = default;

    /** Closes the folder. */
    ~FolderHandle() = default;

    /** Opens an existing folder by its path, taken as the user has set it
        up (links on the way are followed); not open when it is no folder.
    */
    static FolderHandle open (const juce::File& folder);

    /** Another descriptor of the same open folder (closed on exec). */
    FolderHandle duplicate() const;

    bool isOpen() const noexcept              { return fd.isOpen(); }
    int getDescriptor() const noexcept        { return fd.get(); }

    /** Makes a child folder that did not exist before and opens it. One made
        that cannot be opened is removed again.
    */
    FolderHandle makeNewFolder (const std::string& name, mode_t mode) const;

    /** Opens an existing child folder; a link of that name is not followed:
        the result is then not open.
    */
    FolderHandle openFolder (const std::string& name) const;

    /** Opens the child folder, making it first when it is missing. A link
        of that name is not followed: the result is then not open.
    */
    FolderHandle openOrMakeFolder (const std::string& name, mode_t mode) const;

    /** Creates a new child file for writing and returns its descriptor
        (closed on exec), or -1: an existing file or link of that name is
        neither replaced nor followed. The mode is reduced by the umask.
    */
    int createFile (const std::string& name, mode_t mode) const;

    /** Whether writeNewFile() puts the file on the disk before it returns. */
    enum class Sync { no, yes };

    /** Creates a new child file as createFile() does and writes the bytes
        into it, every write checked, the close included; false, with
        nothing of it left, when any of it failed.
    */
    bool writeNewFile (const std::string& name, const void* data, size_t size, mode_t mode, Sync sync) const;

    /** Renames a child over another in one step: whatever had the new name,
        a link included, is replaced (a folder excepted), never followed.
    */
    bool rename (const std::string& from, const std::string& to) const;

    /** Renames a child only where nothing has the new name. File systems that
        cannot rename on that condition (NFS) have the name looked at first:
        the caller keeps its own writers out of the folder meanwhile.
    */
    bool renameUnlessTaken (const std::string& from, const std::string& to) const;

    /** Removes the child and, when it is a folder, everything in it. Links
        inside are removed themselves, never what they point at, and no
        folder is entered but through this one. A folder of the user's that
        lacks its owner's read, write or search permission is given them
        first, through the folder itself (never a link, nor a file put in
        its place), since it could not be emptied otherwise. Folders nested
        deeper than maxRemovalDepth are left. True when nothing of the child
        is left.
    */
    bool removeTree (const std::string& name) const;

    /** Removes everything in this folder, as removeTree() removes each child,
        but the child of that name; the folder itself is given its owner's
        permissions first when it lacks them. True when nothing else is
        left in it.
    */
    bool removeAllBut (const std::string& keptName) const;

    /** Removes the child folder when it is empty. True when this call
        removed it; otherwise errno says why (ENOENT: it was not there,
        ENOTEMPTY: it holds something, ENOTDIR: it is no folder).
    */
    bool removeEmptyFolder (const std::string& name) const;

    /** Removes the child when it is a regular file; a link, a folder or
        anything else of that name is left as it is. False only when a
        regular file of that name is there and could not be removed.
    */
    bool removeRegularFile (const std::string& name) const;

    /** Removes the child unless it is a folder: a link goes itself, never
        what it points at. False only when something of that name that is
        no folder is there and could not be removed.
    */
    bool removeUnlessFolder (const std::string& name) const;

    /** What lies under the child's name, a link not followed; nothing when
        nothing does, or it cannot be looked at.
    */
    std::optional<FileInfo> getChildInfo (const std::string& name) const;

    /** The names in the folder, without "." and ".."; none when it could
        not be read (errno says why).
    */
    std::optional<std::vector<std::string>> getChildNames() const;

    /** True when the folder belongs to the user the program runs as. */
    bool isOwnedByUser() const;

    /** True once the folder has been removed while this descriptor was open. */
    bool isRemoved() const;

    /** How deep removeTree() goes: each level holds one descriptor. */
    static constexpr int maxRemovalDepth = 256;

private:
    explicit FolderHandle (int descriptor) noexcept : fd (descriptor) {}
    explicit FolderHandle (FileDescriptor descriptor) noexcept : fd (std::move (descriptor)) {}

    FileDescriptor fd;

    JUCE_DECLARE_NON_COPYABLE (FolderHandle)
};

} // namespace platform
