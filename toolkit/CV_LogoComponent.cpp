#include "CV_LogoComponent.h"

#include "CV_Logo.h"

CV_LogoComponent::CV_LogoComponent (bool light)
    : lightMarks (light)
{
}

CV_LogoComponent::~CV_LogoComponent() = default;

void CV_LogoComponent::paint (juce::Graphics& g)
{
    // The graphics context carries the display's scale, so the shapes land
    // on the display's own pixels.
    const auto area = juce::RectanglePlacement (juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize)
                          .appliedTo (juce::Rectangle<float> ((float) CV_Logo::width, (float) CV_Logo::height),
                                      getLocalBounds().toFloat());
    CV_Logo::draw (g, area, lightMarks);
}
