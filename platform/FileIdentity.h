/*
    What tells whether a file has been written, replaced or removed since it
    was looked at: which file it is (its device and inode), its size and
    the times of its last write and last change, or that there was none.

    Two looks at a file that nothing touched in between are equal; a write
    (even of the same bytes), a file put in its place or its removal make
    them differ. The times are the file system's, kept to the nanosecond
    where it keeps them; a write within the same tick of its clock that
    leaves the size as it was may go unseen.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <sys/types.h>

namespace platform
{

class FileIdentity
{
public:
    /** No file. */
    FileIdentity() = default;

    /** The file at that path now, following links; none when there is no file there. */
    static FileIdentity of (const juce::File& file);

    bool exists() const noexcept                                    { return present; }

    bool operator== (const FileIdentity& other) const noexcept;
    bool operator!= (const FileIdentity& other) const noexcept      { return ! operator== (other); }

private:

    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t modifiedSeconds = 0, changedSeconds = 0;
    long modifiedNanoseconds = 0, changedNanoseconds = 0;
};

} // namespace platform
