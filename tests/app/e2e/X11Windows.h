/*
    The test display's top-level windows, read with Xlib, so that end-to-end
    tests can see which windows a program shows without a window manager
    or any other tool. Each call opens its own connection to $DISPLAY.
*/
#pragma once

#include <juce_graphics/juce_graphics.h>
#include <sys/types.h>

#include <optional>
#include <vector>

namespace e2e
{

struct X11Window
{
    unsigned long id = 0;
    juce::String title;
    pid_t pid = 0;                      // from _NET_WM_PID, 0 when not set
    juce::Rectangle<int> bounds;        // on the screen
    bool viewable = false;
};

class X11Windows
{
public:
    /** Every top-level window (and its frame's child) that has a title. */
    static std::vector<X11Window> list();

    /** The viewable windows titled "Corvane Quillet"; of that process only when pid is above 0. */
    static std::vector<X11Window> findQuilletWindows (pid_t pid = 0);

    /** Waits until the process shows a Quillet window; nothing when the time runs out. */
    static std::optional<X11Window> waitForWindow (pid_t pid, int timeoutMs);

    /** Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW). */
    static bool requestClose (unsigned long windowId);

    /** Makes the atoms of the window-manager protocols exist, as a window
        manager does, so that a program started afterwards takes part in them
        (the framework only looks up existing ones, and a bare test display
        has none): closing through WM_DELETE_WINDOW, for one. The connection
        that made them stays open, so the display does not reset and forget
        them. Call before starting the program.
    */
    static bool prepareDisplay();

    /** The size of the default screen. */
    static juce::Rectangle<int> getScreenBounds();

private:
    X11Windows() = delete;
};

} // namespace e2e
