/*
 * Replaces flock for the whole test program and passes each call on to the next definition dlsym
 * finds. The exception is a waiting exclusive lock made while a DroppedRemovals object lives: it
 * becomes non-blocking tries separated by waits of up to 20 ms, which drop() can end with EIO. The
 * live object's State is published through a mutex-guarded shared pointer.
 */
#include "DroppedRemovals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <sys/file.h>

namespace installertest
{

struct DroppedRemovals::State
{
    std::mutex lock;
    std::condition_variable droppedNow;
    bool dropped = false;               // guarded by lock
    // Atomic because getNumDropped reads it without taking lock.
    std::atomic<int> numDropped { 0 };
};

namespace
{
    std::mutex currentLock;
    // Copied out by getCurrent, so a flock under way keeps its State after the object is
    // destroyed.
    std::shared_ptr<DroppedRemovals::State> current;      // guarded by currentLock

    std::shared_ptr<DroppedRemovals::State> getCurrent()
    {
        const std::lock_guard<std::mutex> l (currentLock);
        return current;
    }
}

DroppedRemovals::DroppedRemovals()
    : state (std::make_shared<State>())
{
    const std::lock_guard<std::mutex> l (currentLock);
    current = state;
}

DroppedRemovals::~DroppedRemovals()
{
    const std::lock_guard<std::mutex> l (currentLock);
    current.reset();
}

void DroppedRemovals::drop()
{
    {
        const std::lock_guard<std::mutex> l (state->lock);
        state->dropped = true;
    }

    state->droppedNow.notify_all();
}

int DroppedRemovals::getNumDropped() const
{
    return state->numDropped.load();
}

} // namespace installertest

using namespace installertest;

extern "C" int flock (int fd, int operation)
{
    using Function = int (*) (int, int);
    static const auto next = reinterpret_cast<Function> (::dlsym (RTLD_NEXT, "flock"));

    const auto state = getCurrent();

    // For example, LOCK_EX|LOCK_NB, LOCK_SH and LOCK_UN all pass straight on.
    if (state == nullptr || (operation & (LOCK_EX | LOCK_NB)) != LOCK_EX)
        return next (fd, operation);

    // Tries that do not wait, and between them a short wait for drop(): a
    // thread that waits in the kernel cannot be called back.
    std::unique_lock<std::mutex> l (state->lock);

    for (;;)
    {
        if (state->dropped)
        {
            ++state->numDropped;
            errno = EIO;
            return -1;
        }

        // Released during the try so drop() is not held up.
        l.unlock();
        const auto result = next (fd, operation | LOCK_NB);

        if (result == 0 || errno != EWOULDBLOCK)
            return result;

        l.lock();
        // The predicate lets a drop() made before this wait end it at once.
        state->droppedNow.wait_for (l, std::chrono::milliseconds (20), [&state] { return state->dropped; });
    }
}
