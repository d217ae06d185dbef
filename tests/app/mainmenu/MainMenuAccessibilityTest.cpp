/*
 * Checks the accessibility page of the main menu, which holds a dark-mode row and a focus-outline
 * row but shows only the focus-outline row. The tests cover which widgets are children across
 * repeated refresh calls, the names and accessibility data of all four widgets, the row's layout
 * at many sizes, switches bound to juce::Value objects, label colours after theme changes, and
 * screenshots in both themes.
 */
#include "CVQ_MainMenuAccessibility.h"
#include "MenuPagesFixture.h"

using namespace menupagestest;

namespace
{
    // An empty subclass reuses MenuPageTest's registry, look-and-feel and helpers under its own
    // suite name.
    class MainMenuAccessibilityTest : public MenuPageTest {};
}

TEST_F (MainMenuAccessibilityTest, OnlyTheFocusOutlineRowIsShownWhileBothSwitchesAreAccessible)
{
    CVQ_MainMenuAccessibility page (*registry);
    PageHost host (page, *lookAndFeel, 400, 600);
    EXPECT_EQ (page.getName(), "Main Menu Acessibility");

    // The first pass checks the state after construction and hosting, and the next two check it
    // after refresh. So refresh must neither add the dark-mode row nor move the outline row.
    for (int pass = 0; pass < 3; ++pass)
    {
        SCOPED_TRACE (pass);
        EXPECT_EQ (page.getNumChildComponents(), 2);
        EXPECT_TRUE (isChildOf (page.outlineFocusLabel, page));
        EXPECT_TRUE (isChildOf (page.outlineFocusToggle, page));
        EXPECT_FALSE (isChildOf (page.darkModeLabel, page));
        EXPECT_FALSE (isChildOf (page.darkModeToggle, page));
        EXPECT_EQ (page.outlineFocusToggle.getBounds(), juce::Rectangle<int> (342, 48, 50, 30));
        EXPECT_EQ (page.outlineFocusLabel.getBounds(), juce::Rectangle<int> (24, 48, 310, 30));
        page.refresh();
    }

    // The dark-mode widgets are not on the page, yet they are still named and described.
    const std::vector<std::tuple<juce::Component*, juce::String, bool, juce::String>> rows
    {
        { &page.darkModeToggle,     "Dark Mode Toggle",           true,  "Enable Dark Mode" },
        { &page.darkModeLabel,      "Enable Dark Mode Label",     false, "" },
        { &page.outlineFocusToggle, "Focus Outline Toggle",       true,  "Enable Outline Focus" },
        { &page.outlineFocusLabel,  "Enable Outline Focus Label", false, "" },
    };

    for (const auto& [component, name, accessible, description] : rows)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (component->getName(), name);
        EXPECT_EQ (component->isAccessible(), accessible);
        EXPECT_EQ (component->getDescription(), description);
    }

    EXPECT_EQ (page.darkModeLabel.getText(), "Enable Dark Mode");
    EXPECT_EQ (page.outlineFocusLabel.getText(), "Enable Outline Focus");
}

TEST_F (MainMenuAccessibilityTest, RowLayoutAtManySizes)
{
    CVQ_MainMenuAccessibility page (*registry);
    PageHost host (page, *lookAndFeel, 400, 600);

    struct Case { int width, height; juce::Rectangle<int> label, toggle; };

    // At 400 wide the switch ends 8 from the right, at 342+50 = 392, and the label runs from 24 to
    // 334, 8 short of the switch. At 80 high the row gets 80-48-8 = 24. At 90 wide the switch sits
    // at 90-8-50 = 32, leaving 32-8-24 = 0 for the label. At 80 wide the switch shrinks to 80-8-24
    // = 48. At 10 x 10 both move to (8, 8).
    const std::vector<Case> cases
    {
        { 400, 600, { 24, 48, 310, 30 }, { 342, 48, 50, 30 } },
        { 400, 80,  { 24, 48, 310, 24 }, { 342, 48, 50, 24 } },   // under 86 high: the row shrinks
        { 400, 56,  { 24, 48, 310, 0 },  { 342, 48, 50, 0 } },
        { 90, 600,  { 24, 48, 0, 30 },   { 32, 48, 50, 30 } },    // no width left for the label
        { 80, 600,  { 24, 48, 0, 30 },   { 24, 48, 48, 30 } },    // the switch narrower than 50
        { 10, 10,   { 8, 8, 0, 0 },      { 8, 8, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        host.setPageSize (c.width, c.height);
        EXPECT_EQ (page.outlineFocusLabel.getBounds(), c.label);
        EXPECT_EQ (page.outlineFocusToggle.getBounds(), c.toggle);
        EXPECT_TRUE (findNegativeSizes (page).isEmpty()) << findNegativeSizes (page).joinIntoString (", ");
    }
}

TEST_F (MainMenuAccessibilityTest, TheSwitchesShowAndWriteTheirBoundValues)
{
    CVQ_MainMenuAccessibility page (*registry);
    PageHost host (page, *lookAndFeel, 400, 600);
    // referTo makes each switch share its state with the local Value, so the initial true of dark
    // shows on the switch at once.
    juce::Value outline (false), dark (true);
    page.outlineFocusToggle.getToggleStateValue().referTo (outline);
    page.darkModeToggle.getToggleStateValue().referTo (dark);
    EXPECT_TRUE (page.darkModeToggle.getToggleState());

    page.outlineFocusToggle.triggerClick();
    // The click's write to the Value may arrive later, so the loop pumps messages until it does.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return (bool) outline.getValue(); }));
}

TEST_F (MainMenuAccessibilityTest, ThemeChangesRecolourBothLabels)
{
    CVQ_MainMenuAccessibility page (*registry);

    // Both labels are checked, including the dark-mode label that is not on the page.
    for (auto theme : { ThemeIds::dark, ThemeIds::bright })
    {
        registry->setTheme (theme);
        const auto colour = registry->getColour (ThemeIds::labelSecondaryColour);
        EXPECT_EQ (page.darkModeLabel.findColour (juce::Label::textColourId), colour) << theme;
        EXPECT_EQ (page.outlineFocusLabel.findColour (juce::Label::textColourId), colour) << theme;
    }
}

TEST_F (MainMenuAccessibilityTest, ScreenshotsInBothThemes)
{
    for (auto theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        registry->setTheme (theme);
        CVQ_MainMenuAccessibility page (*registry);
        PageHost host (page, *lookAndFeel, 420, 300);
        // The switch animates its knob, so the snapshot waits until the knob reaches the on
        // position 1.0.
        page.outlineFocusToggle.setToggleState (true, juce::sendNotificationSync);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return page.outlineFocusToggle.getKnobPosition() == 1.0f; }));

        const auto image = snapshot (host);
        writeScreenshot (image, "mainmenu-accessibility-" + theme.toLowerCase());
        EXPECT_EQ (image.getPixelAt (2, 2), registry->getColour (ThemeIds::windowBackgroundColour));
        // More than 100 pixels in the button background colour inside the switch show that the
        // switch was drawn.
        EXPECT_GT (countNear (image, registry->getColour (ThemeIds::textButtonBackgroundColour), page.outlineFocusToggle.getBounds()), 100);
    }
}
