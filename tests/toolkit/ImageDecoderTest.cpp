/*
 * Checks CV_ImageDecoder on well-formed and damaged picture data, and that damaged pictures never
 * reach the images cache or a caller. Good PNG and JPEG data is compared pixel for pixel with the
 * framework's reader, and GIFs with the pattern they were generated from. The maximum side is
 * accepted in each format. Damaged samples are fed in three ways: straight to the decoder, from
 * files in the cache folder, and over a fake HTTP backend through getImageFromCacheOrUrl, both
 * asynchronously on the message thread and synchronously on a worker thread.
 */
#include "CV_ImageDecoder.h"
#include "CV_ImageHelpers.h"
#include "FakeBackend.h"
#include "MessagePump.h"
#include "PictureSamples.h"
#include "ToolkitTestSupport.h"

#include <thread>

using namespace picturesamples;

namespace
{
    /** The number of pixels in which two pictures of one size differ. */
    int countDifferences (const juce::Image& a, const juce::Image& b)
    {
        // Walks only a's size, so b must be at least as large; the callers check the bounds just
        // before.
        int differences = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                differences += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

        return differences;
    }

    juce::String extensionOf (const juce::String& what)
    {
        // Picks the extension from the case description's prefix; anything not starting with PNG
        // or JPEG is treated as a GIF.
        return what.startsWith ("PNG") ? "png" : what.startsWith ("JPEG") ? "jpg" : "gif";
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
        // Both readers get the same bytes; bounds, alpha channel and every pixel must agree.
        const auto decoded = CV_ImageDecoder::decode (c.data);
        const auto reference = juce::ImageFileFormat::loadFrom (c.data.getData(), c.data.getSize());

        // ASSERT stops this case if decoding fails, since the pixel comparison needs a valid
        // picture.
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
        // transparentIndex -1 means no transparent colour, so only the case with index 2 expects
        // an alpha channel.
        EXPECT_EQ (decoded.hasAlphaChannel(), c.options.transparentIndex >= 0);

        // Pixels where (x / 2 + y) % 4 equals transparentIndex are expected transparent. With
        // index 2, (0, 2) and (4, 0) both give 2. Index -1 never matches, since the remainder is
        // never negative.
        auto expected = makePattern (c.width, c.height).convertedToFormat (juce::Image::ARGB);

        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if ((x / 2 + y) % 4 == c.options.transparentIndex)
                    expected.setPixelAt (x, y, juce::Colours::transparentBlack);

        EXPECT_EQ (countDifferences (decoded, expected), 0);
    }

    // The largest side allowed.
    constexpr int side = CV_ImageDecoder::maxPictureSide;
    // Pictures one pixel thin at maxPictureSide test the limit in all three formats while keeping
    // the data small.
    EXPECT_EQ (CV_ImageDecoder::decode (makePng (PngKind::rgb, side, 1)).getWidth(), side);
    EXPECT_EQ (CV_ImageDecoder::decode (makeJpeg (1, side)).getHeight(), side);
    EXPECT_EQ (CV_ImageDecoder::decode (makeGif (side, 1)).getWidth(), side);
}

//==============================================================================
class DamagedPictureTest : public toolkittest::ThemedTest
{
protected:
    void SetUp() override
    {
        // ASSERT in SetUp ends the test before its body if the fake backend failed to start.
        ThemedTest::SetUp();
        ASSERT_TRUE (backend.isRunning());
    }

    /** The damaged pictures a transfer typically produces: sent over the
        network, each takes the framework's tenth of a second to connect.
    */
    static std::vector<Damaged> transferred()
    {
        // Keeps only the cases marked typicalOfTransfers, moving their data out of the returned
        // list.
        std::vector<Damaged> cases;

        for (auto& c : damagedPictures())
            if (c.typicalOfTransfers)
                cases.push_back (std::move (c));

        return cases;
    }

    fakebackend::FakeBackend backend;
};

TEST_F (DamagedPictureTest, DecodeToNothingFromMemoryOrFromTheCache)
{
    const auto damaged = damagedPictures();
    auto& cache = registry->imagesCache;

    for (size_t i = 0; i < damaged.size(); ++i)
    {
        const auto& c = damaged[i];
        const auto file = cacheFolder.getChildFile ("damaged" + juce::String (i) + "." + extensionOf (c.what));
        // Empty samples need create(), because the framework's replaceWithData deletes the file
        // when given zero bytes.
        ASSERT_TRUE (c.data.isEmpty() ? file.create().wasOk() : file.replaceWithData (c.data.getData(), c.data.getSize()));
    }

    // The folder is set after the files are written so the cache picks them up; contains is then
    // true for each even though none decodes.
    cache.setFolder (cacheFolder);

    for (size_t i = 0; i < damaged.size(); ++i)
    {
        const auto& c = damaged[i];
        SCOPED_TRACE (c.what);
        const auto name = "damaged" + juce::String (i);

        EXPECT_FALSE (CV_ImageDecoder::decode (c.data).isValid());
        ASSERT_TRUE (cache.contains (name));
        EXPECT_FALSE (cache.getImage (name, extensionOf (c.what)).isValid());
        // store must refuse every damaged sample; the checks after the loop confirm it left no
        // entry and no file.
        EXPECT_FALSE (cache.store ("stored", "png", c.data).isValid());
    }

    EXPECT_FALSE (cache.contains ("stored"));
    EXPECT_FALSE (cache.getTargetFile ("stored", "png").exists());
}

TEST_F (DamagedPictureTest, AreNeitherShownNorKeptWhenTheyComeOverTheNetwork)
{
    const auto damaged = transferred();

    // Each is served in a trickle, like a slow image host, beside a good
    // picture that must come through the same way.
    for (size_t i = 0; i < damaged.size(); ++i)
    {
        const auto name = "damaged" + juce::String (i);
        backend.addFile (name, damaged[i].data);
        // trickle(300) slows each response so the downloads overlap and stay in progress while all
        // requests are made.
        backend.setFault ("/files/" + name, fakebackend::Fault::trickle (300));
    }

    backend.addFile ("good", makeGif (40, 30));
    backend.setFault ("/files/good", fakebackend::Fault::trickle (300));

    juce::Component view;
    juce::StringArray arrived;

    // The callback captures name by value because the parameter is gone by the time a download
    // completes.
    const auto request = [&] (const juce::String& name)
    {
        return getImageFromCacheOrUrl (*registry, name, juce::URL (backend.getFileUrl (name)), "png", view,
                                       [&arrived, name] (const juce::Image&) { arrived.add (name); });
    };

    // On the message thread each call only starts a download and returns a null image, the good
    // one included.
    for (size_t i = 0; i < damaged.size(); ++i)
        EXPECT_FALSE (request ("damaged" + juce::String (i)).isValid());

    EXPECT_FALSE (request ("good").isValid());

    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        for (size_t i = 0; i < damaged.size(); ++i)
            if (registry->imagesCache.isDownloading ("damaged" + juce::String (i)))
                return false;

        return ! registry->imagesCache.isDownloading ("good");
    }, 120000));

    // Only the good picture reaches its callback; the damaged ones end without a call.
    EXPECT_EQ (arrived, juce::StringArray ("good"));

    for (size_t i = 0; i < damaged.size(); ++i)
    {
        SCOPED_TRACE (damaged[i].what);
        const auto name = "damaged" + juce::String (i);
        // Exactly one request each, so a failed download is not retried on its own.
        EXPECT_EQ (backend.countRequests ("/files/" + name), 1);
        EXPECT_FALSE (registry->imagesCache.contains (name));
        EXPECT_FALSE (registry->imagesCache.getTargetFile (name, "png").exists());
    }

    // Read at once off the message thread, they give nothing either.
    std::thread worker ([&]
    {
        for (size_t i = 0; i < damaged.size(); ++i)
        {
            SCOPED_TRACE (damaged[i].what);
            backend.clearFault ("/files/damaged" + juce::String (i));
            const auto name = "damaged" + juce::String (i);
            EXPECT_FALSE (getImageFromCacheOrUrl (*registry, name, juce::URL (backend.getFileUrl (name)), "png").isValid());
            EXPECT_FALSE (registry->imagesCache.contains (name));
        }
    });

    worker.join();
    // Counted recursively, only three files remain, so neither path wrote a damaged picture.
    EXPECT_EQ (cacheFolder.findChildFiles (juce::File::findFiles, true).size(), 3);   // the stamp, the index and the good picture
}
