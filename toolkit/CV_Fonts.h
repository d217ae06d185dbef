/*
    The only source of fonts for the toolkit and the application: ten faces
    of the open Roboto family, compiled into the program and addressed by a
    style number. Each face is parsed once and shared by every font made
    from it.
*/
#pragma once

#include <juce_graphics/juce_graphics.h>

class CV_Fonts
{
public:
    enum Style
    {
        regular = 0, italic, bold, boldItalic, light, lightItalic,
        medium, mediumItalic, thin, thinItalic,
        numStyles
    };

    /** A font of that height on the style's face. Any other style gives the
        framework's default font at its default height.
    */
    static juce::Font getFont (float height, int style);

    /** The embedded face of a style, or nullptr for a style outside 0 to 9. */
    static juce::Typeface::Ptr getTypeface (int style);

    /** The faces' notice followed by their licence's text, each paragraph
        on one line, to be shown with the program's credits.
    */
    static juce::String getLicenceText();

private:
    CV_Fonts() = delete;
};
