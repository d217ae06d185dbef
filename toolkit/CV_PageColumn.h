/*
    The centred column that the toolkit's full-window pages (login, splash)
    stack their widgets in: widgets half the page wide but never wider than
    400 pixels, each at its own height, with growing spacers between them
    that share the height left over.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CV_PageColumn
{
public:
    /** A column with no wrap, its items centred across and along, that
        starts with the picture's row when the picture is a child of the page.
    */
    static juce::FlexBox makeColumn (const juce::Component& page, juce::Component* picture);

    /** The width of every widget on a page of the given width. */
    static float getItemWidth (int pageWidth);

    /** The component at that width and height, never stretched or shrunk, centred across. */
    static juce::FlexItem makeItem (juce::Component& component, float width, float height);

    /** An empty space that takes this share of the height left over. */
    static juce::FlexItem makeSpacer (float grow);

    /** Whether the component exists and is a child of the page. */
    static bool isChildOf (const juce::Component* component, const juce::Component& page);

private:
    CV_PageColumn() = delete;
};
