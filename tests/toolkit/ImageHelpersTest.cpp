/*
 * Runs getImageFromCacheOrUrl, getAccountPlaceholderImage and getLogoImage against a fake HTTP
 * backend and the registry's images cache. On the message thread, a missing picture comes back
 * null and arrives later through the callback. Off it, the picture is fetched at once and
 * returned. Tests count the backend's requests and look in the cache folder to show what was kept
 * and what was asked for again. They also check that only web addresses are fetched. The fixture
 * starts the backend in SetUp and serves test data under /files/.
 */
#include "CV_Constants.h"
#include "CV_ImageHelpers.h"
#include "CV_ImagesCache.h"
#include "FakeBackend.h"
#include "MessagePump.h"
#include "ToolkitTestSupport.h"

#include <thread>

namespace
{
    class ImageHelpersTest : public toolkittest::ThemedTest
    {
    protected:
        void SetUp() override
        {
            ThemedTest::SetUp();
            ASSERT_TRUE (backend.isRunning());
        }

        /** Serves the data as a file of that name and gives its address. */
        juce::URL serve (const juce::String& name, const juce::MemoryBlock& data)
        {
            backend.addFile (name, data);
            return juce::URL (backend.getFileUrl (name));
        }

        int countRequests (const juce::String& name) const
        {
            // The backend counts requests by path, and served files live under /files/.
            return backend.countRequests ("/files/" + name);
        }

        fakebackend::FakeBackend backend;
    };
}

TEST_F (ImageHelpersTest, OnTheMessageThreadAMissingPictureArrivesThroughTheCallback)
{
    // The served path and the cache key differ. The stored file is named from the key and the
    // given extension, 42_110.jpg, whatever the bytes are.
    const auto url = serve ("pictures/42.jpg", toolkittest::makePng (7, 5, juce::Colours::teal));
    juce::Component view;
    int calls = 0, width = 0;
    bool onMessageThread = false;

    const auto onArrival = [&] (const juce::Image& image)
    {
        ++calls;
        width = image.getWidth();
        onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    };

    // First request: a null image at once, with the callback not yet called.
    EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "42_110", url, "jpg", view, onArrival).isValid());
    EXPECT_EQ (calls, 0);
    // The callback fires on a later message, on the message thread, with the 7-pixel-wide picture.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return calls > 0; }));

    EXPECT_EQ (width, 7);
    EXPECT_TRUE (onMessageThread);
    EXPECT_TRUE (cacheFolder.getChildFile ("42_110.jpg").existsAsFile());

    // Cached now: given at once, without a call.
    EXPECT_EQ (getImageFromCacheOrUrl (*registry, "42_110", url, "jpg", view, onArrival).getWidth(), 7);
    EXPECT_EQ (getImageFromCacheOrUrl (*registry, "42_110", url, "jpg").getWidth(), 7);
    testsupport::pumpMessages (100);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (countRequests ("pictures/42.jpg"), 1);

    // The form without a callback only queues the download on this thread.
    const auto other = serve ("43.png", toolkittest::makePng (3, 3, juce::Colours::red));
    // Null at first, but the download is queued and the cache holds the picture once messages are
    // pumped.
    EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "43", other, "png").isValid());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return registry->imagesCache.getImage ("43", {}).isValid(); }));
}

TEST_F (ImageHelpersTest, OffTheMessageThreadThePictureIsReadAtOnceAndKept)
{
    serve ("missing.png", toolkittest::makePng (3, 3, juce::Colours::red));   // an error page that decodes
    // A 404 whose body decodes must still give nothing.
    backend.setFault ("/files/missing.png", fakebackend::Fault::httpStatus (404));
    serve ("text.png", juce::MemoryBlock ("not a picture", 13));
    serve ("empty.png", juce::MemoryBlock());
    const auto good = serve ("avatar", toolkittest::makePng (4, 4, juce::Colours::orange));

    // Nobody listening: a null picture, quickly.
    juce::StreamingSocket closed;
    // Port 0 lets the system pick a free port. Closing the listener leaves an address that refuses
    // connections.
    ASSERT_TRUE (closed.createListener (0, "127.0.0.1"));
    const juce::URL refused ("http://127.0.0.1:" + juce::String (closed.getBoundPort()) + "/x.png");
    closed.close();

    std::thread worker ([&]
    {
        for (auto* name : { "missing.png", "text.png", "empty.png" })
        {
            SCOPED_TRACE (name);
            const juce::URL url (backend.getFileUrl (name));

            // Nothing is kept, so the next showing asks again.
            for (int i = 0; i < 2; ++i)
                EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "p", url, "png").isValid());

            EXPECT_FALSE (registry->imagesCache.contains ("p"));
            // Two requests each, since a failure leaves nothing in the cache.
            EXPECT_EQ (countRequests (name), 2);
        }

        EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "p", refused, "png").isValid());

        // Three calls, one request: the first stores the picture and the next two read the cache.
        // A key with punctuation still names the file.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (getImageFromCacheOrUrl (*registry, "jane.doe@example.com", good, "png").getWidth(), 4);
    });

    worker.join();
    EXPECT_EQ (countRequests ("avatar"), 1);
    EXPECT_TRUE (cacheFolder.getChildFile ("jane.doe@example.com.png").existsAsFile());
}

TEST_F (ImageHelpersTest, OnlyWebAddressesAreRead)
{
    const auto local = home.getChildFile ("private.png");
    toolkittest::writePng (local, 2, 2, juce::Colours::red);
    juce::Component view;
    int calls = 0;

    // A local file, an ftp address and an empty URL. None is fetched on the message thread, with
    // or without a callback, nor on another thread.
    for (const auto& url : { juce::URL (local), juce::URL ("ftp://127.0.0.1/p.png"), juce::URL() })
    {
        SCOPED_TRACE (url.toString (false));
        EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "p", url, "png", view, [&] (const juce::Image&) { ++calls; }).isValid());
        EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "p", url, "png").isValid());
        EXPECT_FALSE (registry->imagesCache.isDownloading ("p"));

        std::thread ([&] { EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "p", url, "png").isValid()); }).join();
    }

    testsupport::pumpMessages (100);
    // After pumping, no callback has run and nothing was stored.
    EXPECT_EQ (calls, 0);
    EXPECT_FALSE (registry->imagesCache.contains ("p"));
}

TEST_F (ImageHelpersTest, AnUnreadableCachedFileIsFetchedAgain)
{
    // A picture the cache kept in an earlier run, cut short since.
    {
        CV_ImagesCache earlier;
        earlier.setFolder (cacheFolder);
        // A separate cache on the same folder writes the file, and the block ends it before the
        // file is cut.
        ASSERT_TRUE (earlier.store ("42_110", "jpg", toolkittest::makePng (3, 3, juce::Colours::red)).isValid());
    }

    cacheFolder.getChildFile ("42_110.jpg").replaceWithText ("cut sh");
    // Setting the folder again makes this cache see the cut file, so contains is true though the
    // file does not decode.
    registry->imagesCache.setFolder (cacheFolder);     // as at the next start
    ASSERT_TRUE (registry->imagesCache.contains ("42_110"));

    const auto url = serve ("42.jpg", toolkittest::makePng (9, 9, juce::Colours::navy));
    juce::Component view;
    int width = 0;

    // The unreadable entry counts as missing: null now, then a fresh download that replaces the
    // cached file.
    EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "42_110", url, "jpg", view,
                                          [&] (const juce::Image& image) { width = image.getWidth(); }).isValid());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return width > 0; }));
    EXPECT_EQ (width, 9);
    EXPECT_EQ (registry->imagesCache.getImage ("42_110", {}).getWidth(), 9);
}

TEST_F (ImageHelpersTest, ThePlaceholderComesFromTheAvatarServiceOnce)
{
    // The environment variable points the avatar service's base address at the backend.
    environment.set ("QUILLET_AVATAR_URL", backend.getFileUrl ("gravatar/"));
    serve ("gravatar/avatar/", toolkittest::makePng (200, 200, juce::Colours::grey));
    juce::Component header, callout;
    int widths[2] = {};

    // Two views ask before the first download ends, and both callbacks get the same picture.
    EXPECT_FALSE (getAccountPlaceholderImage (*registry, header, [&] (const juce::Image& i) { widths[0] = i.getWidth(); }).isValid());
    EXPECT_FALSE (getAccountPlaceholderImage (*registry, callout, [&] (const juce::Image& i) { widths[1] = i.getWidth(); }).isValid());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return widths[0] > 0 && widths[1] > 0; }));

    EXPECT_EQ (widths[0], 200);
    EXPECT_EQ (widths[1], 200);
    EXPECT_EQ (getAccountPlaceholderImage (*registry).getWidth(), 200);

    const auto requests = backend.getRequests();
    // A single request served both views and the later direct call, which reads the cache.
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests.front().target, "/files/gravatar/avatar/?s=200&d=mp");
    EXPECT_TRUE (cacheFolder.getChildFile (AccountPlaceholder::imageName + ".png").existsAsFile());
}

TEST_F (ImageHelpersTest, TheLogoSuitsTheTheme)
{
    // Marks: dark on bright backgrounds, light on dark ones; the bright variant without a theme.
    const auto markBrightness = [] (const juce::Image& logo)
    {
        double sum = 0.0, weight = 0.0;
        for (int y = 0; y < logo.getHeight(); y += 2)
            for (int x = 0; x < logo.getWidth(); x += 2)
            {
                const auto p = logo.getPixelAt (x, y);
                sum += p.getBrightness() * p.getFloatAlpha();
                weight += p.getFloatAlpha();
            }
        return weight > 0.0 ? sum / weight : -1.0;
    };

    struct Case { const char* theme; bool lightMarks; };

    // The empty theme checks the default variant, and Bright after Dark checks that switching back
    // restores it.
    for (const auto& c : { Case { "", false }, Case { "Bright", false }, Case { "Dark", true }, Case { "Bright", false } })
    {
        SCOPED_TRACE (c.theme);
        registry->setTheme (c.theme);
        const auto logo = getLogoImage (*registry);

        ASSERT_TRUE (logo.isValid());
        // The size is fixed at 562 by 224, with a transparent top-left corner in every theme.
        EXPECT_EQ (logo.getWidth(), 562);
        EXPECT_EQ (logo.getHeight(), 224);
        EXPECT_TRUE (logo.hasAlphaChannel());
        EXPECT_EQ (logo.getPixelAt (0, 0).getAlpha(), 0);

        if (c.lightMarks)
            EXPECT_GT (markBrightness (logo), 0.6);
        else
            EXPECT_LT (markBrightness (logo), 0.4);
    }
}
