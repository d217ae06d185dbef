/*
    A button with an icon beside its caption on a rounded body, such as the
    product list's "Refresh" and "Install All". Under a look-and-feel other
    than the toolkit's it draws only that look-and-feel's button background.
*/
#pragma once

#include "CV_IconButton.h"

class CV_IconAndTextButton : public CV_IconButton
{
public:
    /** Takes ownership of the icon, which may be null. */
    CV_IconAndTextButton (const juce::String& text, CV_Icon* icon, float iconScale, const juce::String& componentName);
    ~CV_IconAndTextButton() override;

    /** 0 puts the icon left of the caption, anything else right of it; repaints. */
    void setIconSide (int newSide);
    int getIconSide() const noexcept                    { return iconSide; }

    /** Swaps body and caption colours; repaints. */
    void setInverted (bool shouldBeInverted = true);
    bool isInverted() const noexcept                    { return inverted; }

    const juce::Font& getFont() const noexcept          { return font; }

    /** Where the icon and the caption go, in that order. */
    std::pair<juce::Rectangle<int>, juce::Rectangle<int>> getIconAndCaptionAreas() const;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    int iconSide = 0;
    bool inverted = false;
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_IconAndTextButton)
};
