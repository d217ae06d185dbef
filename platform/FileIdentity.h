/*
    What tells whether a file has been written, replaced or removed since it
    was looked at: which file it is (its device and inode), its size and
    the times of its last write and last change, or that there was none.

    Two looks at a file that nothing touched in between are equal; a write
    (even of the same bytes), a file put in its place or its removal make
    them differ. The times are the file system's, kept to the nanosecond
    where it keeps them; a write within the same tick of its clock that
    leaves the size as it was may go unseen.

    Its text (toText) is what a file keeps of it for a later run of the
    program to compare with, within the same start of the machine: the
    device number of a file system mounted again may differ.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <optional>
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

    /** The same, but nothing at all when the look failed for another reason
        than that no file is there (a folder on the way that may not be
        searched, say): then it could not be told.
    */
    static std::optional<FileIdentity> lookAt (const juce::File& file);

    bool exists() const noexcept                                    { return present; }

    /** One line without its end: "none" for no file, otherwise the device,
        the inode, the size, and the last write's and the last change's
        seconds and nanoseconds, as decimal numbers with a blank between.
    */
    juce::String toText() const;

    /** Reads what toText() wrote, and nothing else: none for any other text.
        A text cut short within its last number still reads as a number:
        whoever keeps the text tells a cut by its own means (a line's end).
    */
    static std::optional<FileIdentity> fromText (const juce::String& text);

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
