/*
 * Renders every menu page in the bright and dark themes, saves each picture and checks it by
 * colour: the header's top must show the window background and its title must draw enough other
 * pixels. Each theme then raises the reinstall question by changing a format and pressing Apply,
 * checks its box in the picture and answers it, which leaves no unapplied change for the next
 * theme. SetUp installs and logs in first, so pages show an account and a catalogue.
 */
#include "MenuControllerFixture.h"

#include "AppTestPictures.h"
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
            // The version files are written before the application is built, so they already exist
            // when it starts.
            installDemoProducts();
            createApplication();
            logIn();
        }

        /** The colour at a point of the menu's header, in the window. */
        juce::Colour headerColour()
        {
            const auto image = window->createComponentSnapshot (window->getLocalBounds());
            // Samples 3 pixels below the header's top at its middle, converted into the window's
            // coordinates.
            const auto point = window->getLocalPoint (&mainMenu->header, juce::Point<int> (mainMenu->header.getWidth() / 2, 3));
            return image.getPixelAt (point.x, point.y);
        }

        /** The pixels of the component's area in the picture that stand out from the colour. */
        int countDrawnOver (const juce::Image& image, juce::Component& component, juce::Colour colour)
        {
            const auto area = window->getLocalArea (&component, component.getLocalBounds());
            // The area's pixels minus those within 24 of the colour; e.g. a 200 by 20 label with
            // 3900 near-background pixels gives 100.
            return area.getWidth() * area.getHeight() - apptest::countNear (image, colour, area, 24);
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
            // Set before each opening: the same section shows the welcome page when true and the
            // formats page when false.
            getSettings().getShowWelcomePageValue().setValue (page.welcome);
            openMenuAt (page.section);
            testsupport::pumpMessages (100);

            EXPECT_EQ (headerColour(), themes->getColour (ThemeIds::windowBackgroundColour)) << page.file << " " << theme;
            const auto image = saveScreenshot ("menu-" + juce::String (page.file) + "-" + theme.toLowerCase());

            // The page's title is written in its header.
            EXPECT_GT (countDrawnOver (image, mainMenu->header.titleLabel, themes->getColour (ThemeIds::windowBackgroundColour)), 50)
                << page.file << " " << theme;
        }

        // The reinstall question over the formats and folders.
        getSettings().getShowWelcomePageValue().setValue (false);
        openMenuAt (MainMenuCaptions::pluginsFormatsAndPath);
        // Flipping a format leaves an unapplied change, which enables Apply.
        getSettings().getVST3InstallValue().setValue (! (bool) getSettings().getVST3InstallValue().getValue());
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return mainMenu->installationPathsPage->applyButton.isEnabled(); }));
        click (mainMenu->installationPathsPage->applyButton);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return controller->getReinstallQuestion() != nullptr; }));
        testsupport::pumpMessages (100);
        const auto image = saveScreenshot ("menu-reinstall-question-" + theme.toLowerCase());

        // The question's box over the page, its text and buttons drawn on its background.
        auto& question = *controller->getReinstallQuestion();
        const auto box = window->getLocalArea (&question, question.getLocalBounds());
        const auto boxBackground = themes->getColour (ThemeIds::calloutBoxBackgroundColour);
        // More than a third of the box must be its background colour.
        EXPECT_GT (apptest::countNear (image, boxBackground, box), box.getWidth() * box.getHeight() / 3);
        EXPECT_GT (countDrawnOver (image, question, boxBackground), 500);

        // Answering closes the call-out and leaves no unapplied change, so the next theme starts
        // clean.
        click (controller->getReinstallQuestion()->option2Button);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! presenter->isShowingCallout(); }));
        EXPECT_FALSE (getSettings().hasUnappliedChanges());
    }
}
