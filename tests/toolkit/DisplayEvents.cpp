// The framework's X connection and its lock are only declared with this set,
// and it must come before anything includes the framework's GUI module.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "DisplayEvents.h"

#include "MessagePump.h"

namespace toolkittest
{

bool handleDisplayEvents (juce::Component& window, int timeoutMilliseconds)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* peer = window.getPeer();

    if (windowSystem == nullptr || peer == nullptr)
        return false;

    auto* display = windowSystem->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    const auto target = (::Window) peer->getNativeHandle();
    ::Atom wakeAtom = None;

    {
        // A round trip: every event sent before its answer is in Xlib's queue now.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        x11->xSync (display, False);
        wakeAtom = x11->xInternAtom (display, "CORVANE_QUILLET_TEST_WAKE", False);
    }

    return testsupport::pumpUntil ([&]
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;

        if (x11->xEventsQueued (display, QueuedAlready) == 0)
            return true;

        // Queued events leave the socket quiet: a message that means nothing
        // makes it readable, and the framework then reads everything queued.
        XEvent wake {};
        wake.xclient.type = ClientMessage;
        wake.xclient.window = target;
        wake.xclient.message_type = wakeAtom;
        wake.xclient.format = 32;
        x11->xSendEvent (display, target, False, NoEventMask, &wake);
        x11->xFlush (display);
        return false;
    }, timeoutMilliseconds);
}

} // namespace toolkittest
