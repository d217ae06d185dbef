/*
 * Shows a list of text runs, each with its own colour and font, as one word-wrapped block. setText
 * translates each run through the theme registry and appends it to the public attributed string.
 * Every setter ends in refresh, which restores word wrap, lays out and repaints before paint draws
 * the string over the whole view.
 */
#include "CV_FormattedText.h"

CV_FormattedText::CV_FormattedText (std::vector<TextInfo> runs, juce::Justification justification,
                                    const juce::String& componentName, CV_GraphicThemes& registry)
    : CV_Component (componentName, registry)
{
    // Set before setText so that the refresh it ends with already lays out with this
    // justification.
    attributedText.setJustification (justification);
    setText (std::move (runs));
}

CV_FormattedText::CV_FormattedText (const juce::String& componentName, CV_GraphicThemes& registry)
    : CV_Component (componentName, registry)
{
    attributedText.setJustification (juce::Justification::left);
    attributedText.setWordWrap (juce::AttributedString::byWord);
}

CV_FormattedText::~CV_FormattedText() = default;

void CV_FormattedText::setText (std::vector<TextInfo> runs)
{
    // Earlier runs are dropped, not kept: an empty vector leaves the view blank.
    attributedText.clear();

    for (const auto& run : runs)
        attributedText.append (themes.translate (run.text), run.font, run.colour);

    refresh();
}

void CV_FormattedText::setTextColour (juce::Colour colour)
{
    attributedText.setColour (colour);
    refresh();
}

void CV_FormattedText::setJustification (juce::Justification justification)
{
    attributedText.setJustification (justification);
    refresh();
}

juce::String CV_FormattedText::getText() const
{
    return attributedText.getText();
}

void CV_FormattedText::refresh()
{
    // Owners may change the public attributedText directly, so word wrap is set back here each
    // time before laying out.
    attributedText.setWordWrap (juce::AttributedString::byWord);
    resized();
    repaint();
}

void CV_FormattedText::paint (juce::Graphics& g)
{
    attributedText.draw (g, getLocalBounds().toFloat());
}

CV_FormattedText::TextInfo CV_FormattedText::makeTitleTextInfo (const juce::String& text, juce::Colour colour)
{
    return { text, colour, CV_Fonts::getFont (37.0f, CV_Fonts::bold) };
}

CV_FormattedText::TextInfo CV_FormattedText::makeSmallTextInfo (const juce::String& text, juce::Colour colour, int fontStyle)
{
    return { text, colour, CV_Fonts::getFont (16.0f, fontStyle) };
}

CV_FormattedText::TextInfo CV_FormattedText::makeTextInfo (const juce::String& text, juce::Colour colour, int fontStyle)
{
    return { text, colour, CV_Fonts::getFont (20.0f, fontStyle) };
}

// An out-of-range fontStyle gives the framework's default font at its own height, not 23 pixels.
CV_FormattedText::TextInfo CV_FormattedText::makeLargeTextInfo (const juce::String& text, juce::Colour colour, int fontStyle)
{
    return { text, colour, CV_Fonts::getFont (23.0f, fontStyle) };
}
