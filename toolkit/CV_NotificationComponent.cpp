/*
 * Draws a filled ellipse in the badge colour with its text centred on it in a bold 16-point font;
 * setText swaps the text and repaints, and getTextWidth lets the owner size the badge to the text.
 */
#include "CV_NotificationComponent.h"

#include "CV_Accessibility.h"
#include "CV_Fonts.h"

CV_NotificationComponent::CV_NotificationComponent (const juce::String& initialText, juce::Colour textColourToUse,
                                                    juce::Colour badgeColourToUse, CV_GraphicThemes& registry)
    : CV_Component ("Notification Badge", registry),
      text (initialText),
      textColour (textColourToUse),
      badgeColour (badgeColourToUse),
      font (CV_Fonts::getFont (16.0f, CV_Fonts::bold))
{
    CV_disableAccessibility (*this, {});
}

CV_NotificationComponent::~CV_NotificationComponent() = default;

void CV_NotificationComponent::paint (juce::Graphics& g)
{
    // Inset one pixel on each side and clamped at zero, so a badge under two pixels wide or high
    // gets an empty area instead of a negative one.
    const juce::Rectangle<int> area (1, 1, juce::jmax (getWidth() - 2, 0), juce::jmax (getHeight() - 2, 0));

    g.setColour (badgeColour);
    g.fillEllipse (area.toFloat());

    g.setFont (font);
    g.setColour (textColour);
    g.drawText (text, area, juce::Justification::centred, true);
}

void CV_NotificationComponent::setText (const juce::String& newText)
{
    text = newText;
    repaint();
}

int CV_NotificationComponent::getTextWidth() const
{
    // Rounded up before conversion: a text 23.2 pixels wide reports 24, so a badge sized from it
    // is not narrower than the text.
    return juce::roundToInt (std::ceil (font.getStringWidthFloat (text)));
}
