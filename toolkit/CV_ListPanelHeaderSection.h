/*
    A header row of a list panel: the title on the left fifth, a thin rule
    across the row. Its key is kept for the list's owner, which sorts rows
    by it; the panel never reads it. Message thread only.
*/
#pragma once

#include "CV_ListPanel.h"

class CV_ListPanel::HeaderSection : public juce::Component
{
public:
    HeaderSection (const juce::String& text, juce::Colour textColour, juce::Colour backgroundColour, int key);
    ~HeaderSection() override;

    juce::String getText() const                        { return label.getText(); }
    juce::Colour getTextColour() const                  { return label.findColour (juce::Label::textColourId); }
    juce::Colour getBackgroundColour() const            { return label.findColour (juce::Label::backgroundColourId); }
    int getSortKey() const noexcept                     { return key; }

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label label;

    /** The rule's colour, drawn at half opacity; the text colour at first. */
    juce::Colour lineColour { juce::Colours::black };

private:
    int key;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderSection)
};
