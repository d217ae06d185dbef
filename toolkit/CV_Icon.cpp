#include "CV_Icon.h"

juce::Rectangle<float> CV_Icon::getReferenceBounds() const
{
    if (referenceRectangle.getWidth() > 0.0f && referenceRectangle.getHeight() > 0.0f)
        return referenceRectangle;

    return path.getBounds();
}
