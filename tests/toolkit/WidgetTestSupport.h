/*
    Helpers for the tests of the toolkit's buttons and text widgets: a
    fixture with the toolkit look-and-feel on the bright theme, a desktop
    window that holds one widget and drives it with the mouse and the
    keyboard through its window, and pixel helpers.
*/
#pragma once

#include "CV_LookAndFeel.h"
#include "ToolkitTestSupport.h"

namespace toolkittest
{

/** A themed registry, the toolkit look-and-feel following it, and the bright theme current. */
class WidgetTest : public ThemedTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** The look-and-feel's colour for one of its own ids. */
    juce::Colour lafColour (int colourId) const      { return lookAndFeel->findColour (colourId); }

    std::unique_ptr<CV_LookAndFeel> lookAndFeel;
};

//==============================================================================
/** A window on the desktop that holds one widget at (10, 10) under the
    given look-and-feel. Mouse events go through the window's peer to the
    widget under the pointer, with the system pointer moved there too, so
    that hover, press, release and click reach the widget as from a user.
*/
class WidgetWindow : public juce::Component
{
public:
    WidgetWindow (juce::Component& widget, juce::LookAndFeel* lookAndFeel);
    ~WidgetWindow() override;

    void paint (juce::Graphics&) override;

    /** Moves the pointer over the point of the component, in its own coordinates. */
    void hover (juce::Component& component, juce::Point<int> position);
    void press (juce::Component& component, juce::Point<int> position);
    void release (juce::Component& component, juce::Point<int> position);

    /** Hover, press and release at the point (the component's centre by default). */
    void click (juce::Component& component, std::optional<juce::Point<int>> position = {});

    /** Moves the pointer away from the window. */
    void leave();

    /** Gives the component the keyboard focus and sends it the key through
        the window; false when the display gives no focus in time.
    */
    bool pressKey (juce::Component& component, const juce::KeyPress& key);

private:
    void send (juce::Component& component, juce::Point<int> position, juce::ModifierKeys mods);

    juce::Component& widget;
};

//==============================================================================
/** The component drawn alone into an image of its size. */
juce::Image snapshot (juce::Component& component);

/** True when each channel differs by at most the tolerance. */
bool near (juce::Colour a, juce::Colour b, int tolerance = 2);

/** The colour that a fill with the first colour and then the second gives on
    transparent black, as the renderer composes them.
*/
juce::Colour composed (juce::Colour below, juce::Colour above);

/** How many pixels of the area are near the colour. */
int countNear (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area = {}, int tolerance = 2);

} // namespace toolkittest

/** Shows colours as hexadecimal ARGB, and rectangles as x y width height, in test messages. */
namespace juce
{
    inline void PrintTo (const Colour& colour, std::ostream* os)     { *os << colour.toDisplayString (true); }
    inline void PrintTo (const Rectangle<int>& area, std::ostream* os) { *os << area.toString(); }
}
