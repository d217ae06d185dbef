/*
    Reads files that other users or programs can plant: the shared settings
    files and the products' version files live in a folder every local user
    may write to.

    Only a regular file is read (a FIFO or a device would block or never
    end), a symbolic link is not followed, and no more than a given number
    of bytes is taken, so that a planted file can neither hang the program
    nor fill its memory.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace platform
{

class RegularFileReader
{
public:
    /** The file's contents, or nothing when it is not a regular file, cannot be
        read, or is longer than maxBytes.
    */
    static std::optional<juce::MemoryBlock> read (const juce::File& file, size_t maxBytes);

    /** As read(), but gives at most the first maxBytes of a longer file. */
    static std::optional<juce::MemoryBlock> readStart (const juce::File& file, size_t maxBytes);

    /** As read(), decoded as File::loadFileAsString() decodes: UTF-8, or
        UTF-16 when the file starts with its byte-order mark.
    */
    static std::optional<juce::String> readText (const juce::File& file, size_t maxBytes);

private:
    static std::optional<juce::MemoryBlock> readUpTo (const juce::File& file, size_t maxBytes, bool allowLonger);

    RegularFileReader() = delete;
};

} // namespace platform
