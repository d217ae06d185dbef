/*
    The test programs' entry: GoogleTest with the framework's GUI side
    initialised once for the whole run, so that tests can create components,
    run timers and pump the message loop on the main thread.
*/
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace
{
    // The framework installs a forgiving X error handler only inside an
    // application; a test program keeps Xlib's default, which ends the process
    // on the first error. A bare test display has no window manager, so the
    // framework's queries of window-manager properties fail there.
    int ignoreXError (Display*, XErrorEvent*)    { return 0; }

    class JuceEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override      { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override   { initialiser.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    };
}

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXError);
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
