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
    l.unlock();

    const auto outcome = runCheck() ? Outcome::answered
                       : isCutShort() ? Outcome::none
                                      : Outcome::noAnswer;

    l.lock();
    running = false;
    lastOutcome = outcome;
    ++runsEnded;
    runEnded.notify_all();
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
