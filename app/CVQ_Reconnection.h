/*
    When the backend counts as reachable again, and when the automatic login
    runs: the main component's rule for a backend that answers in part.

    As a rule, the first reply that arrives while the backend is taken as
    unreachable makes it reachable again, and the remembered login logs in
    at once. A backend that answers in part (a proxy that drops one
    endpoint, or answers it with an empty body, while the others answer)
    would turn that rule into a storm: the login's own product list finds
    no backend, the next reply of the same login makes it reachable and
    starts another login, and so on, as fast as the requests go, from every
    copy of the program at once. So a login during which a request found no
    backend while another was answered, before it or after, has failed part
    way, and what follows such logins backs off:

    - the backend stays taken as unreachable while a login is under way, and
      until a login ends without a request that found no backend: the
      window keeps the offline page rather than flipping through pages;
    - the next automatic login is held back: it waits firstDelayMs after the
      first such failure in a row, twice as long after each further one, at
      most maxDelayMs (the probe's interval), counted from the start of the
      last automatic login (or from the end of a login that took longer),
      and runs while the window keeps the offline page;
    - a login that ends without such a request ends the back-off, and the
      window shows the pages again.

    A backend that is simply away (no reply at all) is never held back: the
    first reply after it makes it reachable and logs in at once, as ever,
    and so does a reply to what the user asked for (Retry), even while an
    automatic login runs: that one gives way to the user's. A reply to
    Retry while the login that Retry started still runs starts no other.

    "No reply" is the backend's verdict, not a request's: the REST client
    tells a request without a reply only once the connection check has
    found no backend either (see ApiManager), so one path that a proxy
    drops never comes here.

    This is only the decision: it keeps no time and runs nothing. Its owner
    serialises the calls, gives it the time, starts the logins and keeps
    the timer of a login held back.
*/
#pragma once

#include <juce_core/juce_core.h>

class CVQ_Reconnection
{
public:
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

    /** Whether the backend is taken as reachable. It starts unreachable. */
    bool isReachable() const noexcept                   { return reachable; }

    /** Whether an automatic login is held back. */
    bool isLoginHeldBack() const noexcept               { return heldBack; }

    /** Logins in a row that failed part way. */
    int getFailuresInARow() const noexcept              { return failuresInARow; }

    /** A request found no backend. */
    void requestFailed (bool loginUnderWay);

    /** A request was answered. askedByUser: it answers a probe the user
        (Retry) or the start-up asked for, which nothing holds back: its
        login starts at once, in place of an automatic one under way.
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
