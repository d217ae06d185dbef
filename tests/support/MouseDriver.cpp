/*
 * Sends synthetic mouse events to a window's peer and time-stamps them with the driver's own
 * clock. Every action goes through send(). Only wait() moves the clock on, so click() and
 * moveAndPress() first wait twice the double-click timeout to keep separate clicks apart.
 * moveTheDisplayPointer() records the real pointer's position once, and the destructor puts the
 * pointer back.
 */
#include "MouseDriver.h"

namespace testsupport
{

DesktopWindow::DesktopWindow (int width, int height)
{
    setBounds (40, 40, width, height);
    addToDesktop (0);
    setVisible (true);
}

DesktopWindow::~DesktopWindow()
{
    removeFromDesktop();
}

MouseDriver::MouseDriver (juce::Component& w)
    : window (w),
      time (juce::jmax (juce::Time::currentTimeMillis(),
                        juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime().toMilliseconds()))
{
}

MouseDriver::~MouseDriver()
{
    if (displayPointerAtStart.has_value())
        juce::Desktop::setMousePosition (*displayPointerAtStart);
}

void MouseDriver::moveTheDisplayPointer()
{
    if (! displayPointerAtStart.has_value())
        displayPointerAtStart = juce::Desktop::getMousePosition();
}

void MouseDriver::send (juce::Point<float> position, juce::ModifierKeys modifiers)
{
    if (displayPointerAtStart.has_value())
        juce::Desktop::setMousePosition (window.localPointToGlobal (position).roundToInt());

    // When the window has no peer, the event is dropped without any error.
    if (auto* peer = window.getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time);
}

void MouseDriver::moveTo (juce::Point<float> position)
{
    send (position, {});
}

void MouseDriver::press (juce::Point<float> position)
{
    send (position, juce::ModifierKeys::leftButtonModifier);
}

void MouseDriver::dragTo (juce::Point<float> position)
{
    // This is the same event as press(). It arrives as a drag because the button is already down
    // from the earlier press.
    send (position, juce::ModifierKeys::leftButtonModifier);
}

void MouseDriver::release (juce::Point<float> position)
{
    send (position, {});
}

void MouseDriver::click (juce::Point<float> position)
{
    wait (2 * juce::MouseEvent::getDoubleClickTimeout());
    press (position);
    // The press lasts 50 ms on the driver's clock, not in real time.
    wait (50);
    release (position);
}

void MouseDriver::moveAndPress (juce::Point<float> position)
{
    wait (2 * juce::MouseEvent::getDoubleClickTimeout());
    moveTo (position);
    press (position);
}

void MouseDriver::moveAndClick (juce::Point<float> position)
{
    moveAndPress (position);
    wait (50);
    release (position);
}

juce::Point<float> MouseDriver::inWindow (juce::Component& component, juce::Point<int> position) const
{
    // Converts from the component's coordinates to the window's coordinates, which are the
    // coordinates send() passes to the peer.
    return window.getLocalPoint (&component, position).toFloat();
}

juce::Point<float> MouseDriver::centreOf (juce::Component& component) const
{
    return inWindow (component, component.getLocalBounds().getCentre());
}

} // namespace testsupport
