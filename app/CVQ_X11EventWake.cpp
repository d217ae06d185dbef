// The framework's own X connection and lock are only declared with this set,
// and it must come before anything includes the framework's GUI module.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "CVQ_X11EventWake.h"

namespace
{
    ::Display* getFrameworkDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }
}

CVQ_X11EventWake::CVQ_X11EventWake (juce::Component& w)
    : window (&w)
{
    JUCE_ASSERT_MESSAGE_THREAD
    startTimer (pollIntervalMs);
}

CVQ_X11EventWake::~CVQ_X11EventWake()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTimer();
}

void CVQ_X11EventWake::timerCallback()
{
    auto* display = getFrameworkDisplay();
    auto* peer = window != nullptr ? window->getPeer() : nullptr;

    if (display == nullptr || peer == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;

    // A name of our own, which none of the framework's handlers answers;
    // asked for once, when the framework's connection is surely open.
    if (wakeAtom == 0)
        wakeAtom = (unsigned long) XInternAtom (display, "CORVANE_QUILLET_WAKE", False);

    // QueuedAlready reads nothing from the socket, so this look costs no I/O.
    if (XEventsQueued (display, QueuedAlready) == 0)
        return;

    const auto target = (::Window) peer->getNativeHandle();

    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = target;
    wake.xclient.message_type = (Atom) wakeAtom;
    wake.xclient.format = 32;

    XSendEvent (display, target, False, NoEventMask, &wake);
    XFlush (display);
}
