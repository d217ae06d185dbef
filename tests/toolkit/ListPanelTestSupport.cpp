/*
 * Helpers for the list tests: plain rows, a window that puts a list panel on the desktop, and a
 * pointer that feeds mouse events through that window's peer. Every Pointer call goes through
 * getPeer(), so the window must be on the desktop first. A Pointer keeps its own position and
 * button state, so a drag is press, moveTo, then release.
 */
#include "ListPanelTestSupport.h"

namespace listtest
{

Row::Row (const juce::String& name, juce::Colour rowColour)
    : juce::Component (name), colour (rowColour)
{
    // Clicks pass through the row itself to the item behind it, while the row's children can still
    // take them.
    setInterceptsMouseClicks (false, true);
}

//==============================================================================
ListWindow::ListWindow (int width, int height, CV_ListPanel::LayoutDescriptor layout)
    : panel (std::move (layout))
{
    addAndMakeVisible (panel);
    setBounds (0, 0, width, height);
    // Being on the desktop gives the window a peer, which pointer and key events need.
    addToDesktop (0);
    setVisible (true);
}

ListWindow::~ListWindow()
{
    removeFromDesktop();
}

void ListWindow::resized()
{
    panel.setBounds (getLocalBounds());
}

void ListWindow::addRows (int count)
{
    const auto first = panel.getNumItems();

    for (int i = 0; i < count; ++i)
        panel.addOwnedItem (new Row ("Row " + juce::String (first + i)), true);

    // Lays out at once instead of waiting for the message loop, so callers can read positions
    // right after adding.
    panel.resized();
}

juce::Point<float> ListWindow::centreOf (int index)
{
    auto& it = item (index);
    return getLocalArea (&it, it.getLocalBounds()).toFloat().getCentre();
}

//==============================================================================
Pointer::Pointer (juce::Component& target, juce::MouseInputSource::InputSourceType sourceType, int sourceIndex)
    : window (target), type (sourceType), index (sourceIndex)
{
}

void Pointer::send (juce::ModifierKeys buttons)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    // Only the mouse source updates the shared modifier state, so code that reads the current
    // buttons sees the press.
    if (type == juce::MouseInputSource::InputSourceType::mouse)
        juce::ModifierKeys::currentModifiers = buttons;

    peer->handleMouseEvent (type, position, buttons, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis(), {}, index);
}

void Pointer::press (juce::Point<float> where)
{
    position = where;
    // A move without buttons comes first, so the component under the pointer is entered before it
    // is pressed.
    send ({});
    down = true;
    send (juce::ModifierKeys::leftButtonModifier);
}

void Pointer::moveTo (juce::Point<float> where, float stepLength)
{
    const auto start = position;
    // At least one step: a distance of 2500 with steps of 1000 moves in ceil (2.5) = 3 steps, and
    // a zero distance still sends one event.
    const auto steps = juce::jmax (1, (int) std::ceil (start.getDistanceFrom (where) / stepLength));

    for (int i = 1; i <= steps; ++i)
    {
        position = start + (where - start) * ((float) i / (float) steps);
        send (down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys());
    }
}

void Pointer::release()
{
    down = false;
    send ({});
}

void Pointer::click (juce::Point<float> where)
{
    press (where);
    release();
}

void Pointer::wheel (juce::Point<float> where, float deltaY)
{
    position = where;
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    window.getPeer()->handleMouseWheel (type, position, juce::Time::currentTimeMillis(), details, index);
}

juce::StringArray strings (std::initializer_list<const char*> texts)
{
    juce::StringArray result;

    for (auto* text : texts)
        result.add (text);

    return result;
}

} // namespace listtest
