/*
    File permissions by mode bits.

    Read-only means the owner may not write, as the file's mode says: the
    program can run as root, for which access() grants everything.
    Owner-only files hold secrets (the stored login) or what could help
    guess them (the request log). The folders they lie in are made
    owner-only when the program creates them; a folder that already exists
    keeps the mode its owner gave it.
*/
#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace platform
{

class FileModes
{
public:
    static bool isReadOnly (const juce::File& file);

    /** Gives a file mode 0600, a folder 0700. */
    static bool makeOwnerOnly (const juce::File& fileOrFolder);

    /** Creates the folder and its missing parents, each with mode 0700. The
        mode of a folder that exists already is left alone. True when the
        folder exists afterwards.
    */
    static bool createOwnerOnlyFolder (const juce::File& folder);

    /** Creates the folder and its missing parents, each with mode 0755
        whatever the umask: a folder for other users to read. The mode of a
        folder that exists already is left alone. True when the folder
        exists afterwards.
    */
    static bool createFolderReadableByAll (const juce::File& folder);

    /** Creates an empty file with mode 0600, or empties an existing one and
        gives it that mode, so that its contents are never readable by others.
        Missing folders on the way are created as by createOwnerOnlyFolder().
    */
    static bool createOwnerOnlyFile (const juce::File& file);

    /** Writes the bytes into a new file made here: never one that exists
        already, never through a link. With readableByAll it gets mode 0644
        whatever the umask, as files that other users must read; otherwise
        0644 as the umask leaves it. False when any of it failed.
    */
    static bool writeNewFile (const juce::File& file, const void* data, size_t size, bool readableByAll);

    /** True for a program that only this user (or the system) could have put
        there: a regular file, not a symbolic link, owned by this user or by
        root and writable by nobody else, in a folder that is likewise owned
        and writable by nobody else. Programs found in folders that other
        users can write to are not run on their say.
    */
    static bool isSafeToRun (const juce::File& program);

    /** The permission bits of the file's mode, or -1 when it does not exist. */
    static int getPermissions (const juce::File& file);

private:
    static bool createFolder (const juce::File& folder, mode_t mode);

    FileModes() = delete;
};

} // namespace platform
