/*
    A read-only block of text made of runs, each in its own colour and font,
    wrapped by word over the view's bounds: titles, descriptions, messages.
    Each run's text goes through the theme registry's translations. It
    draws no background, and a theme change does not recolour it: owners
    that follow the theme give it new runs or a new colour.
*/
#pragma once

#include "CV_Component.h"
#include "CV_Fonts.h"

class CV_FormattedText : public CV_Component
{
public:
    /** One run of text, held untranslated. */
    struct TextInfo
    {
        TextInfo (const juce::String& runText = {},
                  juce::Colour runColour = juce::Colour (0xff000000),
                  juce::Font runFont = CV_Fonts::getFont (20.0f, CV_Fonts::regular))
            : text (runText), colour (runColour), font (runFont) {}

        juce::String text;
        juce::Colour colour;
        juce::Font font;
    };

    CV_FormattedText (std::vector<TextInfo> runs, juce::Justification justification,
                      const juce::String& componentName, CV_GraphicThemes& themes);

    /** Empty, placed top left. */
    CV_FormattedText (const juce::String& componentName, CV_GraphicThemes& themes);

    ~CV_FormattedText() override;

    /** Replaces the whole text by the runs, each translated; refreshes. */
    void setText (std::vector<TextInfo> runs);

    /** Gives every run of the present text this colour; refreshes. */
    void setTextColour (juce::Colour colour);

    /** Where the text sits in the view; refreshes. */
    void setJustification (juce::Justification justification);

    /** The text as shown: the translated runs, one after the other. */
    juce::String getText() const;

    /** Wraps by word again, lays out and repaints. */
    void refresh() override;

    void paint (juce::Graphics&) override;
    void resized() override {}

    /** A bold 37-pixel title run. */
    static TextInfo makeTitleTextInfo (const juce::String& text, juce::Colour colour);
    /** A 16-pixel run of the font style. */
    static TextInfo makeSmallTextInfo (const juce::String& text, juce::Colour colour, int fontStyle);
    /** A 20-pixel run of the font style. */
    static TextInfo makeTextInfo (const juce::String& text, juce::Colour colour, int fontStyle);
    /** A 23-pixel run of the font style. */
    static TextInfo makeLargeTextInfo (const juce::String& text, juce::Colour colour, int fontStyle);

    /** The text as drawn. Owners may recolour it and then call refresh(). */
    juce::AttributedString attributedText;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_FormattedText)
};
