/*
 * Tests the header view alone, with no controller, window or backend. It is laid out only by
 * setBounds and drawn by its own paint or by snapshots. The tests cover layout over many sizes,
 * when the badge is shown and where it sits, the logo and name following the theme, painting,
 * accessibility, and the logo's sharpness at the size shown. Each test gets fresh themes under the
 * isolated home folder.
 */
#include "HeaderTestSupport.h"

#include "AppTestPictures.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_ImageHelpers.h"
#include "CV_Logo.h"
#include "LogoSharpness.h"

using namespace headertest;

namespace
{
    /** The header alone on the application's themes, "Bright" current. */
    class HeaderViewTest : public testsupport::IsolatedFolders
    {
    protected:
        void SetUp() override
        {
            IsolatedFolders::SetUp();
            // The images cache and languages live under the isolated home, so nothing is read from
            // or written to the user's real folders.
            themes = std::make_unique<CV_GraphicThemes> (home.getChildFile ("cache"), home.getChildFile ("Languages"));
            lookAndFeel = std::make_unique<CVQ_LookAndFeel> (*themes);
            header = std::make_unique<CVQ_Header> (*themes);
        }

        void TearDown() override
        {
            header.reset();
            lookAndFeel.reset();
            themes.reset();
            IsolatedFolders::TearDown();
        }

        std::unique_ptr<CV_GraphicThemes> themes;
        std::unique_ptr<CVQ_LookAndFeel> lookAndFeel;
        std::unique_ptr<CVQ_Header> header;
    };

    // One layout case: the header's size and the bounds expected for the menu button, account
    // button, logo and name label.
    struct LayoutRow
    {
        const char* what;
        int width, height;
        juce::Rectangle<int> menu, account, about, name;
    };
}

// The rows show the rules. At 1024 by 80, the menu takes the last 80 px (944), the account the 80
// before it (864), the logo stays at 16,16 at 128 by 48, and the 200 px name is centred at (1024 −
// 200) / 2 = 412. Below 2 × 80 the account gets what the menu leaves (150 gives 70), and the
// name's x may go negative. At 15 high the logo scales to 3,3 at 24 by 9.
TEST_F (HeaderViewTest, LaysItsWidgetsOutOverEveryWidthWithoutNegativeSizes)
{
    const LayoutRow rows[] =
    {
        { "normal",              1024, 80, { 944, 0, 80, 80 }, { 864, 0, 80, 80 }, { 16, 16, 128, 48 }, { 412, 10, 200, 36 } },
        { "page frame's width",   800, 80, { 720, 0, 80, 80 }, { 640, 0, 80, 80 }, { 16, 16, 128, 48 }, { 300, 10, 200, 36 } },
        { "no room for the logo", 180, 80, { 100, 0, 80, 80 }, {  20, 0, 80, 80 }, { 16, 16,   0, 48 }, { -10, 10, 200, 36 } },
        { "narrower than 2 x H",  150, 80, {  70, 0, 80, 80 }, {   0, 0, 70, 80 }, { 16, 16,   0, 48 }, { -25, 10, 200, 36 } },
        { "narrower than H",       50, 80, {   0, 0, 50, 80 }, {   0, 0,  0, 80 }, { 16, 16,   0, 48 }, { -75, 10, 200, 36 } },
        { "nothing",                0, 80, {   0, 0,  0, 80 }, {   0, 0,  0, 80 }, { 16, 16,   0, 48 }, { -100, 10, 200, 36 } },
        { "low",                  600, 15, { 585, 0, 15, 15 }, { 570, 0, 15, 15 }, {  3,  3,  24,  9 }, { 200, 10, 200,  0 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        header->setBounds (0, 0, row.width, row.height);

        EXPECT_EQ (header->mainMenuButton.getBounds(), row.menu);
        EXPECT_EQ (header->accountButton.getBounds(), row.account);
        EXPECT_EQ (header->aboutButton.getBounds(), row.about);
        EXPECT_EQ (header->userNameLabel.getBounds(), row.name);

        // Whatever the size, no child may end up with a negative width or height.
        for (auto* child : header->getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << child->getName();
            EXPECT_GE (child->getHeight(), 0) << child->getName();
        }
    }
}

// The bell button is never added to the header. The badge starts with the text "!" and is added or
// removed by refresh according to hasUnreadNotifications.
TEST_F (HeaderViewTest, TheBellIsNeverShownAndTheBadgeOnlyWhileThereAreUnreadNotifications)
{
    header->setBounds (0, 0, 800, 80);
    EXPECT_EQ (header->notificationButton.getParentComponent(), nullptr);
    EXPECT_EQ (header->unreadBadge.getParentComponent(), nullptr);
    EXPECT_EQ (header->unreadBadge.getText(), "!");

    header->hasUnreadNotifications = true;
    header->refresh();
    EXPECT_EQ (header->notificationButton.getParentComponent(), nullptr);
    ASSERT_EQ (header->unreadBadge.getParentComponent(), header.get());
    EXPECT_TRUE (header->unreadBadge.isVisible());

    // In front of the account picture, which it overlaps at the top right.
    const auto& children = header->getChildren();
    // A higher child index draws later, so the badge is painted over the account picture.
    EXPECT_GT (children.indexOf (&header->unreadBadge), children.indexOf (&header->accountButton));

    header->hasUnreadNotifications = false;
    header->refresh();
    EXPECT_EQ (header->unreadBadge.getParentComponent(), nullptr);
}

// For counts of one to three digits, the badge is exactly badgeSize high and at least that wide,
// with at least 2 px more than the text in the bold 16 font. Its centre lies in the picture's
// top-right quarter and it stays inside the header.
TEST_F (HeaderViewTest, TheBadgeSitsOnTheTopRightOfThePictureWideEnoughForItsCount)
{
    header->setBounds (0, 0, 800, 80);
    header->hasUnreadNotifications = true;

    const auto font = CV_Fonts::getFont (16.0f, CV_Fonts::bold);

    for (auto text : { "3", "12", "99", "100" })
    {
        SCOPED_TRACE (text);
        header->unreadBadge.setText (text);
        header->refresh();

        const auto badge = header->unreadBadge.getBounds();
        const auto account = header->accountButton.getBounds();

        EXPECT_EQ (badge.getHeight(), CVQ_Header::badgeSize);
        EXPECT_GE (badge.getWidth(), CVQ_Header::badgeSize);
        EXPECT_GE ((float) badge.getWidth() - 2.0f, font.getStringWidthFloat (text));

        // Its centre lies in the picture's top-right quarter, on the picture's rim.
        const auto centre = badge.getCentre();
        EXPECT_GT (centre.x, account.getCentreX());
        EXPECT_LT (centre.y, account.getCentreY());
        EXPECT_TRUE (header->getLocalBounds().contains (badge));
    }

    // Two digits in a 20-pixel header still fit inside it, with no negative size.
    header->unreadBadge.setText ("12");
    // At 14 px high and at widths of 0, 10 and 40, the badge may be empty but never has a negative
    // size, and any non-empty badge stays inside the header.
    for (auto width : { 0, 10, 40 })
    {
        header->setBounds (0, 0, width, 14);
        const auto badge = header->unreadBadge.getBounds();
        EXPECT_GE (badge.getWidth(), 0);
        EXPECT_GE (badge.getHeight(), 0);
        EXPECT_TRUE (header->getLocalBounds().contains (badge) || badge.isEmpty()) << width;
    }
}

// The logo is drawn at the button's 128 by 48 and matches CV_Logo's picture for the theme's light
// or dark form. juce::Image equality means the same pixel data, so a theme broadcast with the same
// name, or a refresh, must keep that exact object and not redraw it.
TEST_F (HeaderViewTest, TheLogoFollowsTheThemeAndIsNotReloadedForTheSameName)
{
    header->setBounds (0, 0, 800, 80);

    // The logo in the theme's marks, drawn for the button's pixels.
    const auto bright = header->aboutButton.getImage();
    ASSERT_TRUE (bright.isValid());
    EXPECT_EQ (bright.getBounds(), juce::Rectangle<int> (128, 48));
    EXPECT_EQ (apptest::countDifferentPixels (bright, CV_Logo::createImage (128, 48, false)), 0);

    // A theme broadcast that keeps the name leaves the very same picture.
    header->themeChanged (*themes, themes->getCurrentTheme());
    EXPECT_TRUE (header->aboutButton.getImage() == bright);

    themes->setTheme (ThemeIds::dark);
    const auto dark = header->aboutButton.getImage();
    ASSERT_TRUE (dark.isValid());
    EXPECT_FALSE (dark == bright);
    EXPECT_EQ (apptest::countDifferentPixels (dark, CV_Logo::createImage (128, 48, true)), 0);
    EXPECT_GT (apptest::countDifferentPixels (dark, bright), 0);
    EXPECT_EQ (header->aboutButton.getBounds(), juce::Rectangle<int> (16, 16, 128, 48));

    header->refresh();
    EXPECT_TRUE (header->aboutButton.getImage() == dark);

    themes->setTheme (ThemeIds::bright);
    // Going back to bright gives pixels equal to the first picture, though it need not be the same
    // object.
    EXPECT_EQ (apptest::countDifferentPixels (header->aboutButton.getImage(), bright), 0);
}

// In both themes the name label takes the theme's main label colour. Paint fills the middle with
// the window background and draws the outline colour on the bottom row, at y = 79.
TEST_F (HeaderViewTest, TheNameFollowsTheThemeAndTheHeaderPaintsItsBackgroundAndBottomRule)
{
    header->setBounds (0, 0, 400, 80);

    for (auto theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        themes->setTheme (theme);

        EXPECT_EQ (header->userNameLabel.findColour (juce::Label::textColourId), themes->getColour (ThemeIds::labelMainColour));

        juce::Image image (juce::Image::ARGB, 400, 80, true);
        {
            juce::Graphics g (image);
            header->paint (g);
        }
        EXPECT_EQ (image.getPixelAt (200, 40), themes->getColour (ThemeIds::windowBackgroundColour));
        EXPECT_EQ (image.getPixelAt (200, 79), themes->getColour (ThemeIds::windowOutlineColour));
    }
}

// Only the account and menu buttons are accessible, and the account button takes keyboard focus.
// The logo, name label and badge are skipped by both screen readers and the keyboard. The bell
// keeps its description even though it is never shown.
TEST_F (HeaderViewTest, KeyboardAndScreenReaderReachTheAccountAndMenuButtonsOnly)
{
    EXPECT_TRUE (header->accountButton.isAccessible());
    EXPECT_EQ (header->accountButton.getDescription(), "Show Account Information");
    EXPECT_TRUE (header->accountButton.getWantsKeyboardFocus());
    EXPECT_TRUE (header->mainMenuButton.isAccessible());
    EXPECT_EQ (header->mainMenuButton.getDescription(), "Access to the Main Menu");
    EXPECT_EQ (header->notificationButton.getDescription(), "Show Notifications");

    for (juce::Component* ignored : { (juce::Component*) &header->aboutButton, (juce::Component*) &header->userNameLabel,
                                      (juce::Component*) &header->unreadBadge })
    {
        EXPECT_FALSE (ignored->isAccessible()) << ignored->getName();
        EXPECT_FALSE (ignored->getWantsKeyboardFocus()) << ignored->getName();
    }
}

TEST_F (HeaderViewTest, TheLogoKeepsItsThinLettersAtTheSizeItIsShown)
{
    header->setBounds (0, 0, 1024, 80);

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        themes->setTheme (theme);

        // Compared with the logo picture scaled down as well as it can be;
        // scaling the picture down by sampling it leaves strokes out.
        const auto area = header->aboutButton.getBounds();
        const auto background = themes->getColour (ThemeIds::windowBackgroundColour);
        const auto logo = getLogoImage (*themes);
        // Snapshots the logo's area at a scale of 1.0, so the pixels compared are the ones
        // actually shown.
        const auto shown = header->createComponentSnapshot (area, true, 1.0f);
        EXPECT_TRUE (testsupport::keepsTheProductNamesLetters (shown, logo, background));

        // Above, the logo as shown; below, the reference; five times larger.
        const auto large = testsupport::enlargedAboveReference (shown, logo, background);
        apptest::writeScreenshot (large, "header-logo-" + theme.toLowerCase());
    }
}
