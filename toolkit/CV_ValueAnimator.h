/*
    Runs one number from a start value to an end value over a given time on
    the message thread, easing out along a quarter circle: fast at first,
    slowing into the end. Every 16 ms tick reports the value; the first tick
    after the time is up reports the end value and then the end.
*/
#pragma once

#include <juce_events/juce_events.h>

class CV_ValueAnimator : private juce::Timer
{
public:
    /** The interval between two ticks. */
    static constexpr int tickIntervalMs = 16;

    /** The clock, when given, stands in for the framework's millisecond counter. */
    explicit CV_ValueAnimator (std::function<juce::uint32()> millisecondClock = {});
    ~CV_ValueAnimator() override;

    /** Starts a run from the first value to the second, replacing any run in progress. */
    void start (float from, float to, int durationMs);

    /** Ends a run without reporting its end; nothing when idle. */
    void stop();

    /** True from start() until the run has ended or was stopped. */
    bool isRunning() const noexcept                     { return running; }

    /** The time since start(); the counter may wrap around in between. */
    juce::uint32 getElapsedMs() const;

    /** The value a run reaches after the elapsed time: the circular ease-out
        below the duration, the end value from the duration on.
    */
    static double easedValue (double from, double to, juce::uint32 elapsedMs, juce::uint32 durationMs);

    /** Called on the message thread on every tick with the current value. */
    std::function<void (double)> onValue;

    /** Called on the message thread once when a run ends; the animator is idle by then. */
    std::function<void()> onFinished;

    /** One tick: what the timer does every 16 ms while a run lasts. */
    void timerCallback() override;

private:
    juce::uint32 now() const;

    std::function<juce::uint32()> clock;
    double startValue = 0.0;
    double endValue = 0.0;
    juce::uint32 startTime = 0;
    juce::uint32 durationMs = 0;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_ValueAnimator)
};
