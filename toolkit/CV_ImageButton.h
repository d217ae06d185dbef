/*
    A button that shows a picture, such as the account picture: centred and
    only ever scaled down, optionally cropped to a circle with a soft shadow
    and a thin outline.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CV_ImageButton : public juce::Button
{
public:
    CV_ImageButton (const juce::Image& image, const juce::String& componentName);
    ~CV_ImageButton() override;

    /** Replaces the picture; repaints. */
    void setImage (const juce::Image& newImage);
    const juce::Image& getImage() const noexcept                { return image; }

    /** Crops the picture to the largest centred circle, with a shadow; repaints. */
    void setCircular (bool shouldBeCircular = true);
    bool isCircular() const noexcept                            { return circular; }

    /** A 1-pixel outline around the picture (round when circular); repaints. */
    void setOutline (bool shouldHaveOutline = true);
    void setOutlined (bool shouldHaveOutline)                   { setOutline (shouldHaveOutline); }
    bool hasOutline() const noexcept                            { return outline; }

    /** Leaves this share of the width empty left and right, and of the height
        top and bottom, around the picture; repaints.
    */
    void setMarginRatio (float newRatio);
    void setImageInset (float proportion)                       { setMarginRatio (proportion); }
    float getMarginRatio() const noexcept                       { return marginRatio; }

    /** How the picture is fitted into its area; repaints. */
    void setPlacement (juce::RectanglePlacement newPlacement);
    juce::RectanglePlacement getPlacement() const noexcept      { return placement; }

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    bool outline = false;
    bool circular = false;
    juce::Image image;
    juce::RectanglePlacement placement { juce::RectanglePlacement::onlyReduceInSize };
    float marginRatio = 0.0f;
    juce::DropShadow shadow { juce::Colour (0x90000000), 4, {} };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_ImageButton)
};
