// Before Xlib's macros, which clash with its names.
#include <gtest/gtest.h>

#include "MessagePump.h"

// The framework's X connection and lock are only declared with this set.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "CVQ_X11EventWake.h"

using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    struct ClickCounter : public juce::Component
    {
        void mouseDown (const juce::MouseEvent&) override   { ++presses; }
        void mouseUp (const juce::MouseEvent&) override     { ++releases; }

        int presses = 0, releases = 0;
    };

    /** Sends the window a click at (x, y) through the server and then waits for
        an answer from it, as the framework does in many of its calls: the
        answer's wait reads the click into Xlib's queue, and the socket that the
        message loop watches shows nothing more. Returns the events left queued.
    */
    int sendClickAndLeaveItUnread (juce::ComponentPeer& peer, int x, int y)
    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        const auto target = (::Window) peer.getNativeHandle();

        juce::XWindowSystemUtilities::ScopedXLock lock;

        for (const auto type : { ButtonPress, ButtonRelease })
        {
            XEvent event {};
            event.xbutton.type = type;
            event.xbutton.window = target;
            event.xbutton.root = DefaultRootWindow (display);
            event.xbutton.x = x;
            event.xbutton.y = y;
            event.xbutton.button = Button1;
            event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            event.xbutton.same_screen = True;
            XSendEvent (display, target, False, NoEventMask, &event);
        }

        XSync (display, False);
        return XEventsQueued (display, QueuedAlready);
    }
}

TEST (X11EventWakeTest, EventsReadAwayFromTheSocketStillReachAnIdleWindow)
{
    ClickCounter content;
    juce::DocumentWindow window ("X11EventWakeTest", juce::Colours::black, 0, false);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (&content, false);
    window.setBounds (100, 100, 240, 160);
    window.addToDesktop();
    window.setVisible (true);

    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    pumpMessages (300); // the window's first paints and the server's answers to them

    const CVQ_X11EventWake wake (window);
    ASSERT_GE (sendClickAndLeaveItUnread (*peer, 40, 40), 2) << "the click is waiting in Xlib's queue";

    EXPECT_TRUE (pumpUntil ([&] { return content.releases == 1; }, 3000));
    EXPECT_EQ (content.presses, 1);

    // The window's native window is made again on a style change; the wake
    // follows it to the new one.
    window.setUsingNativeTitleBar (false);
    window.setUsingNativeTitleBar (true);
    peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    pumpMessages (300);

    ASSERT_GE (sendClickAndLeaveItUnread (*peer, 40, 40), 2);
    EXPECT_TRUE (pumpUntil ([&] { return content.releases == 2; }, 3000));
    EXPECT_EQ (content.presses, 2);
}
