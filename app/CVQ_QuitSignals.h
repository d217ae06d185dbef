/*
    Turns SIGTERM and SIGINT into the framework's orderly quit, the same
    path as the window's close button, so that the settings are saved and
    every thread is stopped however the program is asked to end.

    A signal handler may do almost nothing, so it only sets a flag; a timer
    on the message thread looks at the flag and asks the running application
    to quit. Create it on the message thread once the framework is set up
    (it replaces the framework's own SIGINT handler); destroying it puts the
    previous handlers back.
*/
#pragma once

#include <juce_events/juce_events.h>

class CVQ_QuitSignals : private juce::Timer
{
public:
    /** How often the flag is looked at. */
    static constexpr int pollIntervalMs = 50;

    /** Installs the handlers and starts watching; `onQuit` runs once, on the
        message thread, after the first signal.
    */
    explicit CVQ_QuitSignals (std::function<void()> onQuit);
    ~CVQ_QuitSignals() override;

private:
    void timerCallback() override;

    std::function<void()> onQuit;
    bool handled = false;

    JUCE_DECLARE_NON_COPYABLE (CVQ_QuitSignals)
};
