/*
    Shows whether the message thread was kept busy: a 10 ms timer that
    remembers the longest time between two of its ticks while it runs.
    Create, start and read it on the message thread.
*/
#pragma once

#include <juce_events/juce_events.h>

namespace testsupport
{

class TimerGapMeter : private juce::Timer
{
public:
    TimerGapMeter();
    ~TimerGapMeter() override;

    /** Starts ticking every 10 ms and forgets what was measured before. */
    void start();
    void stop();

    /** The longest time between two ticks, or between the start and the first, in milliseconds. */
    double getLongestGapMs() const noexcept     { return longestGap; }

private:
    void timerCallback() override;

    double lastTick = 0, longestGap = 0;
};

} // namespace testsupport
