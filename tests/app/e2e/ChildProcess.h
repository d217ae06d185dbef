/*
    A program started as a child process for the end-to-end tests, with its
    standard input from /dev/null and its standard output and error appended
    to a log file. It can be signalled, waited for with a time-out and
    started again once it has ended.

        e2e::ChildProcess process (folder.getChildFile ("output.log"));
        ASSERT_TRUE (process.start ({ executable, "--port", "0" }));
        ...
        process.stop();

    A process still running when the object goes is ended (SIGTERM, then
    SIGKILL) and reaped, so a failing test leaves nothing behind.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace e2e
{

class ChildProcess
{
public:
    /** Changes to the test's environment for the child: a value sets the
        variable, nullopt takes it out.
    */
    using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

    /** Nothing starts until start(). */
    explicit ChildProcess (const juce::File& logFile);
    ~ChildProcess();

    /** Starts the program (the first of the command line, a full path) in the
        test's environment with the changes; false when it could not be
        started. One that ran before must have ended.
    */
    bool start (const juce::StringArray& commandLine, const EnvironmentChanges& changes = {});

    /** The last started process's id, kept after it has ended; -1 before a start. */
    pid_t getPid() const noexcept           { return pid; }
    bool isRunning();

    /** Sends the signal; false when the process has ended. */
    bool signal (int signalNumber);

    /** Waits for the process to end: its exit status, 128 + the signal that
        ended it, or -1 when it still runs after the time-out.
    */
    int waitForExit (int timeoutMs);

    /** Ends a running process: SIGTERM, and SIGKILL when it has not ended
        within the time-out; then reaps it.
    */
    void stop (int timeoutMs = 10000);

    /** What the program wrote to its standard output and error so far. */
    juce::String getOutput() const          { return logFile.loadFileAsString(); }

private:
    const juce::File logFile;
    pid_t pid = -1;
    int exitStatus = -1;

    JUCE_DECLARE_NON_COPYABLE (ChildProcess)
};

} // namespace e2e
