/*
    One open file descriptor and its one owner: closed when the owner goes
    or lets it go, moved but never copied. What the platform layer holds
    open (a folder, a lock file) it holds through this.
*/
#pragma once

#include <juce_core/juce_core.h>

namespace platform
{

class FileDescriptor
{
public:
    /** Holds none. */
    FileDescriptor() = default;

    /** Takes the descriptor over; -1 (or any negative value) holds none. */
    explicit FileDescriptor (int descriptor) noexcept     : fd (descriptor < 0 ? -1 : descriptor) {}

    FileDescriptor (FileDescriptor&&) noexcept;
    FileDescriptor& operator= (FileDescriptor&&) noexcept;

    ~FileDescriptor();

    bool isOpen() const noexcept                { return fd >= 0; }
    int get() const noexcept                    { return fd; }

    /** Another descriptor of the same open description (closed on exec). */
    FileDescriptor duplicate() const;

    /** True when it is a regular file of the user the program runs as, with
        exactly one name. A file the program finds by name in a folder that
        others can write (an installer, the user) is written, cut short or
        marked only when this holds: a second name is a hard link that
        someone made to a file of theirs, which the write would change too.
    */
    bool isOwnFileWithOneName() const;

    /** Writes every byte, going on after a write cut short or interrupted;
        false when the system takes no more (a full disk, a quota), with
        errno saying why. The framework's own writers let such a write pass.
    */
    bool writeAll (const void* data, size_t size) const;

    /** Closes it now; errno is kept as it was. */
    void close() noexcept;

    /** Closes it now, and says whether the system took every write made
        through it: some file systems (NFS) tell of a failed write only at
        the close. Holds none afterwards, whatever the answer.
    */
    bool closeChecked() noexcept;

private:
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (FileDescriptor)
};

} // namespace platform
