/*
    The fixture of the tests that drive the built program as a user does: a
    private home, the fake backend's own executable with its demo catalogue,
    the program started against it keeping its state file, and a user's
    steps (clicks on controls once they hold still, key chords, the demo
    login), each waiting for what the window shows. The messages of a
    failed wait carry the last state and the program's output.
*/
#pragma once

#include "AcceptanceSupport.h"
#include "IsolatedFolders.h"
#include "QuilletProcess.h"
#include "X11Windows.h"

namespace e2e
{

class AcceptanceFixture : public testsupport::IsolatedFolders
{
protected:
    static constexpr int startTimeoutMs = 40000;
    static constexpr int stepTimeoutMs = 30000;

    void SetUp() override;
    void TearDown() override;

    /** Starts the program against the backend and waits for its window. */
    void startQuillet();

    /** Asks the window to close, as its close button does, and expects the program to end with status 0. */
    void quitWithTheCloseButton();

    /** The program's request log, in the private home. */
    juce::File getRequestLogFile() const;

    /** The request log's last lines, which say why an install or a login went as it did. */
    juce::String requestLogTail (int numLines) const;

    /** How many of the request log's entries are the event ("Check URL", ...). */
    int countLogEntries (const juce::String& event) const;

    /** Waits for the state to hold, with the program's output and the last state in the message. */
    void expectState (const char* what, const std::function<bool (const juce::var&)>& predicate,
                      int timeoutMs = stepTimeoutMs);

    /** Clicks what the finder picks from the state, once it has stopped
        moving (the side panel and the menu's pages slide) and is enabled.
    */
    void clickSteady (const juce::String& what, const std::function<juce::var (const juce::var&)>& find);

    /** Clicks and waits for the click's effect; a click that the loaded
        display or program lost is made again, at most twice more.
    */
    void clickUntil (const juce::String& what, const std::function<juce::var (const juce::var&)>& find,
                     const std::function<bool (const juce::var&)>& effect);

    void clickControl (const juce::String& name, const juce::String& text = {});
    void clickControlUntil (const juce::String& name, const std::function<bool (const juce::var&)>& effect);

    /** The keys go to the window, with the pointer resting at its lower left corner. */
    void pressKeys (const juce::String& chord);

    /** Types the demo user's name and password into the login page, replacing what its fields held. */
    void typeDemoLogin();

    /** The same, then clicks Login until the page changes or tells why not. */
    void logInAsDemoUser();

    std::unique_ptr<FakeBackendProcess> backend;
    std::unique_ptr<QuilletProcess> quillet;
    std::unique_ptr<WindowState> state;
    juce::File stateFile;
    X11Window window;
};

} // namespace e2e
