/*
    The splash page: its column with and without the picture, the turning
    spinner and the title in the theme's colours, its absence from
    accessibility, and a screenshot in each theme.
*/
#include "CV_Constants.h"
#include "CV_SplashScreenView.h"
#include "MessagePump.h"
#include "WidgetTestSupport.h"

using namespace toolkittest;

namespace
{
    // Adds nothing to WidgetTest; it only gives these tests their own suite name.
    class SplashScreenViewTest : public WidgetTest {};

    // A single large regular run in black; the view shows it in the theme's main label colour, as
    // the colour test checks.
    std::vector<CV_FormattedText::TextInfo> loadingTitle()
    {
        return { CV_FormattedText::makeLargeTextInfo ("Loading User Information...", juce::Colours::black, CV_Fonts::regular) };
    }
}

TEST_F (SplashScreenViewTest, LaysOutTitleAndSpinnerInTheMiddle)
{
    // Spacers of grow 2 (picture), 1 and 2 share what the widgets leave.
    struct Case { int width, height; bool picture; int itemWidth, pictureY, titleY; };
    // Each row gives the view size, whether a picture is set, the column width and the expected
    // top of the picture and of the title, with -1 where there is no picture. With the picture,
    // 768 - 75 - 50 - 50 = 593; two fifths (237) go above the picture and one fifth after it, so
    // the title sits at 237 + 75 + 118 = 430. The last row leaves 400 - 100 = 300, and a third of
    // that puts the title at 100.
    const Case cases[] =
    {
        { 1024, 768, false, 400, -1, 222 },     // 668 left over: 1/3 above
        { 1024, 768, true,  400, 237, 430 },    // 593 left over in fifths
        {  600, 400, false, 300, -1, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + (c.picture ? " with picture" : ""));
        CV_SplashScreenView view (*registry);

        if (c.picture)
        {
            view.setLogo();
            // Called twice on purpose: the count of logo children below must still be one.
            view.setLogo();
        }

        view.setSize (c.width, c.height);
        // The column is centred horizontally, e.g. (1024 - 400) / 2 = 312, with the spinner
        // directly under the 50-pixel title.
        const auto x = (c.width - c.itemWidth) / 2;

        EXPECT_EQ (view.titleText.getBounds(), juce::Rectangle<int> (x, c.titleY, c.itemWidth, 50));
        EXPECT_EQ (view.spinner.getBounds(), juce::Rectangle<int> (x, c.titleY + 50, c.itemWidth, 50));
        EXPECT_TRUE (view.titleText.isVisible());
        EXPECT_TRUE (view.spinner.isVisible());

        const auto logos = std::count_if (view.getChildren().begin(), view.getChildren().end(),
                                          [] (auto* child) { return dynamic_cast<CV_LogoComponent*> (child) != nullptr; });
        EXPECT_EQ (logos, c.picture ? 1 : 0);

        if (c.picture)
        {
            // The picture is 75 pixels high and shares the column's x and width.
            EXPECT_EQ (view.getPicture()->getBounds(), juce::Rectangle<int> (x, c.pictureY, c.itemWidth, 75));
        }
    }
}

TEST_F (SplashScreenViewTest, SpinsInTheThemesColoursAndStaysOutOfAccessibility)
{
    CV_SplashScreenView view (*registry);
    view.setLookAndFeel (lookAndFeel.get());
    view.setSize (800, 600);
    view.setTitle (loadingTitle());

    EXPECT_EQ (view.getName(), "Splash Screen View");
    EXPECT_EQ (view.titleText.getName(), "Login Title");
    // The view stays out of accessibility entirely: not accessible, no keyboard focus and no
    // handler.
    EXPECT_FALSE (view.isAccessible());
    EXPECT_FALSE (view.getWantsKeyboardFocus());
    EXPECT_EQ (view.getAccessibilityHandler(), nullptr);
    EXPECT_EQ (view.titleText.attributedText.getJustification(), juce::Justification::centred);

    EXPECT_TRUE (view.spinner.isSpinning());
    const auto angle = view.spinner.getAngle();
    // The angle only moves while the message loop runs, so messages are pumped until it differs,
    // with 2000 as the limit.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return view.spinner.getAngle() != angle; }, 2000));

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        // Nothing is refreshed after the switch: the title and spinner must pick up the new main
        // colour on their own.
        registry->setTheme (theme);
        const auto main = registry->getColour (ThemeIds::labelMainColour);

        EXPECT_EQ (view.titleText.attributedText.getAttribute (0).colour, main);
        EXPECT_EQ (view.spinner.getIconColour(), main);

        const auto image = snapshot (view);
        // Counting only inside each widget's bounds shows that both are painted in the colour.
        EXPECT_GT (countNear (image, main, view.spinner.getBounds()), 20);
        EXPECT_GT (countNear (image, main, view.titleText.getBounds()), 50);
    }

    // Runs set on the title directly take the theme's colour at refresh().
    view.titleText.setText ({ { "Updating", juce::Colours::black } });
    view.refresh();
    EXPECT_EQ (view.titleText.attributedText.getAttribute (0).colour, registry->getColour (ThemeIds::labelMainColour));

    // Detached before the fixture's look-and-feel is destroyed, because JUCE asserts if a
    // look-and-feel is deleted while a component still uses it.
    view.setLookAndFeel (nullptr);
}

TEST_F (SplashScreenViewTest, SpinnerTakesTheThemeCurrentWhenItIsMade)
{
    // The theme is set before construction and no change follows, so the colour must come from the
    // theme current at that moment.
    registry->setTheme (ThemeIds::dark);
    CV_SplashScreenView view (*registry);
    EXPECT_EQ (view.spinner.getIconColour(), registry->getColour (ThemeIds::labelMainColour));
}

TEST_F (SplashScreenViewTest, ScreenshotInEachTheme)
{
    CV_SplashScreenView view (*registry);
    view.setLookAndFeel (lookAndFeel.get());
    view.setSize (1024, 768);
    view.setTitle (loadingTitle());

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        registry->setTheme (theme);
        // Set again in each theme; the picture shows light marks only in the dark theme.
        view.setLogo();
        EXPECT_EQ (view.getPicture()->hasLightMarks(), theme == ThemeIds::dark);

        const auto image = snapshot (view);
        writeScreenshot (image, "splash-" + theme.toLowerCase());
        // (5, 5) lies outside the centred column, so it shows the plain window background.
        EXPECT_EQ (image.getPixelAt (5, 5), registry->getColour (ThemeIds::windowBackgroundColour));
        EXPECT_GT (countNear (image, registry->getColour (ThemeIds::labelMainColour), view.spinner.getBounds()), 20);
    }

    view.setLookAndFeel (nullptr);
}
