/*
 * Checks the menu's switches: each click writes its setting, the value reaches the settings files
 * and comes back on the switch after the application is rebuilt. Also checks that the dark-mode
 * setting alone switches the theme, and that the General page shows the logged-in account and logs
 * out, while without a user it keeps its placeholders and its logout button does nothing.
 */
#include "MenuControllerFixture.h"

#include "CVQ_MainMenuAccessibility.h"
#include "CVQ_MainMenuGeneral.h"
#include "CV_Constants.h"

using menutest::MenuControllerTest;

namespace
{
    class MenuSettingsTest : public MenuControllerTest
    {
    protected:
        /** Bound switches follow their settings through posted notices. */
        static bool waitForToggle (juce::Button& toggle, bool state)
        {
            return testsupport::pumpUntil ([&] { return toggle.getToggleState() == state; });
        }
    };
}

TEST_F (MenuSettingsTest, TheSwitchesAreKeptInTheirFilesAcrossARestart)
{
    // Which switch, on which page, and the setting it writes.
    struct Case
    {
        const char* name;
        juce::String section;
        // A getter, since the pages are rebuilt after the restart and a stored reference would
        // point at the old one.
        std::function<juce::Button&()> toggle;
        // A function of Settings, so one case can be read both from the live application and from
        // a separate Settings.
        std::function<juce::Value (Settings&)> setting;
    };

    const Case cases[] =
    {
        { "free products", MainMenuCaptions::general,
          [this]() -> juce::Button& { return mainMenu->generalPage->getExcludeFreeProductsToggle(); },
          [] (Settings& s) { return s.getExcludeFreeProductsFromInstallAllValue(); } },
        { "OpenGL", MainMenuCaptions::general,
          [this]() -> juce::Button& { return mainMenu->generalPage->getOpenGLToggle(); },
          [] (Settings& s) { return s.getOpenGLRenderValue(); } },
        { "focus outline", MainMenuCaptions::accessibility,
          [this]() -> juce::Button& { return mainMenu->accessibilityPage->outlineFocusToggle; },
          [] (Settings& s) { return s.getOutlineFocusValue(); } },
    };

    createApplication();
    // Holds each switch's new value, indexed like the cases.
    std::vector<bool> flipped;

    for (const auto& c : cases)
    {
        openMenuAt (c.section);
        auto& toggle = c.toggle();
        const bool before = c.setting (getSettings()).getValue();
        EXPECT_EQ (toggle.getToggleState(), before) << c.name;

        click (toggle);
        EXPECT_EQ ((bool) c.setting (getSettings()).getValue(), ! before) << c.name;
        flipped.push_back (! before);
    }

    // Index 2 is the focus-outline row.
    EXPECT_EQ (themes->showFocusOutline, flipped[2]) << "the outline follows its switch at once";

    // The views and Manager go; the settings files stay.
    destroyApplication();

    {
        // A separate Settings, outside the application, must already hold the flipped values.
        Settings fromFiles (nullptr);

        for (size_t i = 0; i < flipped.size(); ++i)
            EXPECT_EQ ((bool) cases[i].setting (fromFiles).getValue(), flipped[i]) << cases[i].name;
    }

    // The rebuilt application must show the flipped values on the switches.
    createApplication();

    for (size_t i = 0; i < flipped.size(); ++i)
    {
        openMenuAt (cases[i].section);
        EXPECT_TRUE (waitForToggle (cases[i].toggle(), flipped[i])) << cases[i].name;
    }
}

TEST_F (MenuSettingsTest, TheDarkModeSettingSwitchesTheThemeThroughItsHiddenSwitch)
{
    createApplication();
    openMenuAt (MainMenuCaptions::accessibility);
    ASSERT_EQ (themes->getCurrentThemeName(), ThemeIds::bright);

    // No switch is clicked; the setting alone drives the theme.
    getSettings().getDarkModeValue().setValue (true);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return themes->getCurrentThemeName() == ThemeIds::dark; }));

    getSettings().getDarkModeValue().setValue (false);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return themes->getCurrentThemeName() == ThemeIds::bright; }));
}

TEST_F (MenuSettingsTest, TheGeneralPageShowsTheAccountAndLogsOut)
{
    createApplication();
    logIn();
    // Waits for the account worker to finish so the page has the user's details when it opens.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! manager->getAccountAndLicenseManager().isWorkerRunning(); }));

    openMenuAt (MainMenuCaptions::general);
    auto& page = *mainMenu->generalPage;
    EXPECT_EQ (page.usernameLabel.getText(), "demo");
    EXPECT_EQ (page.nameLabel.getText(), "Dana Demo");
    EXPECT_EQ (page.emailLabel.getText(), "demo@corvane.example");

    click (page.logoutButton);
    // Logging out clears the user asynchronously.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return manager->getUserInfo() == nullptr; }));
}

TEST_F (MenuSettingsTest, WithoutAUserTheGeneralPageKeepsItsPlaceholdersAndLogoutDoesNothing)
{
    createApplication();
    openMenuAt (MainMenuCaptions::general);
    auto& page = *mainMenu->generalPage;

    EXPECT_EQ (page.usernameLabel.getText(), "Username");
    EXPECT_EQ (page.nameLabel.getText(), "Name");
    EXPECT_EQ (page.emailLabel.getText(), "E-Mail");
    // With no user the logout button has no handler, so the click below raises no call-out and
    // leaves the page in place.
    EXPECT_EQ (page.logoutButton.onClick, nullptr);

    click (page.logoutButton);
    testsupport::pumpMessages (200);
    EXPECT_FALSE (presenter->isShowingCallout());
    EXPECT_EQ (getCurrentPage(), mainMenu->generalPage.get());
}
