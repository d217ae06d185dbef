/*
 * Builds on ThemedTest with the widget fixture, the window that drives one widget, and helpers for
 * comparing pixel colours. WidgetTest builds the look-and-feel on the fixture's registry and then
 * makes the bright theme current. WidgetWindow turns every pointer action into a call to send,
 * which moves the system pointer and injects the event through the window's peer. The window never
 * owns the widget it holds.
 */
#include "WidgetTestSupport.h"

#include "CV_Constants.h"
#include "MessagePump.h"

namespace toolkittest
{

void WidgetTest::SetUp()
{
    ThemedTest::SetUp();
    // The look-and-feel takes the registry, so it must be created after the base SetUp and
    // destroyed before the base TearDown resets the registry.
    lookAndFeel = std::make_unique<CV_LookAndFeel> (*registry);
    registry->setTheme (ThemeIds::bright);
}

void WidgetTest::TearDown()
{
    lookAndFeel.reset();
    ThemedTest::TearDown();
}

//==============================================================================
WidgetWindow::WidgetWindow (juce::Component& widgetToHold, juce::LookAndFeel* lookAndFeel)
    : widget (widgetToHold)
{
    setLookAndFeel (lookAndFeel);
    setOpaque (true);
    addAndMakeVisible (widget);
    widget.setTopLeftPosition (10, 10);
    // The window is the widget plus 20 in each dimension, which leaves a 10-pixel grey margin on
    // every side. For example, an 80 by 30 widget gets a 100 by 50 window at (100, 100).
    setBounds (100, 100, widget.getWidth() + 20, widget.getHeight() + 20);
    addToDesktop (0);
    setVisible (true);
    toFront (true);
    // Pumping lets the new peer appear and paint before the first event is injected.
    testsupport::pumpMessages (20);
}

WidgetWindow::~WidgetWindow()
{
    // The widget belongs to the caller, so it is detached here rather than deleted, and it keeps
    // no parent that is about to disappear.
    removeChildComponent (&widget);
    removeFromDesktop();
    setLookAndFeel (nullptr);
}

void WidgetWindow::paint (juce::Graphics& g)
{
    // setOpaque(true) promises that every pixel gets painted, and this fill keeps that promise.
    g.fillAll (juce::Colours::grey);
}

void WidgetWindow::send (juce::Component& component, juce::Point<int> position, juce::ModifierKeys mods)
{
    // The position is in the component's coordinates and is converted to the window's, because the
    // peer expects window-relative points. When there is no peer, only the system pointer moves.
    const auto inWindow = getLocalPoint (&component, position);
    juce::Desktop::setMousePosition (localPointToGlobal (inWindow));

    if (auto* peer = getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
}

void WidgetWindow::hover (juce::Component& component, juce::Point<int> position)
{
    send (component, position, {});
    // Pumping lets the enter and move messages reach the widget before the next action.
    testsupport::pumpMessages (10);
}

void WidgetWindow::press (juce::Component& component, juce::Point<int> position)
{
    send (component, position, juce::ModifierKeys::leftButtonModifier);
}

void WidgetWindow::release (juce::Component& component, juce::Point<int> position)
{
    // As from a real mouse: it moves with the button held, then lets go.
    send (component, position, juce::ModifierKeys::leftButtonModifier);
    send (component, position, {});
}

void WidgetWindow::click (juce::Component& component, std::optional<juce::Point<int>> position)
{
    const auto where = position.value_or (component.getLocalBounds().getCentre());
    hover (component, where);
    press (component, where);
    release (component, where);
}

void WidgetWindow::leave()
{
    // (-50, -50) in the window's own coordinates lies outside its bounds, so the widget gets an
    // exit.
    send (*this, { -50, -50 }, {});
    testsupport::pumpMessages (10);
}

bool WidgetWindow::pressKey (juce::Component& component, const juce::KeyPress& key)
{
    component.grabKeyboardFocus();

    if (! testsupport::pumpUntil ([&] { return component.hasKeyboardFocus (false); }, 3000))
        return false;

    // The result is true once focus has arrived, even if there is no peer to deliver the key to.
    if (auto* peer = getPeer())
        peer->handleKeyPress (key);

    return true;
}

//==============================================================================
juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds());
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    // Each channel is compared within an inclusive tolerance. For example, with the default 2,
    // 0xff102030 and 0xff12201f differ by 0, 2, 0 and 1, so they count as near.
    return std::abs (a.getAlpha() - b.getAlpha()) <= tolerance
        && std::abs (a.getRed() - b.getRed()) <= tolerance
        && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

juce::Colour composed (juce::Colour below, juce::Colour above)
{
    // Starting from a cleared 1 by 1 image, the real renderer blends the second fill over the
    // first, so the result matches what widgets actually draw.
    juce::Image image (juce::Image::ARGB, 1, 1, true);
    {
        juce::Graphics g (image);
        g.setColour (below);
        g.fillAll();
        g.setColour (above);
        g.fillAll();
    }
    return image.getPixelAt (0, 0);
}

int countNear (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area, int tolerance)
{
    // An empty area means the whole image. Otherwise the area is not clipped, so callers keep it
    // inside the image.
    if (area.isEmpty())
        area = image.getBounds();

    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;

    return count;
}

} // namespace toolkittest
