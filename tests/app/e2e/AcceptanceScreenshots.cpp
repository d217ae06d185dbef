/*
    The README's pictures, taken from the built program as a user sees it:
    the login page, the product list, the main menu and the account call-out,
    in the "Bright" and the "Dark" theme. Not part of the test run (the test
    is disabled); scripts/screenshots.sh runs it and names the folder in
    QUILLET_DOCS_FOLDER. The pictures are halved, to keep the repository small.
*/
#include "AcceptanceSupport.h"
#include "IsolatedFolders.h"
#include "QuilletProcess.h"
#include "X11Windows.h"

namespace
{
    using e2e::UserInput;
    using e2e::WindowState;

    constexpr int timeoutMs = 40000;

    class DocsScreenshots : public testsupport::IsolatedFolders
    {
    protected:
        void SetUp() override
        {
            IsolatedFolders::SetUp();
            ASSERT_TRUE (e2e::X11Windows::prepareDisplay());
            backend = std::make_unique<e2e::FakeBackendProcess> (home.getChildFile ("fakebackend"));
            ASSERT_TRUE (backend->start());
            environment.set ("QUILLET_TEST_STATE_FILE", home.getChildFile ("window-state.json").getFullPathName());
            state = std::make_unique<WindowState> (home.getChildFile ("window-state.json"));

            docs = juce::File (juce::SystemStats::getEnvironmentVariable ("QUILLET_DOCS_FOLDER", {}));
            ASSERT_TRUE (juce::File::isAbsolutePath (docs.getFullPathName())) << "QUILLET_DOCS_FOLDER must name a folder";
            ASSERT_TRUE (docs.createDirectory());
        }

        void TearDown() override
        {
            quillet.reset();
            backend.reset();
            IsolatedFolders::TearDown();
        }

        void wait (const char* what, const std::function<bool (const juce::var&)>& predicate)
        {
            ASSERT_TRUE (state->waitFor (predicate, timeoutMs)) << what << "\n" << juce::JSON::toString (state->last);
        }

        /** Clicks the control once its place has stopped changing. */
        void click (const juce::String& name)
        {
            juce::String previous;
            juce::var found;
            wait (name.toRawUTF8(), [&] (const juce::var& s)
            {
                found = WindowState::control (s, name);
                const auto bounds = found.isObject() ? juce::JSON::toString (found["bounds"], true) : juce::String();
                const auto steady = bounds.isNotEmpty() && bounds == previous;
                previous = bounds;
                return steady;
            });
            ASSERT_TRUE (UserInput::click (WindowState::centreOf (found)));
        }

        /** Waits for the window to stop changing, then writes it, halved. */
        void take (const juce::String& name)
        {
            juce::String previous;
            wait ("a still window", [&] (const juce::var& s)
            {
                const auto text = juce::JSON::toString (s, true);
                const auto still = text == previous && ! (bool) s["menuSliding"]
                                && ((double) s["sidePanel"] <= 0.0 || (double) s["sidePanel"] >= 1.0);
                previous = text;
                return still;
            });

            // Pictures and the spinner settle a moment later than the state.
            juce::Thread::sleep (800);
            const auto full = e2e::captureWindow (window.id);
            ASSERT_TRUE (full.isValid());
            const auto half = full.rescaled (full.getWidth() / 2, full.getHeight() / 2, juce::Graphics::highResamplingQuality);

            const auto file = docs.getChildFile (name + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (half, out));
        }

        void pressKeys (const juce::String& chord)
        {
            ASSERT_TRUE (UserInput::focusWindow (window.id));
            ASSERT_TRUE (UserInput::key (chord));
        }

        void takeAllIn (bool dark)
        {
            const juce::String theme (dark ? "dark" : "bright");

            // The theme is a per-user setting, read at start.
            const auto settings = home.getChildFile (".config/Corvane/Quillet/Settings.xml");
            ASSERT_TRUE (settings.getParentDirectory().createDirectory());
            juce::XmlElement xml ("Settings");
            xml.setAttribute ("darkMode", dark ? "1" : "0");
            xml.setAttribute ("showWelcomePage", "0");
            ASSERT_TRUE (xml.writeTo (settings));

            quillet = std::make_unique<e2e::QuilletProcess> (home, backend->getBaseUrl());
            ASSERT_TRUE (quillet->start());
            const auto shown = e2e::X11Windows::waitForWindow (quillet->getPid(), timeoutMs);
            ASSERT_TRUE (shown.has_value()) << quillet->getOutput();
            window = *shown;

            wait ("the login page", [] (const juce::var& s) { return WindowState::page (s) == "login"; });
            click ("Username Editor");
            ASSERT_TRUE (UserInput::key ("ctrl+a"));
            ASSERT_TRUE (UserInput::type ("demo"));
            click ("Password Editor");
            ASSERT_TRUE (UserInput::key ("ctrl+a"));
            ASSERT_TRUE (UserInput::type ("demo"));
            UserInput::moveTo ({ 0, 0 });
            take ("login-" + theme);

            click ("Login Button");
            wait ("the list", [] (const juce::var& s)
            {
                return WindowState::page (s) == "main" && ! (bool) s["fetching"] && WindowState::rows (s).size() >= 4;
            });
            UserInput::moveTo ({ 0, 0 });
            take ("list-" + theme);

            pressKeys ("ctrl+shift+m");
            wait ("the menu", [] (const juce::var& s) { return (bool) s["menuOpen"] && (double) s["sidePanel"] >= 1.0; });
            take ("menu-" + theme);
            pressKeys ("Escape");
            wait ("the menu closed", [] (const juce::var& s) { return (double) s["sidePanel"] <= 0.0; });

            click ("Account Button");
            wait ("the account call-out", [] (const juce::var& s) { return (bool) s["callout"]["shown"]; });
            UserInput::moveTo ({ 0, 0 });
            take ("account-" + theme);

            ASSERT_TRUE (e2e::X11Windows::requestClose (window.id));
            ASSERT_EQ (quillet->waitForExit (timeoutMs), 0) << quillet->getOutput();
            quillet.reset();

            // The next start logs in again from the login page.
            home.getChildFile (".config/Corvane/Quillet").deleteRecursively();
        }

        std::unique_ptr<e2e::FakeBackendProcess> backend;
        std::unique_ptr<e2e::QuilletProcess> quillet;
        std::unique_ptr<WindowState> state;
        e2e::X11Window window;
        juce::File docs;
    };
}

TEST_F (DocsScreenshots, DISABLED_MainPagesInBothThemes)
{
    takeAllIn (false);
    ASSERT_FALSE (HasFatalFailure());
    takeAllIn (true);
}
