#include "CV_CancellableLambdaInvoker.h"

CV_CancellableLambdaInvoker::CV_CancellableLambdaInvoker (std::function<void()> f)
    : function (std::move (f))
{
}

CV_CancellableLambdaInvoker::~CV_CancellableLambdaInvoker()
{
    stopTimer();
}

juce::WeakReference<CV_CancellableLambdaInvoker>
CV_CancellableLambdaInvoker::callAfterDelay (int milliseconds, std::function<void()> function)
{
    if (function == nullptr)
        return {};

    auto* invoker = new CV_CancellableLambdaInvoker (std::move (function));
    invoker->startTimer (juce::jmax (1, milliseconds));
    return invoker;
}

void CV_CancellableLambdaInvoker::cancel (const juce::WeakReference<CV_CancellableLambdaInvoker>& invoker)
{
    delete invoker.get();
}

void CV_CancellableLambdaInvoker::timerCallback()
{
    // Gone before the call, so the function may start another invoker or
    // look at the reference and see none.
    auto call = function;
    delete this;
    call();
}
