/*
    Keeps the ends of started programs from being heard, as a run of the
    program that has been closed never hears them. A program that ends while
    this lives is reaped as ever, so that no process of it is left (as once
    the run that started it has gone), but the thread that reaped it is told
    that it had no such child to wait for: it tells no one, and lets go of
    whatever it held for that end (the removal of a work folder, and the
    descriptor that removal keeps open).

        const installertest::UnheardEnds closed;
        ...                                            // the installer ends
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return closed.getNumEnds() == 1; }));
        ...                                            // a later run looks at its folder

    The program's own waitpid() stands in front of the C library's (and a
    sanitizer's) for the whole test program and passes every call on; only
    while an object of this class lives does it do more.
*/
#pragma once

#include <memory>

namespace installertest
{

class UnheardEnds
{
public:
    /** Keeps every end reaped from now on unheard. */
    UnheardEnds();

    /** Ends are heard again. */
    ~UnheardEnds();

    /** How many ends have been reaped and kept unheard so far. Any thread. */
    int getNumEnds() const;

    UnheardEnds (const UnheardEnds&) = delete;
    UnheardEnds& operator= (const UnheardEnds&) = delete;

    struct Count;

private:
    std::shared_ptr<Count> count;
};

} // namespace installertest
