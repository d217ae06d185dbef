#include "SharedConnectionCheck.h"

#include <chrono>

SharedConnectionCheck::SharedConnectionCheck (std::function<bool()> runCheckToUse, std::function<bool()> isCutShortToUse)
    : runCheck (std::move (runCheckToUse)), isCutShort (std::move (isCutShortToUse))
{
    jassert (runCheck != nullptr && isCutShort != nullptr);
}

bool SharedConnectionCheck::ask()
{
    std::unique_lock<std::mutex> l (lock);

    for (;;)
    {
        if (isCutShort())
            return false;

        if (! running)
            return run (l);

        const auto outcome = waitForRun (l);

        // A run cut short with the caller that ran it answers nobody: this
        // caller runs its own, unless it is being cut short as well.
        if (outcome != Outcome::none)
            return outcome == Outcome::answered;
    }
}

int SharedConnectionCheck::getNumWaiting() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return numWaiting;
}

bool SharedConnectionCheck::run (std::unique_lock<std::mutex>& l)
{
    running = true;
    auto outcome = Outcome::none;

    // However the run ends, an exception included (std::bad_alloc anywhere
    // in a request), it is over: the waiters wake, and a later caller gets
    // a run of its own rather than waiting for this one for ever.
    const juce::ScopeGuard ended { [&]
    {
        l.lock();
        running = false;
        lastOutcome = outcome;
        ++runsEnded;
        runEnded.notify_all();
    } };

    l.unlock();

    outcome = runCheck() ? Outcome::answered
            : isCutShort() ? Outcome::none
                           : Outcome::noAnswer;

    return outcome == Outcome::answered;
}

SharedConnectionCheck::Outcome SharedConnectionCheck::waitForRun (std::unique_lock<std::mutex>& l)
{
    ++numWaiting;
    const juce::ScopeGuard leave { [this] { --numWaiting; } };

    // A caller cut short meanwhile (its login replaced, the program ending)
    // stops waiting: nothing wakes this wait when that happens, so it is
    // looked at now and then.
    const auto seen = runsEnded;

    while (runsEnded == seen && ! isCutShort())
        runEnded.wait_for (l, std::chrono::milliseconds (cutShortPollMs));

    return runsEnded != seen ? lastOutcome : Outcome::none;
}
