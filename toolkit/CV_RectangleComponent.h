/*
    A plain filler of one colour: the dimming overlays behind call-outs and
    the side panel, and the separators of popup menus.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CV_RectangleComponent : public juce::Component
{
public:
    explicit CV_RectangleComponent (juce::Colour fillColour = {});
    ~CV_RectangleComponent() override;

    void paint (juce::Graphics&) override;

    /** What paint() fills the whole component with; owners repaint after changing it. */
    juce::Colour colour;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_RectangleComponent)
};
