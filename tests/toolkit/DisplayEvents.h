/*
    Lets a test wait for what the X display has to say about a window.

    The framework reads the display's events only when its socket turns
    readable, yet each of its calls that waits for an answer (focus, pointer
    and window queries) also reads the events that came before that answer
    into Xlib's own queue, where they stay unhandled until something else
    arrives. The display's notice that a window got the keyboard focus is
    one of them: it comes after the call that gave the window the focus and
    may then wait for ever. These helpers make such events arrive in the
    test, as they would sooner or later for a user.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace toolkittest
{

/** Pumps messages until the framework has handled every event that the
    display has sent so far, the window's focus notices among them; false
    when the window is not on the display or the time runs out.
*/
bool handleDisplayEvents (juce::Component& window, int timeoutMilliseconds = 3000);

} // namespace toolkittest
