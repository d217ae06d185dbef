/*
    The main window's keyboard shortcuts: which keys act on which page, and
    what each one does.

    The main component offers every key that reaches it (the focused
    component and its parents did not consume it) to keyPressed(), with a
    snapshot of the state that decides: the page shown, the side panel, the
    main menu's Back and Done buttons, and whether a call-out is up. The
    decision itself, evaluate(), is a pure function of key and state; the
    actions it picks run through `perform`, which the owner sets (tests put
    a recorder there).

    Letters match whatever case the keyboard layout reports. Alt and the
    other modifiers are not looked at.

    Message thread only.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class CVQ_KeyboardShortcuts
{
public:
    enum class Action
    {
        closeSidePanel,             // Escape while the side panel is shown
        goBack,                     // Backspace: the menu's Back button
        clickDone,                  // Return while Done has the focus
        refresh,                    // Ctrl+R
        installAll,                 // Ctrl+Shift+A
        logOut,                     // Ctrl+Shift+E
        openMainMenu,               // Ctrl+Shift+M: the menu's root page
        openGeneral,                // Ctrl+G
        openPluginsFormatsAndPath,  // Ctrl+P
        openAccessibility,          // Ctrl+,
        openAbout,                  // Ctrl+A
        reserved                    // Ctrl+N: taken, does nothing
    };

    /** What the decision depends on, read by the owner at the key press. */
    struct State
    {
        /** The page frame holds a page with shortcuts: neither nothing, nor
            the splash page, nor the login page. The offline page covering
            the window does not count: the frame's page decides.
        */
        bool pageHasShortcuts = false;

        /** The side panel is open or sliding. */
        bool sidePanelShown = false;

        /** The menu's Back button would go back (it shows only above the first page). */
        bool canGoBack = false;

        /** The menu's Done button has the keyboard focus. */
        bool doneHasFocus = false;

        /** A call-out or message box covers the window: it has the keys to itself. */
        bool calloutShown = false;
    };

    struct Outcome
    {
        std::vector<Action> actions;    // in the order they are taken
        bool consumed = false;
    };

    /** The actions for the key in that state, and whether the key is used up. */
    static Outcome evaluate (const juce::KeyPress& key, const State& state);

    /** Runs evaluate() and then perform for each action; returns whether the key is consumed. */
    bool keyPressed (const juce::KeyPress& key, const State& state) const;

    /** Carries out one action; set by the owner. */
    std::function<void (Action)> perform;

    /** The action's name, for messages and test output. */
    static juce::String getName (Action action);
};
