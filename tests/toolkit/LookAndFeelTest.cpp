/*
 * Checks CV_LookAndFeel against the fixture's theme registry. A theme change copies the registry's
 * colours into a fixed table of private colour ids, while a foreign registry or a null theme
 * changes nothing. The tests also cover the lookup order of findFirstColour, a focus outline that
 * follows the registry's showFocusOutline switch, and the drawing of scroll bars and call-out
 * backgrounds. The look-and-feel is built from the registry after the themed base has set it up,
 * and it is destroyed before the registry goes.
 */
#include "CV_Constants.h"
#include "CV_LookAndFeel.h"
#include "MessagePump.h"
#include "ToolkitTestSupport.h"

namespace
{
    class LookAndFeelTest : public toolkittest::ThemedTest
    {
    protected:
        void SetUp() override
        {
            ThemedTest::SetUp();
            // The base SetUp must run first, because the constructor takes the registry that it
            // creates.
            lookAndFeel = std::make_unique<CV_LookAndFeel> (*registry);
        }

        void TearDown() override
        {
            // Reset before the base TearDown, so the look-and-feel is gone while the registry it
            // listens to still exists.
            lookAndFeel.reset();
            ThemedTest::TearDown();
        }

        std::unique_ptr<CV_LookAndFeel> lookAndFeel;
    };

    // Transparent black is what findColour and findFirstColour give here for any id that nothing
    // has set.
    const auto transparent = juce::Colour (0x00000000);
}

TEST_F (LookAndFeelTest, AThemeChangeFillsEveryPrivateColour)
{
    const auto& table = CV_LookAndFeel::getThemeColourTable();
    // The table pairs 20 private ids, numbered contiguously from 0x10000000, with theme ids; entry
    // 3, for example, must have id 0x10000003.
    ASSERT_EQ (table.size(), 20u);

    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_EQ (table[i].first, 0x10000000 + (int) i);
        // Before any theme is applied, not one private id is specified.
        EXPECT_FALSE (lookAndFeel->isColourSpecified (table[i].first));
    }

    for (auto* name : { "Bright", "Dark" })
    {
        SCOPED_TRACE (name);
        // setTheme notifies the look-and-feel, which must then specify every table id with the
        // registry's colour for the paired theme id.
        registry->setTheme (name);

        for (const auto& [id, themeId] : table)
        {
            EXPECT_TRUE (lookAndFeel->isColourSpecified (id));
            EXPECT_EQ (lookAndFeel->findColour (id), registry->getColour (themeId)) << themeId;
        }
    }

    // A theme that lacks a colour gives transparent black for it.
    auto partial = std::make_unique<CV_GraphicThemes::Theme> ("Partial");
    partial->setColour (ThemeIds::labelMainColour, juce::Colours::orange);
    // This theme sets only the label colour, so every other private id comes out transparent after
    // the switch.
    registry->addTheme (std::move (partial));
    registry->setTheme ("Partial");

    EXPECT_EQ (lookAndFeel->findColour (CV_LookAndFeel::labelMainColourId), juce::Colours::orange);
    EXPECT_EQ (lookAndFeel->findColour (CV_LookAndFeel::textButtonBackgroundColourId), transparent);
}

TEST_F (LookAndFeelTest, AForeignRegistryOrNoThemeIsIgnored)
{
    CV_GraphicThemes other (home.getChildFile ("other-cache"), home.getChildFile ("Languages"));
    auto theme = toolkittest::makeDarkTheme();

    // Called directly with a registry other than the one given at construction, then with a null
    // theme: neither call may specify any colour.
    lookAndFeel->themeChanged (other, theme.get());
    lookAndFeel->themeChanged (*registry, nullptr);
    EXPECT_FALSE (lookAndFeel->isColourSpecified (CV_LookAndFeel::windowBackgroundColourId));

    // Leaving a known theme for an unknown name keeps the colours it had.
    registry->setTheme (ThemeIds::bright);
    // The unknown name does not change the colours, so the Bright colours stay in place.
    registry->setTheme ("Unknown");
    EXPECT_EQ (lookAndFeel->findColour (CV_LookAndFeel::windowBackgroundColourId),
               toolkittest::makeBrightTheme()->getColour (ThemeIds::windowBackgroundColour));

    lookAndFeel->scaleChanged (*registry, 1.25f);
    EXPECT_FLOAT_EQ (lookAndFeel->getScale(), 1.25f);
}

TEST_F (LookAndFeelTest, FindFirstColourTakesTheIdsInOrder)
{
    juce::Component widget;
    const int first = CV_LookAndFeel::textButtonBackgroundColourId;
    const int second = CV_LookAndFeel::textButtonTextColourId;

    // Nothing applied yet: no private id is held.
    EXPECT_EQ (lookAndFeel->findFirstColour (&widget, { first, second }), transparent);
    // A null component is accepted and just falls back to the look-and-feel's colours.
    EXPECT_EQ (lookAndFeel->findFirstColour (nullptr, { first }), transparent);

    registry->setTheme (ThemeIds::bright);
    const auto lafFirst = registry->getColour (ThemeIds::textButtonBackgroundColour);

    // ownFirst and ownSecond are set on the widget itself. Per the cases, each id is tried in
    // order, first the widget's own colour and then the look-and-feel's, and the first match wins.
    // The 0x7fff ids are held by neither.
    struct Case { const char* what; std::optional<juce::Colour> ownFirst, ownSecond; juce::Array<int> ids; juce::Colour expected; };

    const Case cases[] =
    {
        { "look-and-feel only",               {},                   {},                    { first, second }, lafFirst },
        { "own colour of a later id",         {},                   juce::Colours::pink,   { first, second }, lafFirst },
        { "own colour of the first id",       juce::Colours::lime,  {},                    { first, second }, juce::Colours::lime },
        { "own colour under a framework id",  {},                   juce::Colours::pink,   { 0x7fff0001, second }, juce::Colours::pink },
        { "no id matches",                    {},                   {},                    { 0x7fff0001, 0x7fff0002 }, transparent },
        { "empty list",                       {},                   {},                    {}, transparent },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both colours are removed on every pass, so one case's own colours cannot leak into the
        // next.
        widget.removeColour (first);
        widget.removeColour (second);
        if (c.ownFirst)  widget.setColour (first, *c.ownFirst);
        if (c.ownSecond) widget.setColour (second, *c.ownSecond);

        EXPECT_EQ (lookAndFeel->findFirstColour (&widget, c.ids), c.expected);
    }

    // A colour set on a parent is not the widget's own.
    juce::Component parent;
    parent.addChildComponent (widget);
    widget.removeColour (first);
    widget.removeColour (second);
    parent.setColour (first, juce::Colours::yellow);
    // findFirstColour reads only the widget's own colours and not inherited ones, so the parent's
    // yellow is skipped and the look-and-feel's colour is found.
    EXPECT_EQ (lookAndFeel->findFirstColour (&widget, { first }), lafFirst);
}

TEST_F (LookAndFeelTest, TheFocusOutlineFollowsTheRegistrysSwitch)
{
    juce::Component widget;
    // The switch is off by default, so no outline is made.
    EXPECT_EQ (lookAndFeel->createFocusOutlineForComponent (widget), nullptr);

    registry->showFocusOutline = true;
    EXPECT_NE (lookAndFeel->createFocusOutlineForComponent (widget), nullptr);

    registry->showFocusOutline = false;
    EXPECT_EQ (lookAndFeel->createFocusOutlineForComponent (widget), nullptr);
}

TEST_F (LookAndFeelTest, AFocusedComponentShowsTheRedOutlineOnlyWhileSwitchedOn)
{
    registry->setTheme (ThemeIds::bright);

    toolkittest::FocusWindow window (*registry, lookAndFeel.get());
    auto& field = window.field;
    auto& other = window.other;

    // Without real keyboard focus the outline cannot appear, so the test is skipped rather than
    // failed.
    if (! window.giveFocusTo (field))
        GTEST_SKIP() << "the display gives no keyboard focus";

    // The framework puts the outline beside the focused component, in its parent.
    testsupport::pumpMessages (50);
    // Before any outline appears, the window holds just field and other.
    EXPECT_EQ (window.getNumChildComponents(), 2);

    registry->showFocusOutline = true;
    other.grabKeyboardFocus();
    // The framework adds the outline asynchronously, so messages are pumped for up to 3000 ms
    // until a third child shows up.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return window.getNumChildComponents() == 3; }, 3000));
    // The outline is looked for as the child right after the focused component.
    auto* outline = window.getChildComponent (window.getIndexOfChildComponent (&other) + 1);
    ASSERT_NE (outline, nullptr);
    EXPECT_EQ (outline->getBounds(), other.getBounds());

    juce::Image image (juce::Image::ARGB, outline->getWidth(), outline->getHeight(), true);
    {
        juce::Graphics g (image);
        outline->paintEntireComponent (g, false);
    }
    // The left edge at mid height must be opaque red, and the centre must stay clear, so only a
    // border is painted.
    EXPECT_EQ (image.getPixelAt (0, outline->getHeight() / 2), juce::Colour (0xffff0000));
    EXPECT_EQ (image.getPixelAt (outline->getWidth() / 2, outline->getHeight() / 2).getAlpha(), 0);

    registry->showFocusOutline = false;
    field.grabKeyboardFocus();
    // Turning the switch off and moving focus must remove the outline, leaving two children again.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return field.hasKeyboardFocus (false)
                                                      && window.getNumChildComponents() == 2; }, 3000));
}

TEST_F (LookAndFeelTest, ScrollBarsUseTheThemeAndIndentOnlyWhenWide)
{
    registry->setTheme (ThemeIds::bright);
    const auto background = registry->getColour (ThemeIds::scrollbarsBackgroundColour);
    const auto thumb = registry->getColour (ThemeIds::scrollbarsThumbColour);
    juce::ScrollBar bar (true);

    // Draws a vertical bar of the given width and 100 px high into a transparent image, with the
    // given thumb start and size.
    const auto draw = [&] (int width, int thumbStart, int thumbSize)
    {
        juce::Image image (juce::Image::ARGB, width, 100, true);
        juce::Graphics g (image);
        lookAndFeel->drawScrollbar (g, bar, 0, 0, width, 100, true, thumbStart, thumbSize, false, false);
        return image;
    };

    struct Case { int width; bool slotIndented; };

    // The indent threshold lies between 15 and 16 px. From 16 px up, column 0 at y=20 stays
    // background; narrower bars already show the thumb colour there. At y=55, inside the thumb's
    // span of 40 to 70, the thumb colour appears at x=2 or x=3.
    for (const auto& c : { Case { 10, false }, Case { 15, false }, Case { 16, true }, Case { 24, true } })
    {
        SCOPED_TRACE (c.width);
        const auto image = draw (c.width, 40, 30);

        EXPECT_EQ (image.getPixelAt (0, 0), background);                 // outside the rounded slot
        EXPECT_EQ (image.getPixelAt (0, 20), c.slotIndented ? background : thumb);
        EXPECT_EQ (image.getPixelAt ((c.slotIndented ? 2 : 1) + 1, 55), thumb);
    }

    // Without a thumb only the background and the slot are drawn, wherever the thumb would start.
    const auto a = draw (10, 40, 0), b = draw (10, 0, 0);

    // With a thumb size of 0, start 40 and start 0 must give identical images, pixel for pixel.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y)) << x << "," << y;
}

TEST_F (LookAndFeelTest, ACallOutBackgroundIsPulledInByOnePixelAndSkipsADegeneratePath)
{
    auto clear = std::make_unique<CV_GraphicThemes::Theme> ("Plain");
    clear->setColour (ThemeIds::calloutBoxBackgroundColour, juce::Colours::white);
    // The outline is transparent, so only the white fill can show in the image.
    clear->setColour (ThemeIds::calloutBoxOutlineColour, transparent);
    registry->addTheme (std::move (clear));
    registry->setTheme ("Plain");

    juce::Component parent, content;
    parent.setSize (200, 200);
    content.setSize (50, 20);
    // The CallOutBox exists only to be passed to drawCallOutBoxBackground; it is placed inside the
    // 200x200 parent.
    juce::CallOutBox box (content, { 10, 10, 10, 10 }, &parent);
    juce::Image cached;

    juce::Path path;
    // A 100x50 rectangle whose fill should cover x 0 to 98 and y 0 to 48 once it is pulled in by
    // one pixel.
    path.addRectangle (0.0f, 0.0f, 100.0f, 50.0f);
    juce::Image image (juce::Image::ARGB, 110, 60, true);
    {
        juce::Graphics g (image);
        lookAndFeel->drawCallOutBoxBackground (box, g, path, cached);
    }

    EXPECT_EQ (image.getPixelAt (50, 25), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (98, 48), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (99, 25).getAlpha(), 0);      // 99 wide
    EXPECT_EQ (image.getPixelAt (50, 49).getAlpha(), 0);      // 49 high

    // An empty path and a single vertical line enclose no area, so drawing either must leave every
    // pixel of the image transparent.
    for (auto& degenerate : { juce::Path(), [] { juce::Path p; p.startNewSubPath (5, 5); p.lineTo (5, 40); return p; }() })
    {
        juce::Image blank (juce::Image::ARGB, 20, 50, true);
        juce::Graphics g (blank);
        lookAndFeel->drawCallOutBoxBackground (box, g, degenerate, cached);
        EXPECT_TRUE (toolkittest::opaqueBounds (blank).isEmpty());
    }
}

TEST_F (LookAndFeelTest, ProgressBarsAreNeverOpaqueAndADestroyedLookAndFeelHearsNothing)
{
    double progress = 0.5;
    juce::ProgressBar bar (progress);
    // isProgressBarOpaque is false for the bar here, whatever its progress.
    EXPECT_FALSE (lookAndFeel->isProgressBarOpaque (bar));

    lookAndFeel.reset();                    // leaves the registry's listeners
    registry->setTheme (ThemeIds::dark);    // would reach freed memory otherwise
    EXPECT_EQ (registry->getCurrentThemeName(), ThemeIds::dark);
}
