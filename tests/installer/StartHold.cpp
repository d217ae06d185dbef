/*
 * Holds back a thread that has just spawned a program, at the next thread it creates, until a
 * test's condition holds. StartHold installs its condition as the shared hold. The replacement
 * posix_spawn tags the calling thread with the current hold after a successful spawn. The
 * replacement pthread_create on that same thread then sleeps once the new thread exists. It waits
 * until the condition returns true, the hold is destroyed or replaced, or a minute passes. Both
 * replacements forward to the next definitions found through dlsym.
 */
#include "StartHold.h"

#include <chrono>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <thread>
#include <utility>

namespace installertest
{

namespace
{
    std::mutex holdLock;
    std::shared_ptr<std::function<bool()>> heldUntil;      // guarded by holdLock

    // Set on the thread that has started a program, until it makes a thread.
    thread_local std::shared_ptr<std::function<bool()>> startedHere;

    std::shared_ptr<std::function<bool()>> getHold()
    {
        const std::lock_guard<std::mutex> l (holdLock);
        return heldUntil;
    }

    bool isHoldGone (const std::shared_ptr<std::function<bool()>>& hold)
    {
        // Compares pointers, so a new StartHold, as well as destruction, releases a thread waiting
        // on an older one.
        return getHold() != hold;
    }

    template <typename Function>
    Function findNext (const char* name)
    {
        return reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
    }
}

StartHold::StartHold (std::function<bool()> condition)
{
    const std::lock_guard<std::mutex> l (holdLock);
    heldUntil = std::make_shared<std::function<bool()>> (std::move (condition));
}

StartHold::~StartHold()
{
    const std::lock_guard<std::mutex> l (holdLock);
    heldUntil.reset();
}

} // namespace installertest

using namespace installertest;

extern "C" int posix_spawn (pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                            const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    using Function = int (*) (pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                              char* const[], char* const[]);
    static const auto next = findNext<Function> ("posix_spawn");

    const auto result = next (pid, path, actions, attributes, argv, envp);

    // The tag is replaced by the current hold, which is null when no StartHold exists.
    if (result == 0)
        startedHere = getHold();

    return result;
}

extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*body) (void*), void* argument)
{
    using Function = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
    static const auto next = findNext<Function> ("pthread_create");

    const auto result = next (thread, attributes, body, argument);

    // Clearing the tag means only the first thread created after a spawn waits.
    if (const auto hold = std::exchange (startedHere, {}); hold != nullptr)
    {
        // The one-minute cap keeps a condition that never turns true from hanging the program.
        const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::minutes (1);

        while (! isHoldGone (hold) && ! (*hold)() && std::chrono::steady_clock::now() < giveUpAt)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return result;
}
