/*
    Shares a piece of work out between the calling thread and a few helper
    threads, for the long lists of a catalogue refresh: turn 0 runs on the
    calling thread, every other turn on a thread of its own, and the call
    returns once every turn has ended. A turn for which no thread can be had
    runs on the calling thread instead, so the work is always done.

    The turns must touch nothing that another turn writes.
*/
#pragma once

#include <cstddef>
#include <functional>

class ParallelTurns
{
public:
    static void run (size_t numTurns, const std::function<void (size_t turn)>& turn);

private:
    ParallelTurns() = delete;
};
