/*
 * Builds a header row: a label with the title over the leftmost fifth, and a half-transparent
 * one-pixel rule across the middle of the row. The label is hidden from accessibility, and the
 * header itself is announced with the title.
 */
#include "CV_ListPanelHeaderSection.h"

#include "CV_Accessibility.h"
#include "CV_Fonts.h"

CV_ListPanel::HeaderSection::HeaderSection (const juce::String& text, juce::Colour textColour,
                                            juce::Colour backgroundColour, int sortKey)
    : juce::Component (text), lineColour (textColour), key (sortKey)
{
    addAndMakeVisible (label);
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setFont (CV_Fonts::getFont (23.0f, CV_Fonts::regular));
    label.setColour (juce::Label::textColourId, textColour);
    label.setColour (juce::Label::backgroundColourId, backgroundColour);
    label.setBorderSize (juce::BorderSize<int> (1));
    CV_disableAccessibility (label);

    // The header itself is what a screen reader announces.
    CV_setAccessibility (*this, true, text);
}

CV_ListPanel::HeaderSection::~HeaderSection() = default;

void CV_ListPanel::HeaderSection::paint (juce::Graphics& g)
{
    g.setColour (lineColour.withAlpha ((juce::uint8) 128));
    // The rule sits on the middle row of pixels: a height of 31 puts it at y 15.
    g.fillRect (0, (getHeight() - 1) / 2, getWidth(), 1);
}

void CV_ListPanel::HeaderSection::resized()
{
    // Truncation sets the width: an item 250 wide gives a label 50 wide.
    label.setBounds (0, 0, juce::jmin (getWidth(), (int) (0.2 * getWidth())), getHeight());
}
