/*
    A window on the desktop and a mouse that drives its real mouse path:
    presses, drags and releases go through the window's peer, so that
    hit-testing, click interception, mouse listeners and double-click
    detection all run as they do for a user. Each driver keeps its own clock
    for the events' time stamps, so that tests set press lengths exactly.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace toolkittest
{

/** A plain window of the given size on the desktop, until it is destroyed. */
class DesktopWindow : public juce::Component
{
public:
    DesktopWindow (int width, int height);
    ~DesktopWindow() override;
};

class MouseDriver
{
public:
    /** The window must be on the desktop. */
    explicit MouseDriver (juce::Component& window);

    /** A press and a release at one point, well apart in time from the last event. */
    void click (juce::Point<float> position);

    void press (juce::Point<float> position);
    void dragTo (juce::Point<float> position);
    void release (juce::Point<float> position);

    /** Moves the driver's clock on. */
    void wait (int milliseconds)                { time += milliseconds; }

private:
    void send (juce::Point<float> position, juce::ModifierKeys modifiers);

    juce::Component& window;
    juce::int64 time;
};

} // namespace toolkittest
