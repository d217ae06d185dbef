/*
    The centred column that the toolkit's full-window pages (login, splash)
    stack their widgets in: widgets half the page wide but never wider than
    400 pixels, each at its own height, with growing spacers between them
    that share the height left over. Also makes the page's optional picture.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CV_PageColumn
{
public:
    /** A column with no wrap, its items centred across and along, that
        starts with the picture's row when the picture is a child of the page.
    */
    static juce::FlexBox makeColumn (const juce::Component& page, juce::ImageComponent* picture);

    /** The width of every widget on a page of the given width. */
    static float getItemWidth (int pageWidth);

    /** The component at that width and height, never stretched or shrunk, centred across. */
    static juce::FlexItem makeItem (juce::Component& component, float width, float height);

    /** An empty space that takes this share of the height left over. */
    static juce::FlexItem makeSpacer (float grow);

    /** A picture view that shows the image centred, reduced to fit but never enlarged. */
    static std::unique_ptr<juce::ImageComponent> makePicture (const juce::Image& image);

    /** Whether the component exists and is a child of the page. */
    static bool isChildOf (const juce::Component* component, const juce::Component& page);

private:
    CV_PageColumn() = delete;
};
