#include "CVQ_Reconnection.h"

#include <gtest/gtest.h>

using Decision = CVQ_Reconnection::Decision;

TEST (ReconnectionTest, TheWaitDoublesFromTwoSecondsUpToTheProbesMinute)
{
    const CVQ_Reconnection::Backoff backoff;
    const int expected[] = { 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000 };

    for (int failures = 1; failures <= 8; ++failures)
        EXPECT_EQ (backoff.getDelay (failures), expected[failures - 1]) << failures << " in a row";

    // Many failures in a row never overflow past the cap.
    EXPECT_EQ (backoff.getDelay (1000), 60000);
}

// A backend that is simply away: the first reply after it makes it reachable
// and logs in at once, however the last login ended.
TEST (ReconnectionTest, ABackendThatWasAwayIsReachableAtItsFirstReply)
{
    CVQ_Reconnection r;
    EXPECT_FALSE (r.isReachable());

    // The start-up probe.
    auto d = r.requestAnswered (false, true, 0);
    EXPECT_TRUE (d.startLoginNow);
    EXPECT_TRUE (r.isReachable());

    // The login finds no backend at all, and ends so.
    r.requestFailed (true);
    EXPECT_FALSE (r.isReachable());
    d = r.loginEnded (100);
    EXPECT_FALSE (d.startLoginNow);
    EXPECT_EQ (d.loginDueInMs, -1);
    EXPECT_FALSE (r.isLoginHeldBack());
    EXPECT_EQ (r.getFailuresInARow(), 0);

    // The periodic probe, a moment or a minute later: at once.
    d = r.requestAnswered (false, false, 200);
    EXPECT_TRUE (d.startLoginNow);
    EXPECT_TRUE (r.isReachable());

    // A second reply racing in starts nothing more.
    EXPECT_FALSE (r.requestAnswered (false, false, 201).startLoginNow);

    // The login ends well: nothing changes.
    r.loginEnded (300);
    EXPECT_TRUE (r.isReachable());

    // Away while nothing logs in, then back: at once again.
    r.requestFailed (false);
    EXPECT_FALSE (r.isReachable());
    EXPECT_TRUE (r.requestAnswered (false, false, 400).startLoginNow);
}

// A login whose requests find no backend and then an answer has failed part
// way: the backend stays unreachable, and the next login is held back, longer
// after each such failure in a row, until one ends well.
TEST (ReconnectionTest, LoginsThatFailPartWayBackOffUntilOneEndsWell)
{
    CVQ_Reconnection r ({ 2000, 60000 });
    juce::uint32 now = 1000;

    ASSERT_TRUE (r.requestAnswered (false, true, now).startLoginNow);

    struct Step { int failures; int due; };
    const Step steps[] = { { 1, 2000 }, { 2, 4000 }, { 3, 8000 }, { 4, 16000 }, { 5, 32000 }, { 6, 60000 }, { 7, 60000 } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.failures);

        // The login's own list finds no backend; the next reply of the same
        // login is answered: the window is not to flip back.
        now += 50;
        r.requestFailed (true);
        EXPECT_FALSE (r.requestAnswered (true, false, now).startLoginNow);
        EXPECT_FALSE (r.isReachable());

        // Its end holds the next one back, counted from its start.
        now += 50;
        const auto d = r.loginEnded (now);
        EXPECT_FALSE (d.startLoginNow);
        EXPECT_EQ (d.loginDueInMs, step.due - 100);
        EXPECT_TRUE (r.isLoginHeldBack());
        EXPECT_EQ (r.getFailuresInARow(), step.failures);
        EXPECT_FALSE (r.isReachable());

        // Meanwhile replies to anything else (the probe, a download) change nothing.
        now += 10;
        EXPECT_FALSE (r.requestAnswered (false, false, now).startLoginNow);
        EXPECT_FALSE (r.isReachable());

        // Its time comes: it runs while the backend is still taken as
        // unreachable, and its own answers do not change that.
        now += (juce::uint32) d.loginDueInMs;
        r.heldBackLoginStarting (now);
        EXPECT_FALSE (r.isLoginHeldBack());
        EXPECT_FALSE (r.requestAnswered (false, false, now).startLoginNow);
        EXPECT_FALSE (r.isReachable());
    }

    // The fault has gone: the login held back ends without one, and the
    // window may show the pages again.
    now += 100;
    const auto d = r.loginEnded (now);
    EXPECT_EQ (d.loginDueInMs, -1);
    EXPECT_TRUE (r.isReachable());
    EXPECT_EQ (r.getFailuresInARow(), 0);
}

TEST (ReconnectionTest, RetryGoesAtOnceAndALongLoginIsWaitedForFromItsEnd)
{
    CVQ_Reconnection r ({ 2000, 60000 });
    ASSERT_TRUE (r.requestAnswered (false, true, 0).startLoginNow);

    // A login that failed part way after ten seconds (a slow list): the wait
    // runs from its end, so it is never cut short.
    r.requestFailed (true);
    r.requestAnswered (true, false, 9000);
    auto d = r.loginEnded (10000);
    EXPECT_EQ (d.loginDueInMs, 2000);

    // Retry: at once, whatever the wait.
    d = r.requestAnswered (false, true, 10100);
    EXPECT_TRUE (d.startLoginNow);
    EXPECT_FALSE (r.isLoginHeldBack());
    EXPECT_TRUE (r.isReachable());

    // It fails part way again: the wait doubles.
    r.requestFailed (true);
    r.requestAnswered (true, false, 10150);
    d = r.loginEnded (10200);
    EXPECT_EQ (d.loginDueInMs, 3900);
    EXPECT_EQ (r.getFailuresInARow(), 2);

    // A login held back that cannot start (nothing is remembered) ends as
    // one that went well: the login page is next.
    r.heldBackLoginStarting (14100);
    r.loginEnded (14100);
    EXPECT_TRUE (r.isReachable());
    EXPECT_EQ (r.getFailuresInARow(), 0);
}

// An answer between the flip and the start of the login that it asked for
// counts as that login's: no second login starts, and a failure in that gap
// is the login's failure.
TEST (ReconnectionTest, TheGapBeforeARequestedLoginStartsCountsAsItsOwn)
{
    CVQ_Reconnection r;
    ASSERT_TRUE (r.requestAnswered (false, false, 0).startLoginNow);

    // The login is not under way yet as the account manager sees it.
    r.requestFailed (false);
    EXPECT_FALSE (r.requestAnswered (false, false, 10).startLoginNow);
    EXPECT_FALSE (r.isReachable());

    EXPECT_GE (r.loginEnded (20).loginDueInMs, 0);
    EXPECT_EQ (r.getFailuresInARow(), 1);
}

// The backend answers in part however its failures fall among its answers:
// a login whose last request finds no backend after earlier ones were
// answered (the version check dropped, say) has failed part way too, and the
// next login is held back; one that found no backend at all has not.
TEST (ReconnectionTest, ALoginThatFailsAfterItsAnswersFailedPartWayToo)
{
    CVQ_Reconnection r ({ 2000, 60000 });
    ASSERT_TRUE (r.requestAnswered (false, true, 0).startLoginNow);

    // The login, its lists: answered; its last request: no backend.
    EXPECT_FALSE (r.requestAnswered (true, false, 10).startLoginNow);
    r.requestFailed (true);
    auto d = r.loginEnded (100);
    EXPECT_EQ (d.loginDueInMs, 1900);
    EXPECT_EQ (r.getFailuresInARow(), 1);
    EXPECT_FALSE (r.isReachable());

    // The probe's answer meanwhile starts nothing: the login held back is due.
    EXPECT_FALSE (r.requestAnswered (false, false, 500).startLoginNow);

    // The login held back finds no backend at all: nothing more is held
    // back by it, and the next answer still waits for its turn.
    r.heldBackLoginStarting (2000);
    r.requestFailed (true);
    d = r.loginEnded (2100);
    EXPECT_EQ (d.loginDueInMs, -1);
    EXPECT_FALSE (r.isLoginHeldBack());
    EXPECT_FALSE (r.requestAnswered (false, false, 3000).startLoginNow);   // its wait runs yet
    EXPECT_TRUE (r.isLoginHeldBack());
}

// Retry is never held back: its answer while an automatic login runs (one
// held back, say) starts the user's login at once in that one's place, and
// what the login it replaced met does not count against the new one. Retry
// again while the user's login runs starts no other.
TEST (ReconnectionTest, RetryReplacesAnAutomaticLoginUnderWayButNotItsOwn)
{
    CVQ_Reconnection r ({ 2000, 60000 });
    ASSERT_TRUE (r.requestAnswered (false, true, 0).startLoginNow);
    r.requestFailed (true);
    r.requestAnswered (true, false, 10);
    ASSERT_EQ (r.loginEnded (100).loginDueInMs, 1900);

    // The login held back runs, and finds no backend again.
    r.heldBackLoginStarting (2000);
    r.requestFailed (true);

    // Retry's answer: the user's login, at once.
    auto d = r.requestAnswered (true, true, 2100);
    EXPECT_TRUE (d.startLoginNow);
    EXPECT_TRUE (r.isReachable());
    EXPECT_FALSE (r.isLoginHeldBack());

    // Answers while it runs, Retry's included, start nothing more.
    EXPECT_FALSE (r.requestAnswered (true, false, 2150).startLoginNow);
    EXPECT_FALSE (r.requestAnswered (true, true, 2200).startLoginNow);

    // It ends well: the pages, and no back-off left.
    d = r.loginEnded (2300);
    EXPECT_EQ (d.loginDueInMs, -1);
    EXPECT_TRUE (r.isReachable());
    EXPECT_EQ (r.getFailuresInARow(), 0);

    // A user's login that fails part way is followed by a login held back
    // as any other; Retry during that one goes at once again.
    EXPECT_FALSE (r.requestAnswered (false, false, 2400).startLoginNow);
    r.requestFailed (false);
    ASSERT_TRUE (r.requestAnswered (false, true, 2500).startLoginNow);
    r.requestFailed (true);
    EXPECT_FALSE (r.requestAnswered (true, true, 2600).startLoginNow);
    EXPECT_GE (r.loginEnded (2700).loginDueInMs, 0);
    r.heldBackLoginStarting (4700);
    EXPECT_TRUE (r.requestAnswered (true, true, 4800).startLoginNow);
}
