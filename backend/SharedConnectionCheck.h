/*
    The connection check that requests without a reply share: the first
    caller runs it, and those that come while it runs wait for it and take
    its answer, so that however many requests fail together, one check runs
    at a time. It knows nothing of HTTP: it is given the check to run and a
    way to tell whether the calling thread is being cut short.
*/
#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <mutex>

class SharedConnectionCheck
{
public:
    /** runCheck runs the check on the calling thread and says whether the
        backend answered it. isCutShort says whether the calling thread is
        being cut short; it may be called with this object's lock held, so it
        must be quick and must not call ask().
    */
    SharedConnectionCheck (std::function<bool()> runCheck, std::function<bool()> isCutShort);

    /** Runs the check, or waits for the run under way, and says whether the
        backend answered it. False as well when the caller is cut short
        before an answer comes. Any thread.
    */
    bool ask();

    /** How many callers are waiting for the run under way. Any thread. */
    int getNumWaiting() const;

    /** How often a waiter looks whether it is being cut short. */
    static constexpr int cutShortPollMs = 20;

private:
    enum class Outcome
    {
        answered,
        noAnswer,
        none        // cut short, or ended by an exception: each waiter runs its own
    };

    bool run (std::unique_lock<std::mutex>&);
    Outcome waitForRun (std::unique_lock<std::mutex>&);

    const std::function<bool()> runCheck;
    const std::function<bool()> isCutShort;

    mutable std::mutex lock;
    std::condition_variable runEnded;
    bool running = false;                   // guarded by lock
    juce::uint64 runsEnded = 0;             // guarded by lock
    Outcome lastOutcome = Outcome::none;    // guarded by lock
    int numWaiting = 0;                     // guarded by lock

    JUCE_DECLARE_NON_COPYABLE (SharedConnectionCheck)
};
