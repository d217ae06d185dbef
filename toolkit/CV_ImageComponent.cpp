/*
 * Sets the framework image view to stretch its picture across its whole bounds.
 */
#include "CV_ImageComponent.h"

CV_ImageComponent::CV_ImageComponent (const juce::String& componentName)
    : juce::ImageComponent (componentName)
{
    setImagePlacement (juce::RectanglePlacement::stretchToFit);
    repaint();
}

CV_ImageComponent::~CV_ImageComponent() = default;
