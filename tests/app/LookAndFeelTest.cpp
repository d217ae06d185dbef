/*
 * Tests the application's look-and-feel against its theme registry: the registry gets a bright and
 * a dark theme with a fixed list of colours, a second look-and-feel adds no theme, viewports get
 * thin scroll bars, and toolkit widgets take the current theme's colours. The fixture builds a
 * fresh registry in isolated folders for each test, then a look-and-feel on it, and destroys them
 * in reverse order. themeTable holds the expected colours, and pixelOf checks what a component
 * really painted.
 */
#include "CVQ_LookAndFeel.h"
#include "CV_Constants.h"
#include "CV_IconComponent.h"
#include "CV_Icons.h"
#include "IsolatedFolders.h"

namespace
{
    class AppLookAndFeelTest : public testsupport::IsolatedFolders
    {
    protected:
        // The registry is built first because the look-and-feel takes a reference to it. Building
        // the look-and-feel is what fills the registry with its two themes.
        void SetUp() override
        {
            IsolatedFolders::SetUp();
            // Both folders lie under the isolated home folder, so no test sees files that another
            // test wrote.
            registry = std::make_unique<CV_GraphicThemes> (home.getChildFile ("cache"), home.getChildFile ("Languages"));
            lookAndFeel = std::make_unique<CVQ_LookAndFeel> (*registry);
        }

        void TearDown() override
        {
            // The look-and-feel is reset before the registry because it holds a reference to the
            // registry. In the other order, that reference would dangle while the look-and-feel is
            // destroyed.
            lookAndFeel.reset();
            registry.reset();
            IsolatedFolders::TearDown();
        }

        std::unique_ptr<CV_GraphicThemes> registry;
        std::unique_ptr<CVQ_LookAndFeel> lookAndFeel;
    };

    // bright and dark are 0xAARRGGBB values, the form that juce::Colour::getARGB returns.
    struct ThemeRow { juce::String id; juce::uint32 bright, dark; };

    // The two themes as the program defines them, in the order they are built.
    const std::vector<ThemeRow>& themeTable()
    {
        // The table is built once and shared by every test. Its order is checked against the
        // theme's colours index by index, so a new colour must go in at the same position.
        static const std::vector<ThemeRow> rows
        {
            { ThemeIds::windowBackgroundColour,          0xffffffff, 0xff232931 },
            { ThemeIds::windowOutlineColour,             0xffbcbcbc, 0xff393e46 },
            { ThemeIds::textButtonBackgroundColour,      0xff1fbdd2, 0xff1fd28e },
            { ThemeIds::textButtonTextColour,            0xffffffff, 0xff232931 },
            { ThemeIds::toggleButtonOutlineColour,       0x8018202d, 0x80eeeeee },
            { ThemeIds::toggleButtonOnBackgroundColour,  0xff18202d, 0xffeeeeee },
            { ThemeIds::toggleButtonOffBackgroundColour, 0x00000000, 0x00000000 },
            { ThemeIds::toggleButtonOnTextColour,        0xffffffff, 0xff232931 },
            { ThemeIds::toggleButtonOffTextColour,       0xff18202d, 0xffeeeeee },
            { ThemeIds::hyperLinkButtonTextColour,       0xff18202d, 0xffeeeeee },
            { ThemeIds::textEditorBackgroundColour,      0xffececec, 0xff18202d },
            { ThemeIds::textEditorOutlineColour,         0x00000000, 0x00000000 },
            { ThemeIds::textEditorTextColour,            0xff18202d, 0xffeeeeee },
            { ThemeIds::textEditorEmptyTextColour,       0xffbcbcbc, 0xff393e46 },
            { ThemeIds::labelMainColour,                 0xff18202d, 0xffeeeeee },
            { ThemeIds::labelSecondaryColour,            0x8018202d, 0x80eeeeee },
            { ThemeIds::labelErrorColour,                0xffe85154, 0xffe85154 },
            { ThemeIds::calloutBoxBackgroundColour,      0xffffffff, 0xff232931 },
            { ThemeIds::calloutBoxOutlineColour,         0xff18202d, 0xffeeeeee },
            { ThemeIds::scrollbarsThumbColour,           0xff1fbdd2, 0xff1fd28e },
            { ThemeIds::scrollbarsBackgroundColour,      0x00ffffff, 0x00232931 },
        };

        return rows;
    }

    juce::Colour pixelOf (juce::Component& component)
    {
        // The snapshot renders the whole component, and one pixel just inside its corner is read.
        // For the 40 by 40 view, that pixel is plain background fill.
        return component.createComponentSnapshot (component.getLocalBounds()).getPixelAt (1, 1);
    }
}

TEST_F (AppLookAndFeelTest, BuildsBrightThenDarkWithEveryColourInOrderAndBrightCurrent)
{
    // This is an ASSERT so that getTheme (0) and getTheme (1) below stay valid.
    ASSERT_EQ (registry->getNumThemes(), 2);
    EXPECT_EQ (registry->getCurrentThemeName(), ThemeIds::bright);

    for (int t = 0; t < 2; ++t)
    {
        const auto* theme = registry->getTheme (t);
        SCOPED_TRACE (theme->name);
        EXPECT_EQ (theme->name, t == 0 ? ThemeIds::bright : ThemeIds::dark);
        // This is an ASSERT so that colours[i] below never goes out of range.
        ASSERT_EQ (theme->colours.size(), themeTable().size());

        for (size_t i = 0; i < themeTable().size(); ++i)
        {
            const auto& row = themeTable()[i];
            EXPECT_EQ (theme->colours[i].first, row.id);
            EXPECT_EQ (theme->colours[i].second.getARGB(), t == 0 ? row.bright : row.dark) << row.id;
        }

        // The secondary marks are the foreground at half strength, rounded up
        // from 127.5 to 0x80; the scroll-bar track is the window background, clear.
        for (const auto& id : { ThemeIds::toggleButtonOutlineColour, ThemeIds::labelSecondaryColour })
        {
            EXPECT_EQ (theme->getColour (id).getAlpha(), 0x80) << id;
            // At full alpha, each secondary mark must equal the main label colour: bright
            // 0x8018202d becomes 0xff18202d, and dark 0x80eeeeee becomes 0xffeeeeee.
            EXPECT_EQ (theme->getColour (id).withAlpha ((juce::uint8) 255), theme->getColour (ThemeIds::labelMainColour));
        }

        const auto track = theme->getColour (ThemeIds::scrollbarsBackgroundColour);
        EXPECT_EQ (track.getAlpha(), 0);
        // For example, bright 0x00ffffff becomes 0xffffffff, and dark 0x00232931 becomes
        // 0xff232931.
        EXPECT_EQ (track.withAlpha ((juce::uint8) 255), theme->getColour (ThemeIds::windowBackgroundColour));
    }
}

TEST_F (AppLookAndFeelTest, AThemeOfTheSameNameAlreadyHeldIsKept)
{
    // A second look-and-feel on the same registry adds no theme: the first ones stay.
    auto* bright = registry->getTheme (0);
    // The theme pointer is compared, so the test proves the same object is kept, not just one with
    // an equal name.
    CVQ_LookAndFeel second (*registry);

    EXPECT_EQ (registry->getNumThemes(), 2);
    EXPECT_EQ (registry->getTheme (0), bright);
    EXPECT_EQ (registry->getCurrentTheme(), bright);

    // It still draws in the current theme's colours.
    EXPECT_EQ (second.findColour (CV_LookAndFeel::windowBackgroundColourId), juce::Colour (0xffffffff));
    // These values are the bright rows of themeTable, because bright is still current.
    EXPECT_EQ (second.findColour (CV_LookAndFeel::scrollbarsThumbColourId), juce::Colour (0xff1fbdd2));
}

TEST_F (AppLookAndFeelTest, ViewportsGetThinScrollBarsUnlessTheyChooseTheirOwn)
{
    juce::Component window;
    juce::Viewport before, after, custom;
    juce::Component content;

    window.addAndMakeVisible (before);
    // The thickness is set before the look-and-feel arrives, so the explicit 12 must survive the
    // change.
    custom.setScrollBarThickness (12);
    window.addAndMakeVisible (custom);
    // The look-and-feel change reaches before and custom, which are already children; after is not
    // a child yet.
    window.setLookAndFeel (lookAndFeel.get());
    window.addAndMakeVisible (after);

    EXPECT_EQ (before.getScrollBarThickness(), CVQ_LookAndFeel::scrollbarWidth);
    EXPECT_EQ (custom.getScrollBarThickness(), 12);

    // A viewport reads the thickness when told of a look-and-feel change, not
    // when it is added: one added later needs the window to pass the change on.
    EXPECT_EQ (after.getScrollBarThickness(), juce::LookAndFeel_V4().getDefaultScrollbarWidth());
    window.sendLookAndFeelChange();
    EXPECT_EQ (after.getScrollBarThickness(), 4);
    EXPECT_EQ (custom.getScrollBarThickness(), 12);

    // The bar that shows is as thick as that.
    content.setSize (100, 1000);
    after.setViewedComponent (&content, false);
    // The 1000-pixel-tall content cannot fit in 300 pixels, so a vertical bar is needed. The
    // 100-pixel width fits in 200, so no horizontal bar is expected.
    after.setBounds (0, 0, 200, 300);
    EXPECT_TRUE (after.getVerticalScrollBar().isVisible());
    EXPECT_EQ (after.getVerticalScrollBar().getWidth(), 4);

    window.setLookAndFeel (nullptr);
    EXPECT_EQ (before.getScrollBarThickness(), juce::LookAndFeel_V4().getDefaultScrollbarWidth());
}

TEST_F (AppLookAndFeelTest, ToolkitWidgetsFollowTheThemes)
{
    juce::Component window;
    CV_Component view ("View", *registry);
    CV_IconComponent icon (CV_Icons::createFolderIcon(), 1.0f, juce::Colours::red, *registry);
    juce::ScrollBar bar (true);

    window.setLookAndFeel (lookAndFeel.get());
    window.setBounds (0, 0, 40, 40);
    view.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (view);
    window.addAndMakeVisible (bar);

    // The expected values are themeTable's windowBackground, textButtonBackground and labelMain
    // rows for each theme.
    struct Case { juce::String theme; juce::uint32 background, button, label; };

    // Dark comes first, so the loop switches away from the bright theme the registry starts with,
    // and then back to it.
    for (const auto& c : { Case { ThemeIds::dark,   0xff232931, 0xff1fd28e, 0xffeeeeee },
                           Case { ThemeIds::bright, 0xffffffff, 0xff1fbdd2, 0xff18202d } })
    {
        SCOPED_TRACE (c.theme);
        registry->setTheme (c.theme);

        // The view fills the window, so its pixel must be the theme's window background.
        EXPECT_EQ (pixelOf (view).getARGB(), c.background);
        EXPECT_EQ (icon.getIconColour().getARGB(), c.label);
        // The bar is a plain toolkit scroll bar. It resolves these custom colour ids through the
        // look-and-feel it inherits from the window.
        EXPECT_EQ (bar.findColour (CV_LookAndFeel::textButtonBackgroundColourId).getARGB(), c.button);
        EXPECT_EQ (bar.findColour (CV_LookAndFeel::labelMainColourId).getARGB(), c.label);
    }

    window.setLookAndFeel (nullptr);
}
