/*
    The built quillet as a process of its own, for end-to-end tests: started
    with a private home and shared folder against a given backend address
    (the fake backend, usually in the test's own process), on the test's
    display, with its output in a log file in that home.

        testsupport::IsolatedFolders gives `home`;
        e2e::QuilletProcess quillet (home, backend.getBaseUrl());
        ASSERT_TRUE (quillet.start());
        const auto window = e2e::X11Windows::waitForWindow (quillet.getPid(), 20000);
        ...
        quillet.signal (SIGTERM);
        EXPECT_EQ (quillet.waitForExit (20000), 0);

    A process still running when the object goes is ended (SIGTERM, then
    SIGKILL) and reaped, so a failing test leaves nothing behind.
*/
#pragma once

#include "ChildProcess.h"

namespace e2e
{

class QuilletProcess
{
public:
    /** Nothing starts until start(). */
    QuilletProcess (const juce::File& home, const juce::String& backendUrl);

    /** Starts the program, with these changes to its environment besides its
        own folders and backend; false when it could not be started.
    */
    bool start (const juce::StringArray& arguments = {}, const ChildProcess::EnvironmentChanges& moreChanges = {});

    pid_t getPid() const noexcept           { return process.getPid(); }
    bool isRunning()                        { return process.isRunning(); }

    /** Sends the signal; false when the process has ended. */
    bool signal (int signalNumber)          { return process.signal (signalNumber); }

    /** Waits for the process to end: its exit status, 128 + the signal that
        ended it, or -1 when it still runs after the time-out.
    */
    int waitForExit (int timeoutMs)         { return process.waitForExit (timeoutMs); }

    /** What the program wrote to its standard output and error so far. */
    juce::String getOutput() const          { return process.getOutput(); }

    /** The per-user settings file of this home. */
    juce::File getUserSettingsFile() const;

    static juce::File getExecutable()       { return juce::File (QUILLET_EXECUTABLE); }

private:
    const juce::File home;
    const juce::String backendUrl;
    ChildProcess process;

    JUCE_DECLARE_NON_COPYABLE (QuilletProcess)
};

} // namespace e2e
