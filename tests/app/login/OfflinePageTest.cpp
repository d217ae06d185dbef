/*
 * Checks the offline page on its own: its names, texts and accessibility, the centred column of
 * logo, message and Retry button, and how a theme change recolours it. Each test gets a theme
 * registry in an isolated folder, a look-and-feel built on it, and a fresh page. The layout tests
 * follow the page's worked example, where the column is half the page wide but no wider than 400
 * px, and the free height is shared between the gaps.
 */
#include "CVQ_LookAndFeel.h"
#include "CVQ_OfflinePage.h"
#include "CV_Constants.h"
#include "IsolatedFolders.h"

#include <algorithm>

namespace
{
    class OfflinePageTest : public testsupport::IsolatedFolders
    {
    protected:
        void SetUp() override
        {
            IsolatedFolders::SetUp();
            // Both the cache and the languages folder lie under the test's own home folder.
            registry = std::make_unique<CV_GraphicThemes> (home.getChildFile ("cache"), home.getChildFile ("Languages"));
            lookAndFeel = std::make_unique<CVQ_LookAndFeel> (*registry);
            page = std::make_unique<CVQ_OfflinePage> (*registry);
        }

        void TearDown() override
        {
            // Released in reverse order of creation, so the registry the page and the
            // look-and-feel were built on goes last.
            page.reset();
            lookAndFeel.reset();
            registry.reset();
            IsolatedFolders::TearDown();
        }

        juce::Colour messageColour() const
        {
            // Colour of the first attribute run, which requires the message text to have at least
            // one.
            return page->messageText.attributedText.getAttribute (0).colour;
        }

        std::unique_ptr<CV_GraphicThemes> registry;
        std::unique_ptr<CVQ_LookAndFeel> lookAndFeel;
        std::unique_ptr<CVQ_OfflinePage> page;
    };
}

TEST_F (OfflinePageTest, HoldsTheLogoTheTwoLineMessageAndRetry)
{
    EXPECT_EQ (page->getName(), "Corvane Quillet Offline Page");
    EXPECT_EQ (page->retryButton.getButtonText(), "Retry");
    EXPECT_EQ (page->retryButton.getName(), "Retry Button");
    EXPECT_EQ (page->messageText.getName(), "Corvane Quillet Offline Page Title");
    EXPECT_EQ (page->messageText.getText(), "Cannot contact server.\nPlease check your Internet connection.");
    EXPECT_EQ (page->messageText.getTitle(), "Corvane Quillet Offline Page Title");
    EXPECT_EQ (page->messageText.getDescription(), CVQ_OfflinePage::message);
    EXPECT_EQ (page->retryButton.getDescription(), "Retry");

    ASSERT_NE (page->getLogo(), nullptr);
    EXPECT_EQ (page->getLogo()->getParentComponent(), page.get());
    // The logo is kept out of accessibility and keyboard focus, and in the starting theme it has
    // no light marks.
    EXPECT_TRUE (page->getLogo()->isAccessible() == false);
    EXPECT_FALSE (page->getLogo()->getWantsKeyboardFocus());
    EXPECT_FALSE (page->getLogo()->hasLightMarks());
    EXPECT_EQ (page->messageText.attributedText.getJustification(), juce::Justification::centred);
}

TEST_F (OfflinePageTest, LaysOutTheColumnAsTheWorkedExampleSays)
{
    page->setSize (1024, 768);

    // 593 px of free height in grow units of 2 : 1 : 1 : 2.
    const auto logo = page->getLogo()->getBounds();
    const auto message = page->messageText.getBounds();
    const auto button = page->retryButton.getBounds();

    for (const auto& r : { logo, message, button })
    {
        EXPECT_EQ (r.getX(), 312);
        EXPECT_EQ (r.getRight(), 712);
    }

    // The column is min(512, 400) = 400 px wide, so x = (1024 - 400) / 2 = 312 and right = 712. A
    // sixth of the free height is 98.83, so logo y = 2 x 98.83 = 197.67, message y = 197.67 + 75 +
    // 98.83 = 371.5, and button y = 371.5 + 50 + 98.83 = 520.33.
    EXPECT_NEAR (logo.getY(), 197.67, 1.0);
    EXPECT_NEAR (logo.getHeight(), 75, 1.0);
    EXPECT_NEAR (message.getY(), 371.5, 1.0);
    EXPECT_NEAR (message.getHeight(), 50, 1.0);
    EXPECT_NEAR (button.getY(), 520.33, 1.0);
    EXPECT_NEAR (button.getHeight(), 50, 1.0);
}

TEST_F (OfflinePageTest, ColumnIsHalfThePageUpTo400Wide)
{
    struct Case { int pageWidth, columnWidth; };

    // 799 halves to 399.5 and 200 to 100: below 800 px the column is half the page, above that it
    // is capped at 400, and it is always centred.
    for (const auto& c : { Case { 640, 320 }, Case { 799, 399 }, Case { 800, 400 }, Case { 1600, 400 }, Case { 200, 100 } })
    {
        SCOPED_TRACE (c.pageWidth);
        page->setSize (c.pageWidth, 600);
        EXPECT_NEAR (page->retryButton.getWidth(), c.columnWidth, 1);
        EXPECT_NEAR (page->messageText.getWidth(), c.columnWidth, 1);
        EXPECT_NEAR (page->getLogo()->getWidth(), c.columnWidth, 1);
        EXPECT_NEAR (page->retryButton.getBounds().getCentreX(), c.pageWidth / 2, 1);
    }
}

TEST_F (OfflinePageTest, ThemeRecoloursTheMessageButKeepsTheLogo)
{
    EXPECT_EQ (messageColour(), juce::Colour (0xff18202d));
    const auto* logoBefore = page->getLogo();

    // The message colour follows the theme at once, but the logo stays the same object, still
    // without light marks, until setLogo replaces it.
    registry->setTheme (ThemeIds::dark);
    EXPECT_EQ (messageColour(), juce::Colour (0xffeeeeee));
    EXPECT_EQ (page->getLogo(), logoBefore);
    EXPECT_FALSE (page->getLogo()->hasLightMarks());

    registry->setTheme (ThemeIds::bright);
    EXPECT_EQ (messageColour(), juce::Colour (0xff18202d));
}

TEST_F (OfflinePageTest, ANewLogoTakesTheCurrentThemesMarksInTheSameRow)
{
    page->setSize (1024, 768);
    const auto row = page->getLogo()->getBounds();

    registry->setTheme (ThemeIds::dark);
    // setLogo replaces the logo rather than adding a second one, and puts the new one in the old
    // one's bounds, so the column below does not move.
    page->setLogo();

    const auto logos = std::count_if (page->getChildren().begin(), page->getChildren().end(),
                                      [] (auto* child) { return dynamic_cast<CV_LogoComponent*> (child) != nullptr; });
    EXPECT_EQ (logos, 1);
    EXPECT_TRUE (page->getLogo()->hasLightMarks());
    EXPECT_EQ (page->getLogo()->getBounds(), row);
    EXPECT_NEAR (page->messageText.getY(), 371.5, 1.0);
}

TEST_F (OfflinePageTest, RetryWithoutAnActionDoesNothing)
{
    page->setSize (800, 600);
    // A click with no onClick set must pass harmlessly. The later count of 1 shows that the
    // handler installed afterwards runs exactly once.
    page->retryButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    auto clicks = 0;
    page->retryButton.onClick = [&] { ++clicks; };
    page->retryButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (clicks, 1);
}
