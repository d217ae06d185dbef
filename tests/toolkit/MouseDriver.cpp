/*
 * Puts a plain component on the desktop so that it has a native peer, and drives a real mouse
 * through that peer. MouseDriver sends every event straight to the peer with a time stamp from its
 * own clock, which starts at the current time and moves only through wait(). This makes the length
 * of a press exact, however slowly the test itself runs. press and dragTo send the left button
 * held down, release sends no buttons, and click spaces itself from any earlier event before
 * pressing.
 */
#include "MouseDriver.h"

namespace toolkittest
{

DesktopWindow::DesktopWindow (int width, int height)
{
    // A fixed place on the screen. addToDesktop creates the peer that MouseDriver needs, and
    // setVisible makes it show.
    setBounds (40, 40, width, height);
    addToDesktop (0);
    setVisible (true);
}

DesktopWindow::~DesktopWindow()
{
    // Takes the peer away before the component goes.
    removeFromDesktop();
}

MouseDriver::MouseDriver (juce::Component& w)
    : window (w), time (juce::Time::currentTimeMillis())
{
    // Without a peer no event could be delivered; in release builds send() then quietly does
    // nothing.
    jassert (window.getPeer() != nullptr);
}

void MouseDriver::send (juce::Point<float> position, juce::ModifierKeys modifiers)
{
    // The position is in the window's own coordinates, as the peer of a desktop component takes
    // them.
    if (auto* peer = window.getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time);
}

void MouseDriver::press (juce::Point<float> position)
{
    send (position, juce::ModifierKeys::leftButtonModifier);
}

void MouseDriver::dragTo (juce::Point<float> position)
{
    // The same event as a press; the peer treats it as a drag because the button is already down
    // from the earlier press.
    send (position, juce::ModifierKeys::leftButtonModifier);
}

void MouseDriver::release (juce::Point<float> position)
{
    // Empty modifiers mean no button is held, which the peer reads as the end of the press.
    send (position, {});
}

void MouseDriver::click (juce::Point<float> position)
{
    // Twice the double-click timeout keeps this press from pairing with an earlier click into a
    // double-click.
    wait (2 * juce::MouseEvent::getDoubleClickTimeout());
    press (position);
    // The press lasts 50 ms on the driver's clock.
    wait (50);
    release (position);
}

} // namespace toolkittest
