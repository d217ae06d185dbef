/*
    A one-shot delayed call on the message thread that its caller can still
    cancel: the invoker owns itself, runs the function once and deletes itself
    first, so a weak reference to it shows whether the call is still pending.
*/
#pragma once

#include <juce_events/juce_events.h>

class CV_CancellableLambdaInvoker : private juce::Timer
{
public:
    ~CV_CancellableLambdaInvoker() override;

    /** Calls the function once, after at least the delay (and at least 1 ms).
        An empty function schedules nothing and gives a null reference.
    */
    static juce::WeakReference<CV_CancellableLambdaInvoker> callAfterDelay (int milliseconds,
                                                                            std::function<void()> function);

    /** Stops a call that has not run yet; nothing when it has run or was cancelled. */
    static void cancel (const juce::WeakReference<CV_CancellableLambdaInvoker>& invoker);

private:
    explicit CV_CancellableLambdaInvoker (std::function<void()> function);

    void timerCallback() override;

    std::function<void()> function;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CV_CancellableLambdaInvoker)
    JUCE_DECLARE_NON_COPYABLE (CV_CancellableLambdaInvoker)
};
