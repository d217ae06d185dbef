/*
 * Checks the About page of the main menu: the names, accessibility flags and descriptions of its
 * widgets, the two-run version line, the credits text with its licence notices, the read-only
 * credits editor, its layout at several page sizes, and how it looks in both themes. Each test
 * builds a CVQ_MainMenuAbout on the fixture's theme registry. Tests that draw, resize or type into
 * it first put it in a PageHost with the fixture's look-and-feel, since snapshot and setPageSize
 * work through that host.
 */
#include "CVQ_MainMenuAbout.h"
#include "MenuPagesFixture.h"

using namespace menupagestest;

namespace
{
    // An empty subclass gives these tests their own suite name while reusing MenuPageTest's
    // registry, look-and-feel and helpers.
    class MainMenuAboutTest : public MenuPageTest {};
}

TEST_F (MainMenuAboutTest, TitleCreditsAndNamesWithoutAVersion)
{
    CVQ_MainMenuAbout page (*registry);
    EXPECT_EQ (page.getName(), "About Page");

    // Each row holds a widget, its expected name, whether assistive technology sees it, and its
    // expected description. The credits label is a heading that is skipped. The version label is
    // accessible but has an empty description until setVersion runs.
    const std::vector<std::tuple<juce::Component*, juce::String, bool, juce::String>> rows
    {
        { &page.titleLabel,    "Title Label",    true,  "Corvane Quillet" },
        { &page.creditsLabel,  "Credits Label",  false, "" },
        { &page.creditsEditor, "Credits Editor", true,  "Credits" },
        { &page.versionLabel,  "Version Label",  true,  "" },
    };

    for (const auto& [component, name, accessible, description] : rows)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (component->getName(), name);
        EXPECT_EQ (component->isAccessible(), accessible);
        EXPECT_EQ (component->getDescription(), description);
        EXPECT_TRUE (isChildOf (*component, page));
    }

    EXPECT_EQ (page.titleLabel.getText(), "Corvane Quillet");
    // The trailing space is part of the expected text.
    EXPECT_EQ (page.creditsLabel.getText(), "Credits ");
    // The version stays blank after construction; only setVersion fills it.
    EXPECT_EQ (page.versionLabel.getText(), "");

    // The colours are compared against the registry's theme as it stands when the page is built;
    // attribute 0 is the first run of each label's attributed text.
    const auto main = registry->getColour (ThemeIds::labelMainColour);
    EXPECT_EQ (page.titleLabel.attributedText.getAttribute (0).colour, main);
    EXPECT_EQ (page.creditsLabel.attributedText.getAttribute (0).colour, main);
    EXPECT_EQ (page.creditsEditor.findColour (juce::TextEditor::textColourId), main);
}

TEST_F (MainMenuAboutTest, VersionLineBoldLabelThenTheVersion)
{
    CVQ_MainMenuAbout page (*registry);
    // The page reads a fixed version string, and the expected texts below are built from it.
    EXPECT_EQ (CVQ_MainMenuAbout::getVersionText(), "1.0.11 (288)");

    struct Case { juce::String version, shown; int runs; };

    // The real version and an empty one both give two runs, so the bold "Version: " run stays
    // separate even when the value after it is empty.
    for (const auto& c : { Case { CVQ_MainMenuAbout::getVersionText(), "Version: 1.0.11 (288)", 2 },
                           Case { "", "Version: ", 2 } })
    {
        SCOPED_TRACE (c.shown);
        page.setVersion (c.version);
        EXPECT_EQ (page.versionLabel.getText(), c.shown);
        EXPECT_TRUE (page.versionLabel.isAccessible());
        EXPECT_EQ (page.versionLabel.getDescription(), c.shown);
        // ASSERT rather than EXPECT, so the getAttribute calls below never read past the last run.
        ASSERT_EQ (page.versionLabel.attributedText.getNumAttributes(), c.runs);
        // Fonts are compared by typeface pointer, so the first run must use the bold face that
        // CV_Fonts hands out at size 23.
        EXPECT_EQ (page.versionLabel.attributedText.getAttribute (0).font.getTypefacePtr(), CV_Fonts::getFont (23.0f, CV_Fonts::bold).getTypefacePtr());
        EXPECT_EQ (page.versionLabel.attributedText.getAttribute (0).colour, registry->getColour (ThemeIds::labelMainColour));
    }

    // The second run is checked once, with a real version, and must use the regular face.
    page.setVersion ("1.0.11 (288)");
    EXPECT_EQ (page.versionLabel.attributedText.getAttribute (1).font.getTypefacePtr(), CV_Fonts::getFont (23.0f, CV_Fonts::regular).getTypefacePtr());
}

TEST_F (MainMenuAboutTest, CreditsNameTheTeamThanksNoticesAndTheFreeSoftwareWithItsLicences)
{
    CVQ_MainMenuAbout page (*registry);
    const auto text = page.creditsEditor.getText();
    EXPECT_EQ (text, CVQ_MainMenuAbout::getCreditsText());

    // Each phrase is reported by itself when it is missing, so a failure names the part of the
    // credits that is gone.
    for (auto* expected : { "Corvane Team", "Special Thanks", "Legal Notices", "trademarks",
                            "change without notice", "JUCE", "GNU General Public License, version 3",
                            "Roboto", "Apache License", "Version 2.0" })
        EXPECT_TRUE (text.contains (expected)) << expected;

    // The fonts' own notice and licence text come with them.
    EXPECT_TRUE (text.contains (CV_Fonts::getLicenceText().trim().substring (0, 200)));
}

TEST_F (MainMenuAboutTest, TheCreditsEndWithTheLicencesTermsWithoutItsTemplateForLicensors)
{
    CVQ_MainMenuAbout page (*registry);
    const auto text = page.creditsEditor.getText();

    // trimEnd lets trailing whitespace pass. On failure, the last 200 characters show what the
    // text ends with instead.
    EXPECT_TRUE (text.trimEnd().endsWith ("\nEND OF TERMS AND CONDITIONS")) << text.getLastCharacters (200);

    // Markers of the licence's appendix and its fill-in template must not appear after the terms.
    for (auto* notTheTerms : { "APPENDIX", "[yyyy]", "[name of copyright owner]", "Don't include the brackets" })
        EXPECT_FALSE (text.contains (notTheTerms)) << notTheTerms;
}

TEST_F (MainMenuAboutTest, TheCreditsAreReadOnlyWithoutCaretFrameOrScrollBar)
{
    CVQ_MainMenuAbout page (*registry);
    PageHost host (page, *lookAndFeel, 420, 500);
    const auto before = page.creditsEditor.getText();

    EXPECT_TRUE (page.creditsEditor.isReadOnly());
    EXPECT_FALSE (page.creditsEditor.isCaretVisible());
    EXPECT_TRUE (page.creditsEditor.isMultiLine());
    // Asking for the typeface of a default font must give a real typeface; the editor is also
    // expected to use a look-and-feel other than the fixture's.
    EXPECT_TRUE (page.creditsEditor.getLookAndFeel().getTypefaceForFont ({}) != nullptr);
    EXPECT_EQ (&page.creditsEditor.getLookAndFeel() == lookAndFeel.get(), false);

    // All four colours must be fully transparent. The scroll bar thumb id is cast to TextEditor's
    // ColourIds so that the list has one element type, and a transparent thumb leaves the strip
    // checked below unmarked.
    for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId, juce::TextEditor::focusedOutlineColourId,
                     (juce::TextEditor::ColourIds) juce::ScrollBar::thumbColourId })
        EXPECT_EQ (page.creditsEditor.findColour (id), juce::Colour (0x00000000)) << id;

    // No scroll bar shows: the right-hand strip where it would be is the page's background.
    const auto image = snapshot (host);
    // The strip is the editor's rightmost 12 pixels without its bottom 8, and every pixel in it
    // must be near the window background.
    const auto strip = page.creditsEditor.getBounds().removeFromRight (12).withTrimmedBottom (8);
    EXPECT_EQ (countNear (image, registry->getColour (ThemeIds::windowBackgroundColour), strip), strip.getWidth() * strip.getHeight());

    // keyPressed is called directly, without focus; a typed character and a backspace must both
    // leave the text unchanged.
    page.creditsEditor.keyPressed (juce::KeyPress ('x'));
    page.creditsEditor.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (page.creditsEditor.getText(), before);
}

TEST_F (MainMenuAboutTest, LayoutAtManySizes)
{
    CVQ_MainMenuAbout page (*registry);
    PageHost host (page, *lookAndFeel, 400, 600);

    struct Case { int width, height; juce::Rectangle<int> title, version, credits, editor; };

    // At 400 x 600 the title starts at 16 and is 60 high. Each block then follows 16 below the one
    // before: the version at 16+60+16 = 92, the credits label at 92+30+16 = 138, the editor at
    // 138+30+16 = 184. That leaves 600-184-16 = 400; without the 2 border pixels, 398 holds 19
    // whole lines of 20, so the editor is 19*20+2 = 382 high. Smaller pages clamp sizes to 0.
    const std::vector<Case> cases
    {
        // The credits keep 16 pixels below them and end on a whole line of
        // 20 pixels, inside the editor's border of one pixel above and below.
        { 400, 600, { 16, 16, 368, 60 }, { 16, 92, 368, 30 }, { 16, 138, 368, 30 }, { 16, 184, 368, 382 } },
        { 200, 100, { 16, 16, 168, 60 }, { 16, 92, 168, 0 },  { 16, 92, 168, 0 },   { 16, 92, 168, 0 } },
        { 32, 23,   { 16, 16, 0, 0 },    { 16, 16, 0, 0 },    { 16, 16, 0, 0 },     { 16, 16, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        host.setPageSize (c.width, c.height);
        EXPECT_EQ (page.titleLabel.getBounds(), c.title);
        EXPECT_EQ (page.versionLabel.getBounds(), c.version);
        EXPECT_EQ (page.creditsLabel.getBounds(), c.credits);
        EXPECT_EQ (page.creditsEditor.getBounds(), c.editor);
        // findNegativeSizes lists the offending children, and they are joined into the failure
        // message.
        EXPECT_TRUE (findNegativeSizes (page).isEmpty()) << findNegativeSizes (page).joinIntoString (", ");
    }
}

TEST_F (MainMenuAboutTest, AThemeChangeRepaintsTheBackgroundAndKeepsTheTextColours)
{
    CVQ_MainMenuAbout page (*registry);
    PageHost host (page, *lookAndFeel, 400, 600);
    // The version runs are built before the theme changes, so the check below sees colours from
    // the bright theme.
    page.setVersion (CVQ_MainMenuAbout::getVersionText());
    const auto brightMain = registry->getColour (ThemeIds::labelMainColour);

    registry->setTheme (ThemeIds::dark);
    // The pixel at (2, 2) shows that the page repaints its background in the dark theme's colour.
    EXPECT_EQ (snapshot (host).getPixelAt (2, 2), registry->getColour (ThemeIds::windowBackgroundColour));
    // The attributed runs keep the colour they were built with; the theme change does not rebuild
    // them.
    EXPECT_EQ (page.titleLabel.attributedText.getAttribute (0).colour, brightMain);
    EXPECT_EQ (page.versionLabel.attributedText.getAttribute (0).colour, brightMain);
}

TEST_F (MainMenuAboutTest, ScreenshotsInBothThemes)
{
    for (auto theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        registry->setTheme (theme);
        // The page is built after setTheme, so it is constructed in the theme under test.
        CVQ_MainMenuAbout page (*registry);
        PageHost host (page, *lookAndFeel, 420, 640);
        page.setVersion (CVQ_MainMenuAbout::getVersionText());
        // Pending messages are handled before the snapshot so the page is fully painted.
        testsupport::pumpMessages (100);

        const auto image = snapshot (host);
        writeScreenshot (image, "mainmenu-about-" + theme.toLowerCase());
        EXPECT_EQ (image.getPixelAt (2, 2), registry->getColour (ThemeIds::windowBackgroundColour));
        // More than 200 pixels near the main label colour inside the editor show that the credits
        // text was drawn.
        EXPECT_GT (countNear (image, registry->getColour (ThemeIds::labelMainColour), page.creditsEditor.getBounds()), 200);
    }
}
