/*
    A log of the program's own in the per-user folder: owner-only (0600),
    begun empty at each start, and appended to an entry at a time, each
    entry opening it anew, so that a log removed meanwhile comes back.

    It is never written through a symbolic link, nor into a file that is
    not the user's alone: a link in its place, dangling or not, would have
    the log made or written where it points, and a second name (a hard
    link) would take every entry too. At the start, whatever has the name
    but a folder goes (a link itself, never what it points at) and a new
    file is made in its place. While the program runs, an entry goes only
    into a regular file of the user's own with one name, or into a new one
    where nothing has the name; otherwise it is dropped, and what someone
    put there stays as it is.

    The caller keeps its writers one at a time.
*/
#pragma once

#include <juce_core/juce_core.h>

namespace platform
{

class LogFile
{
public:
    /** Removes what has the file's name, unless it is a folder, and makes a
        new, empty file of mode 0600 there, making missing folders on the way
        owner-only. False when no such file could be made.
    */
    static bool startEmpty (const juce::File& file);

    /** Appends the bytes to the file when it is a regular file of the user's
        own with one name, or makes it first (0600) when nothing has its
        name. False, with nothing written, when something else has it, and
        when the bytes could not all be written.
    */
    static bool append (const juce::File& file, const void* data, size_t size);

private:
    LogFile() = delete;
};

} // namespace platform
