#include "CV_Constants.h"
#include "CV_ImageHelpers.h"
#include "FakeBackend.h"
#include "MessagePump.h"
#include "ToolkitTestSupport.h"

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
            return backend.countRequests ("/files/" + name);
        }

        fakebackend::FakeBackend backend;
    };
}

TEST_F (ImageHelpersTest, AMissingPictureIsFetchedOnceAndThenReadFromTheCache)
{
    const auto url = serve ("pictures/42.jpg", toolkittest::makePng (7, 5, juce::Colours::teal));

    const auto first = getImageFromCacheOrUrl (*registry, "42_110", url, "jpg");
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getWidth(), 7);
    EXPECT_EQ (countRequests ("pictures/42.jpg"), 1);
    EXPECT_TRUE (cacheFolder.getChildFile ("42_110.jpg").existsAsFile());

    // Nothing else was queued behind the synchronous read.
    testsupport::pumpMessages (200);
    EXPECT_EQ (countRequests ("pictures/42.jpg"), 1);

    const auto second = getImageFromCacheOrUrl (*registry, "42_110", url, "jpg");
    EXPECT_EQ (second.getWidth(), 7);
    EXPECT_EQ (countRequests ("pictures/42.jpg"), 1);
}

TEST_F (ImageHelpersTest, AUserNameWithDotsIsFoundAgain)
{
    const auto url = serve ("avatar", toolkittest::makePng (4, 4, juce::Colours::orange));

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (getImageFromCacheOrUrl (*registry, "jane.doe@example.com", url, "png").isValid());

    EXPECT_EQ (countRequests ("avatar"), 1);
    EXPECT_TRUE (cacheFolder.getChildFile ("jane.doe@example.com.png").existsAsFile());
}

TEST_F (ImageHelpersTest, FailedReadsGiveNoPictureAndStoreNothing)
{
    serve ("missing.png", toolkittest::makePng (3, 3, juce::Colours::red));   // error page that decodes
    backend.setFault ("/files/missing.png", fakebackend::Fault::httpStatus (404));
    serve ("text.png", juce::MemoryBlock ("not a picture", 13));
    serve ("empty.png", juce::MemoryBlock());

    for (auto* name : { "missing.png", "text.png", "empty.png" })
    {
        SCOPED_TRACE (name);
        const juce::URL url (backend.getFileUrl (name));

        EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "p", url, "png").isValid());
        EXPECT_FALSE (registry->imagesCache.contains ("p"));

        // Not cached, so the next showing asks again.
        EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "p", url, "png").isValid());
        EXPECT_EQ (countRequests (name), 2);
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
    toolkittest::writePng (local, 2, 2, juce::Colours::red);

    EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "p", juce::URL (local), "png").isValid());
    EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "p", juce::URL ("ftp://127.0.0.1/p.png"), "png").isValid());
    EXPECT_FALSE (getImageFromCacheOrUrl (*registry, "p", juce::URL(), "png").isValid());
    EXPECT_FALSE (registry->imagesCache.contains ("p"));
}

TEST_F (ImageHelpersTest, AnUnreadableCachedFileIsFetchedAgain)
{
    cacheFolder.getChildFile ("42_110.jpg").replaceWithText ("cut sh");
    const auto url = serve ("42.jpg", toolkittest::makePng (9, 9, juce::Colours::navy));

    const auto image = getImageFromCacheOrUrl (*registry, "42_110", url, "jpg");
    EXPECT_EQ (image.getWidth(), 9);
    EXPECT_EQ (registry->imagesCache.getImage ("42_110", {}).getWidth(), 9);
}

TEST_F (ImageHelpersTest, ThePlaceholderComesFromTheAvatarServiceOnce)
{
    environment.set ("QUILLET_AVATAR_URL", backend.getFileUrl ("gravatar/"));
    serve ("gravatar/avatar/", toolkittest::makePng (200, 200, juce::Colours::grey));

    EXPECT_EQ (getAccountPlaceholderImage (*registry).getWidth(), 200);
    EXPECT_EQ (getAccountPlaceholderImage (*registry).getWidth(), 200);

    const auto requests = backend.getRequests();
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
