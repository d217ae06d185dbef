#include "MainComponentHarness.h"

#include "CV_Constants.h"
#include "CV_SimpleMessageBox.h"
#include "MessagePump.h"

using apptest::demoPassword;
using apptest::demoUser;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

// A backend that answers in part: one request finds no backend (its
// connection dropped, or an empty reply) or answers with an error, while the
// others are answered.
namespace
{
    constexpr const char* ownedList = "installer/products";

    /** Counts each time the component is shown or hidden. Message thread. */
    class VisibilityChanges : private juce::ComponentListener
    {
    public:
        explicit VisibilityChanges (juce::Component& c) : component (&c)    { c.addComponentListener (this); }

        ~VisibilityChanges() override
        {
            if (component != nullptr)
                component->removeComponentListener (this);
        }

        int count = 0;

    private:
        void componentVisibilityChanged (juce::Component&) override        { ++count; }

        juce::Component::SafePointer<juce::Component> component;
    };

    class PartialBackendTest : public apptest::MainComponentHarness
    {
    protected:
        int lists()                     { return backend().countRequests (ownedList); }

        /** The message box shown now, or nullptr. */
        CV_SimpleMessageBox* shownBox()
        {
            auto& presenter = main().calloutPresenter;
            return presenter.isShowingCallout() ? dynamic_cast<CV_SimpleMessageBox*> (presenter.getContent()) : nullptr;
        }

        /** The main view shows the whole demo catalogue. */
        bool waitForWholeList (int timeoutMs = apptest::pageTimeoutMs)
        {
            auto& mc = main();
            return pumpUntil ([&] { return isShowing (mc.mainView) && mc.manager.getProducts().size() == 4
                                            && ! mc.mainView.isFetching && ! mc.mainViewController.isBuildingList(); },
                              timeoutMs);
        }

        /** Says the product list was fetched only in part. */
        static bool saysFetchedInPart (CV_SimpleMessageBox* box)
        {
            return box != nullptr && box->getMessageText() == "The product list could not be refreshed in full: it shows only what could be fetched.\n"
                                                              "Please retry. If the problem persists, contact the Corvane support.";
        }

        bool logFileContains (const juce::String& text)
        {
            return main().manager.getApiManager().getLogFile().loadFileAsString().contains (text);
        }
    };
}

//==============================================================================
// One request finds no backend while the rest is answered: the owned-products
// list (dropped, or an empty reply), or the version check that comes last,
// after every list was answered. Each failing login used to bring the next
// one at once (the list) or at each probe (the version check): logins and
// list requests by the hundred each second, or the window flipping through
// its pages each minute. Now the logins back off (2 s, then 4 s, ...), the
// window settles on the offline page, and the list comes back by itself once
// the fault has gone.
TEST_F (PartialBackendTest, ARequestThatFindsNoBackendWhileTheRestAnswersBacksOffAndSettles)
{
    struct Case { const char* name; const char* path; fakebackend::Fault fault; };

    const Case cases[] =
    {
        { "list dropped",          ownedList,             fakebackend::Fault::drop() },
        { "list empty",            ownedList,             fakebackend::Fault::emptyReply (200) },
        { "version check dropped", "installer/version",   fakebackend::Fault::drop() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend().clearFaults();
        backend().clearRequests();
        rememberDemoLogin();
        backend().setFault (c.path, c.fault);

        auto& mc = open();
        VisibilityChanges offlinePageChanges (mc.offlinePage);

        // The first login's list fails: the offline page, and no more logins
        // for the next 2 s than the one held back.
        ASSERT_TRUE (waitForOfflinePage());
        const auto start = juce::Time::getMillisecondCounter();
        ASSERT_TRUE (pumpUntil ([&] { return lists() >= 2; }, 8000));
        EXPECT_GE (juce::Time::getMillisecondCounter() - start, 1000u) << "the second login was not held back";

        // Five seconds into the fault: three logins at most (0 s, 2 s, 6 s).
        pumpMessages ((int) juce::jmax (0, 5000 - (int) (juce::Time::getMillisecondCounter() - start)));
        EXPECT_LE (lists(), 3);
        EXPECT_EQ (backend().countRequests ("installer/token"), lists());

        // The window stayed on the offline page all along once it was shown,
        // and said nothing else.
        EXPECT_TRUE (mc.offlinePage.isShowing());
        EXPECT_EQ (offlinePageChanges.count, 1);
        EXPECT_TRUE (mc.isAutomaticLoginHeldBack());
        EXPECT_EQ (shownBox(), nullptr);

        // The fault goes: the next login held back brings the whole list, with no Retry.
        backend().clearFault (c.path);
        EXPECT_TRUE (waitForWholeList (20000));
        EXPECT_FALSE (mc.isAutomaticLoginHeldBack());
        pumpMessages (200);
        EXPECT_EQ (shownBox(), nullptr);
        close();
    }
}

// The same fault met by a login the user makes, and by a refresh they ask
// for: the window settles on the offline page, and Retry brings the list
// back at once once the fault is gone, however long the back-off still has
// to run.
TEST_F (PartialBackendTest, RetryGoesAtOnceWhateverTheBackOff)
{
    auto& mc = open();
    mc.setReconnectionBackoff ({ 60000, 60000 });
    ASSERT_TRUE (waitForPage (mc.loginView));

    backend().setFault (ownedList, fakebackend::Fault::drop());
    logIn (demoUser, demoPassword);
    ASSERT_TRUE (pumpUntil ([&] { return mc.isAutomaticLoginHeldBack(); }));
    EXPECT_TRUE (mc.offlinePage.isShowing());
    const auto listsSoFar = lists();
    EXPECT_EQ (listsSoFar, 1);

    // Retry while the fault lasts: one login, and the offline page again.
    mc.offlinePage.retryButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return lists() == listsSoFar + 1 && mc.isAutomaticLoginHeldBack(); }));
    ASSERT_TRUE (waitForOfflinePage());

    // Retry once the fault has gone: the whole list at once.
    backend().clearFault (ownedList);
    mc.offlinePage.retryButton.triggerClick();
    ASSERT_TRUE (waitForWholeList());

    // A refresh the user asks for that meets the fault again settles the
    // same way, after the one automatic login that the answers bring.
    backend().setFault (ownedList, fakebackend::Fault::drop());
    const auto before = lists();
    mc.mainViewController.triggerRefresh();
    ASSERT_TRUE (pumpUntil ([&] { return lists() == before + 2 && mc.isAutomaticLoginHeldBack(); }));
    pumpMessages (500);
    EXPECT_EQ (lists(), before + 2);
    EXPECT_TRUE (mc.offlinePage.isShowing());
}

//==============================================================================
// A login (automatic at start, or the user's) whose owned-products list
// answers with a server error shows the free products, and says that the
// list could not be fetched in full, once.
TEST_F (PartialBackendTest, ALoginWhoseListAnswersWithAnErrorSaysItCouldNotBeFetchedInFull)
{
    for (const bool remembered : { true, false })
    {
        SCOPED_TRACE (remembered ? "automatic login at start" : "the user's login");
        backend().clearFaults();

        if (remembered)
            rememberDemoLogin();

        backend().setFault (ownedList, fakebackend::Fault::httpStatus (500));
        auto& mc = open();

        if (! remembered)
        {
            ASSERT_TRUE (waitForPage (mc.loginView));
            logIn (demoUser, demoPassword);
        }

        ASSERT_TRUE (waitForPage (mc.mainView));
        ASSERT_TRUE (pumpUntil ([&] { return saysFetchedInPart (shownBox()); })) << "the missing products were not told";
        EXPECT_EQ (mc.manager.getProducts().size(), 1);   // the free one
        EXPECT_EQ (lists(), 1);

        // Once: closed, it does not come back.
        shownBox()->confirmButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return ! mc.calloutPresenter.isShowingCallout(); }));
        pumpMessages (500);
        EXPECT_EQ (shownBox(), nullptr);
        EXPECT_FALSE (mc.isOffline());

        // Logged out for the next round.
        ASSERT_TRUE (pumpUntil ([&] { return ! mc.manager.getAccountAndLicenseManager().isWorkerRunning(); }));
        mc.manager.requestLogOut (&mc.calloutPresenter, &mc.themes);
        ASSERT_TRUE (waitForPage (mc.loginView));
        close();
        backend().clearRequests();
    }
}

// A refresh that fails after the user has logged out speaks of a list that is
// gone: nothing is said on the login page; the request log keeps it.
TEST_F (PartialBackendTest, ARefreshThatFailsAfterALogOutSaysNothingOnTheLoginPage)
{
    rememberDemoLogin();
    auto& mc = open();
    ASSERT_TRUE (waitForWholeList());
    ASSERT_TRUE (pumpUntil ([&] { return ! mc.manager.getAccountAndLicenseManager().isWorkerRunning(); }));

    backend().setFault (ownedList, fakebackend::Fault::httpStatus (500).withDelay (1500));
    mc.performShortcut (CVQ_KeyboardShortcuts::Action::refresh);
    ASSERT_TRUE (pumpUntil ([&] { return lists() == 2; }));

    mc.performShortcut (CVQ_KeyboardShortcuts::Action::logOut);
    ASSERT_TRUE (waitForPage (mc.loginView));
    ASSERT_TRUE (pumpUntil ([&] { return logFileContains ("Catalogue Refresh Failed: products"); }));
    pumpMessages (500);

    EXPECT_EQ (shownBox(), nullptr);
    EXPECT_TRUE (isShowing (mc.loginView));
}
