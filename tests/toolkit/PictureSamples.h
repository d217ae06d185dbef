/*
    Sample pictures for the decoder's tests: PNGs of every colour type,
    JPEGs, and GIFs written by a small LZW encoder here (the framework writes
    no GIF), plus the damaged variants a network or a disk can produce.
*/
#pragma once

#include <juce_graphics/juce_graphics.h>
#include <vector>

namespace picturesamples
{

/** The colour of a test pattern at a pixel: four colours in a diagonal pattern. */
juce::Colour patternColour (int x, int y);

/** The pattern as an opaque picture of that size. */
juce::Image makePattern (int width, int height);

/** The kinds of PNG libpng writes, each holding the pattern (grey ones in grey). */
enum class PngKind { rgb, rgba, grey, greyAlpha, palette, rgb16, interlaced };

juce::MemoryBlock makePng (PngKind kind, int width, int height);

/** The pattern through the framework's JPEG writer. */
juce::MemoryBlock makeJpeg (int width, int height);

struct GifOptions
{
    bool interlaced = false;
    int transparentIndex = -1;   // palette index shown as transparent; the pattern's third colour is index 2
    bool trailer = true;
};

/** The pattern as a GIF with a four-colour palette, LZW-compressed. */
juce::MemoryBlock makeGif (int width, int height, GifOptions options = {});

//==============================================================================
/** A damaged copy of a picture and what was done to it. */
struct Damaged
{
    juce::String what;
    juce::MemoryBlock data;
    bool typicalOfTransfers = false;   // cut short, zero-filled, a changed byte, or too big: what a network does
};

/** Every damaged variant of a good PNG, JPEG and GIF that must decode to nothing:
    empty, cut at several points, zeroed tails, a wrong header, bad checksums,
    broken structure, and pictures over the size limit.
*/
std::vector<Damaged> damagedPictures();

} // namespace picturesamples
