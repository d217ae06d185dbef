#include "SharedConnectionCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
    /** Whether the calling thread is being cut short: each caller points it
        at its own flag.
    */
    thread_local const std::atomic<bool>* callerCutShort = nullptr;

    bool isCallerCutShort()
    {
        return callerCutShort != nullptr && callerCutShort->load();
    }

    /** Waits, within a generous limit, until the condition holds. */
    bool waitUntil (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 10000 && ! condition(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        return condition();
    }

    /** The check that the object runs: each run waits at a gate until the
        test tells how it ends, so that what the callers do meanwhile is seen
        without a clock.
    */
    class GatedCheck
    {
    public:
        enum class Ending { answer, noAnswer, exception };

        bool run()
        {
            std::unique_lock<std::mutex> l (lock);
            const auto index = started++;
            changed.notify_all();
            changed.wait (l, [&] { return abandoned || endings.size() > index; });

            if (abandoned)
                return false;

            if (endings[index] == Ending::exception)
                throw std::bad_alloc();

            return endings[index] == Ending::answer;
        }

        /** Lets the next run end so, now or when it starts. */
        void end (Ending ending)
        {
            const std::lock_guard<std::mutex> sl (lock);
            endings.push_back (ending);
            changed.notify_all();
        }

        /** Lets every run end without an answer, for a test that failed. */
        void abandon()
        {
            const std::lock_guard<std::mutex> sl (lock);
            abandoned = true;
            changed.notify_all();
        }

        size_t getNumStarted() const
        {
            const std::lock_guard<std::mutex> sl (lock);
            return started;
        }

    private:
        mutable std::mutex lock;
        std::condition_variable changed;
        size_t started = 0;
        std::vector<Ending> endings;
        bool abandoned = false;
    };

    /** One thread that asks the object once, with a flag that cuts it short. */
    class Caller
    {
    public:
        enum Result { pending, answered, notAnswered, threw };

        Caller (SharedConnectionCheck& check, GatedCheck& gate)
            : gate (gate),
              thread ([this, &check]
              {
                  callerCutShort = &cutShort;

                  try
                  {
                      result = check.ask() ? answered : notAnswered;
                  }
                  catch (const std::bad_alloc&)
                  {
                      result = threw;
                  }
              })
        {
        }

        // A caller still asking here belongs to a test that failed: it is let go.
        ~Caller()
        {
            if (! hasEnded())
            {
                cutShort = true;
                gate.abandon();
            }

            thread.join();
        }

        bool hasEnded() const         { return result != pending; }
        Result waitForResult() const  { waitUntil ([this] { return hasEnded(); }); return result; }

        std::atomic<bool> cutShort { false };

    private:
        GatedCheck& gate;
        std::atomic<Result> result { pending };
        std::thread thread;
    };

    class SharedConnectionCheckTest : public ::testing::Test
    {
    protected:
        GatedCheck gate;
        SharedConnectionCheck check { [this] { return gate.run(); }, [] { return isCallerCutShort(); } };

        /** Waits until that many runs have started and that many callers wait. */
        bool waitFor (size_t started, int waiting)
        {
            return waitUntil ([&] { return gate.getNumStarted() == started && check.getNumWaiting() == waiting; });
        }
    };

    using Ending = GatedCheck::Ending;
}

// Those who come while the check runs wait for it and take its answer, as
// the one who ran it does: one run for all, whatever it finds.
TEST_F (SharedConnectionCheckTest, CallersAtOnceShareOneRunAndItsAnswer)
{
    struct Case { Ending ending; Caller::Result result; };
    const Case cases[] = { { Ending::answer, Caller::answered }, { Ending::noAnswer, Caller::notAnswered } };

    size_t runs = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ending == Ending::answer ? "answered" : "not answered");

        Caller first (check, gate);
        ASSERT_TRUE (waitFor (runs + 1, 0));

        std::vector<std::unique_ptr<Caller>> waiters;

        for (int i = 0; i < 5; ++i)
            waiters.push_back (std::make_unique<Caller> (check, gate));

        ASSERT_TRUE (waitFor (runs + 1, 5));
        EXPECT_FALSE (first.hasEnded());

        gate.end (c.ending);
        ++runs;

        EXPECT_EQ (first.waitForResult(), c.result);

        for (auto& w : waiters)
            EXPECT_EQ (w->waitForResult(), c.result);

        EXPECT_EQ (gate.getNumStarted(), runs);
        EXPECT_EQ (check.getNumWaiting(), 0);
    }

    // A caller after that gets a run of its own.
    gate.end (Ending::answer);
    EXPECT_TRUE (check.ask());
    EXPECT_EQ (gate.getNumStarted(), runs + 1);
}

// A run that ends cut short with the caller that ran it answers nobody: those
// who waited run their own, one run again for all of them, unless they are
// being cut short too.
TEST_F (SharedConnectionCheckTest, ARunCutShortLeavesItsWaitersARunOfTheirOwn)
{
    Caller first (check, gate);
    ASSERT_TRUE (waitFor (1, 0));

    Caller second (check, gate), third (check, gate), alsoCutShort (check, gate);
    ASSERT_TRUE (waitFor (1, 3));

    alsoCutShort.cutShort = true;
    first.cutShort = true;
    gate.end (Ending::noAnswer);

    EXPECT_EQ (first.waitForResult(), Caller::notAnswered);
    EXPECT_EQ (alsoCutShort.waitForResult(), Caller::notAnswered);

    // One of the two runs the next check, the other waits for it.
    ASSERT_TRUE (waitFor (2, 1));
    EXPECT_FALSE (second.hasEnded() || third.hasEnded());

    gate.end (Ending::answer);
    EXPECT_EQ (second.waitForResult(), Caller::answered);
    EXPECT_EQ (third.waitForResult(), Caller::answered);
    EXPECT_EQ (gate.getNumStarted(), 2u);
}

// A waiter cut short (its login replaced, the program ending) stops waiting at
// once, while the run goes on for the others; a caller already cut short asks
// for no run at all.
TEST_F (SharedConnectionCheckTest, AWaiterCutShortStopsWaiting)
{
    Caller first (check, gate);
    ASSERT_TRUE (waitFor (1, 0));

    Caller leaving (check, gate), staying (check, gate);
    ASSERT_TRUE (waitFor (1, 2));

    leaving.cutShort = true;
    EXPECT_EQ (leaving.waitForResult(), Caller::notAnswered);
    EXPECT_TRUE (waitFor (1, 1));
    EXPECT_FALSE (first.hasEnded() || staying.hasEnded());

    std::atomic<bool> cutShort { true };
    callerCutShort = &cutShort;
    EXPECT_FALSE (check.ask());
    callerCutShort = nullptr;
    EXPECT_EQ (gate.getNumStarted(), 1u);

    gate.end (Ending::answer);
    EXPECT_EQ (first.waitForResult(), Caller::answered);
    EXPECT_EQ (staying.waitForResult(), Caller::answered);
    EXPECT_EQ (gate.getNumStarted(), 1u);
}

// A run that ends by an exception (std::bad_alloc anywhere in a request) is
// over all the same: its exception reaches the caller that ran it, those who
// waited run their own, and a later caller gets a run rather than waiting for
// ever.
TEST_F (SharedConnectionCheckTest, ARunThatThrowsLeavesTheNextCallerARunOfItsOwn)
{
    Caller first (check, gate);
    ASSERT_TRUE (waitFor (1, 0));

    Caller waiter (check, gate);
    ASSERT_TRUE (waitFor (1, 1));

    gate.end (Ending::exception);
    EXPECT_EQ (first.waitForResult(), Caller::threw);

    ASSERT_TRUE (waitFor (2, 0));
    gate.end (Ending::answer);
    EXPECT_EQ (waiter.waitForResult(), Caller::answered);

    // With nobody waiting, on this thread.
    gate.end (Ending::exception);
    EXPECT_THROW (check.ask(), std::bad_alloc);

    gate.end (Ending::noAnswer);
    EXPECT_FALSE (check.ask());
    EXPECT_EQ (gate.getNumStarted(), 4u);
}
