/*
 * Renders ten rows covering install statuses, free and discontinued badges, and reports in flight.
 * They sit on a page painted in the theme's window colour and are drawn once per theme. Each
 * snapshot is written out and then sampled at fixed points. Each row's picture is a single colour
 * stored in the images cache under the details panel's cache name, so the test knows which colour
 * to expect where the picture sits.
 */
#include "CVQ_ProductRow.h"
#include "CV_Constants.h"
#include "ProductRowTestSupport.h"

using namespace rowtest;
using Status = Product::InstallStatus;

namespace
{
    class ProductRowScreenshotTest : public RowTestBase {};

    /** The page behind the rows, in the theme's window colour. */
    class Page : public Holder
    {
    public:
        Page (juce::LookAndFeel& laf, CV_GraphicThemes& r) : Holder (laf), registry (r) {}
        void paint (juce::Graphics& g) override     { g.fillAll (registry.getColour (ThemeIds::windowBackgroundColour)); }
        CV_GraphicThemes& registry;
    };

    struct Shot
    {
        const char* name;
        Status status;
        bool isFree, upgraded;
        std::vector<Report> reports;
    };
}

TEST_F (ProductRowScreenshotTest, RowsInSeveralStatesInBothThemes)
{
    // Each shot's reports are delivered in order once its row exists; Hotel, for example, gets
    // waiting, started, then progress 0.42.
    const Shot shots[] =
    {
        { "Alpha",   Status::notInstalled,    true,  false, {} },
        { "Bravo",   Status::upToDate,        false, false, {} },
        { "Charlie", Status::updateAvailable, false, false, {} },
        { "Delta",   Status::newerInstalled,  false, false, {} },
        { "Echo",    Status::discontinued,    true,  false, {} },
        { "Foxtrot", Status::discontinued,    false, true,  {} },
        { "Golf",    Status::notInstalled,    false, false, { { "waiting" } } },
        { "Hotel",   Status::updateAvailable, false, false, { { "waiting" }, { "started" }, { "progress", 0.42f } } },
        { "India",   Status::notInstalled,    false, false, { { "waiting" }, { "started" }, { "finished" }, { "installStarted" } } },
        { "Juliet",  Status::upToDate,        false, false, { { "uninstallStarted" } } },
    };

    constexpr int rowHeight = 100, gap = 8, width = 1000;

    for (const auto& themeName : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (themeName);
        registry->setTheme (themeName);

        Page page (*lookAndFeel, *registry);
        // With ten rows the page is 1016 by 1088: ten times 108, plus 8.
        page.setSize (width + 2 * gap, (int) std::size (shots) * (rowHeight + gap) + gap);
        juce::OwnedArray<CVQ_ProductRow> rows;
        int id = 0;

        for (const auto& shot : shots)
        {
            RowProduct spec;
            spec.id = ++id;
            spec.name = shot.name;
            spec.shortDescription = juce::String (shot.name) + " is a demo instrument with a short description.";
            spec.status = shot.status;
            spec.isFree = shot.isFree;
            spec.upgraded = shot.upgraded;
            auto product = makeProduct (spec);

            // Ids 1 to 10 give hues 1/11 to 10/11, so every row's picture colour is distinct.
            const auto colour = juce::Colour::fromHSV ((float) id / 11.0f, 0.6f, 0.8f, 1.0f);
            registry->imagesCache.store (CVQ_DetailsPanel::getCacheName (*product), "jpg", makePng (128, colour));

            auto* row = rows.add (new CVQ_ProductRow (product, *registry));
            // Row n's top sits at 8 + (n - 1) × 108, so row 2 starts at 116.
            row->setBounds (gap, gap + (id - 1) * (rowHeight + gap), width, rowHeight);
            page.addAndMakeVisible (row);

            for (const auto& report : shot.reports)
                deliver (*row, row->getProduct(), report);
        }

        // Pending reports and repaints are processed before the snapshot.
        settle();
        const auto image = page.createComponentSnapshot (page.getLocalBounds());
        writeScreenshot (image, "product-rows-" + themeName.toLowerCase());

        // Coordinates are relative to the row's top-left corner, turned into page pixels.
        auto at = [&] (int rowIndex, int x, int y)
        {
            const auto& bounds = rows[rowIndex]->getBounds();
            return image.getPixelAt (bounds.getX() + x, bounds.getY() + y);
        };

        const auto rowBackground = registry->getColour (ThemeIds::textEditorBackgroundColour);

        for (int i = 0; i < rows.size(); ++i)
        {
            SCOPED_TRACE (shots[i].name);
            EXPECT_TRUE (near (at (i, 700, 5), rowBackground));

            // The status dot in the row's status colour, the picture in the panel.
            EXPECT_TRUE (near (at (i, 117, 76), rows[i]->getStatusColour()));
            // The index is i + 1 because ids start at 1, matching the colour stored for that row
            // above.
            EXPECT_TRUE (near (at (i, 48, 40), juce::Colour::fromHSV ((float) (i + 1) / 11.0f, 0.6f, 0.8f, 1.0f)));
        }

        // Badges over the picture's bottom-left corner: "FREE" alone at the
        // bottom, above "DISCONTINUED" when both are shown.
        EXPECT_TRUE (near (at (0, 2, 80), juce::Colour (0xff68196e)));
        EXPECT_TRUE (near (at (4, 2, 80), juce::Colour (0xffb83f39)));
        EXPECT_TRUE (near (at (4, 2, 56), juce::Colour (0xff68196e)));

        // The download's bar: filled to 42 % in the busy colour, the rest the darkened track.
        const auto barY = 12 + 28 + (23 - 8) / 2 + 4;
        // Row 7 is Hotel, at progress 0.42; x = 206 falls in the filled part of the bar and x =
        // 506 in the rest.
        EXPECT_TRUE (near (at (7, 10 + 96 + 100, barY), juce::Colour (0xffeaac3b)));
        EXPECT_TRUE (near (at (7, 10 + 96 + 400, barY), rowBackground.darker (0.4f)));
        EXPECT_EQ (rows[7]->detailsPanel.getProgressText().getText(), "42%");
    }
}
