/*
 * Replaces waitpid for the whole test program and forwards every call to the next definition that
 * dlsym finds. While an UnheardEnds object is current, each successful reap is counted in that
 * object's Count and reported to the caller as -1 with ECHILD.
 */
#include "UnheardEnds.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <mutex>
#include <sys/wait.h>

namespace installertest
{

struct UnheardEnds::Count
{
    std::atomic<int> ends { 0 };
};

namespace
{
    std::mutex currentLock;
    // getCurrent copies this pointer under the lock. A waitpid that already holds a copy can still
    // count into it after the destructor has let go.
    std::shared_ptr<UnheardEnds::Count> current;      // guarded by currentLock

    std::shared_ptr<UnheardEnds::Count> getCurrent()
    {
        const std::lock_guard<std::mutex> l (currentLock);
        return current;
    }
}

UnheardEnds::UnheardEnds()
    : count (std::make_shared<Count>())
{
    const std::lock_guard<std::mutex> l (currentLock);
    current = count;
}

UnheardEnds::~UnheardEnds()
{
    const std::lock_guard<std::mutex> l (currentLock);
    current.reset();
}

int UnheardEnds::getNumEnds() const
{
    return count->ends.load();
}

} // namespace installertest

using namespace installertest;

extern "C" pid_t waitpid (pid_t pid, int* status, int options)
{
    using Function = pid_t (*) (pid_t, int*, int);
    // Looked up once, on the first call, and then reused for every later call.
    static const auto next = reinterpret_cast<Function> (::dlsym (RTLD_NEXT, "waitpid"));

    const auto reaped = next (pid, status, options);

    // Reaped, and gone: but for the one who waited, it never was.
    if (reaped > 0)
    {
        if (const auto unheard = getCurrent(); unheard != nullptr)
        {
            ++unheard->ends;
            errno = ECHILD;
            return -1;
        }
    }

    return reaped;
}
