/*
    Reads files that other users or programs can plant: the shared settings
    files and the products' version files live in a folder every local user
    may write to.

    Only a regular file is read (a FIFO or a device would block or never
    end), a symbolic link is not followed unless the caller asks for it, and
    no more than a given number of bytes is taken, so that a planted file
    can neither hang the program nor fill its memory.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace platform
{

class RegularFileReader
{
public:
    enum class Links { refuse, follow };

    /** What reading a file gave: its bytes, or why there are none. */
    struct Result
    {
        enum class Failure
        {
            none,
            missing,          // nothing there, or a folder on the way is none
            notRegularFile,   // a folder, FIFO, device or socket
            tooLarge,         // longer than the bytes asked for
            cannotRead        // could not be opened or read: see `error`
        };

        juce::MemoryBlock bytes;
        Failure failure = Failure::none;
        int error = 0;   // the system's error number, for missing and cannotRead

        bool wasRead() const noexcept   { return failure == Failure::none; }

        /** Why nothing was read, in the system's words where it has some. */
        juce::String describeFailure() const;
    };

    /** The file's contents, or why there are none; a file of more than
        maxBytes fails as tooLarge. With Links::follow a link is read
        through to what it leads to, which must be a regular file too.
    */
    static Result readFile (const juce::File& file, size_t maxBytes, Links links);

    /** The file's contents, or nothing when it is not a regular file, is a
        link, cannot be read, or is longer than maxBytes.
    */
    static std::optional<juce::MemoryBlock> read (const juce::File& file, size_t maxBytes);

    /** As read(), but gives at most the first maxBytes of a longer file. */
    static std::optional<juce::MemoryBlock> readStart (const juce::File& file, size_t maxBytes);

    /** The contents of a file already open for reading, from its start
        whatever its offset, with the same rules: only a regular file, at most
        maxBytes. For files opened relative to a folder (see FolderHandle),
        or opened to be changed after they are read.
    */
    static Result readDescriptor (int fd, size_t maxBytes);

    /** As read(), decoded as File::loadFileAsString() decodes: UTF-8, or
        UTF-16 when the file starts with its byte-order mark.
    */
    static std::optional<juce::String> readText (const juce::File& file, size_t maxBytes);

private:
    using Failure = Result::Failure;

    static Result readUpTo (const juce::File& file, size_t maxBytes, bool allowLonger, Links links);
    static Result readOpenFile (int fd, size_t maxBytes, bool allowLonger);
    static Result failed (Failure failure, int error = 0);

    RegularFileReader() = delete;
};

} // namespace platform
