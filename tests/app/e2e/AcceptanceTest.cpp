/*
    The whole program as a user meets it: the built quillet, started as a
    process against the fake backend's own executable with its demo
    catalogue, in a private home and shared folder on the test display,
    driven by real X11 input (xdotool). Each step waits for what the window
    shows, read from the state file the program keeps for tests, and checks
    what the backend was asked; screenshots of the steps land in the build
    folder.
*/
#include "AcceptanceFixture.h"
#include "AppTestPictures.h"
#include "DemoProducts.h"
#include "FakeBackend.h"

namespace
{
    using e2e::UserInput;
    using e2e::WindowState;

    constexpr int installTimeoutMs = 90000;   // download, unpack, installer, and the row's 2 s polls

    const juce::StringArray demoProducts { "Quillet Piano", "Quillet Strings", "Quillet Synth", "Quillet Flute" };
    const juce::String firstProduct = "Quillet Piano";

    // The user's own products; the free one stays out of Install All unless
    // the General page's switch lets it in.
    const juce::StringArray ownedProducts { "Quillet Piano", "Quillet Strings", "Quillet Synth" };
    const juce::String freeProduct = "Quillet Flute";

    class AcceptanceTest : public e2e::AcceptanceFixture
    {
    protected:
        void screenshot (const juce::String& name)
        {
            const auto image = e2e::captureWindow (window.id);
            EXPECT_TRUE (image.isValid()) << name;

            if (image.isValid())
                apptest::writeScreenshot (image, "e2e-" + name);
        }

        void clickRowControl (const juce::String& product, const juce::String& name)
        {
            clickSteady ("the " + name + " of " + product, [&] (const juce::var& s)
            {
                return (bool) WindowState::row (s, product)["visible"] && ! (bool) s["menuOpen"]
                    ? WindowState::rowControl (s, product, name) : juce::var();
            });
        }

        void clickRowControlUntil (const juce::String& product, const juce::String& name,
                                   const std::function<bool (const juce::var&)>& effect)
        {
            clickUntil ("the " + name + " of " + product, [&] (const juce::var& s)
            {
                return (bool) WindowState::row (s, product)["visible"] && ! (bool) s["menuOpen"]
                    ? WindowState::rowControl (s, product, name) : juce::var();
            }, effect);
        }

        void clickCalloutControlUntil (const juce::String& name, const juce::String& text,
                                       const std::function<bool (const juce::var&)>& effect)
        {
            clickUntil ("the call-out's " + text,
                        [&] (const juce::var& s) { return WindowState::calloutControl (s, name, text); }, effect);
        }

        static bool calloutGone (const juce::var& s)     { return ! (bool) s["callout"]["shown"]; }
        static bool calloutShown (const juce::var& s)    { return (bool) s["callout"]["shown"]; }

        void clickCalloutControl (const juce::String& name, const juce::String& text)
        {
            clickSteady ("the call-out's " + text, [&] (const juce::var& s) { return WindowState::calloutControl (s, name, text); });
        }

        void expectTheWholeList()
        {
            expectState ("the demo catalogue in the list", [] (const juce::var& s)
            {
                if (WindowState::page (s) != "main" || (bool) s["fetching"])
                    return false;

                for (const auto& name : demoProducts)
                    if (! WindowState::row (s, name).isObject())
                        return false;

                return true;
            });
        }

        bool rowStatusIs (const juce::var& s, const juce::String& product, const juce::String& status)
        {
            const auto row = WindowState::row (s, product);
            return row.isObject() && row["status"].toString() == status && row["phase"].toString() == "idle";
        }

        /** Clicks the product's install button and waits until it is up to date;
            on the first run the welcome page comes first and is passed with Next and Done.
        */
        void installFromItsRow (const juce::String& product, bool waitUntilUpToDate = true)
        {
            // Any sign of the click: the welcome page, a download under way or
            // over already (a fast one may pass between two looks), a message.
            const auto started = [&] (const juce::var& s)
            {
                const auto row = WindowState::row (s, product);
                return (bool) s["menuOpen"] || row["phase"].toString() != "idle"
                    || row["status"].toString() != "Ready To Install" || calloutShown (s);
            };

            clickRowControlUntil (product, "Download And Install Product Button", started);
            ASSERT_FALSE (HasFatalFailure());

            if ((bool) state->last["menuOpen"])
            {
                EXPECT_EQ (state->last["menuTitle"].toString(), "Plugins, Formats & Path");
                screenshot ("welcome");
                clickControlUntil ("Next Button", [] (const juce::var& s) { return s["menuPages"].size() > 1; });
                clickControlUntil ("Done Button", [] (const juce::var& s) { return (double) s["sidePanel"] < 1.0; });
                expectState ("the menu closed", [] (const juce::var& s) { return (double) s["sidePanel"] <= 0.0; });
                clickRowControlUntil (product, "Download And Install Product Button", started);
            }

            if (waitUntilUpToDate)
                expectState ("the product up to date", [&] (const juce::var& s) { return rowStatusIs (s, product, "Up To Date"); },
                         installTimeoutMs);
        }

        int countRequests (const juce::String& firstLineStart)
        {
            return backend->findRequests (firstLineStart).size();
        }

        /** The name of the product's demo archive, from the demo catalogue's fixture. */
        static juce::String archiveNameOf (const juce::String& product)
        {
            const auto xml = juce::parseXML (fakebackend::FakeBackend::getDefaultFixturesFolder().getChildFile ("products.xml"));

            if (xml == nullptr)
                return {};

            for (auto* item : xml->getChildByName ("products")->getChildIterator())
            {
                if (item->getChildElementAllSubText ("ProductName", {}) != product)
                    continue;

                fakebackend::DemoProducts::Installer installer;
                installer.productCode = item->getChildElementAllSubText ("ProductCode", {});
                installer.version = item->getChildElementAllSubText ("version", {});
                installer.build = item->getChildElementAllSubText ("build_number", {}).getIntValue();
                return fakebackend::DemoProducts::archiveName (installer);
            }

            return {};
        }

    };
}

//==============================================================================
TEST_F (AcceptanceTest, TheWholeJourneyOfAUser)
{
    startQuillet();
    ASSERT_FALSE (HasFatalFailure());

    // Log in as the demo user.
    logInAsDemoUser();
    ASSERT_FALSE (HasFatalFailure());
    screenshot ("login");

    const auto logins = backend->findRequests ("POST /api/installer/token");
    ASSERT_EQ (logins.size(), 1);
    EXPECT_TRUE (logins[0].contains ("username=demo"));

    // See the list, with the header naming the user.
    expectTheWholeList();
    ASSERT_FALSE (HasFatalFailure());
    EXPECT_TRUE ((bool) state->last["header"]);
    EXPECT_GT (countRequests ("GET /api/installer/products"), 0);
    EXPECT_GT (countRequests ("GET /api/installer/freeproducts"), 0);
    EXPECT_GT (countRequests ("GET /api/installer/families"), 0);

    for (const auto& name : demoProducts)
        EXPECT_EQ (WindowState::row (state->last, name)["status"].toString(), "Ready To Install") << name;

    screenshot ("list");

    // Install one product and see "Up To Date".
    installFromItsRow (firstProduct);
    ASSERT_FALSE (HasFatalFailure());
    screenshot ("installed");
    EXPECT_EQ (countRequests ("POST /api/installer/download"), 1);
    EXPECT_EQ (countRequests ("GET /files/archives/"), 1);
    EXPECT_TRUE (home.getChildFile (".local/opt/Corvane").isDirectory());

    // Uninstall it through its options menu.
    clickRowControlUntil (firstProduct, "Options Button", calloutShown);
    clickCalloutControlUntil ({}, "Uninstall", calloutGone);
    ASSERT_FALSE (HasFatalFailure());
    expectState ("the product uninstalled", [] (const juce::var& s)
    {
        const auto row = WindowState::row (s, firstProduct);
        return row["status"].toString() == "Ready To Install" && row["phase"].toString() == "idle";
    }, installTimeoutMs);
    ASSERT_FALSE (HasFatalFailure());

    // Install All: each of the user's products once, the free one left out.
    EXPECT_TRUE (WindowState::control (state->last, "Install All Button", "Install All (3)").isObject());
    const auto linksBefore = countRequests ("POST /api/installer/download");
    clickUntil ("Install All", [] (const juce::var& s) { return WindowState::control (s, "Install All Button"); },
                [&] (const juce::var&) { return countRequests ("POST /api/installer/download") > linksBefore; });
    ASSERT_FALSE (HasFatalFailure());
    expectState ("every product of the user up to date", [&] (const juce::var& s)
    {
        for (const auto& name : ownedProducts)
            if (! rowStatusIs (s, name, "Up To Date"))
                return false;

        return true;
    }, 3 * installTimeoutMs);
    ASSERT_FALSE (HasFatalFailure());
    screenshot ("all-installed");
    EXPECT_EQ (countRequests ("POST /api/installer/download"), 1 + ownedProducts.size());
    EXPECT_EQ (WindowState::row (state->last, freeProduct)["status"].toString(), "Ready To Install");

    // Open the menu with Ctrl+G and leave it with Escape.
    pressKeys ("ctrl+g");
    expectState ("the General section open", [] (const juce::var& s)
    {
        return (bool) s["menuOpen"] && (double) s["sidePanel"] >= 1.0 && s["menuTitle"].toString() == "General";
    });
    ASSERT_FALSE (HasFatalFailure());
    screenshot ("menu-general");

    pressKeys ("Escape");
    expectState ("the menu closed", [] (const juce::var& s) { return (double) s["sidePanel"] <= 0.0; });
    ASSERT_FALSE (HasFatalFailure());

    // Log out with Ctrl+Shift+E: the login page, and no remembered login.
    pressKeys ("ctrl+shift+e");
    expectState ("the login page without the header after log-out", [] (const juce::var& s)
    {
        return WindowState::page (s) == "login" && ! (bool) s["header"];
    });
    ASSERT_FALSE (HasFatalFailure());
    screenshot ("logged-out");

    // Log in again, so that the login is remembered, and quit with the close button.
    logInAsDemoUser();
    expectTheWholeList();
    ASSERT_FALSE (HasFatalFailure());
    quitWithTheCloseButton();
    ASSERT_FALSE (HasFatalFailure());

    // Start again: logged in automatically, the products still up to date.
    const auto loginsBefore = countRequests ("POST /api/installer/token");
    startQuillet();
    ASSERT_FALSE (HasFatalFailure());
    expectState ("the list without a login page", [&] (const juce::var& s)
    {
        for (const auto& name : ownedProducts)
            if (! rowStatusIs (s, name, "Up To Date"))
                return false;

        return WindowState::page (s) == "main";
    });
    ASSERT_FALSE (HasFatalFailure());
    EXPECT_EQ (countRequests ("POST /api/installer/token"), loginsBefore + 1);
    screenshot ("logged-in-again");

    quitWithTheCloseButton();
}

//==============================================================================
// Faults at the backend end in what the window is meant to show, and the
// program goes on working afterwards.
TEST_F (AcceptanceTest, AServerErrorOnTheProductListKeepsTheListAndARefreshLaterBringsItBack)
{
    startQuillet();
    ASSERT_FALSE (HasFatalFailure());
    logInAsDemoUser();
    expectTheWholeList();
    ASSERT_FALSE (HasFatalFailure());

    ASSERT_TRUE (backend->setFault ("installer/products", { { "kind", "reply" }, { "status", "500" } }));
    const auto before = countRequests ("GET /api/installer/products");
    pressKeys ("ctrl+r");

    expectState ("the refresh over, and its failure told", [&] (const juce::var& s)
    {
        return countRequests ("GET /api/installer/products") > before && ! (bool) s["fetching"]
                 && WindowState::calloutTexts (s).joinIntoString ("\n").contains ("The product list could not be refreshed");
    });
    ASSERT_FALSE (HasFatalFailure());

    // The catalogue seen whole stays under the box; no offline page.
    expectTheWholeList();
    screenshot ("fault-products-500");
    clickCalloutControlUntil ("Confirm Button", "Ok", calloutGone);
    ASSERT_FALSE (HasFatalFailure());
    expectTheWholeList();

    ASSERT_TRUE (backend->clearFaults());
    const auto afterFault = countRequests ("GET /api/installer/products");
    clickUntil ("Refresh", [] (const juce::var& s) { return WindowState::control (s, "Refresh Button"); },
                [&] (const juce::var&) { return countRequests ("GET /api/installer/products") > afterFault; });
    ASSERT_FALSE (HasFatalFailure());
    expectState ("a good refresh", [&] (const juce::var& s)
    {
        return countRequests ("GET /api/installer/products") > afterFault && ! (bool) s["fetching"];
    });
    expectTheWholeList();
}

// A message that comes at start-up, before the user has touched the window,
// has the keys once the window has them: Escape closes it, and the
// shortcuts work again after it.
TEST_F (AcceptanceTest, AMessageAtStartUpTakesTheKeysAndEscapeClosesIt)
{
    startQuillet();
    ASSERT_FALSE (HasFatalFailure());
    logInAsDemoUser();
    expectTheWholeList();
    ASSERT_FALSE (HasFatalFailure());
    quitWithTheCloseButton();
    ASSERT_FALSE (HasFatalFailure());

    // The remembered login logs in at once; the free products' list is cut off.
    ASSERT_TRUE (backend->setFault ("installer/freeproducts", { { "kind", "drop" } }));
    startQuillet();
    ASSERT_FALSE (HasFatalFailure());
    expectState ("the message that the list came in part", [] (const juce::var& s)
    {
        return WindowState::page (s) == "main"
            && WindowState::calloutTexts (s).joinIntoString ("\n").contains ("The product list could not be refreshed in full");
    });
    ASSERT_FALSE (HasFatalFailure());

    ASSERT_TRUE (UserInput::focusWindow (window.id));
    expectState ("the message with the keys", [] (const juce::var& s) { return s["focus"].toString() == "CalloutBox"; });
    ASSERT_FALSE (HasFatalFailure());
    screenshot ("message-at-start-up");

    // Escape is swallowed within the box's first 200 ms: pressed again
    // should it have come that soon.
    for (int attempt = 0; attempt < 3 && calloutShown (state->read()); ++attempt)
    {
        pressKeys ("Escape");
        ASSERT_FALSE (HasFatalFailure());
        state->waitFor (calloutGone, 3000);
    }

    expectState ("the message closed by Escape", calloutGone);
    ASSERT_FALSE (HasFatalFailure());

    pressKeys ("ctrl+g");
    expectState ("the General section open", [] (const juce::var& s)
    {
        return (bool) s["menuOpen"] && s["menuTitle"].toString() == "General";
    });
    ASSERT_FALSE (HasFatalFailure());

    quitWithTheCloseButton();
}

TEST_F (AcceptanceTest, ADroppedArchiveSaysSoAndTheNextInstallWorks)
{
    const auto product = juce::String ("Quillet Strings");
    const auto archivePath = "/files/archives/" + archiveNameOf (product);
    ASSERT_NE (archivePath, "/files/archives/");

    startQuillet();
    ASSERT_FALSE (HasFatalFailure());
    logInAsDemoUser();
    expectTheWholeList();
    ASSERT_FALSE (HasFatalFailure());

    // The archive's connection is closed without an answer.
    ASSERT_TRUE (backend->setFault (archivePath, { { "kind", "drop" } }));
    installFromItsRow (product, false);
    ASSERT_FALSE (HasFatalFailure());

    // The download fails: the invalid-download message names the product,
    // the row goes back to rest, and nothing was installed.
    expectState ("the message of the failed download", [&] (const juce::var& s)
    {
        const auto texts = WindowState::calloutTexts (s).joinIntoString ("\n");
        return countRequests ("GET " + archivePath) >= 1 && texts.contains ("Ops..") && texts.contains (product);
    }, installTimeoutMs);
    ASSERT_FALSE (HasFatalFailure());
    screenshot ("fault-archive-dropped");

    clickCalloutControlUntil ("Confirm Button", "Ok", calloutGone);
    expectState ("the row back to rest", [&] (const juce::var& s)
    {
        return ! (bool) s["callout"]["shown"] && rowStatusIs (s, product, "Ready To Install");
    });
    ASSERT_FALSE (HasFatalFailure());
    EXPECT_FALSE (home.getChildFile (".local/opt/Corvane").isDirectory());

    // Once the archive comes again the install works.
    ASSERT_TRUE (backend->clearFaults());
    installFromItsRow (product);
    EXPECT_GE (countRequests ("GET " + archivePath), 2);
    EXPECT_TRUE (home.getChildFile (".local/opt/Corvane").isDirectory());
}

TEST_F (AcceptanceTest, AStoppedBackendBringsTheOfflinePageAndRetryAfterItsReturnTheList)
{
    startQuillet();
    ASSERT_FALSE (HasFatalFailure());
    logInAsDemoUser();
    expectTheWholeList();
    ASSERT_FALSE (HasFatalFailure());

    const auto port = backend->getPort();
    backend->stop();

    const auto offlinePage = [] (const juce::var& s)
    {
        return WindowState::page (s) == "offline"
            && WindowState::control (s, "Corvane Quillet Offline Page Title",
                                     "Cannot contact server.\nPlease check your Internet connection.").isObject();
    };

    // The next request finds nobody: the offline page covers the window.
    pressKeys ("ctrl+r");
    expectState ("the offline page with its message", offlinePage);
    ASSERT_FALSE (HasFatalFailure());
    screenshot ("fault-backend-stopped");

    // Retry while it is still away: its probe, then the offline page again.
    // The page is there before the click as after it: the request log tells
    // that the click was taken and that its probe found nobody, before the
    // backend comes back.
    const auto probesBefore = countLogEntries ("Check URL");
    const auto noRepliesBefore = countLogEntries (">> Offline");
    clickControlUntil ("Retry Button", [&] (const juce::var& s)
    {
        return countLogEntries ("Check URL") > probesBefore && countLogEntries (">> Offline") > noRepliesBefore
            && offlinePage (s);
    });
    ASSERT_FALSE (HasFatalFailure());

    // Back on the same port: Retry logs in again from the remembered login.
    ASSERT_TRUE (backend->start (port));
    const auto probesWhileAway = countLogEntries ("Check URL");
    clickControlUntil ("Retry Button", [&] (const juce::var&) { return countLogEntries ("Check URL") > probesWhileAway; });
    ASSERT_FALSE (HasFatalFailure());
    expectTheWholeList();
    ASSERT_FALSE (HasFatalFailure());
    EXPECT_EQ (countRequests ("POST /api/installer/token"), 1);   // the new backend's record

    quitWithTheCloseButton();
}
