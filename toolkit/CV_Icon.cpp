/*
 * Works out where an icon's own coordinates land in a view, and draws its picture and outline with
 * the same transform so the two stay aligned.
 */
#include "CV_Icon.h"

juce::Rectangle<float> CV_Icon::getReferenceBounds() const
{
    // Both sides must be positive; a 24 by 0 rectangle falls back to the path's bounds.
    if (referenceRectangle.getWidth() > 0.0f && referenceRectangle.getHeight() > 0.0f)
        return referenceRectangle;

    return path.getBounds();
}

juce::AffineTransform CV_Icon::getTransformToFit (juce::Rectangle<float> area, float scale) const
{
    const auto centre = area.getCentre();

    // A 24-square reference in a 48 by 96 area fits at 48 square, centred; scale 0.5 then leaves
    // it 24 square about the same centre.
    return juce::RectanglePlacement (juce::RectanglePlacement::centred)
               .getTransformToFit (getReferenceBounds(), area)
               .scaled (scale, scale, centre.x, centre.y);
}

void CV_Icon::drawPicture (juce::Graphics& g, const juce::AffineTransform& transform) const
{
    if (drawable != nullptr)
        drawable->drawWithin (g, getReferenceBounds().transformedBy (transform),
                              juce::RectanglePlacement::stretchToFit, 1.0f);
}

void CV_Icon::drawOutline (juce::Graphics& g, const juce::AffineTransform& transform) const
{
    if (drawingMode == fill)
        g.fillPath (path, transform);
    else if (drawingMode == stroke)
        g.strokePath (path,
                      juce::PathStrokeType (getEffectiveStrokeThickness(),
                                            juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                      transform);
}
