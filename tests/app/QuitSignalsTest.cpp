#include "CVQ_QuitSignals.h"
#include "MessagePump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>

using testsupport::pumpUntil;

namespace
{
    /** A handler in place before the watcher, which must not be called while it watches. */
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
            ASSERT_EQ (sigaction (SIGTERM, &action, &savedTerm), 0);
            ASSERT_EQ (sigaction (SIGINT, &action, &savedInt), 0);
            earlierHandlerCalls = 0;
        }

        void TearDown() override
        {
            sigaction (SIGTERM, &savedTerm, nullptr);
            sigaction (SIGINT, &savedInt, nullptr);
        }

        static bool hasDefaultAction (int signalNumber)
        {
            struct sigaction current {};
            return sigaction (signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
        }

        struct sigaction savedTerm {}, savedInt {};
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
        EXPECT_FALSE (hasDefaultAction (SIGTERM) || hasDefaultAction (SIGINT));
        ASSERT_EQ (::kill (::getpid(), signalNumber), 0);

        // The message thread runs no loop here, as during the start-up probe:
        // the cut-short comes all the same, from another thread.
        ASSERT_EQ (cutShort.wait_for (std::chrono::seconds (20)), std::future_status::ready);
        EXPECT_NE (cutShort.get(), std::this_thread::get_id());
        EXPECT_TRUE (signals.hasBeenSignalled());
        EXPECT_EQ (quits, 0);

        EXPECT_TRUE (pumpUntil ([&] { return quits > 0; }, 20000));
        testsupport::pumpMessages (200);
        EXPECT_EQ (quits, 1);
        EXPECT_TRUE (quitOnMessageThread);
        EXPECT_EQ (earlierHandlerCalls.load(), 0);

        // The end that follows may be held up: asked again, with either
        // signal, the process ends at once.
        EXPECT_TRUE (hasDefaultAction (SIGTERM));
        EXPECT_TRUE (hasDefaultAction (SIGINT));
    }

    // A new watcher starts unsignalled, and its end leaves the signals with
    // their default action too: what follows it is the program's end.
    int laterQuits = 0;

    {
        CVQ_QuitSignals later ([&] { ++laterQuits; });
        EXPECT_FALSE (later.hasBeenSignalled());
        EXPECT_FALSE (hasDefaultAction (signalNumber));
        testsupport::pumpMessages (200);
    }

    EXPECT_EQ (laterQuits, 0);
    EXPECT_TRUE (hasDefaultAction (SIGTERM));
    EXPECT_TRUE (hasDefaultAction (SIGINT));
}

INSTANTIATE_TEST_SUITE_P (TermAndInt, QuitSignalsTest, ::testing::Values (SIGTERM, SIGINT),
                          [] (const auto& info) { return info.param == SIGTERM ? std::string ("SIGTERM") : std::string ("SIGINT"); });
