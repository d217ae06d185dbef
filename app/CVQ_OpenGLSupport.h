/*
    Whether this machine's display can give the program an OpenGL context.
    Attaching a context where none can be made leaves the window blank, so
    the main component asks first and keeps drawing in software otherwise
    (a display without the GLX extension, such as a bare Xvfb, or a machine
    without GL drivers).
*/
#pragma once

class CVQ_OpenGLSupport
{
public:
    /** True when the default display offers GLX with a double-buffered RGBA
        visual. Opens its own connection to the display; any thread.
    */
    static bool isAvailable();

private:
    CVQ_OpenGLSupport() = delete;
};
