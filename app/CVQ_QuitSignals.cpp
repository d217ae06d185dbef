#include "CVQ_QuitSignals.h"

#include <atomic>
#include <csignal>

namespace
{
    std::atomic<bool> quitSignalled { false };
    static_assert (std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

    struct sigaction previousTerm {}, previousInt {};

    extern "C" void onQuitSignal (int)
    {
        quitSignalled.store (true);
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

CVQ_QuitSignals::CVQ_QuitSignals (std::function<void()> quit)
    : onQuit (std::move (quit))
{
    JUCE_ASSERT_MESSAGE_THREAD
    quitSignalled = false;
    install (SIGTERM, previousTerm);
    install (SIGINT, previousInt);
    startTimer (pollIntervalMs);
}

CVQ_QuitSignals::~CVQ_QuitSignals()
{
    stopTimer();
    sigaction (SIGTERM, &previousTerm, nullptr);
    sigaction (SIGINT, &previousInt, nullptr);
}

void CVQ_QuitSignals::timerCallback()
{
    if (handled || ! quitSignalled.load())
        return;

    handled = true;
    stopTimer();

    if (onQuit != nullptr)
        onQuit();
}
