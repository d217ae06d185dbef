/*
    A journal: a file of lines in a folder, to which lines are only ever
    appended, read whole once it is opened, and cut back or replaced whole.

    The folder is one that others may write (an installer, the user), so
    the file found under the journal's name need not be the program's. The
    journal is written, cut short or replaced only while it is a regular
    file of the user the program runs as, with exactly one name: a second
    name is a hard link, made to it or from it to a file of someone's,
    which a write would change too; another user's file, a link, a FIFO or
    a device is not the program's at all. Whatever open() finds under the
    name that fails this is neither read nor written: its name is removed,
    which leaves the file itself as it is under any other name it has, and
    a new, empty journal is made in its place.

    An append is written whole or not at all: what was written of one that
    failed is cut off again, so that the next starts where it should. The
    file is named relative to the open folder, never through a link.

    Its owner serialises the calls.
*/
#pragma once

#include "FileDescriptor.h"
#include "FolderHandle.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace platform
{

class JournalFile
{
public:
    /** What open() found under the journal's name. */
    enum class Found
    {
        nothing,        // a new journal was made
        journal,        // the program's own, opened as it was
        another         // something else, whose name was removed for a new journal
    };

    /** Holds no journal. */
    JournalFile() = default;

    JournalFile (JournalFile&&) noexcept = default;
    JournalFile& operator= (JournalFile&&) noexcept = default;

    /** Closes the journal. */
    ~JournalFile() = default;

    /** Opens the journal of that name in the folder for appending, making it
        with the mode (reduced by the umask) when nothing has that name, or in
        place of what is not the program's (see above). Not open when a folder
        has that name, the journal holds more than maxBytes, or it could not be
        opened or made.
    */
    static JournalFile open (const FolderHandle& folder, const std::string& name, mode_t mode, size_t maxBytes);

    bool isOpen() const noexcept                    { return fd.isOpen(); }

    /** What open() found under the journal's name. */
    Found getFound() const noexcept                 { return found; }

    /** Everything the journal holds; nothing when it could not be read or
        holds more than maxBytes.
    */
    std::optional<std::string> readAll() const;

    /** The bytes it holds, as appended whole. */
    size_t getSize() const noexcept                 { return size; }

    /** Appends the bytes; false, with the journal as it was, when they could
        not all be written, or it is no longer the program's alone.
    */
    bool append (const std::string& bytes);

    /** Cuts the journal back to its first bytes, which a full disk cannot
        refuse; false when it is no longer the program's alone.
    */
    bool truncate (size_t newSize);

    /** Replaces the journal with one that holds exactly these bytes: written
        whole into a new file of the temporary name beside it, on the disk,
        and then renamed over it. The folder is the one it was opened in. The
        journal before stays when any of it failed, and nothing of the new
        one is left.
    */
    bool replace (const FolderHandle& folder, const std::string& temporaryName, const std::string& bytes);

private:
    bool mayWrite() const;

    FileDescriptor fd;              // open for reading and appending
    std::string name;
    mode_t mode = 0;
    size_t maxBytes = 0;
    size_t size = 0;
    Found found = Found::nothing;

    JUCE_DECLARE_NON_COPYABLE (JournalFile)
};

} // namespace platform
