/*
    The maker's logo drawn from its shapes: a quill inside a ring beside the
    name, with the product's name in thin letters below, in dark marks for
    bright backgrounds or light marks for dark ones.

    A picture of the logo scaled down far loses the product name's thin
    letters; drawn at the size it is shown, the logo keeps them as well as
    the display's pixels allow. The logo pictures the program embeds are
    drawn from it too, by the resource generator.
*/
#pragma once

#include <juce_graphics/juce_graphics.h>

class CV_Logo
{
public:
    /** The size the shapes are drawn at, and the logo pictures' size. */
    static constexpr int width = 562;
    static constexpr int height = 224;

    /** Draws the logo centred in the area, as large as fits, in its proportions. */
    static void draw (juce::Graphics& g, juce::Rectangle<float> area, bool lightMarks,
                      const juce::Font& nameFont, const juce::Font& productFont);

    /** The same, in the toolkit's embedded fonts. */
    static void draw (juce::Graphics& g, juce::Rectangle<float> area, bool lightMarks);

    /** A transparent picture of that many pixels with the logo drawn centred in it. */
    static juce::Image createImage (int pixelWidth, int pixelHeight, bool lightMarks);

private:
    CV_Logo() = delete;
};
