/*
    What the end-to-end acceptance test needs beside the program itself:

      - FakeBackendProcess: the fake backend's own executable with the demo
        catalogue, on loopback, recording every request to a file; faults
        are set and the requests read through its /fake/ control paths.
      - WindowState: the state file the program keeps when
        QUILLET_TEST_STATE_FILE names it (page, rows, menu, call-out, the
        screen areas of its controls), read and waited on with generous
        time-outs.
      - UserInput: real X11 input through xdotool (pointer moves, clicks,
        typing, key chords), as a user's would arrive.
      - captureWindow: the window's picture, read back from the X server.

    The fixture that drives the program with these is AcceptanceFixture.
*/
#pragma once

#include "ChildProcess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace e2e
{

//==============================================================================
class FakeBackendProcess
{
public:
    /** Keeps its port file, request record and output in the folder. */
    explicit FakeBackendProcess (const juce::File& folder);
    ~FakeBackendProcess();

    /** Starts it on the port (0: any free one) and waits until it listens. */
    bool start (int port = 0);

    /** Ends it (SIGTERM) and waits for it. */
    void stop();

    bool isRunning()                            { return process.isRunning(); }
    int getPort() const noexcept                { return port; }
    juce::String getBaseUrl() const             { return "http://127.0.0.1:" + juce::String (port) + "/api/"; }
    juce::String getRootUrl() const             { return "http://127.0.0.1:" + juce::String (port); }

    /** Answers the path (below /api/, or absolute) with the fault's form fields, e.g. kind=reply, status=500. */
    bool setFault (const juce::String& path, const std::vector<std::pair<juce::String, juce::String>>& fields);
    bool clearFaults();

    /** The requests it has recorded, as GET /fake/requests lists them: one block per request. */
    juce::StringArray getRequests() const;

    /** The recorded requests whose first line ("METHOD target") starts with the text. */
    juce::StringArray findRequests (const juce::String& firstLineStart) const;

    /** What the --record file holds. */
    juce::String getRecord() const              { return recordFile.loadFileAsString(); }

    static juce::File getExecutable()           { return juce::File (QUILLET_FAKEBACKEND_EXECUTABLE); }

private:
    juce::String post (const juce::String& path, const std::vector<std::pair<juce::String, juce::String>>& fields) const;

    const juce::File folder, portFile, recordFile;
    ChildProcess process;
    int port = 0;

    JUCE_DECLARE_NON_COPYABLE (FakeBackendProcess)
};

//==============================================================================
class WindowState
{
public:
    explicit WindowState (const juce::File& file) : file (file) {}

    /** Reads the file now; a void var when it is missing or half-written. */
    juce::var read() const;

    /** Reads until the predicate holds for what was read; the last read is kept in `last`. */
    bool waitFor (const std::function<bool (const juce::var&)>& predicate, int timeoutMs = 30000);

    juce::var last;

    //==============================================================================
    // Reading a state. A page is named once it shows, described with its
    // controls; a step waits for what it checks of the page, not only for its name.
    static juce::String page (const juce::var& s)             { return s["page"].toString(); }

    /** The product rows, in list order. */
    static juce::Array<juce::var> rows (const juce::var& s);

    /** The row of that product, or void. */
    static juce::var row (const juce::var& s, const juce::String& productName);

    /** Each row's "name: status", for messages. */
    static juce::String describeRows (const juce::var& s);

    /** The first showing control of that name (and text, when given) in the list, or void. */
    static juce::var findControl (const juce::Array<juce::var>* controls, const juce::String& name,
                                  const juce::String& text = {});

    /** The same among the window's controls. */
    static juce::var control (const juce::var& s, const juce::String& name, const juce::String& text = {});

    /** The same in the call-out, when one shows. */
    static juce::var calloutControl (const juce::var& s, const juce::String& name, const juce::String& text = {});

    /** The same in a product's row. */
    static juce::var rowControl (const juce::var& s, const juce::String& productName, const juce::String& name);

    /** Every text the call-out shows. */
    static juce::StringArray calloutTexts (const juce::var& s);

    /** The middle of a control's screen area. */
    static juce::Point<int> centreOf (const juce::var& control);

private:
    const juce::File file;
};

//==============================================================================
struct UserInput
{
    /** Moves the pointer there and clicks the left button. */
    static bool click (juce::Point<int> screenPosition);

    /** Moves the pointer there. */
    static bool moveTo (juce::Point<int> screenPosition);

    /** Gives the window the keyboard focus, as a window manager does when the
        user picks a window (a bare display has none, and the focus may have
        been lost to a window that has gone).
    */
    static bool focusWindow (unsigned long windowId);

    /** Types the text into whatever has the keyboard focus. */
    static bool type (const juce::String& text);

    /** Presses a key chord in xdotool's names: "ctrl+g", "Escape", "ctrl+shift+e". */
    static bool key (const juce::String& chord);

private:
    static bool run (const juce::StringArray& arguments);
};

//==============================================================================
/** The window's picture as the X server holds it; invalid when it cannot be read. */
juce::Image captureWindow (unsigned long windowId);

} // namespace e2e
