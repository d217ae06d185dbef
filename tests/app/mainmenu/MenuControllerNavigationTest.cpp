/*
 * Tests how the main menu controller moves between pages: jumps to named sections, pushes from the
 * root page's entries, the back button, and what happens when requests arrive while the carousel
 * is still sliding. Each test builds the application without logging in, then drives the menu
 * through clicks on the window, key presses or direct calls on the controller. Jumps are posted
 * and pages slide in over time, so results are checked only after waitForStack or pumpUntil has
 * let them settle. After each move the controller's page titles are compared with the stack, one
 * title per page.
 */
#include "MenuControllerFixture.h"

#include "CVQ_MainMenuAbout.h"
#include "CVQ_MainMenuAccessibility.h"
#include "CVQ_MainMenuGeneral.h"
#include "CVQ_MainMenuInstallationPaths.h"
#include "CVQ_MainMenuWelcome.h"
#include "CV_Constants.h"

using menutest::MenuControllerTest;

namespace
{
    // Builds the application in SetUp, so every test here starts with window, menu and controller
    // in place and the side panel closed.
    class MenuNavigationTest : public MenuControllerTest
    {
    protected:
        void SetUp() override
        {
            // The fixture's own setup runs before any view is built.
            MenuControllerTest::SetUp();
            createApplication();
        }

        /** Clicks the root page's entry and waits for the page it pushes. */
        void openFromRoot (const juce::String& entryTitle, int expectedPages)
        {
            auto* entry = findRootEntry (entryTitle);
            // An ASSERT in a void helper returns only from the helper, so the calling test goes on
            // after a failure; the streamed title names the missing entry.
            ASSERT_NE (entry, nullptr) << entryTitle;
            click (*entry);
            // Blocks until no slide or jump is left; e.g. 2 after the root page has pushed one
            // page.
            waitForStack (expectedPages);
        }

        void clickBackAndWait (int expectedPages)
        {
            // Back is hidden on the first page, where there is nothing to pop, so this fails when
            // called there.
            ASSERT_TRUE (isBackShown());
            click (mainMenu->header.backButton);
            waitForStack (expectedPages);
        }
    };

    // Reads the settings file straight from disk, so a test can tell that a value was written and
    // not only held in memory.
    juce::String readUserSettingsFile()
    {
        return AppPaths::userSettingsFile().loadFileAsString();
    }
}

TEST_F (MenuNavigationTest, EachSectionNameOpensItsPageAloneAndAnyOtherTheRoot)
{
    // The page is a getter, not a pointer, because pages are built by the jump itself and are null
    // before it.
    struct Case { juce::String section, title; std::function<juce::Component*()> page; };

    // Cast to Component* so this lambda and the page lambdas below share one return type.
    const auto root = [this] { return (juce::Component*) mainMenu->rootPage.get(); };
    // Names match exactly: lower-case "general" and the empty name fall back to the root page. The
    // last row jumps back to the root from a section page.
    const Case cases[] =
    {
        { "Root",                    "Main Menu",               root },
        { "Main Menu",               "Main Menu",               root },
        { "",                        "Main Menu",               root },
        { "general",                 "Main Menu",               root },
        { "General",                 "General",                 [this] { return (juce::Component*) mainMenu->generalPage.get(); } },
        { "Plugins, Formats & Path", "Plugins, Formats & Path", [this] { return (juce::Component*) mainMenu->welcomePage.get(); } },
        { "Accessibility",           "Accessibility",           [this] { return (juce::Component*) mainMenu->accessibilityPage.get(); } },
        { "About",                   "About",                   [this] { return (juce::Component*) mainMenu->aboutPage.get(); } },
        { "Root",                    "Main Menu",               root },
    };

    // The side panel opens once; each jump then replaces the whole stack while it stays open.
    pageFrame->showSidePanel();

    for (const auto& c : cases)
    {
        controller->jumpToSection (c.section);

        // The open pages leave at once; the section follows a moment later.
        EXPECT_EQ (getNumPages(), 0) << c.section;
        // The titles follow the stack, not the requested section, so they are empty in the gap
        // too.
        EXPECT_TRUE (controller->getPageTitles().isEmpty()) << c.section;

        // A jumped-to section is always alone on the stack, so back is hidden even for a section
        // reached from the root.
        waitForStack (1);
        ASSERT_NE (c.page(), nullptr) << c.section;
        EXPECT_EQ (getCurrentPage(), c.page()) << c.section;
        EXPECT_EQ (getTitle(), c.title) << c.section;
        EXPECT_EQ (controller->getPageTitles(), juce::StringArray (c.title)) << c.section;
        EXPECT_FALSE (isBackShown()) << c.section;
        EXPECT_FALSE (controller->canGoBack()) << c.section;
    }
}

TEST_F (MenuNavigationTest, BackFromASectionShowsTheRootTitleAgainAndStopsAtTheFirstPage)
{
    openMenuAt ("Root");
    EXPECT_EQ (getTitle(), "Main Menu");
    // The entry is fully opaque once the root page has settled.
    EXPECT_EQ (findRootEntry ("General")->getAlpha(), 1.0f);

    openFromRoot ("General", 2);
    EXPECT_EQ (getCurrentPage(), mainMenu->generalPage.get());
    EXPECT_EQ (getTitle(), "General");
    EXPECT_TRUE (isBackShown());
    EXPECT_TRUE (controller->canGoBack());

    clickBackAndWait (1);
    EXPECT_EQ (getCurrentPage(), mainMenu->rootPage.get());
    EXPECT_EQ (getTitle(), "Main Menu");
    EXPECT_EQ (controller->getPageTitles(), juce::StringArray ("Main Menu"));
    EXPECT_FALSE (isBackShown());

    // Back on the first page (as Backspace will ask) changes nothing.
    mainMenu->header.backButton.onClick();
    // Together with the direct onClick call above, goBack on a one-page stack must change nothing;
    // the pump gives any posted work room to run.
    controller->goBack();
    testsupport::pumpMessages (100);
    EXPECT_EQ (getNumPages(), 1);
    EXPECT_EQ (getCurrentPage(), mainMenu->rootPage.get());
    EXPECT_EQ (getTitle(), "Main Menu");
    // Back on the first page must not close the side panel either.
    EXPECT_TRUE (pageFrame->isSidePanelShown());
}

TEST_F (MenuNavigationTest, NextOnTheWelcomePageSavesTheSettingAndBackReturnsToIt)
{
    openMenuAt ("Root");
    openFromRoot ("General", 2);
    clickBackAndWait (1);

    // Precondition: the setting starts true, so this entry opens the welcome page and not the
    // formats page.
    ASSERT_TRUE ((bool) getSettings().getShowWelcomePageValue().getValue());
    openFromRoot (MainMenuCaptions::pluginsFormatsAndPath, 2);
    ASSERT_NE (mainMenu->welcomePage, nullptr);
    EXPECT_EQ (getCurrentPage(), mainMenu->welcomePage.get());
    EXPECT_EQ (getTitle(), "Plugins, Formats & Path");

    click (mainMenu->welcomePage->nextButton);

    // Written to the file at once, before the page has even slid in.
    EXPECT_FALSE ((bool) getSettings().getShowWelcomePageValue().getValue());
    auto xml = juce::parseXML (readUserSettingsFile());
    ASSERT_NE (xml, nullptr);
    // "0" is how the setting file stores false.
    EXPECT_EQ (xml->getStringAttribute (SettingsIds::showWelcomePage), "0");

    // Next pushes the formats page as the third; both pages carry the section's title.
    waitForStack (3);
    ASSERT_NE (mainMenu->installationPathsPage, nullptr);
    EXPECT_EQ (getCurrentPage(), mainMenu->installationPathsPage.get());
    EXPECT_EQ (getTitle(), "Plugins, Formats & Path");

    clickBackAndWait (2);
    EXPECT_EQ (getCurrentPage(), mainMenu->welcomePage.get());
    EXPECT_EQ (getTitle(), "Plugins, Formats & Path");
    EXPECT_TRUE (isBackShown());

    clickBackAndWait (1);
    EXPECT_EQ (getTitle(), "Main Menu");
    EXPECT_FALSE (isBackShown());

    // The next opening goes straight to the formats and folders.
    openFromRoot (MainMenuCaptions::pluginsFormatsAndPath, 2);
    // With the setting now false, the same entry pushes the formats page directly, as the second
    // page.
    EXPECT_EQ (getCurrentPage(), mainMenu->installationPathsPage.get());
}

TEST_F (MenuNavigationTest, APageOpenedDuringASlideIsPushedWhenTheSlideEnds)
{
    openMenuAt ("Root");
    auto* about = findRootEntry ("About");
    ASSERT_NE (about, nullptr);

    // The window must be in front for the entry to take keyboard focus, which arrives through the
    // message loop.
    window->toFront (true);
    about->grabKeyboardFocus();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return about->hasKeyboardFocus (false); }));

    // General slides in; while it does, Return on the focused About entry opens About.
    click (*findRootEntry ("General"));
    // Waits until the slide has started, so the Return below lands in the middle of it.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return mainMenu->stackPanel.carousel.isAnimating(); }));
    EXPECT_TRUE (about->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));

    // The header shows About at once while the stack still holds two pages; the page itself is
    // pushed when General's slide ends, making three.
    EXPECT_EQ (getTitle(), "About");
    EXPECT_EQ (getNumPages(), 2);

    waitForStack (3);
    EXPECT_EQ (getCurrentPage(), mainMenu->aboutPage.get());
    EXPECT_EQ (controller->getPageTitles(), juce::StringArray ("Main Menu", "General", "About"));
    EXPECT_EQ (getTitle(), "About");

    clickBackAndWait (2);
    EXPECT_EQ (getCurrentPage(), mainMenu->generalPage.get());
    EXPECT_EQ (getTitle(), "General");

    clickBackAndWait (1);
    EXPECT_EQ (getTitle(), "Main Menu");
}

TEST_F (MenuNavigationTest, AnEntryActivatedTwiceDuringItsSlideLeavesOneTitlePerPage)
{
    openMenuAt ("Root");
    auto* general = findRootEntry ("General");
    ASSERT_NE (general, nullptr);

    window->toFront (true);
    general->grabKeyboardFocus();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return general->hasKeyboardFocus (false); }));

    // The first Return starts the slide to the General page; the second,
    // during that slide, builds the page again into its slot, so the first
    // one leaves the stack without a page change being told.
    EXPECT_TRUE (general->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // No pump is needed: the key press starts the slide before it returns.
    ASSERT_TRUE (mainMenu->stackPanel.carousel.isAnimating());
    EXPECT_TRUE (general->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));

    waitForStack (2);
    EXPECT_EQ (getCurrentPage(), mainMenu->generalPage.get());
    // Two activations still leave one title per page.
    EXPECT_EQ (controller->getPageTitles(), juce::StringArray ("Main Menu", "General"));
    EXPECT_EQ (getTitle(), "General");

    clickBackAndWait (1);
    EXPECT_EQ (getTitle(), "Main Menu");
    EXPECT_EQ (controller->getPageTitles(), juce::StringArray ("Main Menu"));

    // Back from a later, deeper page shows the title of the page below it.
    openFromRoot (MainMenuCaptions::pluginsFormatsAndPath, 2);
    ASSERT_NE (mainMenu->welcomePage, nullptr);
    click (mainMenu->welcomePage->nextButton);
    waitForStack (3);
    // Both pages share the caption, so it is listed twice; back must drop only the top one.
    EXPECT_EQ (controller->getPageTitles(), juce::StringArray ("Main Menu", "Plugins, Formats & Path", "Plugins, Formats & Path"));

    clickBackAndWait (2);
    EXPECT_EQ (getCurrentPage(), mainMenu->welcomePage.get());
    EXPECT_EQ (getTitle(), "Plugins, Formats & Path");
    EXPECT_EQ (controller->getPageTitles(), juce::StringArray ("Main Menu", "Plugins, Formats & Path"));

    clickBackAndWait (1);
    EXPECT_EQ (getTitle(), "Main Menu");
}

TEST_F (MenuNavigationTest, ANewJumpCancelsOneThatHasNotHappenedYet)
{
    pageFrame->showSidePanel();
    controller->jumpToSection ("General");
    controller->jumpToSection ("About");
    waitForStack (1);
    // The extra pump gives a late first jump room to run, so a null General page shows it never
    // did.
    testsupport::pumpMessages (100);

    EXPECT_EQ (getCurrentPage(), mainMenu->aboutPage.get());
    EXPECT_EQ (mainMenu->generalPage, nullptr) << "the first jump never ran";
    EXPECT_EQ (controller->getPageTitles(), juce::StringArray ("About"));
}

TEST_F (MenuNavigationTest, NoJumpRunsAfterTheControllerIsGone)
{
    controller->jumpToSection ("Root");
    // Pending means the jump was posted and has not run; destroying the controller must cancel it.
    ASSERT_TRUE (controller->isJumpPending());
    controller.reset();

    testsupport::pumpMessages (200);
    EXPECT_EQ (mainMenu->rootPage, nullptr);
    EXPECT_EQ (getNumPages(), 0);
}

TEST_F (MenuNavigationTest, DoneClosesTheMenu)
{
    openMenuAt ("About");
    click (mainMenu->header.doneButton);
    // Closing the panel is seen only through its shown state after the pump.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! pageFrame->isSidePanelShown(); }));
}
