/*
    Pictures for the application's tests: PNG data of one colour for the fake
    backend to serve, colour comparisons with a tolerance and pixel counts
    for what a component painted, and screenshots written into the build's screenshot
    folder.
*/
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace apptest
{

/** A square PNG of the given size filled with one colour. */
juce::MemoryBlock makePng (int size, juce::Colour colour);

/** True when each channel of the two colours differs by at most the tolerance. */
bool near (juce::Colour a, juce::Colour b, int tolerance = 3);

/** How many pixels of the area (the whole image when empty) are near the colour. */
int countNear (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area = {}, int tolerance = 3);

/** How many pixels differ between two images of one size; -1 when their sizes differ. */
int countDifferentPixels (const juce::Image& a, const juce::Image& b);

/** Writes the image as <name>.png into the screenshot folder and returns the
    file; a failed write fails the calling test and leaves no file.
*/
juce::File writeScreenshot (const juce::Image& image, const juce::String& name);

} // namespace apptest
