/*
    A vector icon: an outline to fill or stroke, the area of its own
    coordinates that views fit into their bounds, and an optional picture
    drawn under it. Made by the factories of CV_Icons and owned by the view
    that shows it.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct CV_Icon
{
    enum DrawingMode
    {
        fill = 0,
        stroke = 1
    };

    /** The outline to draw. */
    juce::Path path;

    /** fill or stroke; any other value draws no outline. */
    int drawingMode = fill;

    /** The line width when stroked; 0 or less means 1.5. */
    float strokeThickness = 1.0f;

    /** The area fitted into a view; the path's bounds when it is empty. */
    juce::Rectangle<float> referenceRectangle;

    /** An optional picture drawn under the outline. */
    std::shared_ptr<juce::Drawable> drawable;

    /** The area that views fit into their bounds. */
    juce::Rectangle<float> getReferenceBounds() const;

    /** The stroke width to use in stroke mode. */
    float getEffectiveStrokeThickness() const noexcept     { return strokeThickness > 0.0f ? strokeThickness : 1.5f; }

    /** Fits the reference area into the area, centred and keeping its
        proportions, then scales the result by the scale about the area's centre.
    */
    juce::AffineTransform getTransformToFit (juce::Rectangle<float> area, float scale) const;

    /** Draws the picture, when there is one, over the reference area placed by the transform. */
    void drawPicture (juce::Graphics& g, const juce::AffineTransform& transform) const;

    /** Fills or strokes the outline, placed by the transform, in the current colour. */
    void drawOutline (juce::Graphics& g, const juce::AffineTransform& transform) const;
};
