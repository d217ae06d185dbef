/*
    A window on the desktop and a mouse that drives its real mouse path:
    presses, drags and releases go through the window's peer, so that
    hit-testing, click interception, mouse listeners and double-click
    detection all run as they do for a user. Each driver keeps its own clock
    for the events' time stamps, so that tests set press lengths exactly; it
    starts after the last press any driver made, so that a new driver's
    first click never joins an old one's into a double click.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace testsupport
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
    /** Events go to the window's peer as they are sent; none go while the
        window is off the desktop.
    */
    explicit MouseDriver (juce::Component& window);

    /** Puts the display's own pointer back where it was, if it moved it. */
    ~MouseDriver();

    /** Moves the display's own pointer to every point the driver sends, from
        now on. A button held down asks the display, not the events, whether
        the pointer is still over it: a drag off a button and back, or under
        a view that moves, plays out as for a hand only this way.
    */
    void moveTheDisplayPointer();

    /** A press and a release at one point, well apart in time from the last event. */
    void click (juce::Point<float> position);

    /** The same with the pointer moved there first, as a hand's click:
        what lies under the point is entered before it is pressed.
    */
    void moveAndClick (juce::Point<float> position);

    /** Moves the pointer there and presses, well apart in time from the last event. */
    void moveAndPress (juce::Point<float> position);

    /** Moves the pointer there with no button down. */
    void moveTo (juce::Point<float> position);

    void press (juce::Point<float> position);
    void dragTo (juce::Point<float> position);
    void release (juce::Point<float> position);

    /** Moves the driver's clock on. */
    void wait (int milliseconds)                { time += milliseconds; }

    /** A point of a component in the window's coordinates. */
    juce::Point<float> inWindow (juce::Component& component, juce::Point<int> position) const;

    /** The middle of a component in the window's coordinates. */
    juce::Point<float> centreOf (juce::Component& component) const;

private:
    void send (juce::Point<float> position, juce::ModifierKeys modifiers);

    juce::Component& window;
    juce::int64 time;
    std::optional<juce::Point<int>> displayPointerAtStart;
};

} // namespace testsupport
