/*
 * A menu row: a label inset by a square of the row's height, in its own colour or the theme's,
 * under a hover and pressed veil painted from the enclosing list item's mouse state. Return and a
 * screen reader's press both call trigger, which tells the listeners, such as the popup menu.
 */
#include "CV_PopupMenuItem.h"

#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"

CV_PopupMenuItem::CV_PopupMenuItem (CV_GraphicThemes& registry, const juce::String& text, juce::Colour colour)
    : CV_Component ("Menu Item", registry),
      label (text, CV_Label::makeStyle (juce::Colour (0xff000000), juce::Justification::centredLeft, CV_Fonts::regular),
             "Item Label"),
      textColour (colour)
{
    // The row carries the text for screen readers, and the label is hidden from them so the text
    // is not read twice.
    CV_setAccessibility (*this, true, text);
    CV_disableAccessibility (label);
    // The style's black is replaced at once by the real colour.
    label.setColour (juce::Label::textColourId, getTextColour());

    // Clicks go to the list item around the row.
    setInterceptsMouseClicks (false, false);

    addAndMakeVisible (label);
    resized();
}

CV_PopupMenuItem::~CV_PopupMenuItem() = default;

juce::Colour CV_PopupMenuItem::getTextColour() const
{
    return hasCustomColour() ? textColour : themes.getColour (ThemeIds::labelMainColour);
}

void CV_PopupMenuItem::trigger()
{
    listeners.call ([this] (Listener& l) { l.itemTriggered (this); });
}

void CV_PopupMenuItem::paint (juce::Graphics& g)
{
    // The list item takes the mouse for the row, so the shading follows it.
    auto* item = getParentComponent();

    if (item == nullptr)
        return;

    // A veil of the text colour: darker on a bright theme, lighter on a dark one.
    const auto shade = themes.getColour (ThemeIds::labelMainColour);

    // Pressed wins over hover: alpha 76 of 255 is about 30 percent, 26 about 10.
    if (item->isMouseButtonDown (true))
        g.fillAll (shade.withAlpha ((juce::uint8) 76));
    else if (item->isMouseOver (true))
        g.fillAll (shade.withAlpha ((juce::uint8) 26));
}

bool CV_PopupMenuItem::keyPressed (const juce::KeyPress& key)
{
    // Any other key is left unhandled.
    if (key.getKeyCode() != juce::KeyPress::returnKey)
        return false;

    trigger();
    return true;
}

void CV_PopupMenuItem::resized()
{
    // The text starts a square's width in.
    const auto indent = juce::jmin (getWidth(), getHeight());
    // On a 200 by 25 row the label starts at x 25 and is 175 wide.
    label.setBounds (getLocalBounds().withTrimmedLeft (indent));
}

void CV_PopupMenuItem::themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme)
{
    // A theme change can move the main label colour, so the label's colour is taken again before
    // the base class handles the rest.
    label.setColour (juce::Label::textColourId, getTextColour());
    CV_Component::themeChanged (registry, newTheme);
}

std::unique_ptr<juce::AccessibilityHandler> CV_PopupMenuItem::createAccessibilityHandler()
{
    // A screen reader's press takes the same path as Return.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::button,
                                                         juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                                                 [this] { trigger(); }));
}
