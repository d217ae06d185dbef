/*
 * Draws a tag filled with the badge colour and puts the white text in a child label inset 4 px;
 * the tag's rectangle widens with the text and ends in a point 0.3 of the height deep.
 */
#include "CVQ_ExtraLabel.h"

#include "CV_Fonts.h"

CVQ_ExtraLabel::CVQ_ExtraLabel (const juce::String& text, juce::Colour colour, CV_GraphicThemes& registry)
    : CV_Component (text, registry),
      label (text,
             CV_Label::Style (juce::Colour (0xffffffff), juce::Justification::centredLeft,
                              CV_Fonts::getFont (16.0f, CV_Fonts::regular)),
             text + " label"),
      badgeColour (colour)
{
    // The badge lies over the product's picture: clicks belong to the row.
    setInterceptsMouseClicks (false, false);
    label.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (label);
    // Before the badge has a size, jmax keeps the label's width at zero instead of negative.
    resized();
}

CVQ_ExtraLabel::~CVQ_ExtraLabel() = default;

void CVQ_ExtraLabel::refresh()
{
    addAndMakeVisible (label);
    resized();
}

void CVQ_ExtraLabel::resized()
{
    label.setBounds (4, 0, juce::jmax (0, getWidth() - 4), getHeight());
}

int CVQ_ExtraLabel::getTagWidth() const
{
    // "DISCONTINUED" has 12 characters, 2 of them "I", so 10 count: 100 px; "FREE" counts 4, the
    // 40 px floor.
    const auto characters = label.getText().removeCharacters ("I").length();
    return 10 * juce::jmax (characters, 4);
}

juce::Path CVQ_ExtraLabel::getTagPath (int height) const
{
    const auto t = (float) getTagWidth();
    const auto h = (float) juce::jmax (0, height);

    juce::Path tag;
    tag.addRectangle (0.0f, 0.0f, t, h);
    // Width 40, height 20: the point's tip lies at (46, 10); the tip's y uses integer halving, so
    // height 21 also gives 10.
    tag.addTriangle (t, 0.0f, t, h, t + 0.3f * h, (float) (juce::jmax (0, height) / 2));
    tag.setUsingNonZeroWinding (true);
    return tag;
}

void CVQ_ExtraLabel::paint (juce::Graphics& g)
{
    g.setColour (badgeColour);
    g.fillPath (getTagPath (getHeight()));
}
