/*
    Holds up the thread that has just started a program, as a loaded machine
    may: once posix_spawn() has started the program, the first thread that
    the starting thread makes (the program's reaper, see ProcessLauncher) is
    made, and then the starting thread waits until the condition holds.

        const installertest::StartHold hold ([&] { return log.contains ("Installer Ended"); });

    So whatever comes of the program's end (it may end at once) comes before
    whatever the starting thread does after it has made the reaper. The
    program's own posix_spawn() and pthread_create() stand in front of the C
    library's (and a sanitizer's) for the whole test program, and pass every
    call on; only while a hold lives do they do more. The condition is
    looked at every few milliseconds, for a minute at most.
*/
#pragma once

#include <functional>

namespace installertest
{

class StartHold
{
public:
    /** Holds every program start from now on until the condition holds. */
    explicit StartHold (std::function<bool()> condition);

    /** Holds nothing more; a start held at this moment goes on. */
    ~StartHold();

    StartHold (const StartHold&) = delete;
    StartHold& operator= (const StartHold&) = delete;
};

} // namespace installertest
