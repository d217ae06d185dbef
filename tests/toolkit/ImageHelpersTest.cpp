#include "CV_Constants.h"
#include "CV_ImageHelpers.h"
#include "MessagePump.h"
#include "ToolkitTestSupport.h"

namespace
{
    class ImageHelpersTest : public toolkittest::ThemedTest
    {
    protected:
        toolkittest::LoopbackServer server;
    };
}

TEST_F (ImageHelpersTest, AMissingPictureIsFetchedOnceAndThenReadFromTheCache)
{
    server.serve ("/pictures/42.jpg", 200, toolkittest::makePng (7, 5, juce::Colours::teal));
    const juce::URL url (server.url ("/pictures/42.jpg"));

    const auto first = getImageFromCacheOrUrl (*registry, "42_110", url, "jpg");
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getWidth(), 7);
    EXPECT_EQ (server.getRequestCount ("/pictures/42.jpg"), 1);
    EXPECT_TRUE (cacheFolder.getChildFile ("42_110.jpg").existsAsFile());

    // Nothing else was queued behind the synchronous read.
    testsupport::pumpMessages (200);
    EXPECT_EQ (server.getRequestCount ("/pictures/42.jpg"), 1);

    const auto second = getImageFromCacheOrUrl (*registry, "42_110", url, "jpg");
    EXPECT_EQ (second.getWidth(), 7);
    EXPECT_EQ (server.getRequestCount ("/pictures/42.jpg"), 1);
}

TEST_F (ImageHelpersTest, AUserNameWithDotsIsFoundAgain)
{
    server.serve ("/avatar", 200, toolkittest::makePng (4, 4, juce::Colours::orange));
    const juce::URL url (server.url ("/avatar"));

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (getImageFromCacheOrUrl (*registry, "jane.doe@example.com", url, "png").isValid());

    EXPECT_EQ (server.getRequestCount ("/avatar"), 1);
    EXPECT_TRUE (cacheFolder.getChildFile ("jane.doe@example.com.png").existsAsFile());
}

TEST_F (ImageHelpersTest, FailedReadsGiveNoPictureAndStoreNothing)
{
    server.serve ("/missing.png", 404, toolkittest::makePng (3, 3, juce::Colours::red));   // error page that decodes
    server.serve ("/text.png", 200, juce::MemoryBlock ("not a picture", 13));
    server.serve ("/empty.png", 200, {});

    for (auto* path : { "/missing.png", "/text.png", "/empty.png" })
    {
        SCOPED_TRACE (path);
        const juce::URL url (server.url (path));

        EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "p", url, "png").isValid());
        EXPECT_FALSE (registry->imagesCache.contains ("p"));

        // Not cached, so the next showing asks again.
        EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "p", url, "png").isValid());
        EXPECT_EQ (server.getRequestCount (path), 2);
    }

    // Nobody listening: a null picture, quickly.
    juce::StreamingSocket closed;
    ASSERT_TRUE (closed.createListener (0, "127.0.0.1"));
    const auto port = closed.getBoundPort();
    closed.close();
    EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "p", juce::URL ("http://127.0.0.1:" + juce::String (port) + "/x.png"), "png").isValid());
}

TEST_F (ImageHelpersTest, OnlyWebAddressesAreRead)
{
    const auto local = home.getChildFile ("private.png");
    const auto png = toolkittest::makePng (2, 2, juce::Colours::red);
    local.replaceWithData (png.getData(), png.getSize());

    EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "p", juce::URL (local), "png").isValid());
    EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "p", juce::URL ("ftp://127.0.0.1/p.png"), "png").isValid());
    EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "p", juce::URL(), "png").isValid());
    EXPECT_FALSE (registry->imagesCache.contains ("p"));
}

TEST_F (ImageHelpersTest, AnUnreadableCachedFileIsFetchedAgain)
{
    cacheFolder.getChildFile ("42_110.jpg").replaceWithText ("cut sh");
    server.serve ("/42.jpg", 200, toolkittest::makePng (9, 9, juce::Colours::navy));

    const auto image = getImageFromCacheOrUrl (*registry, "42_110", juce::URL (server.url ("/42.jpg")), "jpg");
    EXPECT_EQ (image.getWidth(), 9);
    EXPECT_EQ (registry->imagesCache.getImage ("42_110", {}).getWidth(), 9);
}

TEST_F (ImageHelpersTest, ThePlaceholderComesFromTheAvatarServiceOnce)
{
    environment.set ("QUILLET_AVATAR_URL", server.url ("/gravatar/"));
    server.serve ("/gravatar/avatar/?s=200&d=mp", 200, toolkittest::makePng (200, 200, juce::Colours::grey));

    EXPECT_EQ (getAccountPlaceholderImage (*registry).getWidth(), 200);
    EXPECT_EQ (getAccountPlaceholderImage (*registry).getWidth(), 200);
    EXPECT_EQ (server.getRequestedPaths(), juce::StringArray ("/gravatar/avatar/?s=200&d=mp"));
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

    for (const auto& c : { Case { "", false }, Case { "Bright", false }, Case { "Dark", true }, Case { "Bright", false } })
    {
        SCOPED_TRACE (c.theme);
        registry->setTheme (c.theme);
        const auto logo = getLogoImage (*registry);

        ASSERT_TRUE (logo.isValid());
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
