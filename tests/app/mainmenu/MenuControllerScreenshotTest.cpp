#include "MenuControllerFixture.h"

#include "CVQ_MainMenuInstallationPaths.h"
#include "CVQ_MainMenuWelcome.h"
#include "CV_Constants.h"

using menutest::MenuControllerTest;

namespace
{
    class MenuScreenshotTest : public MenuControllerTest
    {
    protected:
        void SetUp() override
        {
            MenuControllerTest::SetUp();
            installDemoProducts();
            createApplication();
            logIn();
        }

        /** The colour at a point of the menu's header, in the window. */
        juce::Colour headerColour()
        {
            const auto image = window->createComponentSnapshot (window->getLocalBounds());
            const auto point = window->getLocalPoint (&mainMenu->header, juce::Point<int> (mainMenu->header.getWidth() / 2, 3));
            return image.getPixelAt (point.x, point.y);
        }
    };
}

TEST_F (MenuScreenshotTest, EveryPageInBothThemes)
{
    struct Page { const char* file; juce::String section; bool welcome; };

    const Page pages[] =
    {
        { "root",          "Root",                               false },
        { "general",       MainMenuCaptions::general,            false },
        { "welcome",       MainMenuCaptions::pluginsFormatsAndPath, true },
        { "paths",         MainMenuCaptions::pluginsFormatsAndPath, false },
        { "accessibility", MainMenuCaptions::accessibility,      false },
        { "about",         MainMenuCaptions::about,              false },
    };

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        themes->setTheme (theme);

        for (const auto& page : pages)
        {
            getSettings().getShowWelcomePageValue().setValue (page.welcome);
            openMenuAt (page.section);
            testsupport::pumpMessages (100);

            EXPECT_EQ (headerColour(), themes->getColour (ThemeIds::windowBackgroundColour)) << page.file << " " << theme;
            saveScreenshot ("menu-" + juce::String (page.file) + "-" + theme.toLowerCase());
        }

        // The reinstall question over the formats and folders.
        getSettings().getShowWelcomePageValue().setValue (false);
        openMenuAt (MainMenuCaptions::pluginsFormatsAndPath);
        getSettings().getVST3InstallValue().setValue (! (bool) getSettings().getVST3InstallValue().getValue());
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return mainMenu->installationPathsPage->applyButton.isEnabled(); }));
        click (mainMenu->installationPathsPage->applyButton);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return controller->getReinstallQuestion() != nullptr; }));
        testsupport::pumpMessages (100);
        saveScreenshot ("menu-reinstall-question-" + theme.toLowerCase());

        click (controller->getReinstallQuestion()->option2Button);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! presenter->isShowingCallout(); }));
        EXPECT_FALSE (getSettings().hasUnappliedChanges());
    }

    EXPECT_TRUE (juce::File (QUILLET_SCREENSHOT_FOLDER).getChildFile ("menu-paths-dark.png").existsAsFile());
}
