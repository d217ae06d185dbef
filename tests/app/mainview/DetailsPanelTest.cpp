#include "CVQ_DetailsPanel.h"
#include "CV_Constants.h"
#include "FakeBackend.h"
#include "ProductRowTestSupport.h"

#include <cmath>
#include <thread>

using namespace rowtest;
using fakebackend::FakeBackend;
using fakebackend::Fault;

namespace
{
    class DetailsPanelTest : public RowTestBase
    {
    protected:
        /** A panel of the given product at the size a 1000 × 100 row gives it. */
        std::unique_ptr<CVQ_DetailsPanel> makePanel (Product::Ptr product)
        {
            auto panel = std::make_unique<CVQ_DetailsPanel> (product, *registry);
            panel->setBounds (10, 12, 686, 76);
            settle();
            return panel;
        }

        static bool isShown (const juce::Component& child)
        {
            return child.getParentComponent() != nullptr && child.isVisible();
        }

        static juce::Colour firstRunColour (const CV_FormattedText& text)
        {
            return text.attributedText.getNumAttributes() > 0 ? text.attributedText.getAttribute (0).colour
                                                              : juce::Colour();
        }
    };
}

TEST_F (DetailsPanelTest, CacheNameIsIdAndVersionWithoutDots)
{
    const std::tuple<int, const char*, const char*> cases[] =
    {
        { 7,  "10.2.1", "7_1021" },
        { 7,  "1.21.0", "7_1210" },
        { 7,  "12.1.0", "7_1210" },     // the same name as 1.21.0
        { 12, "1.4.0",  "12_140" },
    };

    for (const auto& [id, version, name] : cases)
    {
        RowProduct spec;
        spec.id = id;
        spec.version = version;
        EXPECT_EQ (CVQ_DetailsPanel::getCacheName (*makeProduct (spec)), juce::String (name)) << version;
    }
}

TEST_F (DetailsPanelTest, PercentageAndFillFollowTheProgressOnlyInsideZeroToOne)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    const std::tuple<float, const char*, int> cases[] =
    {
        { 0.0f,   "0%",   0   },
        { 0.5f,   "50%",  295 },
        { 0.125f, "12%",  73  },     // a half goes to the even neighbour
        { 0.375f, "38%",  221 },
        { 1.0f,   "100%", 590 },
        { -0.01f, "",     0   },
        { -1.0f,  "",     0   },     // the row's value for an installation
        { 1.5f,   "",     0   },
        { nan,    "",     0   },
        { inf,    "",     0   },
    };

    for (const auto& [progress, text, fill] : cases)
    {
        SCOPED_TRACE (progress);
        EXPECT_EQ (CVQ_DetailsPanel::formatPercentage (progress), juce::String (text));
        EXPECT_EQ (CVQ_DetailsPanel::getFillWidth (590, progress), fill);
    }
}

TEST_F (DetailsPanelTest, LayoutOfA686By76Panel)
{
    auto panel = makePanel (makeProduct ({}));

    EXPECT_EQ (panel->getName(), "Product Details Panel");
    EXPECT_EQ (panel->getIcon().getBounds(),            juce::Rectangle<int> (0, 0, 76, 76));
    EXPECT_EQ (panel->getNameText().getBounds(),        juce::Rectangle<int> (96, 5, 590, 23));
    EXPECT_EQ (panel->getDescriptionText().getBounds(), juce::Rectangle<int> (96, 28, 590, 23));
    EXPECT_EQ (panel->getProgressBarArea(),             juce::Rectangle<int> (96, 28, 590, 23));
    EXPECT_EQ (panel->getStatusDotArea(),               juce::Rectangle<int> (96, 53, 23, 23));
    EXPECT_EQ (panel->getStatusLabel().getBounds(),     juce::Rectangle<int> (119, 53, 567, 23));

    // Downloading: the percentage shares the status text's place.
    panel->setUpdatingFlag (true, 0.25f, false);
    settle();
    EXPECT_EQ (panel->getProgressText().getBounds(), juce::Rectangle<int> (119, 53, 567, 23));

    // Resizing during the download moves the bar with the description slot.
    panel->setSize (400, 50);
    const auto r = (int) ((50 - 5) * 0.33f);
    EXPECT_EQ (panel->getProgressBarArea(), juce::Rectangle<int> (70, 5 + r, 330, r));

    // Too small for anything: every area is empty, none negative.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (10, 3), juce::Point<int> (3, 40) })
    {
        panel->setSize (size.x, size.y);

        for (auto* child : panel->getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
        }

        EXPECT_GE (panel->getProgressBarArea().getWidth(), 0);
        EXPECT_GE (panel->getStatusDotArea().getHeight(), 0);
    }
}

TEST_F (DetailsPanelTest, TextsInTheThemesMainColour)
{
    RowProduct spec;
    spec.name = "Alpha";
    spec.version = "1.4.0";
    spec.shortDescription = "Warm strings";
    auto panel = makePanel (makeProduct (spec));
    panel->setStatusText ("Up To Date");
    settle();

    const auto main = registry->getColour (ThemeIds::labelMainColour);
    EXPECT_EQ (panel->getMainColour(), main);
    EXPECT_EQ (panel->getNameText().getText(), "Alpha V. 1.4.0 ");
    EXPECT_EQ (panel->getDescriptionText().getText(), "Warm strings");
    EXPECT_EQ (panel->getStatusLabel().getText(), "Up To Date");
    EXPECT_EQ (firstRunColour (panel->getNameText()), main);
    EXPECT_EQ (firstRunColour (panel->getDescriptionText()), main.withAlpha ((juce::uint8) 178));
    EXPECT_EQ (firstRunColour (panel->getStatusLabel()), main.withAlpha ((juce::uint8) 153));

    registry->setTheme (ThemeIds::dark);
    settle();

    const auto dark = registry->getColour (ThemeIds::labelMainColour);
    ASSERT_NE (dark, main);
    EXPECT_EQ (panel->getMainColour(), dark);
    EXPECT_EQ (firstRunColour (panel->getNameText()), dark);
    EXPECT_EQ (firstRunColour (panel->getStatusLabel()), dark.withAlpha ((juce::uint8) 153));

    // No short description: an empty one.
    spec.shortDescription = {};
    auto bare = makePanel (makeProduct (spec));
    EXPECT_EQ (bare->getDescriptionText().getText(), "");
}

TEST_F (DetailsPanelTest, FlagsChooseDescriptionBarAndPercentage)
{
    struct Case
    {
        const char* name;
        std::function<void (CVQ_DetailsPanel&)> set;
        bool description, percentage, bar;
    };

    const Case cases[] =
    {
        { "none",       [] (CVQ_DetailsPanel&) {},                                          true,  false, false },
        { "waiting",    [] (CVQ_DetailsPanel& p) { p.setUpdatingFlag (false, 0.0f, true); }, false, false, false },
        { "updating",   [] (CVQ_DetailsPanel& p) { p.setUpdatingFlag (true, 0.5f, false); }, false, true,  true  },
        { "installing", [] (CVQ_DetailsPanel& p) { p.setInstallingFlag (true, -1.0f); },     false, false, true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto panel = makePanel (makeProduct ({}));
        panel->setStatusColour (juce::Colour (0xffeaac3b));
        c.set (*panel);
        settle();

        EXPECT_EQ (isShown (panel->getDescriptionText()), c.description);
        EXPECT_EQ (isShown (panel->getProgressText()), c.percentage);
        EXPECT_TRUE (isShown (panel->getStatusLabel()));
        EXPECT_TRUE (isShown (panel->getNameText()));

        // The bar: a track 8 px high centred in the description slot, the
        // progress filled in the status colour (an installation fills nothing).
        Holder holder (*lookAndFeel);
        holder.setSize (700, 100);
        holder.addAndMakeVisible (*panel);
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
        const auto trackY = 28 + (23 - 8) / 2 + 4;
        const auto track = registry->getColour (ThemeIds::textEditorBackgroundColour).darker (0.4f);

        EXPECT_EQ (near (image.getPixelAt (96 + 10, trackY), juce::Colour (0xffeaac3b)), c.percentage);
        EXPECT_EQ (near (image.getPixelAt (96 + 500, trackY), track), c.bar);

        // The status dot, 12 px in the middle of its square.
        EXPECT_TRUE (near (image.getPixelAt (96 + 11, 53 + 11), juce::Colour (0xffeaac3b)));
        holder.removeChildComponent (panel.get());
    }
}

TEST_F (DetailsPanelTest, PercentageShowsTheLatestReportAndANewDownloadStartsFromItsOwn)
{
    auto panel = makePanel (makeProduct ({}));
    EXPECT_EQ (panel->getProgressText().getText(), "");      // nothing reported yet

    panel->setUpdatingFlag (true, 0.0f, false);
    settle();
    EXPECT_EQ (panel->getProgressText().getText(), "0%");

    // A burst from a worker: the last figure wins, shown once on the message thread.
    std::thread worker ([&]
    {
        for (int i = 1; i <= 73; ++i)
            panel->setUpdatingFlag (true, (float) i / 100.0f, false);
    });
    worker.join();

    ASSERT_TRUE (waitFor ([&] { return panel->getProgressText().getText() == "73%"; }));
    EXPECT_FLOAT_EQ (panel->getUpdateProgress(), 0.73f);

    // Garbage from the transfer shows no figure.
    panel->setUpdatingFlag (true, std::numeric_limits<float>::quiet_NaN(), false);
    settle();
    EXPECT_EQ (panel->getProgressText().getText(), "");

    // The download ends; the next one does not show the last one's figure.
    panel->setUpdatingFlag (true, 0.9f, false);
    panel->setUpdatingFlag (false, 0.0f, false);
    panel->setUpdatingFlag (true, 0.0f, false);
    settle();
    EXPECT_EQ (panel->getProgressText().getText(), "0%");
}

TEST_F (DetailsPanelTest, CachedPictureShowsAtOnce)
{
    RowProduct spec;
    spec.id = 12;
    spec.version = "1.4.0";
    spec.iconUrl = "http://127.0.0.1:9/never.png";     // nothing listens there
    registry->imagesCache.store ("12_140", "jpg", makePng (32, juce::Colours::red));

    CVQ_DetailsPanel panel (makeProduct (spec), *registry);

    // Without pumping: straight from the cache, a small picture at its own size.
    const auto image = panel.getIcon().getImage();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 32);
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (juce::Colours::red));
    EXPECT_FALSE (registry->imagesCache.isDownloading ("12_140"));
}

TEST_F (DetailsPanelTest, PictureArrivesLaterThroughTheCache)
{
    FakeBackend backend;
    ASSERT_TRUE (backend.isRunning());
    backend.addFile ("pictures/7.png", makePng (300, juce::Colours::green));
    backend.setFault ("/files/pictures/7.png", Fault::hold());

    RowProduct spec;
    spec.id = 7;
    spec.iconUrl = backend.getFileUrl ("pictures/7.png");

    // Building the panels does not wait for the network: they are built
    // while the host holds the picture back.
    auto first = std::make_unique<CVQ_DetailsPanel> (makeProduct (spec), *registry);
    CVQ_DetailsPanel second (makeProduct (spec), *registry);
    auto gone = std::make_unique<CVQ_DetailsPanel> (makeProduct (spec), *registry);

    EXPECT_FALSE (first->getIcon().getImage().isValid());
    EXPECT_TRUE (registry->imagesCache.isDownloading ("7_120"));

    // One of them goes before its picture arrives; the others still get it.
    gone.reset();
    ASSERT_TRUE (waitFor ([&] { return backend.countRequests ("/files/pictures/7.png") > 0; }));
    backend.release ("/files/pictures/7.png");

    ASSERT_TRUE (waitFor ([&] { return first->getIcon().getImage().isValid() && second.getIcon().getImage().isValid(); }));
    EXPECT_EQ (first->getIcon().getImage().getPixelAt (3, 3), juce::Colour (juce::Colours::green));

    // Kept at the size it is shown, not at the size it came in.
    EXPECT_EQ (first->getIcon().getImage().getWidth(), CVQ_DetailsPanel::getPictureSide());
    EXPECT_EQ (first->getIcon().getImage().getHeight(), CVQ_DetailsPanel::getPictureSide());
    EXPECT_EQ (backend.countRequests ("/files/pictures/7.png"), 1);

    // A panel built afterwards finds it in the cache.
    CVQ_DetailsPanel later (makeProduct (spec), *registry);
    EXPECT_TRUE (later.getIcon().getImage().isValid());
}

TEST_F (DetailsPanelTest, PicturesOtherThanHttpAreNotFetched)
{
    const auto local = home.getChildFile ("local.png");
    const auto png = makePng (16, juce::Colours::blue);
    ASSERT_TRUE (local.replaceWithData (png.getData(), png.getSize()));

    const juce::String addresses[] =
    {
        juce::URL (local).toString (false),
        "ftp://127.0.0.1/picture.png",
        "javascript:alert(1)",
        "/etc/passwd",
    };

    int id = 30;

    for (const auto& address : addresses)
    {
        SCOPED_TRACE (address);
        RowProduct spec;
        spec.id = ++id;
        spec.iconUrl = address;

        CVQ_DetailsPanel panel (makeProduct (spec), *registry);
        const auto name = CVQ_DetailsPanel::getCacheName (*panel.getProduct());
        EXPECT_FALSE (registry->imagesCache.isDownloading (name));

        testsupport::pumpMessages (200);
        EXPECT_FALSE (panel.getIcon().getImage().isValid());
        EXPECT_FALSE (registry->imagesCache.contains (name));
    }
}

TEST_F (DetailsPanelTest, APictureFetchedAnewReplacesTheOneInMemory)
{
    RowProduct spec;
    spec.id = 12;
    spec.version = "1.4.0";
    auto& cache = registry->imagesCache;

    cache.store ("12_140", "jpg", makePng (16, juce::Colours::red));
    CVQ_DetailsPanel first (makeProduct (spec), *registry);
    ASSERT_EQ (first.getIcon().getImage().getPixelAt (1, 1), juce::Colour (juce::Colours::red));

    // The same picture for the next list, from memory.
    CVQ_DetailsPanel second (makeProduct (spec), *registry);
    EXPECT_EQ (second.getIcon().getImage().getPixelAt (1, 1), juce::Colour (juce::Colours::red));

    // Fetched again (a new file time): the new one shows.
    cache.store ("12_140", "jpg", makePng (16, juce::Colours::green));
    const auto file = cache.getTargetFile ("12_140", "jpg");
    ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5)));

    CVQ_DetailsPanel third (makeProduct (spec), *registry);
    EXPECT_EQ (third.getIcon().getImage().getPixelAt (1, 1), juce::Colour (juce::Colours::green));
}

// A list refresh shows the pictures it decoded before from memory: they
// still count as used, and the images cache keeps them over pictures shown
// less recently.
TEST_F (DetailsPanelTest, APictureShownFromMemoryStillCountsAsUsed)
{
    auto& cache = registry->imagesCache;
    const juce::Colour colours[] = { juce::Colours::red, juce::Colours::green, juce::Colours::blue };
    juce::int64 largest = 0;

    for (const auto& colour : colours)
        largest = juce::jmax (largest, (juce::int64) makePng (16, colour).getSize());

    // Room for two pictures.
    cache.setLimits (2 * largest + largest / 2, 0);

    std::vector<Product::Ptr> products;

    for (int id = 1; id <= 3; ++id)
    {
        RowProduct spec;
        spec.id = id;
        spec.iconUrl = "http://127.0.0.1:9/never.png";     // nothing listens there
        products.push_back (makeProduct (spec));
    }

    const auto name = [&] (int i) { return CVQ_DetailsPanel::getCacheName (*products[(size_t) i]); };

    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (cache.store (name (i), "jpg", makePng (16, colours[i])).isValid());

    // The first list reads both from the cache, the first one first; the
    // next list shows the first one again, from memory.
    for (int i : { 0, 1, 0 })
    {
        CVQ_DetailsPanel panel (products[(size_t) i], *registry);
        ASSERT_TRUE (panel.getIcon().getImage().isValid());
    }

    ASSERT_TRUE (cache.store (name (2), "jpg", makePng (16, colours[2])).isValid());

    EXPECT_TRUE (cache.contains (name (0)));
    EXPECT_FALSE (cache.contains (name (1)));
    EXPECT_TRUE (cache.contains (name (2)));
}
