/*
 * Reads the X display's window tree through Xlib. list walks the root window's children: a child
 * with a title is recorded, and an untitled one is searched one level further down.
 * findQuilletWindows filters that list, and waitForWindow polls it until a match appears.
 * requestClose sends the close message a window manager would send, and getScreenBounds reads the
 * default screen's size. Every call opens and closes its own Connection, except prepareDisplay,
 * whose static connection stays open until the test program exits.
 */
#include "X11Windows.h"

#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e
{

namespace
{
    // Owns one connection to $DISPLAY. display is null when opening fails, and every user checks
    // for that first. The connection is closed when the object goes out of scope.
    struct Connection
    {
        Connection() : display (XOpenDisplay (nullptr)) {}
        ~Connection()     { if (display != nullptr) XCloseDisplay (display); }

        Display* display;
    };

    // Reads up to 1024 32-bit units of the property, of any type. Only 8-bit data counts as text;
    // a missing property, a failed read or another format gives an empty string. The data is freed
    // whenever Xlib returned some.
    juce::String readTextProperty (Display* display, Window window, const char* name)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        juce::String text;

        if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 1024, False,
                                AnyPropertyType, &type, &format, &count, &remaining, &data) == Success
            && data != nullptr)
        {
            if (format == 8)
                text = juce::String::fromUTF8 ((const char*) data, (int) count);

            XFree (data);
        }

        return text;
    }

    /** The title, as _NET_WM_NAME or WM_NAME gives it (the framework writes WM_NAME in UTF-8). */
    juce::String readTitle (Display* display, Window window)
    {
        const auto title = readTextProperty (display, window, "_NET_WM_NAME");
        // _NET_WM_NAME is preferred, and WM_NAME is read only when it is empty or missing.
        return title.isNotEmpty() ? title : readTextProperty (display, window, "WM_NAME");
    }

    // Returns 0 when _NET_WM_PID is missing, unreadable or not a single 32-bit CARDINAL. Xlib
    // hands 32-bit format data back as C longs, hence the read as unsigned long.
    pid_t readPid (Display* display, Window window)
    {
        const auto netPid = XInternAtom (display, "_NET_WM_PID", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        pid_t pid = 0;

        if (XGetWindowProperty (display, window, netPid, 0, 1, False, XA_CARDINAL, &type, &format,
                                &count, &remaining, &data) == Success && data != nullptr)
        {
            if (count == 1 && format == 32)
                pid = (pid_t) *reinterpret_cast<unsigned long*> (data);

            XFree (data);
        }

        return pid;
    }

    // depth counts levels below the root: top-level windows come in at 1 and their children at 2,
    // and nothing deeper is searched. A window with a title is recorded and its children are not
    // visited.
    void collect (Display* display, Window window, int depth, std::vector<X11Window>& found)
    {
        XWindowAttributes attributes {};

        // A window whose attributes cannot be read is skipped together with its subtree.
        if (XGetWindowAttributes (display, window, &attributes) == 0)
            return;

        if (auto title = readTitle (display, window); title.isNotEmpty())
        {
            int x = 0, y = 0;
            Window child = 0;
            // The attributes give a position relative to the parent, such as a frame, so the
            // origin is translated to root coordinates.
            XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
            found.push_back ({ (unsigned long) window, title, readPid (display, window),
                               { x, y, attributes.width, attributes.height },
                               attributes.map_state == IsViewable });
            return;
        }

        // A window manager's frame holds the program's window one level down.
        if (depth >= 2)
            return;

        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return;

        for (unsigned int i = 0; i < count; ++i)
            collect (display, children[i], depth + 1, found);

        if (children != nullptr)
            XFree (children);
    }
}

std::vector<X11Window> X11Windows::list()
{
    Connection connection;
    std::vector<X11Window> found;

    // Without a display the result is empty, the same as for a display with no titled windows.
    if (connection.display == nullptr)
        return found;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (connection.display, DefaultRootWindow (connection.display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
            collect (connection.display, children[i], 1, found);

        if (children != nullptr)
            XFree (children);
    }

    return found;
}

std::vector<X11Window> X11Windows::findQuilletWindows (pid_t pid)
{
    std::vector<X11Window> result;

    // A pid of 0 or less lets every viewable window with that exact title through. A window
    // without _NET_WM_PID has pid 0, so it never matches a positive pid.
    for (const auto& w : list())
        if (w.viewable && w.title == "Corvane Quillet" && (pid <= 0 || w.pid == pid))
            result.push_back (w);

    return result;
}

std::optional<X11Window> X11Windows::waitForWindow (pid_t pid, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    // Looks at least once, even with a time-out of 0. It polls every 50 ms and returns the first
    // match in list order.
    do
    {
        const auto windows = findQuilletWindows (pid);

        if (! windows.empty())
            return windows.front();

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    while (juce::Time::getMillisecondCounterHiRes() < end);

    return std::nullopt;
}

bool X11Windows::requestClose (unsigned long windowId)
{
    Connection connection;

    if (connection.display == nullptr)
        return false;

    auto* display = connection.display;
    XEvent event {};
    // A WM_PROTOCOLS client message: data.l[0] names the WM_DELETE_WINDOW protocol and data.l[1]
    // carries the time.
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) windowId;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    // With an empty event mask the event goes to the client that created the window. A true result
    // only means the request was queued, and XFlush sends it before the connection closes.
    const auto sent = XSendEvent (display, (Window) windowId, False, NoEventMask, &event) != 0;
    XFlush (display);
    return sent;
}

bool X11Windows::prepareDisplay()
{
    // Opened once, on the first call, and reused afterwards. A failed open stays failed for every
    // later call.
    static Connection keptOpen;

    if (keptOpen.display == nullptr)
        return false;

    for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING",
                              "WM_STATE", "WM_CHANGE_STATE", "_NET_WM_STATE", "_NET_SUPPORTED" })
        XInternAtom (keptOpen.display, name, False);

    // XSync waits until the server has handled every intern, so the atoms exist when this returns
    // true.
    XSync (keptOpen.display, False);
    return true;
}

juce::Rectangle<int> X11Windows::getScreenBounds()
{
    Connection connection;

    if (connection.display == nullptr)
        return {};

    const auto screen = DefaultScreen (connection.display);
    // The origin is always 0,0 and the size is the default screen's, in pixels. Without a display
    // the result is an empty rectangle.
    return { 0, 0, DisplayWidth (connection.display, screen), DisplayHeight (connection.display, screen) };
}

} // namespace e2e
