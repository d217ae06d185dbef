/*
    A button that shows a vector icon over a rectangular or round background
    whose colour follows the toggle state: the header buttons, the product
    rows' options button and the text editor's pencil. The icon takes the
    button's own text colour when one is set, else the theme's.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "CV_Icon.h"

class CV_IconButton : public juce::Button
{
public:
    /** Takes ownership of the icon, which may be null. The name is also the button text. */
    CV_IconButton (CV_Icon* icon, float iconScale, const juce::String& componentName);
    ~CV_IconButton() override;

    /** The background as the largest centred circle instead of the whole inner rectangle; repaints. */
    void setCircular (bool shouldBeCircular = true);
    bool isCircular() const noexcept                    { return circular; }

    /** A 1-pixel outline around the background; repaints. */
    void setOutline (bool shouldHaveOutline = true);
    bool hasOutline() const noexcept                    { return outline; }

    /** Leaves this share of the width empty left and right, and of the height
        top and bottom, around the background; repaints. The icon keeps its size.
    */
    void setMarginRatio (float newRatio);
    void setBackgroundInset (float proportion)          { setMarginRatio (proportion); }
    float getMarginRatio() const noexcept               { return marginRatio; }

    CV_Icon* getIcon() const noexcept                   { return icon.get(); }
    float getIconScale() const noexcept                 { return iconScale; }

    /** The colour the icon is drawn in for the present state, before dimming. */
    juce::Colour getIconColour() const;

    /** Draws the icon fitted into the area and scaled by the icon scale about its centre. */
    void drawIcon (juce::Graphics&, const CV_Icon* iconToDraw, juce::Rectangle<float> area) const;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    bool keyPressed (const juce::KeyPress&) override;

protected:
    /** drawIcon() in the given colour, already faded where it should be. */
    void drawIconInColour (juce::Graphics&, const CV_Icon* iconToDraw, juce::Rectangle<float> area, juce::Colour colour) const;

    /** The body colour for the present state, faded when disabled. */
    juce::Colour getBodyColour (const class CV_LookAndFeel&) const;

private:
    float iconScale;
    std::unique_ptr<CV_Icon> icon;
    bool outline = false;
    bool circular = false;
    float marginRatio = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_IconButton)
};
