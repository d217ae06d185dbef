/*
 * A 10 ms timer whose callback keeps the largest interval between ticks; start() resets the
 * baseline, so the first gap counts from start.
 */
#include "TimerGapMeter.h"

namespace testsupport
{

TimerGapMeter::TimerGapMeter() = default;

TimerGapMeter::~TimerGapMeter()
{
    stopTimer();
}

void TimerGapMeter::start()
{
    lastTick = juce::Time::getMillisecondCounterHiRes();
    longestGap = 0;
    startTimer (10);
}

void TimerGapMeter::stop()
{
    stopTimer();
}

void TimerGapMeter::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    longestGap = juce::jmax (longestGap, now - lastTick);
    lastTick = now;
}

} // namespace testsupport
