/*
 * Drives the main component through MainComponentHarness and presses keys the way the window's
 * peer gets them, then checks which CVQ_KeyboardShortcuts actions ran and whether the key was
 * consumed. keyTable gives the expected result per modifier column for the menu open on a section;
 * expectedFor derives the other window states from that one table. recordActions swaps the
 * shortcuts' perform callback for one that records action names in `performed`, while the later
 * tests let the actions run and check their effects. These effects include the menu page titles,
 * Back, Done, request counts at the fake backend, queued installs, logging out and focus
 * precedence. The fixture's helpers pump the message loop until pages, catalogue and animations
 * settle, so each step starts from a quiet state.
 */
#include "MainComponentHarness.h"

#include "CVQ_MainMenuGeneral.h"
#include "CVQ_MainMenuRoot.h"
#include "CV_Constants.h"
#include "CV_SimpleMessageBox.h"
#include "MessagePump.h"

#include <array>
#include <set>

using apptest::demoPassword;
using apptest::demoUser;
using testsupport::pumpMessages;
using testsupport::pumpUntil;
using Action = CVQ_KeyboardShortcuts::Action;

namespace
{
    // The five modifier sets used as the table's columns; Alt alone and Shift without Ctrl never
    // trigger a shortcut in the table.
    const juce::ModifierKeys noModifiers;
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
    const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier);
    const juce::ModifierKeys ctrlShift (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
    const juce::ModifierKeys ctrlAlt (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier);

    /** The modifier columns of the table, in order. */
    const std::vector<std::pair<const char*, juce::ModifierKeys>> modifierColumns
    {
        { "",            noModifiers },
        { "Shift+",      shift },
        { "Ctrl+",       ctrl },
        { "Ctrl+Shift+", ctrlShift },
        { "Ctrl+Alt+",   ctrlAlt },
    };

    /** What one key does: "" nothing and not consumed; an action's name when it
        acts and consumes the key; "~" and a name when it acts and lets the key go on.
    */
    struct KeyRow
    {
        const char* name;
        int keyCode;
        // Indexed like modifierColumns: 0 none, 1 Shift, 2 Ctrl, 3 Ctrl+Shift, 4 Ctrl+Alt; so "A"
        // gives about with Ctrl but install all with Ctrl+Shift.
        std::array<const char*, 5> outcome;   // per modifier column
    };

    // With the main menu open on a section page (Back showing). Letters are
    // given in both cases: the layout may report either.
    const std::vector<KeyRow> keyTable
    {
        { "R",         'R',  { "", "", "refresh",                 "refresh",                 "refresh" } },
        { "r",         'r',  { "", "", "refresh",                 "refresh",                 "refresh" } },
        { "A",         'A',  { "", "", "about",                   "install all",             "about" } },
        { "a",         'a',  { "", "", "about",                   "install all",             "about" } },
        { "E",         'E',  { "", "", "",                        "log out",                 "" } },
        { "e",         'e',  { "", "", "",                        "log out",                 "" } },
        { "M",         'M',  { "", "", "",                        "main menu",               "" } },
        { "m",         'm',  { "", "", "",                        "main menu",               "" } },
        { "N",         'N',  { "", "", "reserved",                "reserved",                "reserved" } },
        { "G",         'G',  { "", "", "general",                 "general",                 "general" } },
        { "g",         'g',  { "", "", "general",                 "general",                 "general" } },
        { "P",         'P',  { "", "", "plugins, formats & path", "plugins, formats & path", "plugins, formats & path" } },
        { ",",         ',',  { "", "", "accessibility",           "accessibility",           "accessibility" } },
        { "X",         'X',  { "", "", "",                        "",                        "" } },
        { "1",         '1',  { "", "", "",                        "",                        "" } },
        { "Escape",    juce::KeyPress::escapeKey,    { "~close side panel", "~close side panel", "~close side panel", "~close side panel", "~close side panel" } },
        { "Backspace", juce::KeyPress::backspaceKey, { "~back", "~back", "~back", "~back", "~back" } },
        { "Return",    juce::KeyPress::returnKey,    { "", "", "", "", "" } },   // Done does not have the focus
        { "F5",        juce::KeyPress::F5Key,        { "", "", "", "", "" } },
    };

    // The window states in which the key table is pressed; only menuOnSection uses the table
    // unchanged.
    enum class Context
    {
        splash,
        login,
        mainView,
        menuOnSection,      // the table as written
        menuOnRoot,         // Back hidden: Backspace does nothing
        offlineOverMain,
        calloutOverMain     // a message box has the keys
    };

    // Maps a table entry to what this state should produce. For Backspace in column 0 the entry is
    // "~back": menuOnSection keeps it, menuOnRoot gives "" because Back is hidden, mainView and
    // offlineOverMain give "" because every pass-through entry is a menu action, and splash, login
    // and calloutOverMain give "" for every key.
    juce::String expectedFor (Context context, const KeyRow& row, size_t column)
    {
        const juce::String outcome (row.outcome[column]);

        switch (context)
        {
            case Context::splash:
            case Context::login:
            case Context::calloutOverMain:
                return {};

            case Context::mainView:
            case Context::offlineOverMain:
                return outcome.startsWith ("~") ? juce::String() : outcome;

            case Context::menuOnRoot:
                return row.keyCode == juce::KeyPress::backspaceKey ? juce::String() : outcome;

            case Context::menuOnSection:
                return outcome;
        }

        // Only reached for a value outside the listed enumerators.
        return {};
    }

    class KeyboardShortcutsTest : public apptest::MainComponentHarness
    {
    protected:
        // The welcome-page setting is written before open() so the first-run path is fixed for
        // this login; true gives the first-run behaviour that
        // InstallAllOnTheFirstRunOpensTheFormatsSectionInstead relies on.
        void logInAsDemo (bool showWelcomePage = true)
        {
            writeUserSetting (SettingsIds::showWelcomePage, showWelcomePage);
            open();
            ASSERT_TRUE (waitForPage (main().loginView));
            logIn (demoUser, demoPassword);
            ASSERT_TRUE (waitForPage (main().mainView));
            ASSERT_TRUE (waitForCatalogue());
        }

        /** The login's catalogue is in the list and the login's work has ended. */
        bool waitForCatalogue()
        {
            auto& mc = main();
            return pumpUntil ([&]
            {
                return ! mc.mainView.isFetching && mc.mainView.list.getNumItems() > 0
                    && ! mc.mainViewController.isBuildingList()
                    && ! mc.manager.getAccountAndLicenseManager().isWorkerRunning();
            }, 20000);
        }

        /** A key as the window gets it: offered to the focused component, then its parents. */
        bool press (int keyCode, juce::ModifierKeys modifiers = {})
        {
            // Going through the peer lets the usual route apply, focused component first and then
            // its parents. Without a peer the press fails an expectation and counts as not
            // consumed.
            auto* peer = main().getPeer();
            EXPECT_NE (peer, nullptr);
            return peer != nullptr && peer->handleKeyPress (juce::KeyPress (keyCode, modifiers, 0));
        }

        /** Replaces the shortcuts' actions with a recorder. */
        void recordActions()
        {
            // Actions are then only recorded, under the names getName gives, which are the names
            // keyTable uses.
            main().shortcuts.perform = [this] (Action action) { performed.add (CVQ_KeyboardShortcuts::getName (action)); };
        }

        // Waits until the side panel is fully out, no jump is pending, the expected number of
        // pages is stacked and the carousel has stopped, so the next key meets a settled menu;
        // opening a section directly stacks 1 page.
        void openMenuAt (const juce::String& section, int pagesOnStack)
        {
            auto& mc = main();
            mc.navigate (MainMenuCaptions::mainMenu, { section });
            ASSERT_TRUE (pumpUntil ([&]
            {
                return mc.pageFrame.getSidePanelPosition() >= 1.0f && ! mc.mainMenuController.isJumpPending()
                    && mc.mainMenuController.getPageTitles().size() == pagesOnStack
                    && ! mc.mainMenu.stackPanel.carousel.isAnimating();
            }));
        }

        /** Opens the menu's root page and then the section of its first entry
            ("General") from there, so that Back shows.
        */
        void openSectionFromRoot()
        {
            // Clicking the root's first entry pushes General over the root, which is what makes
            // Back show; navigating straight to General would leave one page and no Back.
            auto& mc = main();
            openMenuAt (MainMenuCaptions::mainMenu, 1);
            ASSERT_NE (mc.mainMenu.rootPage, nullptr);
            const auto items = mc.mainMenu.rootPage->menuList.getItems();
            ASSERT_FALSE (items.isEmpty());
            click (items[0]->actionArea);

            ASSERT_TRUE (pumpUntil ([&]
            {
                return titles() == "Main Menu / General" && ! mc.mainMenu.stackPanel.carousel.isAnimating();
            })) << titles();
        }

        // For General opened from the root this reads "Main Menu / General"; opened directly it
        // reads "General".
        juce::String titles()   { return main().mainMenuController.getPageTitles().joinIntoString (" / "); }

        // Positions between 0 and 1 occur while the panel slides, and then neither isMenuOpen nor
        // isMenuClosed is true.
        bool isMenuOpen()   { return main().pageFrame.getSidePanelPosition() >= 1.0f; }
        bool isMenuClosed() { return main().pageFrame.getSidePanelPosition() <= 0.0f; }

        // Counts how many requests the test backend has received for the path.
        int requestsOf (const juce::String& path)    { return backend().countRequests (path); }

        // Action names in the order they ran; each press loop clears it first.
        juce::StringArray performed;
    };
}

//==============================================================================
// Every key of the table, with and without Ctrl and Shift, in every kind of
// window state. Nothing has the keyboard focus, so each key reaches the main
// component; the actions are recorded instead of carried out.
TEST_F (KeyboardShortcutsTest, KeyTableInEveryWindowState)
{
    // The default login shows the welcome page, so the shortcuts are tested in that first-run
    // state.
    logInAsDemo();
    auto& mc = main();

    // enter brings the window into the state and may fail fatally; leave undoes it so the next
    // state starts from the main view.
    struct State
    {
        const char* name;
        Context context;
        std::function<void()> enter;
        std::function<void()> leave;
    };

    // The offline state comes last because its enter stops the backend and its leave does not
    // restart it.
    const std::vector<State> states
    {
        { "splash page", Context::splash,
          [&] { mc.navigate ("Splash Screen", {}); ASSERT_TRUE (waitForPage (mc.splashScreen)); },
          [&] { mc.navigate ("Main View", {}); } },
        { "login page", Context::login,
          [&] { mc.navigate ("Login", {}); ASSERT_TRUE (waitForPage (mc.loginView)); },
          [&] { mc.navigate ("Main View", {}); } },
        { "main view", Context::mainView,
          [&] { ASSERT_TRUE (waitForPage (mc.mainView)); ASSERT_TRUE (isMenuClosed()); },
          [] {} },
        { "menu open on a section", Context::menuOnSection,
          [&] { openSectionFromRoot(); ASSERT_TRUE (mc.mainMenuController.canGoBack()); },
          [&] { mc.pageFrame.hideSidePanel(); ASSERT_TRUE (pumpUntil ([&] { return isMenuClosed(); })); } },
        { "menu open on its root", Context::menuOnRoot,
          [&] { openMenuAt (MainMenuCaptions::mainMenu, 1); ASSERT_FALSE (mc.mainMenuController.canGoBack()); },
          [&] { mc.pageFrame.hideSidePanel(); ASSERT_TRUE (pumpUntil ([&] { return isMenuClosed(); })); } },
        { "message box over the main view", Context::calloutOverMain,
          [&] { mc.calloutPresenter.showSimpleMessageBox (new CV_SimpleMessageBox ("Title", "Message", "OK", mc.themes), nullptr);
                // The message box must be showing before any key is pressed, or the
                // calloutOverMain expectations would test the main view instead.
                ASSERT_TRUE (mc.calloutPresenter.isShowingCallout()); },
          [&] { mc.calloutPresenter.hideCurrentCallout(); pumpMessages (50); } },
        { "offline page over the main view", Context::offlineOverMain,
          [&] { stopBackend();
                // Asking the account manager to check the connection with the backend stopped
                // brings up the offline page, while the page frame's content stays the main view.
                mc.manager.getAccountAndLicenseManager().checkServerConnectionAsync();
                ASSERT_TRUE (waitForOfflinePage());
                ASSERT_EQ (mc.pageFrame.getContent(), &mc.mainView); },
          [] {} },
    };

    // Set once before the loop, so no state's key presses carry out real actions.
    recordActions();

    for (const auto& state : states)
    {
        SCOPED_TRACE (state.name);
        state.enter();

        // An ASSERT inside enter only leaves that lambda, so a fatal failure is checked here to
        // stop before keys are pressed in the wrong state.
        if (testing::Test::HasFatalFailure())
            return;

        for (const auto& row : keyTable)
        {
            for (size_t column = 0; column < modifierColumns.size(); ++column)
            {
                const auto keyName = juce::String (modifierColumns[column].first) + row.name;
                SCOPED_TRACE (keyName.toStdString());

                // With nothing focused every key starts at the main component, so no focused child
                // can take it first.
                juce::Component::unfocusAllComponents();
                performed.clear();
                const auto consumed = press (row.keyCode, modifierColumns[column].second);

                // "~close side panel" gives the action "close side panel" with consumed false;
                // "refresh" gives that action with consumed true; "" expects no action and
                // consumed false.
                const auto expected = expectedFor (state.context, row, column);
                const auto expectedAction = expected.trimCharactersAtStart ("~");
                const auto expectedConsumed = expected.isNotEmpty() && ! expected.startsWith ("~");

                EXPECT_EQ (performed.joinIntoString (", "), expectedAction);
                EXPECT_EQ (consumed, expectedConsumed);
            }
        }

        // Runs even if expectations failed, so later states are not entered on top of this one.
        state.leave();
    }
}

//==============================================================================
TEST_F (KeyboardShortcutsTest, ShortcutsOpenTheMenuAtTheirSections)
{
    logInAsDemo();
    auto& mc = main();

    // A section opens on its own, without the root page below it.
    struct Case { const char* name; int key; juce::ModifierKeys modifiers; juce::String page; };

    // The lower-case g with Ctrl+Alt shows that the letter's case and the Alt variant open the
    // same section.
    const std::vector<Case> cases
    {
        { "Ctrl+G",       'G', ctrl,      "General" },
        { "Ctrl+Alt+g",   'g', ctrlAlt,   "General" },
        { "Ctrl+A",       'A', ctrl,      "About" },
        { "Ctrl+,",       ',', ctrl,      "Accessibility" },
        { "Ctrl+P",       'P', ctrl,      "Plugins, Formats & Path" },
        { "Ctrl+Shift+M", 'M', ctrlShift, "Main Menu" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Component::unfocusAllComponents();
        EXPECT_TRUE (press (c.key, c.modifiers));

        // Titles equal only the section's name, one page with no root below it, which is the
        // difference from opening a section from the root.
        ASSERT_TRUE (pumpUntil ([&]
        {
            return isMenuOpen() && ! mc.mainMenuController.isJumpPending()
                && titles() == c.page && ! mc.mainMenu.stackPanel.carousel.isAnimating();
        })) << titles();

        EXPECT_EQ (mc.pageFrame.getSidePanel(), &mc.mainMenu);
        EXPECT_EQ (mc.mainMenu.header.titleLabel.getText(), c.page);

        // Escape slides it closed.
        juce::Component::unfocusAllComponents();
        // Escape is not consumed yet still closes the menu, matching the "~" entry of the key
        // table.
        EXPECT_FALSE (press (juce::KeyPress::escapeKey));
        ASSERT_TRUE (pumpUntil ([&] { return isMenuClosed(); }));
    }
}

TEST_F (KeyboardShortcutsTest, ASecondCtrlGBuildsTheGeneralSectionAgain)
{
    logInAsDemo();
    auto& mc = main();

    EXPECT_TRUE (press ('G', ctrl));
    ASSERT_TRUE (pumpUntil ([&] { return isMenuOpen() && mc.mainMenu.generalPage != nullptr && mc.mainMenu.generalPage->isShowing(); }));
    // A SafePointer becomes null when the page it points to is deleted.
    const juce::Component::SafePointer<juce::Component> first (mc.mainMenu.generalPage.get());

    EXPECT_TRUE (press ('G', ctrl));
    ASSERT_TRUE (pumpUntil ([&]
    {
        // Requiring first to be null proves the second Ctrl+G built a new General page instead of
        // keeping the shown one.
        return first == nullptr && mc.mainMenu.generalPage != nullptr && mc.mainMenu.generalPage->isShowing()
            && ! mc.mainMenu.stackPanel.carousel.isAnimating();
    }));
    EXPECT_EQ (titles(), "General");
    EXPECT_TRUE (isMenuOpen());
}

TEST_F (KeyboardShortcutsTest, BackspaceGoesBackOnlyAboveTheFirstPage)
{
    logInAsDemo();
    auto& mc = main();
    openSectionFromRoot();

    // Backspace clicks Back without Back having the focus.
    juce::Component::unfocusAllComponents();
    // Backspace acts without being consumed, like the "~back" entry, and still pops the section.
    EXPECT_FALSE (press (juce::KeyPress::backspaceKey));
    ASSERT_TRUE (pumpUntil ([&]
    {
        return titles() == "Main Menu" && ! mc.mainMenu.stackPanel.carousel.isAnimating();
    })) << titles();
    EXPECT_EQ (mc.mainMenu.header.titleLabel.getText(), "Main Menu");
    EXPECT_FALSE (mc.mainMenu.header.backButton.isShowing());

    // On the first page it leaves the stack alone: no page waits for removal.
    const auto pagesBefore = mc.mainMenu.stackPanel.carousel.getNumPages();
    EXPECT_FALSE (press (juce::KeyPress::backspaceKey));
    // Gives any slide that might have started time to run before the count is compared.
    pumpMessages (300);
    EXPECT_EQ (mc.mainMenu.stackPanel.carousel.getNumPages(), pagesBefore);
    EXPECT_EQ (titles(), "Main Menu");
    EXPECT_TRUE (isMenuOpen());

    // A section opened from the root afterwards slides in as usual.
    const auto items = mc.mainMenu.rootPage->menuList.getItems();
    // Pushing a section afterwards checks that the ignored Backspace left the stack able to slide
    // as usual.
    click (items[0]->actionArea);
    ASSERT_TRUE (pumpUntil ([&]
    {
        return titles() == "Main Menu / General" && ! mc.mainMenu.stackPanel.carousel.isAnimating()
            && mc.mainMenu.generalPage != nullptr && mc.mainMenu.generalPage->isShowing();
    })) << titles();
}

TEST_F (KeyboardShortcutsTest, ReturnClosesTheMenuOnlyWhileDoneHasTheFocus)
{
    logInAsDemo();
    auto& mc = main();
    // General opened directly is a single page, so Back is hidden and only Done can close the
    // menu.
    openMenuAt (MainMenuCaptions::general, 1);

    juce::Component::unfocusAllComponents();
    // Without the focus on Done, Return is not a shortcut and the menu stays open.
    press (juce::KeyPress::returnKey);
    pumpMessages (300);
    EXPECT_TRUE (isMenuOpen());

    mc.mainMenu.header.doneButton.grabKeyboardFocus();
    ASSERT_TRUE (mc.mainMenu.header.doneButton.hasKeyboardFocus (false));
    press (juce::KeyPress::returnKey);
    ASSERT_TRUE (pumpUntil ([&] { return isMenuClosed(); }));
}

TEST_F (KeyboardShortcutsTest, CtrlRRefreshesTheCatalogueInEitherCase)
{
    logInAsDemo();
    auto& mc = main();

    // Both cases with Ctrl+Shift, since the layout may report either case of the letter.
    for (const auto key : { 'R', 'r' })
    {
        SCOPED_TRACE (juce::String::charToString ((juce::juce_wchar) key).toStdString());
        const auto before = requestsOf ("installer/products");

        juce::Component::unfocusAllComponents();
        EXPECT_TRUE (press (key, ctrlShift));
        // isFetching is already set when the press returns, before any request has been sent.
        EXPECT_TRUE (mc.mainView.isFetching);   // the fetching message shows at once

        // Exactly one more products request per press shows the refresh neither did nothing nor
        // fetched twice.
        ASSERT_TRUE (pumpUntil ([&] { return requestsOf ("installer/products") == before + 1; }));
        ASSERT_TRUE (waitForCatalogue());
    }
}

TEST_F (KeyboardShortcutsTest, InstallAllTwiceQueuesEachProductOnceAndRefreshWaitsForTheDownloads)
{
    // The welcome page is turned off, so install all queues downloads instead of opening the
    // formats section.
    logInAsDemo (false);
    auto& mc = main();
    auto& installer = mc.manager.getProductsInstallerManager();
    const auto toQueue = mc.mainViewController.countProductsToQueue();
    ASSERT_GT (toQueue, 0);

    // The links come slowly, so the downloads are still running below.
    backend().setFault ("installer/download", fakebackend::Fault::delay (1500));

    EXPECT_TRUE (press ('A', ctrlShift));
    // The second press, lower case, must add nothing: the thread count still equals the number of
    // products to queue.
    EXPECT_TRUE (press ('a', ctrlShift));
    ASSERT_GT (installer.getNumThreads(), 0);
    EXPECT_EQ (installer.getNumThreads(), toQueue);

    // Refresh while they run does nothing.
    const auto listRequests = requestsOf ("installer/products");
    // Ctrl+R is consumed, but with downloads running no fetch starts and no products request is
    // sent.
    EXPECT_TRUE (press ('R', ctrl));
    EXPECT_FALSE (mc.mainView.isFetching);
    pumpMessages (300);
    EXPECT_EQ (requestsOf ("installer/products"), listRequests);

    // Every product asked for its link exactly once.
    ASSERT_TRUE (pumpUntil ([&] { return installer.getNumRunningDownloads() == 0 && installer.getNumThreads() == 0; }, 60000));
    pumpMessages (200);
    EXPECT_EQ (requestsOf ("installer/download"), toQueue);

    std::set<juce::String> products;

    // Collecting the product field of each download request into a set shows each product asked
    // exactly once, not one product twice and another never.
    for (const auto& request : backend().getRequests ("installer/download"))
        products.insert (request.formField (ServerKeys::product));

    EXPECT_EQ ((int) products.size(), toQueue);
}

TEST_F (KeyboardShortcutsTest, InstallAllOnTheFirstRunOpensTheFormatsSectionInstead)
{
    // On the first run install all leads to the plugins, formats and path section, and nothing is
    // queued or downloaded.
    logInAsDemo (true);
    auto& mc = main();

    EXPECT_TRUE (press ('A', ctrlShift));
    ASSERT_TRUE (pumpUntil ([&]
    {
        return isMenuOpen() && mc.mainMenuController.getPageTitles().contains (MainMenuCaptions::pluginsFormatsAndPath);
    }));
    pumpMessages (200);
    EXPECT_EQ (mc.manager.getProductsInstallerManager().getNumThreads(), 0);
    EXPECT_EQ (requestsOf ("installer/download"), 0);
}

TEST_F (KeyboardShortcutsTest, CtrlShiftELogsOutAndCtrlEDoesNothing)
{
    logInAsDemo();
    auto& mc = main();

    // Ctrl+E and Ctrl+M without Shift are not shortcuts, are not consumed and leave the main view
    // and closed menu as they were.
    EXPECT_FALSE (press ('E', ctrl));
    EXPECT_FALSE (press ('M', ctrl));
    pumpMessages (300);
    EXPECT_TRUE (isShowing (mc.mainView));
    EXPECT_TRUE (isMenuClosed());

    // Lower-case e with Ctrl+Shift logs out, as in the key table.
    EXPECT_TRUE (press ('e', ctrlShift));
    ASSERT_TRUE (waitForPage (mc.loginView));

    // On the login page the shortcuts are gone again.
    juce::Component::unfocusAllComponents();
    // Back on the login page, Ctrl+G is not consumed and opens nothing.
    EXPECT_FALSE (press ('G', ctrl));
    pumpMessages (300);
    EXPECT_TRUE (isMenuClosed());
}

TEST_F (KeyboardShortcutsTest, AFocusedEditorKeepsItsOwnKeys)
{
    // Logs in without logInAsDemo, so the welcome setting is not written and the catalogue is not
    // awaited.
    open();
    auto& mc = main();
    ASSERT_TRUE (waitForPage (mc.loginView));
    logIn (demoUser, demoPassword);
    ASSERT_TRUE (waitForPage (mc.mainView));

    // An editor inside the window that consumes a key keeps it from the shortcuts.
    recordActions();
    juce::TextEditor editor;
    editor.setText ("text");
    editor.setBounds (0, 0, 100, 30);
    mc.addAndMakeVisible (editor);
    editor.grabKeyboardFocus();
    ASSERT_TRUE (editor.hasKeyboardFocus (false));

    // The editor takes Ctrl+A itself and selects all its text, so the key counts as consumed while
    // the shortcuts record nothing.
    EXPECT_TRUE (press ('A', ctrl));
    EXPECT_TRUE (performed.isEmpty());
    EXPECT_EQ (editor.getHighlightedText(), "text");

    // One it does not use reaches them.
    EXPECT_TRUE (press ('G', ctrl));
    EXPECT_EQ (performed, juce::StringArray ({ "general" }));
    // The editor lives on the stack, so it must leave the main component before this scope ends.
    mc.removeChildComponent (&editor);
}

TEST_F (KeyboardShortcutsTest, KeysThatTheWindowItselfGetsReachTheShortcuts)
{
    logInAsDemo();
    auto& mc = main();

    // As the program holds it: the main component is the content of a window.
    // With nothing inside focused, the window gets the keys itself.
    juce::DocumentWindow window ("Corvane Quillet", juce::Colours::black, 0, false);
    window.setUsingNativeTitleBar (true);
    // Non-owned content, so the window does not delete the main component, which the harness still
    // owns.
    window.setContentNonOwned (&mc, true);
    window.addToDesktop();
    window.setVisible (true);
    pumpMessages (100);
    recordActions();

    juce::Component::unfocusAllComponents();
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    // With nothing focused the window receives the key itself and must still hand it to the
    // shortcuts.
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('g', ctrl, 0)));
    EXPECT_EQ (performed, juce::StringArray ({ "general" }));

    // A key that bubbles up through the main component is taken once, not again at the window.
    performed.clear();
    // Focusing the refresh button makes the key start below the main component and bubble up
    // through it to the window.
    mc.mainView.refreshButton.setWantsKeyboardFocus (true);
    mc.mainView.refreshButton.grabKeyboardFocus();
    ASSERT_TRUE (mc.mainView.refreshButton.hasKeyboardFocus (false));
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('R', ctrl, 0)));
    // A single "refresh" shows the key ran once at the main component and was not handled again at
    // the window.
    EXPECT_EQ (performed, juce::StringArray ({ "refresh" }));

    performed.clear();
    // A key with no shortcut stays unconsumed all the way up through the window.
    EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress ('X', ctrl, 0)));
    EXPECT_TRUE (performed.isEmpty());

    // Detaches the main component before the window is destroyed, so it is not left inside a
    // deleted parent.
    window.clearContentComponent();
}
