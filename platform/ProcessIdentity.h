/*
    What tells one process from every other, across runs of the program and
    across restarts of the machine: its id, its start time as /proc gives it
    (clock ticks since the machine started) and the id of that start (the
    boot id).

    An id alone is given again to another process once its own has ended,
    and a lock tells only that something holds it (a process started by the
    one in question inherits its descriptors); an id with its start time
    names one process for as long as the machine runs, and the boot id
    keeps a process of an earlier start of the machine, whose id and start
    time may come again, from being taken for one of this start.

    Its text (toText) is what a file keeps of it for a later run to read.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <sys/types.h>

namespace platform
{

class ProcessIdentity
{
public:
    /** The identity of the process with that id, as /proc shows it now
        (one that has ended and not been reaped yet included); none when no
        process has that id or /proc cannot be read.
    */
    static std::optional<ProcessIdentity> of (pid_t processId);

    /** Whether the process this identity names runs. */
    enum class Liveness
    {
        running,    // that very process (not a later one with its id) has not ended
        ended,      // it has ended: no process has its id, another one has, it awaits only its reaping, or the machine has started again since
        unknown     // /proc could not be read (no descriptor left, say): it could not be told
    };

    /** Looks again now. Any thread. */
    Liveness getLiveness() const;

    /** "<id> <start time> <boot id>": one line without its end. */
    juce::String toText() const;

    /** Reads what toText() wrote, and nothing else: none for any other text,
        one cut short included.
    */
    static std::optional<ProcessIdentity> fromText (const juce::String& text);

    pid_t getProcessId() const noexcept                     { return processId; }
    unsigned long long getStartTime() const noexcept        { return startTime; }
    const juce::String& getBootId() const noexcept          { return bootId; }

    bool operator== (const ProcessIdentity& other) const noexcept;
    bool operator!= (const ProcessIdentity& other) const noexcept    { return ! operator== (other); }

private:
    ProcessIdentity (pid_t id, unsigned long long start, const juce::String& boot)
        : processId (id), startTime (start), bootId (boot) {}

    pid_t processId = 0;
    unsigned long long startTime = 0;
    juce::String bootId;
};

} // namespace platform
