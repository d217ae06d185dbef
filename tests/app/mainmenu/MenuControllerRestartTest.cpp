/*
 * Checks that switches on the General and Accessibility pages survive closing and reopening the
 * whole program, through the main-component harness with the demo account logged in. Starting
 * values are read first and each switch is flipped, so the test holds whatever the stored values
 * were; after the restart every switch and setting must show the flipped value.
 */
#include "MainComponentHarness.h"
#include "MessagePump.h"

#include "CVQ_MainMenuAccessibility.h"
#include "CVQ_MainMenuGeneral.h"
#include "CV_Constants.h"

namespace
{
    // Unlike the menu fixture, this one opens the menu through the program's own navigation.
    class MenuRestartTest : public apptest::MainComponentHarness
    {
    protected:
        /** Opens the menu at the section as the program does, and waits until its one page shows. */
        void openMenuAt (const juce::String& section, std::function<juce::Component*()> page)
        {
            // The section is passed as the only element of the menu's path.
            main().navigate (MainMenuCaptions::mainMenu, { section });

            ASSERT_TRUE (testsupport::pumpUntil ([&]
            {
                auto& carousel = main().mainMenu.stackPanel.carousel;
                // Settled means no pending jump, no slide, the wanted page on top and the side
                // panel fully out, at position 1.
                return ! main().mainMenuController.isJumpPending() && ! carousel.isAnimating()
                    && page() != nullptr && carousel.getCurrentPage() == page()
                    && main().pageFrame.getSidePanelPosition() >= 1.0f;
            }, apptest::pageTimeoutMs)) << section;
        }

        juce::Component* generalPage()          { return main().mainMenu.generalPage.get(); }
        juce::Component* accessibilityPage()    { return main().mainMenu.accessibilityPage.get(); }

        static bool waitForToggle (juce::Button& toggle, bool state)
        {
            return testsupport::pumpUntil ([&] { return toggle.getToggleState() == state; });
        }
    };
}

TEST_F (MenuRestartTest, TheMenusSwitchesAreKeptAcrossARestartOfTheProgram)
{
    open();
    ASSERT_TRUE (waitForPage (main().loginView));
    logIn (apptest::demoUser, apptest::demoPassword);
    ASSERT_TRUE (waitForPage (main().mainView));

    auto& settings = main().manager.getSettings();
    // Recorded rather than assumed, so each expectation after the restart is simply its negation.
    const bool excludeFree = settings.getExcludeFreeProductsFromInstallAllValue().getValue();
    const bool openGL = settings.getOpenGLRenderValue().getValue();
    const bool outline = settings.getOutlineFocusValue().getValue();

    openMenuAt (MainMenuCaptions::general, [this] { return generalPage(); });
    click (main().mainMenu.generalPage->getExcludeFreeProductsToggle());
    click (main().mainMenu.generalPage->getOpenGLToggle());

    openMenuAt (MainMenuCaptions::accessibility, [this] { return accessibilityPage(); });
    click (main().mainMenu.accessibilityPage->outlineFocusToggle);
    // The focus outline reaches the theme registry at once, before any restart.
    EXPECT_EQ (main().themes.showFocusOutline, ! outline);

    // Closing and opening rebuilds the main component, which must read the switches back from what
    // was stored.
    close();
    open();

    // Whether or not this display can draw with OpenGL, the switches show what was stored.
    openMenuAt (MainMenuCaptions::general, [this] { return generalPage(); });
    // Bound switches update through posted notices, hence the wait rather than a direct check.
    EXPECT_TRUE (waitForToggle (main().mainMenu.generalPage->getExcludeFreeProductsToggle(), ! excludeFree));
    EXPECT_TRUE (waitForToggle (main().mainMenu.generalPage->getOpenGLToggle(), ! openGL));
    EXPECT_EQ ((bool) main().manager.getSettings().getOpenGLRenderValue().getValue(), ! openGL);

    openMenuAt (MainMenuCaptions::accessibility, [this] { return accessibilityPage(); });
    EXPECT_TRUE (waitForToggle (main().mainMenu.accessibilityPage->outlineFocusToggle, ! outline));
    EXPECT_EQ (main().themes.showFocusOutline, ! outline);
}
