/*
    Keeps a second copy of the program from running with the same per-user
    folder, while copies with other folders (other users, other homes: the
    demo, the tests) run side by side.

    The framework's single-instance lock is, on Linux, one file in /var/tmp
    for the whole machine, whatever the user or home, and its message to the
    running copy is never sent there. This is an flock() on a file in the
    per-user folder instead. The system lets it go when the process ends,
    however it ends, so a crash never leaves it taken; and the programs this
    one starts (installers, its own update) do not inherit it, since they
    may outlive it.

    Take it on the message thread at start-up, before anything reads or
    writes the per-user folder, and keep it until the settings have been
    saved at the end.
*/
#pragma once

#include <juce_core/juce_core.h>

class CVQ_InstanceLock
{
public:
    enum class Outcome
    {
        acquired,           // this copy holds it
        heldByAnotherCopy,  // another copy with this folder runs
        unavailable         // no lock can be had here (a read-only folder, a file system without locks)
    };

    /** The lock file's name in the folder. */
    static constexpr const char* fileName = "instance.lock";

    /** Tries once, without waiting, to take the lock in the folder; a missing
        folder is made (owner-only, as the per-user folder is).
    */
    explicit CVQ_InstanceLock (const juce::File& folder);

    /** Lets the lock go, when this object holds it. */
    ~CVQ_InstanceLock();

    Outcome getOutcome() const noexcept     { return outcome; }
    juce::File getFile() const              { return file; }

private:
    Outcome tryToLock();

    const juce::File file;
    int descriptor = -1;
    Outcome outcome = Outcome::unavailable;

    JUCE_DECLARE_NON_COPYABLE (CVQ_InstanceLock)
};
