/*
 * Paints a picture button inside the margin-reduced area: an optional shadow and circular crop,
 * the picture with the hover/press veil over it, then an outline outside the crop. Shadow and
 * outline colours come from the toolkit look-and-feel only when CV_ButtonLook finds it.
 */
#include "CV_ImageButton.h"

#include "CV_ButtonLook.h"

CV_ImageButton::CV_ImageButton (const juce::Image& initialImage, const juce::String& componentName)
    : juce::Button (componentName),
      image (initialImage)
{
}

CV_ImageButton::~CV_ImageButton() = default;

void CV_ImageButton::setImage (const juce::Image& newImage)
{
    image = newImage;
    repaint();
}

void CV_ImageButton::setCircular (bool shouldBeCircular)
{
    circular = shouldBeCircular;
    repaint();
}

void CV_ImageButton::setOutline (bool shouldHaveOutline)
{
    outline = shouldHaveOutline;
    repaint();
}

void CV_ImageButton::setMarginRatio (float newRatio)
{
    marginRatio = newRatio;
    repaint();
}

void CV_ImageButton::setPlacement (juce::RectanglePlacement newPlacement)
{
    placement = newPlacement;
    repaint();
}

void CV_ImageButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto* laf = CV_ButtonLook::getToolkitLookAndFeel (*this);
    const CV_ButtonLook::Areas areas (*this, marginRatio);
    const auto m = areas.inner.toFloat();
    // side is the diameter of the largest circle that fits the inner area.
    const auto side = juce::jmin (m.getWidth(), m.getHeight());

    // Without the toolkit look-and-feel, the shadow keeps its previous colour.
    if (laf != nullptr)
        shadow.colour = laf->findFirstColour (this, { CV_LookAndFeel::calloutBoxOutlineColourId });

    // Replaces the construction radius of 4 on every paint.
    shadow.radius = 1;

    {
        // The crop holds for the picture and the veil only: the outline is
        // drawn whole on the circle's edge.
        const juce::Graphics::ScopedSaveState savedClip (g);

        if (circular)
        {
            juce::Path shadowCircle, clipCircle;
            // For sides of at least 2, this circle shares the clip circle's centre: a 40 x 30 area
            // at the origin gives side 30, spanning x 5 to 35 and y 0 to 30, centre (20, 15).
            shadowCircle.addEllipse (m.getX() + 1.0f + (juce::jmax (m.getWidth() - 2.0f, 0.0f) - side) / 2.0f,
                                     m.getY() + 1.0f + (juce::jmax (m.getHeight() - 2.0f, 0.0f) - side) / 2.0f,
                                     side, side);
            clipCircle.addEllipse (juce::Rectangle<float> (side, side).withCentre (m.getCentre()));

            // The shadow is drawn before the clip narrows, so it shows around the circle.
            shadow.drawForPath (g, shadowCircle);
            g.reduceClipRegion (clipCircle);
        }

        // Drawn whole, whatever opacity the shadow left in the context.
        g.setOpacity (1.0f);

        if (image.isValid())
            g.drawImageTransformed (image, placement.getTransformToFit (image.getBounds().toFloat(), m));

        g.setColour (CV_ButtonLook::getVeil (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));

        if (circular)
            g.fillEllipse (areas.square.toFloat());
        else
            g.fillRect (m);
    }

    // Drawn only under the toolkit look-and-feel.
    if (outline && laf != nullptr)
    {
        g.setColour (laf->findFirstColour (this, { CV_LookAndFeel::toggleButtonOutlineColourId }));

        if (circular)
            g.drawEllipse (areas.square.toFloat(), 1.0f);
        else
            g.drawRect (m, 1.0f);
    }
}

bool CV_ImageButton::keyPressed (const juce::KeyPress& key)
{
    return CV_ButtonLook::pressOnSpace (*this, key) || juce::Button::keyPressed (key);
}
