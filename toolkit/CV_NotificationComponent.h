/*
    A round or oval badge with a short text, such as the count of unread
    notifications. Decorative: hidden from accessibility, which reads the
    count from the view that owns the badge.
*/
#pragma once

#include "CV_Component.h"

class CV_NotificationComponent : public CV_Component
{
public:
    CV_NotificationComponent (const juce::String& text, juce::Colour textColour,
                              juce::Colour badgeColour, CV_GraphicThemes& themes);
    ~CV_NotificationComponent() override;

    void paint (juce::Graphics&) override;

    /** Replaces the text and repaints the badge. */
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept        { return text; }

    /** The width the text takes in the badge's font, whole pixels. */
    int getTextWidth() const;

private:
    juce::String text;
    juce::Colour textColour, badgeColour;
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_NotificationComponent)
};
