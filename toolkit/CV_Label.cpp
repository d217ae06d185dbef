/*
 * Builds framework labels from a Style record and gives three preset styles that differ only in
 * font size (14, 20 or 23 pixels from CV_Fonts), each with the caller's colour and placement; the
 * small one is always regular.
 */
#include "CV_Label.h"

#include "CV_Fonts.h"

CV_Label::CV_Label (const juce::String& text, const Style& style, const juce::String& componentName)
    : juce::Label (componentName, text)
{
    setStyle (style);
}

CV_Label::~CV_Label() = default;

void CV_Label::setStyle (const Style& style)
{
    setJustificationType (style.justification);
    setFont (style.font);
    setColour (textColourId, style.colour);
    // Set on every call, so applying a style also resets a border set by hand.
    setBorderSize (juce::BorderSize<int> (1));
}

CV_Label::Style CV_Label::makeSmallStyle (juce::Colour colour, juce::Justification justification)
{
    return { colour, justification, CV_Fonts::getFont (14.0f, CV_Fonts::regular) };
}

CV_Label::Style CV_Label::makeStyle (juce::Colour colour, juce::Justification justification, int fontStyle)
{
    return { colour, justification, CV_Fonts::getFont (20.0f, fontStyle) };
}

CV_Label::Style CV_Label::makeLargeStyle (juce::Colour colour, juce::Justification justification, int fontStyle)
{
    return { colour, justification, CV_Fonts::getFont (23.0f, fontStyle) };
}
