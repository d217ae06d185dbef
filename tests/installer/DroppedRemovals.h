/*
    Stands for the quit of a run of the program that has heard its
    installer's end while a helper that the installer left still holds the
    folder: the removal of that folder, which waits on one of the run's
    threads until nothing holds the folder's lock, ends with the run's
    process and removes nothing.

        installertest::DroppedRemovals closing;
        ...                                            // the run hears its installer's end
        first.reset();                                 // and is closed
        closing.drop();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return closing.getNumDropped() == 1; }));

    The program's own flock() stands in front of the C library's (and a
    sanitizer's, or a stand-in's: see LockStandIns) for the whole test
    program and passes every call on; only while an object of this class
    lives does a wait for an exclusive lock (flock without LOCK_NB, which
    only such removals ask for) become a series of tries that drop() can
    end.
*/
#pragma once

#include <memory>

namespace installertest
{

class DroppedRemovals
{
public:
    /** Makes every wait for an exclusive lock from now on one that drop() can end. */
    DroppedRemovals();

    /** Later waits are the C library's again; one under way goes on until it takes its lock. */
    ~DroppedRemovals();

    /** Ends every wait under way, and every later one while this lives, without the lock. Any thread. */
    void drop();

    /** How many waits have ended so far without their lock. Any thread. */
    int getNumDropped() const;

    DroppedRemovals (const DroppedRemovals&) = delete;
    DroppedRemovals& operator= (const DroppedRemovals&) = delete;

    struct State;

private:
    std::shared_ptr<State> state;
};

} // namespace installertest
