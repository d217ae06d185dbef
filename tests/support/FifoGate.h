/*
    A gate that programs a test starts wait at until the test opens it: a
    named pipe that they read, which stays silent while the gate is shut.

        testsupport::FifoGate gate (home.getChildFile ("gate"));
        script = "( " + gate.getWaitWords() + " ) &\n";   // a helper left running
        ...
        gate.open();                                      // every waiter goes on

    The test holds the pipe open for writing from the start, so a waiter's
    open never blocks and its read waits for as long as the gate is shut,
    however loaded the machine: no clock is involved. Programs started
    through ProcessLauncher do not inherit the test's descriptor. The gate
    opens when the object goes, so a failing test leaves no waiter behind.
*/
#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{

class FifoGate
{
public:
    /** Makes the named pipe, shut. */
    explicit FifoGate (const juce::File& path);

    /** Opens the gate. */
    ~FifoGate();

    /** True when the pipe was made and is held. */
    bool isReady() const noexcept       { return writer >= 0; }

    /** Shell words that wait until the gate opens. */
    juce::String getWaitWords() const;

    /** Lets every waiter, and every later one, go on at once. */
    void open();

private:
    const juce::File file;
    int writer = -1;

    JUCE_DECLARE_NON_COPYABLE (FifoGate)
};

} // namespace testsupport
