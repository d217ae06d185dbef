/*
    Turns SIGTERM and SIGINT into the framework's orderly quit, the same
    path as the window's close button, so that the settings are saved and
    every thread is stopped however the program is asked to end.

    A signal handler may do almost nothing, so it only sets a flag and wakes
    a thread of this object's. That thread first runs the cut-short action,
    which ends whatever the message thread may be waiting for (the start-up
    reachability probe runs on it before the message loop does), and then
    posts the quit to the message thread. So a signal ends the program at
    any moment: at once while the loop runs, as soon as the waiting ends
    before it does.

    The first signal also gives both signals back their default action: the
    orderly end can itself be held up (a display that no longer answers, a
    file system that hangs), and a second SIGTERM or SIGINT then ends the
    process at once, as the user asking again expects.

    Create it on the message thread once the framework is set up (it
    replaces the framework's own SIGINT handler); destroying it leaves both
    signals with their default action, for the rest of the program's end.
    One at a time.
*/
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <thread>

class CVQ_QuitSignals : private juce::AsyncUpdater
{
public:
    /** Installs the handlers and starts watching. After the first signal,
        `cutShort` runs once on the watching thread and `onQuit` once on the
        message thread; either may be empty. Any later signal takes its
        default action.
    */
    CVQ_QuitSignals (std::function<void()> onQuit, std::function<void()> cutShort = {});
    ~CVQ_QuitSignals() override;

    /** True once SIGTERM or SIGINT has arrived. Any thread. */
    bool hasBeenSignalled() const noexcept;

private:
    /** The watching thread: waits for the first signal, cuts short, posts the quit. */
    void watch();

    /** Message thread, posted by the watching thread: runs onQuit. */
    void handleAsyncUpdate() override;

    const std::function<void()> onQuit;
    const std::function<void()> cutShort;
    std::atomic<bool> stopping { false };
    std::thread watcher;

    JUCE_DECLARE_NON_COPYABLE (CVQ_QuitSignals)
};
