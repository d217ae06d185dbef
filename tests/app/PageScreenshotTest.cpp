/*
 * Drives the app window through its splash, login-error and offline pages in the bright and the
 * dark theme, and checks sampled pixels against that theme's colours before writing each page out
 * as a screenshot. A second test crops each page's logo out of the window snapshot, checks that
 * its thin letters survive at the size shown, and writes an enlarged comparison above the
 * reference picture. Each test runs once per theme parameter, and the dark-mode setting is written
 * before open() so the window starts in that theme.
 */
#include "MainComponentHarness.h"
#include "AppTestPictures.h"

#include "CV_Constants.h"
#include "CV_ImageHelpers.h"
#include "LogoSharpness.h"
#include "MessagePump.h"

using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    class PageScreenshotTest : public apptest::MainComponentHarness,
                               public ::testing::WithParamInterface<bool>
    {
    protected:
        // The test parameter is true for the dark theme; every colour and file name below follows
        // from it.
        bool dark() const                       { return GetParam(); }
        juce::String themeName() const          { return dark() ? "dark" : "bright"; }
        juce::Colour background() const        { return juce::Colour (dark() ? 0xff232931 : 0xffffffff); }
        juce::Colour text() const               { return juce::Colour (dark() ? 0xffeeeeee : 0xff18202d); }

        /** Checks the page is drawn in the theme, then writes it out. */
        void capture (const juce::String& page)
        {
            // Let pending repaints and the spinner settle into one frame.
            pumpMessages (100);
            const auto image = snapshot();
            SCOPED_TRACE (page);

            // Pixel (2, 2) must be plain background, so a page drawn in the wrong theme fails
            // here.
            EXPECT_EQ (image.getPixelAt (2, 2), background());
            EXPECT_GT (apptest::countNear (image, text(), {}, 24), 200);   // the title or message in the theme's text colour
            writeScreenshot ("app-" + page + "-" + themeName());
        }

        /** Checks that the page's logo keeps its thin letters at the size it
            is shown, then writes it out enlarged above the reference.
        */
        void captureLogo (const juce::Component& logo, const juce::String& page)
        {
            pumpMessages (100);
            SCOPED_TRACE (page);

            // The window at its usual size gives the logo a 400 x 75 row.
            const auto area = main().getLocalArea (&logo, logo.getLocalBounds());
            // A failed ASSERT here returns from this helper only; the calling test goes on to its
            // next page.
            ASSERT_EQ (area.getWidth(), 400);
            ASSERT_EQ (area.getHeight(), 75);

            const auto shown = snapshot().getClippedImage (area);
            const auto picture = getLogoImage (main().themes);
            EXPECT_TRUE (testsupport::keepsTheProductNamesLetters (shown, picture, background()));
            apptest::writeScreenshot (testsupport::enlargedAboveReference (shown, picture, background()),
                                      "app-" + page + "-logo-" + themeName());
        }
    };
}

TEST_P (PageScreenshotTest, SplashLoginWithErrorAndOfflinePages)
{
    writeUserSetting (SettingsIds::darkMode, dark());
    auto& mc = open();
    ASSERT_TRUE (waitForPage (mc.loginView));
    // Confirms that the setting written before open() took effect, so the screenshots show the
    // intended theme.
    ASSERT_EQ (mc.themes.getCurrentThemeName(), dark() ? ThemeIds::dark : ThemeIds::bright);

    mc.navigate ("Splash Screen", {});
    ASSERT_TRUE (waitForPage (mc.splashScreen));
    capture ("splash");

    mc.navigate ("Login", {});
    logIn (apptest::demoUser, "not the password");
    // Waits until the wrong password has raised the error before the page is captured.
    ASSERT_TRUE (pumpUntil ([&] { return mc.loginView.showError; }));
    capture ("login-error");
    EXPECT_GT (apptest::countNear (snapshot(), juce::Colour (0xffe85154), {}, 24), 50);   // the reason, in the error colour

    // With the backend stopped, the asked-for connection check fails and brings the offline page.
    stopBackend();
    mc.manager.getAccountAndLicenseManager().checkServerConnectionAsync();
    ASSERT_TRUE (waitForOfflinePage());
    capture ("offline");
}

TEST_P (PageScreenshotTest, TheLogoKeepsItsThinLettersOnTheSplashLoginAndOfflinePages)
{
    writeUserSetting (SettingsIds::darkMode, dark());
    auto& mc = open();
    ASSERT_TRUE (waitForPage (mc.loginView));
    // Stops before dereferencing a page that has no picture.
    ASSERT_NE (mc.loginView.getPicture(), nullptr);
    captureLogo (*mc.loginView.getPicture(), "login");

    mc.navigate ("Splash Screen", {});
    ASSERT_TRUE (waitForPage (mc.splashScreen));
    ASSERT_NE (mc.splashScreen.getPicture(), nullptr);
    captureLogo (*mc.splashScreen.getPicture(), "splash");

    stopBackend();
    mc.manager.getAccountAndLicenseManager().checkServerConnectionAsync();
    ASSERT_TRUE (waitForOfflinePage());
    ASSERT_NE (mc.offlinePage.getLogo(), nullptr);
    captureLogo (*mc.offlinePage.getLogo(), "offline");
}

// Runs every test with false (bright) and true (dark); the lambda names the instances Bright and
// Dark.
INSTANTIATE_TEST_SUITE_P (Themes, PageScreenshotTest, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "Dark" : "Bright"; });
