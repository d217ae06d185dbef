#include "CVQ_Reconnection.h"

int CVQ_Reconnection::Backoff::getDelay (int failures) const
{
    auto delay = (juce::int64) firstDelayMs;

    for (int i = 1; i < failures && delay < maxDelayMs; ++i)
        delay *= 2;

    return (int) juce::jmin (delay, (juce::int64) maxDelayMs);
}

CVQ_Reconnection::CVQ_Reconnection()
    : CVQ_Reconnection (Backoff())
{
}

CVQ_Reconnection::CVQ_Reconnection (Backoff backoffToUse)
    : backoff (backoffToUse)
{
}

void CVQ_Reconnection::requestFailed (bool loginUnderWay)
{
    reachable = false;
    loginUnderWay = loginUnderWay || loginStarting;

    if (loginUnderWay)
        loginFailed = true;
}

CVQ_Reconnection::Decision CVQ_Reconnection::requestAnswered (bool loginUnderWay, bool askedByUser, juce::uint32 nowMs)
{
    loginUnderWay = loginUnderWay || loginStarting;

    if (loginUnderWay)
    {
        // What the user asked for is never held back: a login that an
        // automatic reconnection started (one held back, say) gives way to
        // one of theirs at once. One that is theirs already is not started
        // again.
        if (askedByUser && ! userLoginUnderWay)
            return startNow (nowMs, true);

        // The login under way decides once it has ended, from all it met.
        loginAnswered = true;
        return {};
    }

    if (reachable)
        return {};

    if (askedByUser)
        return startNow (nowMs, true);

    if (heldBack)
        return {};

    if (failuresInARow > 0 && nowMs - lastLoginStart < (juce::uint32) backoff.getDelay (failuresInARow))
        return holdBack (nowMs);

    // A backend that was simply away (no failure part way since the last
    // login that went through) is not held back: the first reply logs in.
    return startNow (nowMs, false);
}

CVQ_Reconnection::Decision CVQ_Reconnection::loginEnded (juce::uint32 nowMs)
{
    const auto failedPartWay = loginFailed && loginAnswered;
    const auto failed = loginFailed;
    loginFailed = loginAnswered = loginStarting = userLoginUnderWay = false;

    if (failedPartWay)
    {
        ++failuresInARow;

        // Counted from the start of the login that failed when it was one
        // of these, which ended soon after; else (the user's own, or one
        // that took its time) from now, so that the wait is never cut short.
        if (nowMs - lastLoginStart >= (juce::uint32) backoff.getDelay (failuresInARow))
            lastLoginStart = nowMs;

        return holdBack (nowMs);
    }

    // One that found no backend at all waits for the next reply, as ever.
    if (failed)
        return {};

    // Only a login without a request that found no backend lets the window
    // show the pages again: until then it keeps the offline page rather
    // than flipping through pages.
    failuresInARow = 0;
    heldBack = false;
    reachable = true;
    return {};
}

void CVQ_Reconnection::heldBackLoginStarting (juce::uint32 nowMs)
{
    heldBack = false;
    loginStarting = true;
    userLoginUnderWay = false;
    lastLoginStart = nowMs;
}

CVQ_Reconnection::Decision CVQ_Reconnection::holdBack (juce::uint32 nowMs)
{
    reachable = false;
    heldBack = true;

    const auto waited = nowMs - lastLoginStart;
    const auto delay = (juce::uint32) backoff.getDelay (failuresInARow);

    Decision decision;
    decision.loginDueInMs = waited >= delay ? 0 : (int) (delay - waited);
    return decision;
}

CVQ_Reconnection::Decision CVQ_Reconnection::startNow (juce::uint32 nowMs, bool askedByUser)
{
    // The new login replaces any under way, and decides alone what follows.
    loginFailed = loginAnswered = false;
    userLoginUnderWay = askedByUser;

    reachable = true;
    heldBack = false;
    loginStarting = true;
    lastLoginStart = nowMs;

    Decision decision;
    decision.startLoginNow = true;
    return decision;
}
