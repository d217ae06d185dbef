/*
 * Draws the maker's logo from vector shapes laid out in a fixed design space of width by height
 * units, scaled into whatever area is given: a ring with a quill on the left, the name beside it
 * and the product name below in the accent colour. The five-argument draw does all the drawing,
 * the three-argument form only supplies the toolkit's fonts, and createImage renders that into a
 * new transparent image.
 */
#include "CV_Logo.h"

#include "CV_Fonts.h"

namespace
{
    const juce::Colour darkMarks (0xff1d2228), lightMarks (0xfff2f4f6), accent (0xff1f9e8a);
}

void CV_Logo::draw (juce::Graphics& g, juce::Rectangle<float> area, bool light,
                    const juce::Font& nameFont, const juce::Font& productFont)
{
    // Restores the caller's transform and colour when draw returns, so the context is not left
    // scaled.
    const juce::Graphics::ScopedSaveState state (g);
    // Fits the design space into the area, centred and in proportion; for an area of 281 by 112
    // the scale is 0.5 on both axes.
    g.addTransform (juce::RectanglePlacement (juce::RectanglePlacement::centred)
                        .getTransformToFit ({ (float) width, (float) height }, area));

    const auto marks = light ? lightMarks : darkMarks;
    const juce::Point<float> centre { 112.0f, 112.0f };

    g.setColour (marks);
    // The ring is 164 units across around the centre, spanning x 30 to 194, so the name's box
    // starting at x 214 never overlaps it.
    g.drawEllipse (juce::Rectangle<float> (164.0f, 164.0f).withCentre (centre), 9.0f);

    // The feather: a long leaf leaning to the right, with a shaft and a nib.
    juce::Path feather;
    feather.startNewSubPath (78.0f, 162.0f);
    feather.cubicTo (84.0f, 110.0f, 108.0f, 70.0f, 152.0f, 50.0f);
    feather.cubicTo (150.0f, 92.0f, 126.0f, 132.0f, 84.0f, 150.0f);
    feather.closeSubPath();
    g.setColour (accent);
    g.fillPath (feather);

    juce::Path shaft;
    shaft.startNewSubPath (70.0f, 176.0f);
    shaft.quadraticTo (100.0f, 116.0f, 146.0f, 60.0f);
    g.setColour (marks);
    g.strokePath (shaft, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // withHeight replaces the passed font's height, so a caller's font only chooses the face and
    // style; every size here is in design units and scales with the transform.
    auto name = nameFont.withHeight (78.0f);
    name.setExtraKerningFactor (0.04f);
    g.setFont (name);
    g.drawText ("CORVANE", juce::Rectangle<float> (214.0f, 56.0f, 348.0f, 82.0f), juce::Justification::centredLeft, false);

    auto product = productFont.withHeight (40.0f);
    product.setExtraKerningFactor (0.32f);
    g.setFont (product);
    g.setColour (accent);
    g.drawText ("QUILLET", juce::Rectangle<float> (218.0f, 130.0f, 344.0f, 46.0f), juce::Justification::centredLeft, false);
}

void CV_Logo::draw (juce::Graphics& g, juce::Rectangle<float> area, bool light)
{
    draw (g, area, light, CV_Fonts::getFont (78.0f, CV_Fonts::bold), CV_Fonts::getFont (40.0f, CV_Fonts::light));
}

juce::Image CV_Logo::createImage (int pixelWidth, int pixelHeight, bool light)
{
    // jmax keeps a zero or negative size from making an invalid image, giving one pixel instead;
    // the last argument clears it to transparent.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, pixelWidth), juce::jmax (1, pixelHeight), true);
    juce::Graphics g (image);
    draw (g, image.getBounds().toFloat(), light);
    return image;
}
