/*
    The framework's picture view, set to stretch its picture over its whole
    area (pictures are prepared at the size they are shown).
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CV_ImageComponent : public juce::ImageComponent
{
public:
    explicit CV_ImageComponent (const juce::String& componentName);
    ~CV_ImageComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_ImageComponent)
};
