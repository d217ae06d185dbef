/*
    Keeps a second copy of the program from running with the same per-user
    folder, while copies with other folders (other users, other homes: the
    demo, the tests) run side by side.

    The framework's single-instance lock is, on Linux, one file in /var/tmp
    for the whole machine, whatever the user or home, and its message to the
    running copy is never sent there. This is an flock() on a file in the
    per-user folder instead, through a descriptor open for writing: on NFS,
    Linux emulates flock() with byte-range locks, and an exclusive one needs
    such a descriptor. The system lets it go when the process ends, however
    it ends, so a crash never leaves it taken; and the programs this one
    starts (installers, its own update) do not inherit it, since they may
    outlive it.

    Only a regular file of its own name will do. A named pipe would hold the
    start in open() until a writer came, a link could lead to any file (or
    make one wherever it points), and a folder, or a file that cannot be
    locked for a reason of its own, would let two copies share the folder:
    such a file is not used, and the caller is told what is wrong with it.
    A file system that has no locks at all (platform::LockFile tells it) is
    another matter: nothing there could keep a second copy out, so this
    copy may run all the same, and the caller is told so, to tell the user.

    Take it on the message thread at start-up, before anything reads or
    writes the per-user folder, and keep it until the settings have been
    saved at the end.
*/
#pragma once

#include "LockFile.h"

#include <juce_core/juce_core.h>

class CVQ_InstanceLock
{
public:
    enum class Outcome
    {
        acquired,           // this copy holds it
        heldByAnotherCopy,  // another copy with this folder runs
        refusedByFileSystem,// the file system has no locks: nothing keeps a second copy out; getProblem() says why
        unavailable         // the lock file cannot be used: getProblem() says why
    };

    /** The lock file's name in the folder. */
    static constexpr const char* fileName = "instance.lock";

    /** Tries once, without waiting, to take the lock in the folder; a missing
        folder is made (owner-only, as the per-user folder is), a missing
        lock file too.
    */
    explicit CVQ_InstanceLock (const juce::File& folder);

    /** Lets the lock go, when this object holds it. */
    ~CVQ_InstanceLock() = default;

    Outcome getOutcome() const noexcept     { return outcome; }
    juce::File getFile() const              { return file; }

    /** When the lock file cannot be used or locked, what is wrong with it,
        as the rest of a sentence that names the file ("is a named pipe, not
        a regular file", "cannot be locked: No locks available"); empty
        otherwise.
    */
    juce::String getProblem() const         { return problem; }

private:
    Outcome tryToLock();
    Outcome refuse (const juce::String& why);
    juce::String describeOpenFailure (int error) const;

    const juce::File file;
    platform::LockFile lock;        // open while this copy holds it
    Outcome outcome = Outcome::unavailable;
    juce::String problem;

    JUCE_DECLARE_NON_COPYABLE (CVQ_InstanceLock)
};
