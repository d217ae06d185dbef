/*
 * Runs the fixture's user steps against a started program. SetUp builds a private home, checks the
 * display, starts the fake backend and names the state file in the environment; startQuillet then
 * launches the program and waits for its window. Each step polls the state file through
 * WindowState until a predicate holds. Clicks wait until their target holds still and is enabled,
 * and clickUntil repeats a click only once the program's beat shows its loop has run since. A
 * failed wait reports the last state, the rows, the program's output and the request log's tail.
 */
#include "AcceptanceFixture.h"

#include <iostream>

namespace e2e
{

void AcceptanceFixture::SetUp()
{
    // The base class makes home first; the backend's folder and the state file are placed inside
    // it.
    IsolatedFolders::SetUp();
    // The display must be ready and hold none of the program's windows before anything starts, as
    // the check after quitting expects an empty list again.
    ASSERT_TRUE (X11Windows::prepareDisplay());
    ASSERT_TRUE (X11Windows::findQuilletWindows().empty()) << "another Quillet window is on this display";

    backend = std::make_unique<FakeBackendProcess> (home.getChildFile ("fakebackend"));
    // On failure the message shows what the backend recorded.
    ASSERT_TRUE (backend->start()) << backend->getRecord();

    stateFile = home.getChildFile ("window-state.json");
    // Set before any start of the program, which takes its state file's path from this variable.
    environment.set ("QUILLET_TEST_STATE_FILE", stateFile.getFullPathName());
    state = std::make_unique<WindowState> (stateFile);
}

void AcceptanceFixture::TearDown()
{
    // Released in reverse order of creation: the program's process before the backend it talks to.
    quillet.reset();
    backend.reset();
    IsolatedFolders::TearDown();
}

//==============================================================================
void AcceptanceFixture::startQuillet()
{
    // A file left by an earlier start would let the first waits pass on stale state.
    stateFile.deleteFile();
    quillet = std::make_unique<QuilletProcess> (home, backend->getBaseUrl());
    ASSERT_TRUE (quillet->start());

    // The window is looked up by the program's process id, for up to startTimeoutMs (40 s).
    const auto shown = X11Windows::waitForWindow (quillet->getPid(), startTimeoutMs);
    ASSERT_TRUE (shown.has_value()) << quillet->getOutput();
    window = *shown;
}

void AcceptanceFixture::quitWithTheCloseButton()
{
    // A user's second click on the close button, should the first
    // come while the program was too busy to notice.
    ASSERT_TRUE (X11Windows::requestClose (window.id));
    // A negative status is taken as "not exited within stepTimeoutMs", which is what allows the
    // second request.
    auto status = quillet->waitForExit (stepTimeoutMs);

    if (status < 0 && X11Windows::requestClose (window.id))
        status = quillet->waitForExit (stepTimeoutMs);

    ASSERT_EQ (status, 0) << "last state: " << juce::JSON::toString (state->read(), true)
                          << "\nprogram output:\n" << quillet->getOutput();
    EXPECT_TRUE (X11Windows::findQuilletWindows().empty());
}

void AcceptanceFixture::expectState (const char* what, const std::function<bool (const juce::var&)>& predicate,
                                     int timeoutMs)
{
    // The message carries state->last, the last object read during the wait, not a fresh read.
    ASSERT_TRUE (state->waitFor (predicate, timeoutMs))
        << what << "\nlast state: " << juce::JSON::toString (state->last, true)
        << "\nrows: " << WindowState::describeRows (state->last)
        << "\nprogram output:\n" << (quillet != nullptr ? quillet->getOutput() : juce::String())
        << "\nthe request log's last lines:\n" << requestLogTail (60);
}

juce::String AcceptanceFixture::requestLogTail (int numLines) const
{
    juce::StringArray lines;
    lines.addLines (getRequestLogFile().loadFileAsString());
    lines.removeRange (0, lines.size() - numLines);
    return lines.joinIntoString ("\n");
}

int AcceptanceFixture::countLogEntries (const juce::String& event) const
{
    juce::StringArray lines;
    lines.addLines (getRequestLogFile().loadFileAsString());

    int count = 0;

    for (const auto& line : lines)
        count += line.fromFirstOccurrenceOf ("\t\t", false, false) == event ? 1 : 0;

    return count;
}

juce::File AcceptanceFixture::getRequestLogFile() const
{
    return home.getChildFile (".config/Corvane/Quillet/api_log.txt");
}

//==============================================================================
void AcceptanceFixture::clickSteady (const juce::String& what, const std::function<juce::var (const juce::var&)>& find)
{
    juce::var found;
    juce::String previousBounds;
    // Time of the last change seen; the target is steady once now minus this reaches steadyMs.
    auto sameSince = juce::Time::getMillisecondCounter();

    // Steady means the same place for longer than a few of the state file's
    // rewrites: two reads close together can see one file written in the
    // middle of a call-out's or a page's animation.
    constexpr juce::uint32 steadyMs = 350;

    expectState (("to click " + what).toRawUTF8(), [&] (const juce::var& s)
    {
        found = find (s);
        const auto panel = (double) s["sidePanel"];
        const auto bounds = found.isObject() ? juce::JSON::toString (found["bounds"], true) : juce::String();
        const auto now = juce::Time::getMillisecondCounter();

        // A moved target, a side panel part-way between 0 and 1, or a sliding menu restarts the
        // steady time.
        if (bounds != previousBounds || (panel > 0.0 && panel < 1.0) || (bool) s["menuSliding"])
            sameSince = now;

        previousBounds = bounds;
        // E.g. with reads every 100 ms and the last change at 0 ms, the read at 400 ms is the
        // first to pass, if the target is also enabled.
        return bounds.isNotEmpty() && (bool) found["enabled"] && now - sameSince >= steadyMs;
    });

    // A failed assertion in expectState returns only from expectState, so this line runs after a
    // failed wait too, using whatever was last found.
    if (found.isObject())
    {
        ASSERT_TRUE (UserInput::click (WindowState::centreOf (found)));
    }
}

void AcceptanceFixture::clickUntil (const juce::String& what, const std::function<juce::var (const juce::var&)>& find,
                                    const std::function<bool (const juce::var&)>& effect)
{
    // Three attempts in all: the first click and at most two more.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        clickSteady (what, find);
        // The program's beat at the click, to tell later whether its loop has run since.
        const auto beatAtClick = (int) state->read()["beat"];

        // A fatal failure in clickSteady ends the attempts; otherwise the effect has up to 8 s.
        if (HasFatalFailure() || state->waitFor (effect, 8000))
            return;

        // A program too busy to run its message loop has not handled the
        // click yet: clicking again would land twice. It is clicked again
        // only once it has been seen running well after the click.
        if (state->waitFor ([&] (const juce::var& s) { return effect (s) || (int) s["beat"] >= beatAtClick + 3; }, 60000)
             && effect (state->last))
            return;

        // Reached when three beats passed without the effect, or 60 s passed with no effect and
        // too few beats.
        std::cout << "[ note ] no effect seen after clicking " << what << "; clicking again; rows: "
                  << WindowState::describeRows (state->last) << "\n";
    }

    FAIL() << "clicking " << what << " had no effect";
}

void AcceptanceFixture::clickControl (const juce::String& name, const juce::String& text)
{
    // Empty text matches a control of that name whatever it shows.
    clickSteady (name + " " + text, [&] (const juce::var& s) { return WindowState::control (s, name, text); });
}

void AcceptanceFixture::clickControlUntil (const juce::String& name, const std::function<bool (const juce::var&)>& effect)
{
    clickUntil (name, [&] (const juce::var& s) { return WindowState::control (s, name); }, effect);
}

void AcceptanceFixture::pressKeys (const juce::String& chord)
{
    const auto area = state->read()["window"];
    // The window area is x, y, width, height: [100, 50, 800, 600] puts the pointer at (120, 640),
    // inside its lower left corner.
    ASSERT_TRUE (UserInput::moveTo ({ (int) area[0] + 20, (int) area[1] + (int) area[3] - 10 }));
    // Focus is given explicitly, as a bare display has no window manager to give it.
    ASSERT_TRUE (UserInput::focusWindow (window.id));
    ASSERT_TRUE (UserInput::key (chord));
}

//==============================================================================
void AcceptanceFixture::typeDemoLogin()
{
    expectState ("the login page", [] (const juce::var& s) { return WindowState::page (s) == "login"; });
    // Checked here because a fatal failure inside expectState does not end this method.
    ASSERT_FALSE (HasFatalFailure());

    // What was typed before stays in the fields: it is replaced.
    clickControlUntil ("Username Editor", [] (const juce::var& s) { return s["focus"].toString() == "Username Editor"; });
    // ctrl+a selects what the field held, so the typed text replaces it.
    ASSERT_TRUE (UserInput::key ("ctrl+a"));
    ASSERT_TRUE (UserInput::type ("demo"));
    clickControlUntil ("Password Editor", [] (const juce::var& s) { return s["focus"].toString() == "Password Editor"; });
    ASSERT_TRUE (UserInput::key ("ctrl+a"));
    ASSERT_TRUE (UserInput::type ("demo"));
}

void AcceptanceFixture::logInAsDemoUser()
{
    typeDemoLogin();
    ASSERT_FALSE (HasFatalFailure());

    clickControlUntil ("Login Button", [] (const juce::var& s)
    {
        // A shown login error also ends the clicking, so a rejected login is not clicked again.
        return WindowState::page (s) != "login" || s["loginError"].toString().isNotEmpty();
    });
}

} // namespace e2e
