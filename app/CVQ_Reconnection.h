/*
    The main component's rule for when the backend counts as reachable again
    and when the remembered login logs in, so that a backend that answers in
    part does not set off a storm of automatic logins.

    A login during which one request found no backend while another was
    answered has failed part way: the window keeps the offline page, and the
    next automatic login is held back, longer after each such failure in a
    row, until a login ends without one. A backend that is simply away, and
    the answer to what the user asked for (Retry), are never held back.

    This is only the decision: it keeps no time and runs nothing. Its owner
    serialises the calls, gives it the time, starts the logins and keeps
    the timer of a login held back.
*/
#pragma once

#include <juce_core/juce_core.h>

class CVQ_Reconnection
{
public:
    /** The wait before a login held back: firstDelayMs after the first
        failure in a row, twice as long after each further one, at most
        maxDelayMs (the probe's interval).
    */
    struct Backoff
    {
        int firstDelayMs = 2000;
        int maxDelayMs = 60000;

        /** The wait after that many logins in a row failed part way (1 or more). */
        int getDelay (int failuresInARow) const;
    };

    /** What the owner is to do now. */
    struct Decision
    {
        bool startLoginNow = false;     // the backend is reachable again: the automatic login starts;
                                        // until the owner reports loginEnded(), replies count as that login's
        int loginDueInMs = -1;          // a login is held back: it is due in that many ms (0: at once)
    };

    /** Backs off from 2 s to 60 s. */
    CVQ_Reconnection();
    explicit CVQ_Reconnection (Backoff backoff);

    /** Changes the back-off of the logins held back from now on. */
    void setBackoff (Backoff newBackoff) noexcept       { backoff = newBackoff; }

    /** Whether the backend is taken as reachable. It starts unreachable. */
    bool isReachable() const noexcept                   { return reachable; }

    /** Whether an automatic login is held back. */
    bool isLoginHeldBack() const noexcept               { return heldBack; }

    /** Logins in a row that failed part way. */
    int getFailuresInARow() const noexcept              { return failuresInARow; }

    /** A request found no backend. */
    void requestFailed (bool loginUnderWay);

    /** A request was answered. askedByUser: it answers a probe the user
        (Retry) or the start-up asked for, one that started at or after they
        asked, which nothing holds back: its login starts at once, in place
        of an automatic one under way.
    */
    Decision requestAnswered (bool loginUnderWay, bool askedByUser, juce::uint32 nowMs);

    /** The logins under way have all ended, or the one this asked for could
        not start (no login is remembered). Afterwards isReachable() says
        whether the window may show the pages again.
    */
    Decision loginEnded (juce::uint32 nowMs);

    /** The login held back is starting now. Until the owner reports
        loginEnded(), replies count as that login's.
    */
    void heldBackLoginStarting (juce::uint32 nowMs);

private:
    Decision holdBack (juce::uint32 nowMs);
    Decision startNow (juce::uint32 nowMs, bool askedByUser);

    Backoff backoff;
    bool reachable = false;
    bool heldBack = false;
    int failuresInARow = 0;
    juce::uint32 lastLoginStart = 0;

    // An automatic login asked for has not been reported ended yet: it may
    // not have started, so the owner's "under way" cannot tell yet.
    bool loginStarting = false;

    // What the logins under way met: a request that found no backend, and
    // one that was answered.
    bool loginFailed = false;
    bool loginAnswered = false;

    // The login under way is the one the user asked for (Retry, or the
    // start-up's probe).
    bool userLoginUnderWay = false;
};
