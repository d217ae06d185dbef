#include "CV_ImageDecoder.h"
#include "PictureSamples.h"

#include <gtest/gtest.h>

using namespace picturesamples;

namespace
{
    /** The number of pixels in which two pictures of one size differ. */
    int countDifferences (const juce::Image& a, const juce::Image& b)
    {
        int differences = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                differences += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

        return differences;
    }
}

TEST (ImageDecoderTest, GoodPicturesDecodeAsTheFrameworkDecodesThem)
{
    // On good data the framework's PNG and JPEG readers are the reference.
    struct Case { const char* what; juce::MemoryBlock data; };

    const Case cases[] =
    {
        { "PNG rgb",              makePng (PngKind::rgb, 13, 11) },
        { "PNG rgba",             makePng (PngKind::rgba, 13, 11) },
        { "PNG grey",             makePng (PngKind::grey, 13, 11) },
        { "PNG grey and alpha",   makePng (PngKind::greyAlpha, 13, 11) },
        { "PNG palette",          makePng (PngKind::palette, 13, 11) },
        { "PNG 16 bits",          makePng (PngKind::rgb16, 13, 11) },
        { "PNG interlaced",       makePng (PngKind::interlaced, 13, 11) },
        { "JPEG",                 makeJpeg (40, 30) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto decoded = CV_ImageDecoder::decode (c.data);
        const auto reference = juce::ImageFileFormat::loadFrom (c.data.getData(), c.data.getSize());

        ASSERT_TRUE (decoded.isValid());
        EXPECT_EQ (decoded.getBounds(), reference.getBounds());
        EXPECT_EQ (decoded.hasAlphaChannel(), reference.hasAlphaChannel());
        EXPECT_EQ (countDifferences (decoded, reference), 0);
    }

    // The framework's GIF reader overruns its buffer even on good data, so
    // GIFs are checked against the pattern they were written from. The large
    // one fills LZW's code table and starts it again.
    struct GifCase { const char* what; int width, height; GifOptions options; };

    const GifCase gifs[] =
    {
        { "GIF",                    13, 11,     {} },
        { "GIF interlaced",         13, 11,     { true, -1, true } },
        { "GIF with transparency",  13, 11,     { false, 2, true } },
        { "GIF of one pixel",       1, 1,       {} },
        { "GIF with a full table",  1000, 1000, {} },
    };

    for (const auto& c : gifs)
    {
        SCOPED_TRACE (c.what);
        const auto decoded = CV_ImageDecoder::decode (makeGif (c.width, c.height, c.options));
        ASSERT_TRUE (decoded.isValid());
        EXPECT_EQ (decoded.getBounds(), juce::Rectangle<int> (c.width, c.height));
        EXPECT_EQ (decoded.hasAlphaChannel(), c.options.transparentIndex >= 0);

        auto expected = makePattern (c.width, c.height).convertedToFormat (juce::Image::ARGB);

        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if ((x / 2 + y) % 4 == c.options.transparentIndex)
                    expected.setPixelAt (x, y, juce::Colours::transparentBlack);

        EXPECT_EQ (countDifferences (decoded, expected), 0);
    }

    // The largest side allowed.
    constexpr int side = CV_ImageDecoder::maxPictureSide;
    EXPECT_EQ (CV_ImageDecoder::decode (makePng (PngKind::rgb, side, 1)).getWidth(), side);
    EXPECT_EQ (CV_ImageDecoder::decode (makeJpeg (1, side)).getHeight(), side);
    EXPECT_EQ (CV_ImageDecoder::decode (makeGif (side, 1)).getWidth(), side);
}

TEST (ImageDecoderTest, DamagedPicturesDecodeToNothing)
{
    for (const auto& c : damagedPictures())
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (CV_ImageDecoder::decode (c.data).isValid());
    }
}
