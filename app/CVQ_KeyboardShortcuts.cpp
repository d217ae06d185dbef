/*
 * Maps a key press and a state snapshot to shortcut actions. evaluate() first applies the side
 * panel's plain keys, which add an action but never consume the key, then the Ctrl table, where
 * every hit also marks the key consumed. keyPressed() hands each action to perform in order, and
 * getName() labels each action.
 */
#include "CVQ_KeyboardShortcuts.h"

namespace
{
    /** The key code with letters in upper case, so that Ctrl+r acts as Ctrl+R
        whatever the keyboard layout hands over.
    */
    int normalisedKeyCode (const juce::KeyPress& key)
    {
        const auto code = key.getKeyCode();
        // Only ASCII a to z are raised: 'r' (114) becomes 114 - 97 + 65 = 82, which is 'R'. Other
        // codes, such as ',', pass unchanged.
        return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
    }
}

CVQ_KeyboardShortcuts::Outcome CVQ_KeyboardShortcuts::evaluate (const juce::KeyPress& key, const State& state)
{
    Outcome outcome;

    // No page shortcuts, or a call-out up: the outcome stays empty and unconsumed.
    if (! state.pageHasShortcuts || state.calloutShown)
        return outcome;

    const auto code = normalisedKeyCode (key);
    const auto modifiers = key.getModifiers();
    const auto ctrl = modifiers.isCtrlDown();
    const auto shift = modifiers.isShiftDown();

    // The side panel's keys act without using the key up, and a Ctrl
    // shortcut pressed with them still counts.
    if (state.sidePanelShown)
    {
        // At most one of these matches per key. Backspace acts only when Back would go back, and
        // Return only when Done has the focus.
        if (code == juce::KeyPress::escapeKey)
            outcome.actions.push_back (Action::closeSidePanel);
        else if (code == juce::KeyPress::backspaceKey && state.canGoBack)
            outcome.actions.push_back (Action::goBack);
        else if (code == juce::KeyPress::returnKey && state.doneHasFocus)
            outcome.actions.push_back (Action::clickDone);
    }

    if (! ctrl)
        return outcome;

    const auto take = [&outcome] (Action action)
    {
        outcome.actions.push_back (action);
        outcome.consumed = true;
    };

    // Ctrl+E and Ctrl+M without Shift are left unconsumed. Ctrl+N is consumed with the reserved
    // action.
    switch (code)
    {
        case 'R':   take (Action::refresh); break;
        case 'A':   take (shift ? Action::installAll : Action::openAbout); break;
        case 'E':   if (shift) take (Action::logOut); break;
        case 'M':   if (shift) take (Action::openMainMenu); break;
        case 'N':   take (Action::reserved); break;
        case 'G':   take (Action::openGeneral); break;
        case 'P':   take (Action::openPluginsFormatsAndPath); break;
        case ',':   take (Action::openAccessibility); break;
        default:    break;
    }

    return outcome;
}

bool CVQ_KeyboardShortcuts::keyPressed (const juce::KeyPress& key, const State& state) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto outcome = evaluate (key, state);

    // With no perform set, the actions are dropped, but the key is still reported as consumed.
    if (perform != nullptr)
        for (const auto action : outcome.actions)
            perform (action);

    return outcome.consumed;
}

juce::String CVQ_KeyboardShortcuts::getName (Action action)
{
    switch (action)
    {
        case Action::closeSidePanel:            return "close side panel";
        case Action::goBack:                    return "back";
        case Action::clickDone:                 return "done";
        case Action::refresh:                   return "refresh";
        case Action::installAll:                return "install all";
        case Action::logOut:                    return "log out";
        case Action::openMainMenu:              return "main menu";
        case Action::openGeneral:               return "general";
        case Action::openPluginsFormatsAndPath: return "plugins, formats & path";
        case Action::openAccessibility:         return "accessibility";
        case Action::openAbout:                 return "about";
        case Action::reserved:                  return "reserved";
    }

    // Reached only for a value outside the enumeration, and gives an empty string.
    return {};
}
