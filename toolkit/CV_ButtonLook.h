/*
    The painting rules that every toolkit button shares: whether the button
    is drawn with the toolkit look-and-feel at all, the dark veil over a
    hovered or pressed button, the faded colours of a disabled one, the text
    font at the look-and-feel's scale and the areas that margins leave.
    Also lets the space bar press a focused button as the return key does.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "CV_LookAndFeel.h"

class CV_ButtonLook
{
public:
    /** The component's effective look-and-feel when it is the toolkit's, else nullptr. */
    static CV_LookAndFeel* getToolkitLookAndFeel (const juce::Component& component);

    /** Black at alpha 26 while pressed, 8 while hovered, transparent otherwise. */
    static juce::Colour getVeil (bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown);

    /** The colour at 30 % of its alpha. */
    static juce::Colour dimmed (juce::Colour colour);

    /** dimmed() when the component or one of its parents is disabled. */
    static juce::Colour dimmedWhenDisabled (const juce::Component& component, juce::Colour colour);

    /** A copy of the font at the look-and-feel's text scale. */
    static juce::Font getTextFont (juce::Font font, const CV_LookAndFeel& lookAndFeel);

    /** The bounds less one pixel on every side. */
    static juce::Rectangle<int> getInnerBounds (const juce::Component& component);

    /** The corner size of a rounded body of that height: a third of it, at most 6. */
    static float getCornerSize (float height);

    /** The areas that a margin ratio leaves inside a component: the inner
        rectangle (a share of the width left and right, of the height top and
        bottom, cut to whole pixels) and the largest square centred in it.
    */
    struct Areas
    {
        Areas (const juce::Component& component, float marginRatio);

        juce::Rectangle<int> inner;
        juce::Rectangle<int> square;
    };

    /** Presses the button on the space bar; false for any other key. */
    static bool pressOnSpace (juce::Button& button, const juce::KeyPress& key);

private:
    CV_ButtonLook() = delete;
};
