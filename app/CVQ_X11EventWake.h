/*
    Keeps X events from waiting unread on a window nobody touches.

    The framework reads the X connection when its socket turns readable. Yet
    every call on the message thread that waits for an answer from the X
    server (the framework makes many: pointer, focus and window queries,
    image syncs) also reads the events that came in before that answer, into
    Xlib's own queue, where the socket no longer shows them. They then wait
    for the next event to arrive, which on an idle window may be never: the
    window manager's close request, or a click, does nothing until the mouse
    moves.

    A timer on the message thread looks, without touching the connection,
    whether Xlib holds such events; when it does, it sends the window a
    message that means nothing, whose arrival makes the socket readable, so
    that the framework reads everything queued. Create and destroy it on the
    message thread; it does nothing while the window is not on the desktop.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CVQ_X11EventWake : private juce::Timer
{
public:
    /** How often Xlib's queue is looked at: the longest an event can wait. */
    static constexpr int pollIntervalMs = 50;

    /** Watches the native window of the given top-level component, whichever
        one it has at the time (the framework makes a new one when the
        window's style changes). The component may be deleted first.
    */
    explicit CVQ_X11EventWake (juce::Component& window);
    ~CVQ_X11EventWake() override;

private:
    void timerCallback() override;

    juce::Component::SafePointer<juce::Component> window;
    unsigned long wakeAtom = 0;

    JUCE_DECLARE_NON_COPYABLE (CVQ_X11EventWake)
};
