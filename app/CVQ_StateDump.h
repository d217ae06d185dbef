/*
    A test-only window of the running program: when the environment variable
    QUILLET_TEST_STATE_FILE names a file, the main component keeps a JSON
    description of what its window shows in it, so that a test that starts
    the program as a process can see the page, the product rows and their
    status texts, the menu, the call-out and where each named control sits
    on the screen (to click it with real input).

    The file is rewritten, whole and atomically (written beside, every
    write checked, and then renamed; a description that could not be
    written whole leaves the last one in place; what had the name of the
    file beside loses its name, never a byte), whenever what it describes
    changes, checked every 100 ms, and
    at least once a second with a count of those seconds ("beat"): a test
    can tell a busy program that has not yet handled its input from one
    that has and did nothing.
    Text typed into editors is never written, only whether there is any.
    Without the variable nothing is made.

    Message thread only.
*/
#pragma once

#include "FolderHandle.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

class CVQ_StateDump : private juce::Timer
{
public:
    /** The environment variable that names the file. */
    static constexpr const char* environmentVariable = "QUILLET_TEST_STATE_FILE";

    static constexpr int intervalMs = 100;

    /** A dump of the component when the environment asks for one, else null. */
    static std::unique_ptr<CVQ_StateDump> createIfRequested (MainComponent& owner);

    CVQ_StateDump (MainComponent& owner, const juce::File& file);
    ~CVQ_StateDump() override;

    /** The description as it stands now. */
    juce::var describe() const;

    /** Writes the description when it differs from the last one written. */
    void update();

private:
    void timerCallback() override      { update(); }

    MainComponent& owner;
    const juce::File file;
    const platform::FolderHandle folder;    // the file's, where it is written and renamed
    juce::String lastWritten;
    int ticks = 0;

    JUCE_DECLARE_NON_COPYABLE (CVQ_StateDump)
};
