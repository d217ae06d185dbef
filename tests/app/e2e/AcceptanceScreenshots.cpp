/*
    The README's pictures, taken from the built program as a user sees it:
    the login page, the product list, the main menu and the account call-out,
    in the "Bright" and the "Dark" theme. Not part of the test run (the test
    is disabled); scripts/screenshots.sh runs it and names the folder in
    QUILLET_DOCS_FOLDER. The pictures are halved, to keep the repository small.
*/
#include "AcceptanceFixture.h"

namespace
{
    using e2e::UserInput;
    using e2e::WindowState;

    constexpr int timeoutMs = 40000;

    class DocsScreenshots : public e2e::AcceptanceFixture
    {
    protected:
        void SetUp() override
        {
            AcceptanceFixture::SetUp();
            ASSERT_FALSE (HasFatalFailure());

            docs = juce::File (juce::SystemStats::getEnvironmentVariable ("QUILLET_DOCS_FOLDER", {}));
            ASSERT_TRUE (juce::File::isAbsolutePath (docs.getFullPathName())) << "QUILLET_DOCS_FOLDER must name a folder";
            ASSERT_TRUE (docs.createDirectory());
        }

        /** Waits for the window to stop changing, then writes it, halved. */
        void take (const juce::String& name)
        {
            juce::String previous;
            expectState ("a still window", [&] (const juce::var& s)
            {
                const auto text = juce::JSON::toString (s, true);
                const auto still = text == previous && ! (bool) s["menuSliding"]
                                && ((double) s["sidePanel"] <= 0.0 || (double) s["sidePanel"] >= 1.0);
                previous = text;
                return still;
            }, timeoutMs);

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

        void takeAllIn (bool dark)
        {
            const juce::String theme (dark ? "dark" : "bright");

            // The theme is a per-user setting, read at start. The rest is as
            // a new user's after the first install: free products left out
            // of Install All.
            const auto settings = home.getChildFile (".config/Corvane/Quillet/Settings.xml");
            ASSERT_TRUE (settings.getParentDirectory().createDirectory());
            juce::XmlElement xml ("Settings");
            xml.setAttribute ("darkMode", dark ? "1" : "0");
            xml.setAttribute ("showWelcomePage", "0");
            xml.setAttribute ("excludeFreeProductsFromInstallAll", "1");
            ASSERT_TRUE (xml.writeTo (settings));

            startQuillet();
            ASSERT_FALSE (HasFatalFailure());

            typeDemoLogin();
            ASSERT_FALSE (HasFatalFailure());
            UserInput::moveTo ({ 0, 0 });
            take ("login-" + theme);

            clickControl ("Login Button");
            expectState ("the list", [] (const juce::var& s)
            {
                return WindowState::page (s) == "main" && ! (bool) s["fetching"] && WindowState::rows (s).size() >= 4;
            }, timeoutMs);
            UserInput::moveTo ({ 0, 0 });
            take ("list-" + theme);

            pressKeys ("ctrl+shift+m");
            expectState ("the menu", [] (const juce::var& s) { return (bool) s["menuOpen"] && (double) s["sidePanel"] >= 1.0; },
                         timeoutMs);
            take ("menu-" + theme);
            pressKeys ("Escape");
            expectState ("the menu closed", [] (const juce::var& s) { return (double) s["sidePanel"] <= 0.0; }, timeoutMs);

            clickControl ("Account Button");
            expectState ("the account call-out", [] (const juce::var& s) { return (bool) s["callout"]["shown"]; }, timeoutMs);
            UserInput::moveTo ({ 0, 0 });
            take ("account-" + theme);

            quitWithTheCloseButton();
            ASSERT_FALSE (HasFatalFailure());
            quillet.reset();

            // The next start logs in again from the login page.
            home.getChildFile (".config/Corvane/Quillet").deleteRecursively();
        }

        juce::File docs;
    };
}

TEST_F (DocsScreenshots, DISABLED_MainPagesInBothThemes)
{
    takeAllIn (false);
    ASSERT_FALSE (HasFatalFailure());
    takeAllIn (true);
}
