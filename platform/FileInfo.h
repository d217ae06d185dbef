/*
    What one look at a file found: its kind, its owner, how many names it
    has, its size and when it was last written.

    Links are never followed: a link is seen as the link it is. Code above
    the platform layer reads files' details through this, never through the
    system's own record of them.
*/
#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <sys/types.h>

namespace platform
{

struct FileInfo
{
    enum class Kind { regular, folder, link, other };

    Kind kind = Kind::other;
    uid_t owner = 0;
    juce::uint64 linkCount = 0;
    juce::int64 size = 0;

    /** The time of its last write, in nanoseconds since 1970, as finely as the file system keeps it. */
    juce::int64 modifiedNanoseconds = 0;

    /** The file the descriptor is open on; nothing when it cannot be looked at. */
    static std::optional<FileInfo> of (int descriptor);

    /** What lies under the name in the folder open on that descriptor, a
        link not followed; nothing when nothing does, or it cannot be looked at.
    */
    static std::optional<FileInfo> ofChild (int folderDescriptor, const std::string& name);

    /** True for a regular file of the user the program runs as, with exactly
        one name (see FileDescriptor::isOwnFileWithOneName()).
    */
    bool isOwnFileWithOneName() const noexcept;
};

} // namespace platform
