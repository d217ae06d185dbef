/*
 * Paints the component's whole local bounds in its public colour, set at construction and
 * changeable afterwards.
 */
#include "CV_RectangleComponent.h"

CV_RectangleComponent::CV_RectangleComponent (juce::Colour fillColour)
    : colour (fillColour)
{
}

CV_RectangleComponent::~CV_RectangleComponent() = default;

void CV_RectangleComponent::paint (juce::Graphics& g)
{
    g.setColour (colour);
    g.fillRect (getLocalBounds());
}
