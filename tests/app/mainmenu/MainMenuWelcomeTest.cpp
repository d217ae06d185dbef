/*
 * Tests the welcome menu page: its seven formatted texts in list order with their names,
 * font-style runs, accessibility and theme colours, where the Next strip lands at shrinking sizes,
 * and that Next runs only an action set from outside. textTable holds the expected value of each
 * text in the order the list holds them. The texts are members of the page and not of the list,
 * which TheListDoesNotOwnTheTexts checks by clearing the list and then destroying the page.
 */
#include "CVQ_MainMenuWelcome.h"
#include "CV_ListPanelItem.h"
#include "MenuPagesFixture.h"

using namespace menupagestest;

namespace
{
    class MainMenuWelcomeTest : public MenuPageTest {};

    // One expected text: the page member, its component name, the text shown, the theme colour id
    // and one font style for each attributed run.
    struct TextRow
    {
        CV_FormattedText* text;
        juce::String name, shown, colourId;
        std::vector<int> styles;   // of the runs, in order
    };

    // Two of the entries use the error colour; the rest use the main label colour.
    std::vector<TextRow> textTable (CVQ_MainMenuWelcome& page)
    {
        return
        {
            { &page.titleLabel,     "Title Label",    "Welcome!", ThemeIds::labelMainColour, { CV_Fonts::bold } },
            { &page.subtitleLabel,  "Subtitle Label", "To the Corvane Installation Manager.", ThemeIds::labelMainColour, { CV_Fonts::boldItalic } },
            { &page.text1Label,     "Text1 Label",    "This tool allows you to install and keep up to date all Corvane products.",
                                                      ThemeIds::labelMainColour, { CV_Fonts::regular, CV_Fonts::bold } },
            { &page.text2Label,     "Text2 Label",    "In order to proceed with the first installation, you need to specify the Installation Paths and the Plugin Formats",
                                                      ThemeIds::labelMainColour, { CV_Fonts::regular } },
            { &page.title2Label,    "Title2 Label",   "Important!", ThemeIds::labelErrorColour, { CV_Fonts::bold } },
            { &page.subtitle2Label, "Subtitle Label", "This section is valid for all products of the entire Suite.", ThemeIds::labelErrorColour, { CV_Fonts::boldItalic } },
            { &page.text3Label,     "Text1 Label",    "You can always change your preferences from the settings area ",
                                                      ThemeIds::labelMainColour, { CV_Fonts::regular, CV_Fonts::bold } },
        };
    }

    // Fonts are compared by typeface pointer, so the style is checked while the height is not.
    bool sameFace (const juce::Font& a, const juce::Font& b)
    {
        return a.getTypefacePtr() == b.getTypefacePtr();
    }
}

TEST_F (MainMenuWelcomeTest, TextsInOrderWithTheirNamesStylesAccessibilityAndThemeColours)
{
    CVQ_MainMenuWelcome page (*registry);
    EXPECT_EQ (page.getName(), "Main Menu Welcome Page");
    EXPECT_EQ (page.nextButton.getButtonText(), "Next");
    EXPECT_EQ (page.nextButton.getName(), "Next Button");
    EXPECT_TRUE (page.nextButton.isAccessible());
    EXPECT_EQ (page.nextButton.getDescription(), "Next");
    // The page sets no click action of its own.
    EXPECT_EQ (page.nextButton.onClick, nullptr);

    const auto table = textTable (page);
    ASSERT_EQ (page.list.getNumItems(), (int) table.size());

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& row = table[i];
        SCOPED_TRACE (row.shown);
        EXPECT_EQ (page.list.getItems()[(int) i]->getContent(), row.text);
        EXPECT_EQ (row.text->getName(), row.name);
        EXPECT_EQ (row.text->getText(), row.shown);
        EXPECT_TRUE (row.text->isAccessible());
        EXPECT_EQ (row.text->getDescription(), row.shown);

        // The run count must match first, or indexing styles by run would go past the end.
        ASSERT_EQ (row.text->attributedText.getNumAttributes(), (int) row.styles.size());

        for (int r = 0; r < (int) row.styles.size(); ++r)
        {
            const auto& attribute = row.text->attributedText.getAttribute (r);
            EXPECT_EQ (attribute.colour, registry->getColour (row.colourId));
            // Each run must use the typeface of the 20 px font for its style.
            EXPECT_TRUE (sameFace (attribute.font, CV_Fonts::getFont (20.0f, row.styles[(size_t) r]))) << r;
        }
    }

    // A theme change recolours all seven, the warning in the error colour.
    registry->setTheme (ThemeIds::dark);

    for (const auto& row : table)
        EXPECT_EQ (row.text->attributedText.getAttribute (0).colour, registry->getColour (row.colourId)) << row.shown;
}

TEST_F (MainMenuWelcomeTest, TheListDoesNotOwnTheTexts)
{
    auto page = std::make_unique<CVQ_MainMenuWelcome> (*registry);
    juce::Component::SafePointer<CV_FormattedText> title (&page->titleLabel);
    // Clearing the list must leave the member text alive; only destroying the page deletes it,
    // which nulls the SafePointer.
    page->list.clear();
    EXPECT_NE (title.getComponent(), nullptr);
    page.reset();
    EXPECT_EQ (title.getComponent(), nullptr);
}

TEST_F (MainMenuWelcomeTest, NextKeepsItsStripAtTheBottomAtAnySize)
{
    CVQ_MainMenuWelcome page (*registry);
    PageHost host (page, *lookAndFeel, 400, 600);

    struct Case { int width, height; juce::Rectangle<int> list, next; };

    // At 400 x 600 Next takes 50 px ending at 592, and the list from 8 to 534 leaves an 8 px gap.
    // At 200 x 70 Next sits at 70 - 8 - 50 = 12 and the list has no height. At 100 x 40 Next
    // shrinks to 40 - 16 = 24 high. Below 32 px of width the widths stay at 0 rather than going
    // negative.
    const std::vector<Case> cases
    {
        { 400, 600, { 16, 8, 368, 526 }, { 16, 542, 368, 50 } },
        { 200, 70,  { 16, 8, 168, 0 },   { 16, 12, 168, 50 } },
        { 100, 40,  { 16, 8, 68, 0 },    { 16, 8, 68, 24 } },
        { 20, 10,   { 16, 8, 0, 0 },     { 16, 8, 0, 0 } },
        { 0, 0,     { 16, 8, 0, 0 },     { 16, 8, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        host.setPageSize (c.width, c.height);
        EXPECT_EQ (page.list.getBounds(), c.list);
        EXPECT_EQ (page.nextButton.getBounds(), c.next);
        EXPECT_TRUE (findNegativeSizes (page).isEmpty()) << findNegativeSizes (page).joinIntoString (", ");
    }
}

TEST_F (MainMenuWelcomeTest, NextRunsTheControllersAction)
{
    CVQ_MainMenuWelcome page (*registry);
    PageHost host (page, *lookAndFeel, 400, 600);
    int clicks = 0;
    // Next acts only through onClick, which the first test shows is empty until set.
    page.nextButton.onClick = [&] { ++clicks; };
    page.nextButton.triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return clicks == 1; }));
}

TEST_F (MainMenuWelcomeTest, ScreenshotsInBothThemes)
{
    for (auto theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        registry->setTheme (theme);
        CVQ_MainMenuWelcome page (*registry);
        PageHost host (page, *lookAndFeel, 420, 640);
        // Lets pending messages run before the snapshot so that the page has been laid out and
        // painted.
        testsupport::pumpMessages (100);

        const auto image = snapshot (host);
        writeScreenshot (image, "mainmenu-welcome-" + theme.toLowerCase());
        EXPECT_EQ (image.getPixelAt (2, 2), registry->getColour (ThemeIds::windowBackgroundColour));
        // The two headings drawn in the error colour must leave more than 50 matching pixels.
        EXPECT_GT (countNear (image, registry->getColour (ThemeIds::labelErrorColour)), 50);
    }
}
