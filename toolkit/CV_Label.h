/*
    A framework label built from a style: text colour, placement and font in
    one record, with a 1-pixel border. A theme change does not recolour it;
    owners that follow the theme set a new style in their theme hooks.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CV_Label : public juce::Label
{
public:
    /** The look of a label's text. */
    struct Style
    {
        Style (juce::Colour textColour = {},
               juce::Justification textJustification = juce::Justification::centredLeft,
               juce::Font textFont = {})
            : colour (textColour), justification (textJustification), font (textFont) {}

        juce::Colour colour;
        juce::Justification justification;
        juce::Font font;
    };

    CV_Label (const juce::String& text, const Style& style, const juce::String& componentName);
    ~CV_Label() override;

    /** Applies the colour, placement and font, with a 1-pixel border. */
    void setStyle (const Style& style);

    /** Regular 14-pixel text. */
    static Style makeSmallStyle (juce::Colour colour, juce::Justification justification);

    /** 20-pixel text of the font style (see CV_Fonts). */
    static Style makeStyle (juce::Colour colour, juce::Justification justification, int fontStyle);

    /** 23-pixel text of the font style (see CV_Fonts). */
    static Style makeLargeStyle (juce::Colour colour, juce::Justification justification, int fontStyle);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_Label)
};
