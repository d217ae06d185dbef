/*
    A badge of a product row: a coloured tag with a short white text
    ("DISCONTINUED", "FREE") and a pointed right end, drawn over the row's
    bottom-left corner. It paints only its tag and lets every click through
    to what lies below. Message thread only.
*/
#pragma once

#include "CV_Component.h"
#include "CV_Label.h"

class CVQ_ExtraLabel : public CV_Component
{
public:
    /** The component name is the text; the text is drawn white on the colour. */
    CVQ_ExtraLabel (const juce::String& text, juce::Colour colour, CV_GraphicThemes& themes);
    ~CVQ_ExtraLabel() override;

    void refresh() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    juce::String getText() const                        { return label.getText(); }
    juce::Colour getBadgeColour() const noexcept        { return badgeColour; }

    /** The width of the rectangular part of the tag: 10 px per character,
        not counting upper-case "I", and at least 40 px.
    */
    int getTagWidth() const;

    /** The tag's outline for a badge of that height: the rectangle and its point. */
    juce::Path getTagPath (int height) const;

private:
    CV_Label label;
    juce::Colour badgeColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_ExtraLabel)
};
