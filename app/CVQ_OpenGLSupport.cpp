/*
 * Probes the default X display: the GLX extension plus a double-buffered 8-bit RGBA visual means
 * OpenGL can be used. The connection is closed before returning.
 */
#include "CVQ_OpenGLSupport.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool CVQ_OpenGLSupport::isAvailable()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    auto available = false;
    int errorBase = 0, eventBase = 0;

    if (glXQueryExtension (display, &errorBase, &eventBase))
    {
        int attributes[] = { GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                             GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, None };

        // Only whether a visual exists matters, so it is freed at once.
        if (auto* visual = glXChooseVisual (display, DefaultScreen (display), attributes))
        {
            available = true;
            XFree (visual);
        }
    }

    XCloseDisplay (display);
    return available;
}
