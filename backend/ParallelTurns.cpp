#include "ParallelTurns.h"

#include <system_error>
#include <thread>
#include <vector>

void ParallelTurns::run (size_t numTurns, const std::function<void (size_t turn)>& turn)
{
    std::vector<std::thread> helpers;

    for (size_t t = 1; t < numTurns; ++t)
    {
        try
        {
            helpers.emplace_back (turn, t);
        }
        catch (const std::system_error&)
        {
            turn (t);   // no thread to be had: this one takes that turn too
        }
    }

    if (numTurns > 0)
        turn (0);

    for (auto& helper : helpers)
        helper.join();
}
