/*
 * Drives the login form through the whole main component against a fake backend. It checks the
 * texts the controller gives the form and how it handles accepted, refused, slow and lost logins.
 * Faults set on the backend's "installer/token" route shape each reply, and counting requests to
 * that route shows that a login was really sent. The last test builds its own controller on a
 * spare view to check that posted navigation events are dropped once the controller is gone.
 */
#include "MainComponentHarness.h"

#include "CV_Constants.h"
#include "MessagePump.h"
#include "RecordingNavigation.h"

using apptest::demoPassword;
using apptest::demoUser;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    class LoginControllerTest : public apptest::MainComponentHarness
    {
    protected:
        // Every test starts with the window open on the login page. A fatal failure here makes
        // gtest skip the test body.
        void SetUp() override
        {
            MainComponentHarness::SetUp();
            open();
            ASSERT_TRUE (waitForPage (main().loginView));
        }

        CV_LoginView& view()            { return main().loginView; }

        // True once the form shows an error with exactly this text; false if pageTimeoutMs passes
        // first.
        bool waitForError (const juce::String& text)
        {
            return pumpUntil ([&] { return view().showError && view().getErrorMessage() == text; }, apptest::pageTimeoutMs);
        }

        // Body of the latest login request, or an empty string when none was made.
        juce::String lastLoginBody()
        {
            const auto requests = backend().getRequests ("installer/token");
            return requests.empty() ? juce::String() : requests.back().body;
        }
    };

    // Builds a refusal reply with status 0. The error element is left out entirely when error is
    // empty, as in the "no reason given" case.
    juce::String refusal (const juce::String& error)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><peltanotification><status>0</status>"
             + (error.isEmpty() ? juce::String() : "<error>" + error + "</error>")
             + "</peltanotification>";
    }
}

TEST_F (LoginControllerTest, GivesTheFormItsTitleAndPortalLinks)
{
    EXPECT_EQ (view().titleText.getText(), AppInfo::name);
    EXPECT_EQ (view().forgotPasswordLink.getURL().toString (false), WebLinks::customerPortalUrl() + "/recover");
    EXPECT_EQ (view().createAccountLink.getURL().toString (false), WebLinks::customerPortalUrl() + "/register");
}

TEST_F (LoginControllerTest, AcceptedLoginClearsTheFormStateAndShowsTheMainView)
{
    logIn (demoUser, demoPassword);
    // The form turns busy straight after the press, before any reply, and turns idle again once
    // the main view is up.
    EXPECT_TRUE (view().busy);
    EXPECT_FALSE (view().showError);

    ASSERT_TRUE (waitForPage (main().mainView));
    EXPECT_FALSE (view().busy);
    EXPECT_FALSE (view().showError);
    EXPECT_TRUE (lastLoginBody().contains ("username=demo"));
}

TEST_F (LoginControllerTest, RefusedLoginShowsTheBackendsReasonAndKeepsWhatWasTyped)
{
    struct Case { juce::String name; juce::String user, password; std::optional<juce::String> reply; juce::String shown; };

    // Cases without a reply use the fake backend's own answer, which refuses the wrong and empty
    // logins. The other cases make it answer 200 with a refusal body.
    const std::vector<Case> cases
    {
        { "wrong password",        demoUser, "wrong", std::nullopt,                      ServerMessages::invalidCredentials },
        { "empty fields are sent", "",       "",      std::nullopt,                      ServerMessages::invalidCredentials },
        { "the backend's own text", demoUser, demoPassword, refusal ("Your licence is suspended."), "Your licence is suspended." },
        // A refusal without a text must not lead to an empty main view.
        { "no reason given",       demoUser, demoPassword, refusal ({}),                 ServerMessages::serverError },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Each case sets or clears the fault itself, so nothing carries over from the case before.
        if (c.reply.has_value())
            backend().setFault ("installer/token", fakebackend::Fault::reply (200, *c.reply));
        else
            backend().clearFault ("installer/token");

        // Counting before and after shows exactly one request per press, even for empty fields.
        const auto before = backend().countRequests ("installer/token");
        logIn (c.user, c.password);

        ASSERT_TRUE (waitForError (c.shown));
        EXPECT_EQ (backend().countRequests ("installer/token"), before + 1);
        EXPECT_FALSE (view().busy);
        EXPECT_TRUE (isShowing (view()));
        // A refusal leaves both fields as they were typed.
        EXPECT_EQ (view().usernameEditor.getText(), c.user);
        EXPECT_EQ (view().passwordEditor.getText(), c.password);

        // The next press hides the old reason while it waits for the same answer.
        backend().setFault ("installer/token", c.reply.has_value() ? fakebackend::Fault::reply (200, *c.reply).withDelay (800)
                                                                   : fakebackend::Fault::delay (800));
        logIn (c.user, c.password);
        EXPECT_FALSE (view().showError);
        EXPECT_TRUE (view().busy);
        // Waits out the delayed reply so the next case starts from an idle form.
        ASSERT_TRUE (pumpUntil ([&] { return ! view().busy; }, apptest::pageTimeoutMs));
    }
}

TEST_F (LoginControllerTest, NoReplyInTimeShowsServerTimeout)
{
    // A 1500 ms login timeout set below the fault's 2500 ms makes the timeout fire before the
    // reply is complete.
    main().manager.getAccountAndLicenseManager().setLoginTimeout (1500);
    backend().setFault ("installer/token", fakebackend::Fault::trickle (2500));

    logIn (demoUser, demoPassword);
    EXPECT_TRUE (view().busy);

    ASSERT_TRUE (waitForError (CVQ_LoginController::serverTimeoutMessage));
    EXPECT_FALSE (view().busy);
    EXPECT_TRUE (isShowing (view()));

    // The late reply, once its worker is done with it, changes nothing.
    ASSERT_TRUE (pumpUntil ([&] { return ! main().manager.getAccountAndLicenseManager().isWorkerRunning(); }, 10000));
    pumpMessages (100);
    EXPECT_EQ (view().getErrorMessage(), CVQ_LoginController::serverTimeoutMessage);
    EXPECT_TRUE (isShowing (view()));
    EXPECT_EQ (view().passwordEditor.getText(), demoPassword);
}

TEST_F (LoginControllerTest, ALoginWhoseReplyIsLostStopsWaitingAndRetryReturnsToTheFormAsTyped)
{
    // times (1) drops only the first login, so the later login in this test goes through to the
    // main view.
    backend().setFault ("installer/token", fakebackend::Fault::drop().times (1));
    logIn (demoUser, demoPassword);

    // The offline page covers the form, which has stopped waiting and says why.
    ASSERT_TRUE (waitForOfflinePage());
    ASSERT_TRUE (waitForError (ServerMessages::offline));
    EXPECT_FALSE (view().busy);

    // Back, the form shows what was typed, with no reason that no longer holds.
    click (main().offlinePage.retryButton);
    ASSERT_TRUE (waitForPage (view()));
    ASSERT_TRUE (pumpUntil ([&] { return ! view().showError; }));
    EXPECT_FALSE (view().busy);
    EXPECT_EQ (view().usernameEditor.getText(), demoUser);
    EXPECT_EQ (view().passwordEditor.getText(), demoPassword);

    logIn (demoUser, demoPassword);
    ASSERT_TRUE (waitForPage (main().mainView));
}

TEST_F (LoginControllerTest, ActionsPostedBeforeTheControllerWentAreDropped)
{
    auto& accounts = main().manager.getAccountAndLicenseManager();
    // A second view and a recording navigation keep this controller apart from the main window's
    // own.
    CV_LoginView otherView (main().themes);

    for (const bool destroyFirst : { false, true })
    {
        SCOPED_TRACE (destroyFirst ? "destroyed before delivery" : "kept");
        apptest::RecordingNavigation navigation;
        // A fresh controller is built on each pass, on the same account manager as the main
        // window.
        auto controller = std::make_unique<CVQ_LoginController> (otherView, navigation, accounts, main().pageFrame);

        // Without a stored login both events are told at once, on this thread, and posted.
        accounts.logInFromKeyStore();
        EXPECT_TRUE (navigation.pages.isEmpty());

        if (destroyFirst)
            controller.reset();

        // Pumping delivers the posted events: the kept controller navigates to both pages, while
        // after destruction nothing is recorded.
        pumpMessages (200);
        EXPECT_EQ (navigation.pages, destroyFirst ? juce::StringArray() : juce::StringArray ({ "Splash Screen", "Login" }));
    }
}
