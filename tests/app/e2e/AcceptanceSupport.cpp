/*
 * Implements the acceptance tests' helpers: a fake backend run as a child process and controlled
 * over HTTP on loopback, the program's state file read as JSON and polled, real X11 input through
 * xdotool child processes, and a window's picture read from the X server. Waiting is done by
 * waitUntil, which polls a condition every 100 ms until a deadline; the backend's start and
 * WindowState::waitFor both rely on it. WindowState's static readers return a void var or an empty
 * list when a key is absent, so predicates can chain them without checks.
 */
#include "AcceptanceSupport.h"

#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e
{

namespace
{
    void sleepMs (int ms)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (ms));
    }

    // The condition is tried before the deadline is tested, so it runs at least once even with a
    // zero timeout; 30000 ms at 100 ms steps gives about 300 tries, fewer when each try takes
    // time.
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs, int stepMs = 100)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        for (;;)
        {
            if (condition())
                return true;

            if (juce::Time::getMillisecondCounterHiRes() >= end)
                return false;

            sleepMs (stepMs);
        }
    }
}

//==============================================================================
FakeBackendProcess::FakeBackendProcess (const juce::File& f)
    : folder (f),
      portFile (f.getChildFile ("fakebackend.port")),
      recordFile (f.getChildFile ("fakebackend-requests.txt")),
      process (f.getChildFile ("fakebackend.log"))
{
}

FakeBackendProcess::~FakeBackendProcess()
{
    // Stopping in the destructor means resetting the owning pointer ends the backend.
    stop();
}

bool FakeBackendProcess::start (int wantedPort)
{
    folder.createDirectory();
    // An old port file would be read as this run's port before the new server listens.
    portFile.deleteFile();

    // The port is passed through as given; with 0 the backend picks a free one and writes it to
    // the port file.
    if (! process.start ({ getExecutable().getFullPathName(),
                           "--port", juce::String (wantedPort),
                           "--port-file", portFile.getFullPathName(),
                           "--record", recordFile.getFullPathName() }))
        return false;

    // The port file is written once the server listens.
    if (! waitUntil ([this] { return portFile.loadFileAsString().trim().getIntValue() > 0; }, 30000))
    {
        // No port was reported within 30 s; stopping here leaves no process behind the failed
        // start.
        stop();
        return false;
    }

    // Read again after the wait, which saw a positive number in the file.
    port = portFile.loadFileAsString().trim().getIntValue();
    return true;
}

void FakeBackendProcess::stop()
{
    // Waits up to 20 s for it to end.
    process.stop (20000);
}

juce::String FakeBackendProcess::post (const juce::String& path, const std::vector<std::pair<juce::String, juce::String>>& fields) const
{
    juce::StringArray pairs;

    // Names and values are escaped, so an '&' or '=' inside a value stays part of it.
    for (const auto& [name, value] : fields)
        pairs.add (juce::URL::addEscapeChars (name, true) + "=" + juce::URL::addEscapeChars (value, true));

    // The form body comes from withPOSTData, which makes the request a POST; the content type is
    // sent with it.
    const auto stream = juce::URL (getRootUrl() + path)
                            .withPOSTData (pairs.joinIntoString ("&"))
                            .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                    .withExtraHeaders ("Content-Type: application/x-www-form-urlencoded")
                                                    .withConnectionTimeoutMs (10000));
    // A failed connection gives an empty string, so the callers' comparison with "OK" fails.
    return stream != nullptr ? stream->readEntireStreamAsString() : juce::String();
}

bool FakeBackendProcess::setFault (const juce::String& path, const std::vector<std::pair<juce::String, juce::String>>& fields)
{
    auto all = fields;
    // The path travels as one more form field beside the fault's own fields.
    all.emplace_back ("path", path);
    return post ("/fake/fault", all).trim() == "OK";
}

bool FakeBackendProcess::clearFaults()
{
    // An empty path clears every fault; a field is sent so that it is a POST.
    return post ("/fake/clear-faults", { { "path", "" } }).trim() == "OK";
}

juce::StringArray FakeBackendProcess::getRequests() const
{
    const auto stream = juce::URL (getRootUrl() + "/fake/requests")
                            .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                    .withConnectionTimeoutMs (10000));

    if (stream == nullptr)
        return {};

    // Blocks are "#N\n<request>\n----\n".
    juce::StringArray requests;
    auto text = stream->readEntireStreamAsString();

    while (text.isNotEmpty())
    {
        const auto end = text.indexOf ("\n----\n");
        const auto block = end < 0 ? text : text.substring (0, end);
        // 6 is the separator's length. E.g. "#1\nGET /a\n----\n#2\nPOST /b\n" gives the blocks
        // "#1\nGET /a" and "#2\nPOST /b\n", the last taken whole as no separator follows it.
        text = end < 0 ? juce::String() : text.substring (end + 6);
        // Drops the "#N" line, keeping the request from its first line on.
        requests.add (block.fromFirstOccurrenceOf ("\n", false, false));
    }

    return requests;
}

juce::StringArray FakeBackendProcess::findRequests (const juce::String& firstLineStart) const
{
    juce::StringArray found;

    for (const auto& request : getRequests())
        if (request.startsWith (firstLineStart))
            found.add (request);

    return found;
}

//==============================================================================
juce::var WindowState::read() const
{
    const auto text = file.loadFileAsString();
    // Empty text, from a missing file or one caught mid-write, gives void; waitFor skips anything
    // that is not an object.
    return text.isNotEmpty() ? juce::JSON::parse (text) : juce::var();
}

bool WindowState::waitFor (const std::function<bool (const juce::var&)>& predicate, int timeoutMs)
{
    return waitUntil ([&]
    {
        const auto state = read();

        // Such reads neither count nor replace last, so last always holds the latest object read.
        if (! state.isObject())
            return false;

        // Stored before the predicate runs, so a failure message shows the state it was judged on.
        last = state;
        return predicate (state);
    }, timeoutMs);
}

juce::Array<juce::var> WindowState::rows (const juce::var& s)
{
    if (auto* array = s["rows"].getArray())
        return *array;

    return {};
}

juce::var WindowState::row (const juce::var& s, const juce::String& productName)
{
    for (const auto& r : rows (s))
        if (r["name"].toString() == productName)
            return r;

    return {};
}

juce::String WindowState::describeRows (const juce::var& s)
{
    juce::StringArray lines;

    for (const auto& r : rows (s))
        lines.add (r["name"].toString() + ": " + r["status"].toString() + " (" + r["phase"].toString() + ")");

    return lines.joinIntoString ("; ");
}

juce::var WindowState::findControl (const juce::Array<juce::var>* controls, const juce::String& name, const juce::String& text)
{
    if (controls == nullptr)
        return {};

    for (const auto& c : *controls)
        if ((name.isEmpty() || c["name"].toString() == name) && (text.isEmpty() || c["text"].toString() == text))
            return c;

    return {};
}

juce::var WindowState::control (const juce::var& s, const juce::String& name, const juce::String& text)
{
    return findControl (s["controls"].getArray(), name, text);
}

juce::var WindowState::calloutControl (const juce::var& s, const juce::String& name, const juce::String& text)
{
    return findControl (s["callout"]["controls"].getArray(), name, text);
}

juce::var WindowState::rowControl (const juce::var& s, const juce::String& productName, const juce::String& name)
{
    // A missing row is void, whose controls key gives no array, so the result is void.
    return findControl (row (s, productName)["controls"].getArray(), name);
}

juce::StringArray WindowState::calloutTexts (const juce::var& s)
{
    juce::StringArray texts;

    if (auto* controls = s["callout"]["controls"].getArray())
        for (const auto& c : *controls)
            if (c["text"].toString().isNotEmpty())
                texts.add (c["text"].toString());

    return texts;
}

juce::Point<int> WindowState::centreOf (const juce::var& c)
{
    const auto* b = c["bounds"].getArray();

    // Bounds must be [x, y, width, height]; anything else gives (0, 0).
    if (b == nullptr || b->size() != 4)
        return {};

    // E.g. [100, 40, 81, 20] gives (140, 50): the halves round down.
    return { (int) (*b)[0] + (int) (*b)[2] / 2, (int) (*b)[1] + (int) (*b)[3] / 2 };
}

//==============================================================================
bool UserInput::run (const juce::StringArray& arguments)
{
    juce::ChildProcess process;

    // A stream flag of 0 reads neither of the child's output streams.
    if (! process.start (arguments, 0))
        return false;

    // Success needs the tool to finish within 20 s and exit with status 0.
    return process.waitForProcessToFinish (20000) && process.getExitCode() == 0;
}

bool UserInput::moveTo (juce::Point<int> p)
{
    // --sync makes xdotool wait until the pointer has arrived.
    return run ({ "xdotool", "mousemove", "--sync", juce::String (p.x), juce::String (p.y) });
}

bool UserInput::click (juce::Point<int> p)
{
    // Moved there first and given a moment, as a hand would: the press then
    // lands on what the pointer entered.
    if (! moveTo (p))
        return false;

    sleepMs (100);
    return run ({ "xdotool", "click", "1" });
}

bool UserInput::focusWindow (unsigned long windowId)
{
    // --sync makes xdotool wait until the focus has moved.
    return run ({ "xdotool", "windowfocus", "--sync", juce::String ((juce::int64) windowId) });
}

bool UserInput::type (const juce::String& text)
{
    // 60 ms pass between keystrokes, for typing and for chords alike.
    return run ({ "xdotool", "type", "--delay", "60", text });
}

bool UserInput::key (const juce::String& chord)
{
    return run ({ "xdotool", "key", "--delay", "60", chord });
}

//==============================================================================
juce::Image captureWindow (unsigned long windowId)
{
    // A connection of its own, to the display named by DISPLAY, closed before returning.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    juce::Image image;
    XWindowAttributes attributes;

    // The window must be readable and have a positive size; otherwise the returned image stays
    // invalid.
    if (XGetWindowAttributes (display, (Window) windowId, &attributes) != 0 && attributes.width > 0 && attributes.height > 0)
    {
        if (auto* x = XGetImage (display, (Window) windowId, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                                 AllPlanes, ZPixmap))
        {
            // Pixels are left uncleared, as the loops below write every one.
            image = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < attributes.height; ++y)
            {
                for (int xPos = 0; xPos < attributes.width; ++xPos)
                {
                    const auto value = XGetPixel (x, xPos, y);
                    // Each channel is masked and shifted down by a fixed amount: 16 for red, 8 for
                    // green, none for blue.
                    pixels.setPixelColour (xPos, y, juce::Colour ((juce::uint8) ((value & x->red_mask) >> 16),
                                                                  (juce::uint8) ((value & x->green_mask) >> 8),
                                                                  (juce::uint8) (value & x->blue_mask)));
                }
            }

            // The XImage is freed once its pixels are copied.
            XDestroyImage (x);
        }
    }

    XCloseDisplay (display);
    return image;
}

} // namespace e2e
