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

    void setHandler (int signalNumber, void (*handler) (int))
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction (signalNumber, &action, nullptr);
    }

    extern "C" void onQuitSignal (int signalNumber)
    {
        const auto savedErrno = errno;

        if (quitSignalled.exchange (true))
        {
            // A second signal, on another thread before the first one's handler
            // put the default actions in place: it ends the process all the
            // same, once this handler returns and unblocks it.
            setHandler (signalNumber, SIG_DFL);
            raise (signalNumber);
        }
        else
        {
            // Asked again while the orderly end runs, the process ends at once.
            setHandler (SIGTERM, SIG_DFL);
            setHandler (SIGINT, SIG_DFL);
            sem_post (&wakeUp);
        }

        errno = savedErrno;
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
    setHandler (SIGTERM, onQuitSignal);
    setHandler (SIGINT, onQuitSignal);
}

CVQ_QuitSignals::~CVQ_QuitSignals()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // What runs after this object is the end of the program, which nothing
    // here listens to any more: the framework's own SIGINT handler would only
    // ask a loop that has stopped to quit.
    setHandler (SIGTERM, SIG_DFL);
    setHandler (SIGINT, SIG_DFL);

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
