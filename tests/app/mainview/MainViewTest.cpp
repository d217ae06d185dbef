/*
 * Tests the main product view: its widget names, texts and accessibility descriptions, the install
 * icon's shape, the layout at several sizes, the swap between the product list and the fetching
 * message, and recolouring on theme changes. The fixture builds themes from folders under the
 * isolated home, then the look-and-feel and the view from those themes, and tears them down in the
 * reverse order. Each test therefore starts from a fresh view that is not fetching.
 */
#include "CVQ_LookAndFeel.h"
#include "CVQ_MainView.h"
#include "CV_Constants.h"
#include "CV_ListPanelHeaderSection.h"
#include "CV_ListPanelItem.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"

#include <gtest/gtest.h>

namespace
{
    class MainViewTest : public testsupport::IsolatedFolders
    {
    protected:
        void SetUp() override
        {
            // The base setup runs first so that the home folder exists before the themes read
            // their cache and language folders under it.
            IsolatedFolders::SetUp();
            themes = std::make_unique<CV_GraphicThemes> (home.getChildFile ("cache").getFullPathName(),
                                                         home.getChildFile ("Languages").getFullPathName());
            lookAndFeel = std::make_unique<CVQ_LookAndFeel> (*themes);
            view = std::make_unique<CVQ_MainView> (*themes);
        }

        void TearDown() override
        {
            // Reversed construction order, so the themes object is destroyed after the view and
            // look-and-feel that were built from it.
            view.reset();
            lookAndFeel.reset();
            themes.reset();
            IsolatedFolders::TearDown();
        }

        // A widget the view has removed no longer has the view as its parent, so this tells shown
        // from hidden.
        bool isChild (juce::Component& c) const     { return c.getParentComponent() == view.get(); }

        std::unique_ptr<CV_GraphicThemes> themes;
        std::unique_ptr<CVQ_LookAndFeel> lookAndFeel;
        std::unique_ptr<CVQ_MainView> view;
    };

    using R = juce::Rectangle<int>;
}

TEST_F (MainViewTest, BuildsItsWidgetsWithTheirNamesTextsAndAccessibility)
{
    EXPECT_EQ (view->getName(), "Corvane Quillet Main View");
    EXPECT_EQ (view->yourProductsLabel.getText(), "Your Products");
    EXPECT_EQ (view->refreshButton.getButtonText(), "Refresh");
    EXPECT_EQ (view->installAllButton.getButtonText(), "Install All");
    EXPECT_EQ (view->refreshButton.getDescription(), "Refresh Product List");
    EXPECT_EQ (view->installAllButton.getDescription(), "Install All Products");
    EXPECT_EQ (view->updateMessageView.getName(), "Update Message View");
    EXPECT_EQ (view->updateMessageView.titleLabel.getText(), "Fetching Products List...");
    EXPECT_TRUE (view->updateMessageView.spinner.isSpinning());

    // The spinner already spins, but a fresh view shows the list, and the message is not attached
    // until fetching.
    EXPECT_FALSE (view->isFetching);
    EXPECT_TRUE (isChild (view->list));
    EXPECT_FALSE (isChild (view->updateMessageView));
}

TEST_F (MainViewTest, TheInstallIconIsATrayWithAnArrowIntoIt)
{
    // The caller owns the returned icon, so it is wrapped at once.
    std::unique_ptr<CV_Icon> icon (CVQ_MainView::createInstallIcon());
    EXPECT_EQ (icon->path.getBounds(), juce::Rectangle<float> (16.0f, 16.0f, 18.0f, 18.0f));
    EXPECT_TRUE (icon->path.isUsingNonZeroWinding());

    // 25 is the horizontal centre of the 16 to 34 bounds.
    EXPECT_TRUE (icon->path.contains (25.0f, 20.0f));    // the arrow's shaft
    EXPECT_TRUE (icon->path.contains (17.0f, 33.0f));    // the tray's corner
    EXPECT_FALSE (icon->path.contains (25.0f, 31.0f));   // between arrow and tray
}

TEST_F (MainViewTest, LaysOutTheTopRowAndTheListInWhatRemains)
{
    struct Case { int w, h; R label, refresh, installAll, list; };

    // At 1000 x 700 there are 16-pixel margins: Refresh ends at 984, Install All ends 32 pixels
    // before Refresh at 832, and the list starts at 32 + 40 + 16 = 88 and is 700 - 88 - 16 = 596
    // high.
    for (const auto& c : { Case { 1000, 700, R (16, 32, 319, 40), R (864, 32, 120, 40), R (682, 32, 150, 40), R (16, 88, 968, 596) },
                           // Narrower than the margins: everything is 0 wide, nothing negative.
                           Case { 20, 700, R (16, 32, 0, 40), R (16, 32, 0, 40), R (16, 32, 0, 40), R (16, 88, 0, 596) },
                           // Too low for the top row: it gets what there is, the list nothing.
                           Case { 1000, 50, R (16, 32, 319, 2), R (864, 32, 120, 2), R (682, 32, 150, 2), R (16, 34, 968, 0) } })
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        view->setSize (c.w, c.h);
        EXPECT_EQ (view->yourProductsLabel.getBounds(), c.label);
        EXPECT_EQ (view->refreshButton.getBounds(), c.refresh);
        EXPECT_EQ (view->installAllButton.getBounds(), c.installAll);
        EXPECT_EQ (view->list.getBounds(), c.list);
    }
}

TEST_F (MainViewTest, FetchingSwapsTheListForTheMessageAndBackEveryTime)
{
    view->setSize (800, 600);

    // Even passes fetch and odd ones don't, so the view swaps five times and ends up fetching.
    for (int i = 0; i < 5; ++i)
    {
        view->isFetching = (i % 2 == 0);
        view->refresh();

        EXPECT_NE (isChild (view->list), isChild (view->updateMessageView));
        EXPECT_EQ (isChild (view->updateMessageView), view->isFetching);
        // The label, two buttons and exactly one of list or message; repeated refreshes must not
        // add children.
        EXPECT_EQ (view->getNumChildComponents(), 4);

        auto& shown = view->isFetching ? static_cast<juce::Component&> (view->updateMessageView)
                                       : static_cast<juce::Component&> (view->list);
        // 768 = 800 - 32 and 496 = 600 - 88 - 16.
        EXPECT_EQ (shown.getBounds(), R (16, 88, 768, 496));
    }

    // The message: its text and spinner 50 high, centred, a third of the free height down.
    view->isFetching = true;
    view->refresh();
    auto& message = view->updateMessageView;
    // These bounds are inside the message view: the 384 width is half of 768, centred at x 192,
    // and the 100-high text and spinner start (496 - 100) / 3 = 132 down.
    EXPECT_EQ (message.titleLabel.getBounds(), R (192, 132, 384, 50));
    EXPECT_EQ (message.spinner.getBounds(), R (192, 182, 384, 50));
}

TEST_F (MainViewTest, ThemesRecolourTitleAndHeadersAlreadyInTheList)
{
    view->setSize (800, 600);
    // The header starts red, so matching theme colours prove that a theme change recolours items
    // already in the list.
    auto* item = view->list.addHeader ("Keys", juce::Colours::red, juce::Colours::red, 1);
    auto* header = dynamic_cast<CV_ListPanel::HeaderSection*> (item->getContent());
    ASSERT_NE (header, nullptr);

    for (const auto& theme : { ThemeIds::dark, ThemeIds::bright })
    {
        themes->setTheme (theme);
        const auto main = themes->getColour (ThemeIds::labelMainColour);
        EXPECT_EQ (header->getTextColour(), main) << theme;
        EXPECT_EQ (header->getBackgroundColour(), themes->getColour (ThemeIds::windowBackgroundColour)) << theme;
        EXPECT_EQ (view->yourProductsLabel.attributedText.getAttribute (0).colour, main) << theme;
        EXPECT_EQ (view->updateMessageView.titleLabel.attributedText.getAttribute (0).colour, main) << theme;
    }

    // A theme that lacks the colours paints title and headers in transparent black.
    auto* bare = new CV_GraphicThemes::Theme();
    bare->name = "Bare";
    themes->addTheme (bare);
    themes->setTheme ("Bare");
    // A default juce::Colour is transparent black.
    EXPECT_EQ (header->getTextColour(), juce::Colour());
    EXPECT_EQ (view->yourProductsLabel.attributedText.getAttribute (0).colour, juce::Colour());
}
