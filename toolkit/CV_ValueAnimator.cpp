#include "CV_ValueAnimator.h"

CV_ValueAnimator::CV_ValueAnimator (std::function<juce::uint32()> millisecondClock)
    : clock (std::move (millisecondClock))
{
}

CV_ValueAnimator::~CV_ValueAnimator()
{
    stopTimer();
    onValue = nullptr;
    onFinished = nullptr;
}

juce::uint32 CV_ValueAnimator::now() const
{
    return clock != nullptr ? clock() : juce::Time::getMillisecondCounter();
}

void CV_ValueAnimator::start (float from, float to, int duration)
{
    JUCE_ASSERT_MESSAGE_THREAD

    durationMs = (juce::uint32) juce::jmax (0, duration);
    startTime = now();
    running = true;
    endValue = (double) to;
    startValue = (double) from;
    startTimer (tickIntervalMs);
}

void CV_ValueAnimator::stop()
{
    stopTimer();
    startValue = endValue = 0.0;
    startTime = durationMs = 0;
    running = false;
}

juce::uint32 CV_ValueAnimator::getElapsedMs() const
{
    // Unsigned arithmetic: a run that spans the counter's wrap still sees the
    // time pass instead of standing still.
    return now() - startTime;
}

double CV_ValueAnimator::easedValue (double from, double to, juce::uint32 elapsedMs, juce::uint32 duration)
{
    if (elapsedMs >= duration)
        return to;

    const auto t = (double) elapsedMs / (double) duration;
    return from + (to - from) * std::sqrt (1.0 - (t - 1.0) * (t - 1.0));
}

void CV_ValueAnimator::timerCallback()
{
    if (running && onValue != nullptr)
        onValue ((double) (float) easedValue (startValue, endValue, getElapsedMs(), durationMs));

    // Read again: the end comes on the first tick past the duration, after a
    // tick that has already reported the end value.
    if (running && getElapsedMs() > durationMs)
    {
        stop();

        if (onFinished != nullptr)
            onFinished();
    }
}
