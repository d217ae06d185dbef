#include "CVQ_QuitSignals.h"

#include <cerrno>
#include <csignal>
#include <semaphore.h>

namespace
{
    std::atomic<bool> quitSignalled { false };
    static_assert (std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

    // Posted by the handler (sem_post is one of the few calls allowed there)
    // and waited for by the watching thread. Made once and never destroyed,
    // since a handler may still run on another thread while an object goes.
    sem_t wakeUp;
    bool wakeUpMade = false;    // message thread only

    struct sigaction previousTerm {}, previousInt {};

    extern "C" void onQuitSignal (int)
    {
        const auto savedErrno = errno;
        quitSignalled.store (true);
        sem_post (&wakeUp);
        errno = savedErrno;
    }

    void install (int signalNumber, struct sigaction& previous)
    {
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction (signalNumber, &action, &previous);
    }
}

CVQ_QuitSignals::CVQ_QuitSignals (std::function<void()> quit, std::function<void()> cut)
    : onQuit (std::move (quit)), cutShort (std::move (cut))
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! wakeUpMade)
    {
        wakeUpMade = sem_init (&wakeUp, 0, 0) == 0;
        jassert (wakeUpMade);
    }

    // What an earlier object's signals and stop left behind means nothing now.
    while (sem_trywait (&wakeUp) == 0)
        ;

    quitSignalled = false;

    // Watching before the handlers are in, so that no signal finds nobody.
    watcher = std::thread ([this] { watch(); });
    install (SIGTERM, previousTerm);
    install (SIGINT, previousInt);
}

CVQ_QuitSignals::~CVQ_QuitSignals()
{
    JUCE_ASSERT_MESSAGE_THREAD

    sigaction (SIGTERM, &previousTerm, nullptr);
    sigaction (SIGINT, &previousInt, nullptr);

    stopping = true;
    sem_post (&wakeUp);
    watcher.join();

    cancelPendingUpdate();
}

bool CVQ_QuitSignals::hasBeenSignalled() const noexcept
{
    return quitSignalled.load();
}

void CVQ_QuitSignals::watch()
{
    juce::Thread::setCurrentThreadName ("Quit signals");

    while (! stopping.load())
    {
        // Interrupted by a signal arriving on this thread: its wake-up is
        // there to be had on the next turn.
        if (sem_wait (&wakeUp) != 0 || stopping.load() || ! quitSignalled.load())
            continue;

        if (cutShort != nullptr)
            cutShort();

        triggerAsyncUpdate();
        return;
    }
}

void CVQ_QuitSignals::handleAsyncUpdate()
{
    if (onQuit != nullptr)
        onQuit();
}
