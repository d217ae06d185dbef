#include "CVQ_QuitSignals.h"
#include "MessagePump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>

using testsupport::pumpUntil;

namespace
{
    /** A handler that only counts, to see that the previous one comes back. */
    std::atomic<int> earlierHandlerCalls { 0 };
    extern "C" void countingHandler (int)    { ++earlierHandlerCalls; }

    class QuitSignalsTest : public ::testing::TestWithParam<int>
    {
    protected:
        void SetUp() override
        {
            struct sigaction action {};
            action.sa_handler = countingHandler;
            sigemptyset (&action.sa_mask);
            ASSERT_EQ (sigaction (GetParam(), &action, &saved), 0);
            earlierHandlerCalls = 0;
        }

        void TearDown() override
        {
            sigaction (GetParam(), &saved, nullptr);
        }

        struct sigaction saved {};
    };
}

TEST_P (QuitSignalsTest, CutsShortAtOnceWhileTheMessageThreadWaitsThenQuitsOnIt)
{
    const auto signalNumber = GetParam();
    std::promise<std::thread::id> cutShortThread;
    auto cutShort = cutShortThread.get_future();
    int quits = 0;
    bool quitOnMessageThread = false;

    {
        CVQ_QuitSignals signals ([&]
                                 {
                                     ++quits;
                                     quitOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
                                 },
                                 [&] { cutShortThread.set_value (std::this_thread::get_id()); });

        EXPECT_FALSE (signals.hasBeenSignalled());
        ASSERT_EQ (::kill (::getpid(), signalNumber), 0);

        // The message thread runs no loop here, as during the start-up probe:
        // the cut-short comes all the same, from another thread.
        ASSERT_EQ (cutShort.wait_for (std::chrono::seconds (20)), std::future_status::ready);
        EXPECT_NE (cutShort.get(), std::this_thread::get_id());
        EXPECT_TRUE (signals.hasBeenSignalled());
        EXPECT_EQ (quits, 0);

        // A second signal asks for nothing more.
        ASSERT_EQ (::kill (::getpid(), signalNumber), 0);
        EXPECT_TRUE (pumpUntil ([&] { return quits > 0; }, 20000));
        testsupport::pumpMessages (200);
        EXPECT_EQ (quits, 1);
        EXPECT_TRUE (quitOnMessageThread);
        EXPECT_EQ (earlierHandlerCalls.load(), 0);
    }

    // The earlier handler is back, and a new watcher starts unsignalled.
    ASSERT_EQ (::kill (::getpid(), signalNumber), 0);
    EXPECT_TRUE (pumpUntil ([] { return earlierHandlerCalls.load() == 1; }));

    int laterQuits = 0;
    CVQ_QuitSignals later ([&] { ++laterQuits; });
    EXPECT_FALSE (later.hasBeenSignalled());
    testsupport::pumpMessages (200);
    EXPECT_EQ (laterQuits, 0);
}

INSTANTIATE_TEST_SUITE_P (TermAndInt, QuitSignalsTest, ::testing::Values (SIGTERM, SIGINT),
                          [] (const auto& info) { return info.param == SIGTERM ? std::string ("SIGTERM") : std::string ("SIGINT"); });
