#include "ParallelTurns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Every turn runs once, turn 0 on the calling thread, and the call returns
// only when all have ended.
TEST (ParallelTurns, RunsEveryTurnOnceAndWaitsForAll)
{
    for (size_t numTurns : { 0u, 1u, 4u, 16u })
    {
        SCOPED_TRACE (numTurns);
        std::vector<std::atomic<int>> runs (numTurns);
        std::thread::id firstTurnThread;

        ParallelTurns::run (numTurns, [&] (size_t turn)
        {
            if (turn == 0)
                firstTurnThread = std::this_thread::get_id();

            std::this_thread::yield();
            ++runs[turn];
        });

        for (size_t t = 0; t < numTurns; ++t)
            EXPECT_EQ (runs[t].load(), 1) << "turn " << t;

        if (numTurns > 0)
        {
            EXPECT_EQ (firstTurnThread, std::this_thread::get_id());
        }
    }
}
