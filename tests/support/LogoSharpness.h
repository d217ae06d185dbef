/*
    A measure of how well a small logo keeps the thin letters of its product
    name: what an area shows is compared, column by column over the product
    name, with the logo picture scaled down to that area by proper averaging,
    the best a picture can look at that size. Scaling a large picture down by
    sampling it leaves whole strokes out; drawing the logo for its size keeps
    them.
*/
#pragma once

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace testsupport
{

/** The picture scaled down to fit the area, each output pixel the average of
    the pixels it covers in proportion to how much of each it covers,
    centred and laid over the background.
*/
juce::Image areaAveraged (const juce::Image& picture, juce::Rectangle<int> area, juce::Colour background);

/** Whether the picture of an area, which shows the logo centred and scaled
    down to fit on the background, keeps the product name's letters as the
    averaged logo picture does: every column where the reference's strokes
    are strong at least 60 % as strong, and all columns together within 15 %
    of the reference.
*/
::testing::AssertionResult keepsTheProductNamesLetters (const juce::Image& shown, const juce::Image& logoPicture,
                                                        juce::Colour background);

/** The area as shown above the averaged logo picture, enlarged, for a person to compare. */
juce::Image enlargedAboveReference (const juce::Image& shown, const juce::Image& logoPicture,
                                    juce::Colour background, int zoom = 5);

} // namespace testsupport
