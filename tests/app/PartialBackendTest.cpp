#include "MainComponentHarness.h"

#include "CVQ_ProductRow.h"
#include "CV_Constants.h"
#include "CV_SimpleMessageBox.h"
#include "MessagePump.h"
#include "ProductListReading.h"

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

        int checks()                    { return backend().countRequests (ApiPaths::connectionCheck); }
        int logins()                    { return backend().countRequests ("installer/token"); }

        /** The login and its work (the lists, the version check) have ended. */
        bool waitForLoginsEnd()
        {
            auto& accounts = main().manager.getAccountAndLicenseManager();
            return pumpUntil ([&] { return ! accounts.isLoggingIn() && ! accounts.isWorkerRunning(); });
        }

        CVQ_ProductRow* findRow (const juce::String& productName)
        {
            return apptest::findRow (main().mainView.list, productName);
        }

        /** Opens with the remembered login, whose list finds no backend while
            the rest is answered, and logins held back for 300 ms.
        */
        MainComponent& openWithTheFirstLoginFailingPartWay()
        {
            rememberDemoLogin();
            backend().setFault (ownedList, fakebackend::Fault::drop());
            auto& mc = open();
            mc.setReconnectionBackoff ({ 300, 300 });
            backend().setFault (ApiPaths::connectionCheck, fakebackend::Fault::drop());
            return mc;
        }

        /** The first login has failed part way: the offline page, and a login held back. */
        bool waitForLoginHeldBack()
        {
            return pumpUntil ([&] { return main().isAutomaticLoginHeldBack(); }) && waitForOfflinePage();
        }
    };
}

//==============================================================================
// A backend that answers in part as far as the connection check goes: the
// owned-products list finds no backend (its connection dropped, or an empty
// reply), and so does the check asked after it, while the other lists and
// the version check are answered. Each failing login used to bring the next
// one at once: logins and list requests by the hundred each second. Now the
// logins back off (2 s, then 4 s, ...), the window settles on the offline
// page, and the list comes back by itself once the fault has gone.
TEST_F (PartialBackendTest, AListThatFindsNoBackendWhileTheRestAnswersBacksOffAndSettles)
{
    struct Case { const char* name; fakebackend::Fault fault; };

    const Case cases[] =
    {
        { "list dropped",                   fakebackend::Fault::drop() },
        { "list empty",                     fakebackend::Fault::emptyReply (200) },
        { "list dropped after a long wait", fakebackend::Fault::drop().withDelay (1300) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend().clearFaults();
        backend().clearRequests();
        rememberDemoLogin();
        backend().setFault (ownedList, c.fault);

        // The start-up probe is answered; the login it brings is posted, and
        // meets a check that finds no backend.
        auto& mc = open();
        backend().setFault (ApiPaths::connectionCheck, fakebackend::Fault::drop());
        VisibilityChanges offlinePageChanges (mc.offlinePage);

        // The first login's list fails: the offline page, and no more logins
        // for the next 2 s, from the first login's start, than the one held
        // back, however long the list took to fail.
        ASSERT_TRUE (waitForOfflinePage());
        ASSERT_TRUE (pumpUntil ([&] { return logins() >= 2; }, 8000));
        const auto tokens = backend().getRequests ("installer/token");
        const auto start = tokens[0].receivedAtMs;
        EXPECT_GE (tokens[1].receivedAtMs - start, 1800u) << "the second login was not held back";

        // Five seconds into the fault: three logins at most (0 s, 2 s, 6 s).
        pumpMessages ((int) juce::jmax (0, 5000 - (int) (juce::Time::getMillisecondCounter() - start)));
        EXPECT_LE (logins(), 3);
        EXPECT_LE (lists(), logins());

        // The window stayed on the offline page all along once it was shown,
        // and said nothing else.
        EXPECT_TRUE (mc.offlinePage.isShowing());
        EXPECT_EQ (offlinePageChanges.count, 1);
        EXPECT_TRUE (mc.isAutomaticLoginHeldBack());
        EXPECT_EQ (shownBox(), nullptr);

        // The fault goes: the next login held back brings the whole list, with no Retry.
        backend().clearFaults();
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

    const auto setFaults = [this]
    {
        backend().setFault (ownedList, fakebackend::Fault::drop());
        backend().setFault (ApiPaths::connectionCheck, fakebackend::Fault::drop());
    };

    setFaults();
    logIn (demoUser, demoPassword);
    ASSERT_TRUE (pumpUntil ([&] { return mc.isAutomaticLoginHeldBack(); }));
    EXPECT_TRUE (mc.offlinePage.isShowing());
    EXPECT_EQ (lists(), 1);

    // Retry while the check still finds no backend: the offline page again,
    // and no login.
    const auto checksSoFar = checks();
    mc.offlinePage.retryButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return checks() == checksSoFar + 1; }));
    ASSERT_TRUE (waitForOfflinePage());
    EXPECT_EQ (lists(), 1);

    // Retry once the fault has gone: the whole list at once.
    backend().clearFaults();
    mc.offlinePage.retryButton.triggerClick();
    ASSERT_TRUE (waitForWholeList());

    // A refresh the user asks for that meets the fault again settles the
    // same way, after the one automatic login that the answers bring.
    setFaults();
    const auto before = lists();
    mc.mainViewController.triggerRefresh();
    ASSERT_TRUE (pumpUntil ([&] { return lists() == before + 2 && mc.isAutomaticLoginHeldBack(); }));
    pumpMessages (500);
    EXPECT_EQ (lists(), before + 2);
    EXPECT_TRUE (mc.offlinePage.isShowing());
}

// Retry while a login held back is under way: the user's own login starts at
// once in its place, rather than the list coming back only with the next
// automatic login, 15 to 60 s later.
TEST_F (PartialBackendTest, RetryDoesNotWaitForALoginHeldBackThatIsUnderWay)
{
    auto& mc = openWithTheFirstLoginFailingPartWay();
    ASSERT_TRUE (waitForLoginHeldBack());

    // The one held back hangs at its login request, which the backend holds.
    backend().setFault ("installer/token", fakebackend::Fault::hold().times (1));
    backend().clearFault (ownedList);
    backend().clearFault (ApiPaths::connectionCheck);
    ASSERT_TRUE (pumpUntil ([&] { return backend().countHeld ("installer/token") == 1; }));
    EXPECT_TRUE (mc.offlinePage.isShowing());

    // Retry: the whole list, without the held login's end.
    mc.offlinePage.retryButton.triggerClick();
    ASSERT_TRUE (waitForWholeList());
    EXPECT_EQ (logins(), 3);
    EXPECT_FALSE (mc.isOffline());
    EXPECT_EQ (shownBox(), nullptr);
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

    // The failing reply comes once the login page is up.
    backend().setFault (ownedList, fakebackend::Fault::httpStatus (500).held());
    mc.performShortcut (CVQ_KeyboardShortcuts::Action::refresh);
    ASSERT_TRUE (pumpUntil ([&] { return backend().countHeld (ownedList) == 1; }));

    mc.performShortcut (CVQ_KeyboardShortcuts::Action::logOut);
    ASSERT_TRUE (waitForPage (mc.loginView));
    backend().release (ownedList);
    ASSERT_TRUE (pumpUntil ([&] { return logFileContains ("Catalogue Refresh Failed: products"); }));
    pumpMessages (500);

    EXPECT_EQ (shownBox(), nullptr);
    EXPECT_TRUE (isShowing (mc.loginView));
}

//==============================================================================
// One request without a reply while the backend answers its connection check
// is that request's own failure, not the backend gone: the window keeps its
// page, nothing logs in again, and a list so missing is told as a list fetched
// in part, once; a version check so missing is only logged. These used to
// bring the offline page, a login at each held-back turn, and the list never
// shown (or, with a list answering an error too, one box for each login). A
// list without a whole reply within its limit is one without a reply: it used
// to count as answered, and was never put to the check.
TEST_F (PartialBackendTest, ARequestWithoutAReplyWhileTheCheckAnswersIsThatRequestsOwnFailure)
{
    using fakebackend::Fault;

    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, Fault>> faults;
        int products;            // shown once the login has ended
        bool toldInPart;
        const char* logged;
        int requestLimitMs = 0;  // 0: the program's own
    };

    const Case cases[] =
    {
        { "version check dropped",  { { "installer/version", Fault::drop() } },                     4, false, "Quillet Version Not Checked: no reply" },
        { "version check empty",    { { "installer/version", Fault::emptyReply (200) } },           4, false, "Quillet Version Not Checked: no reply" },
        { "version check dropped after the first back-off's wait",
                                    { { "installer/version", Fault::drop().withDelay (2500) } },    4, false, "Quillet Version Not Checked: no reply" },
        { "free products dropped",  { { "installer/freeproducts", Fault::drop() } },                3, true,  "Catalogue Refresh Failed: free products" },
        { "families dropped",       { { "installer/families", Fault::drop() } },                    4, true,  "Catalogue Refresh Failed: families" },
        { "owned products dropped", { { ownedList, Fault::drop() } },                               1, true,  "Catalogue Refresh Failed: products" },
        { "owned products 500 and version check dropped",
                                    { { ownedList, Fault::httpStatus (500) }, { "installer/version", Fault::drop() } },
                                                                                                    1, true,  "Quillet Version Not Checked: no reply" },
        { "owned products without a whole reply in time",
                                    { { ownedList, Fault::hold() } },                               1, true,  "Catalogue Refresh Failed: products", 1500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend().clearFaults();
        backend().clearRequests();
        rememberDemoLogin();

        for (const auto& [path, fault] : c.faults)
            backend().setFault (path, fault);

        auto& mc = open();
        VisibilityChanges offlinePageChanges (mc.offlinePage);

        // Before the login, which is posted by the start-up probe's answer.
        if (c.requestLimitMs > 0)
            mc.manager.getApiManager().setRequestTimeout (c.requestLimitMs);

        ASSERT_TRUE (waitForPage (mc.mainView));
        ASSERT_TRUE (waitForLoginsEnd());
        ASSERT_TRUE (pumpUntil ([&] { return ! mc.mainView.isFetching && ! mc.mainViewController.isBuildingList(); }));
        EXPECT_EQ (mc.manager.getProducts().size(), c.products);
        EXPECT_GE (checks(), 2) << "the failure was not checked against the connection check";
        EXPECT_TRUE (pumpUntil ([&] { return logFileContains (c.logged); }));

        if (c.toldInPart)
        {
            ASSERT_TRUE (pumpUntil ([&] { return saysFetchedInPart (shownBox()); })) << "the missing list was not told";
            shownBox()->confirmButton.triggerClick();
            ASSERT_TRUE (pumpUntil ([&] { return ! mc.calloutPresenter.isShowingCallout(); }));
        }

        // Longer than the first back-off: no other login, no other box, and
        // the window never left its page.
        pumpMessages (2500);
        EXPECT_EQ (shownBox(), nullptr);
        EXPECT_EQ (logins(), 1);
        EXPECT_EQ (offlinePageChanges.count, 0);
        EXPECT_FALSE (mc.isOffline());
        EXPECT_TRUE (isShowing (mc.mainView));
        close();
    }
}

// Install All of the four products while one download link gets no reply
// (its connection dropped, or no whole reply within the request's limit):
// that product's install fails, told as a request the server did not answer,
// and the other three install. The next link reply used to log in again, and
// that login cancelled every download; a link too late used to fail as a
// download, though the backend may have been away.
TEST_F (PartialBackendTest, InstallAllGoesOnWhenOneDownloadLinkGetsNoReply)
{
    struct Case { const char* name; fakebackend::Fault fault; int requestLimitMs; };

    const Case cases[] =
    {
        { "dropped",                 fakebackend::Fault::drop().times (1), 0 },
        { "no whole reply in time",  fakebackend::Fault::hold().times (1), 3000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend().clearFaults();
        backend().clearRequests();

        // Nothing installed yet.
        for (const auto& file : AppPaths::versionFolder().findChildFiles (juce::File::findFiles, false))
            ASSERT_TRUE (file.deleteFile());

        writeUserSetting (SettingsIds::showWelcomePage, false);
        rememberDemoLogin();
        auto& mc = open();
        ASSERT_TRUE (waitForWholeList());
        ASSERT_TRUE (waitForLoginsEnd());
        VisibilityChanges offlinePageChanges (mc.offlinePage);

        if (c.requestLimitMs > 0)
            mc.manager.getApiManager().setRequestTimeout (c.requestLimitMs);

        backend().setFault ("installer/download", c.fault);
        ASSERT_EQ (mc.mainViewController.installAll(), 4);

        auto& installer = mc.manager.getProductsInstallerManager();
        ASSERT_TRUE (pumpUntil ([&] { return installer.getNumThreads() == 0 && mc.manager.countProductsToInstall() <= 1; }, 30000));

        EXPECT_EQ (mc.manager.countProductsToInstall(), 1);
        EXPECT_EQ (backend().countRequests ("installer/download"), 4);
        EXPECT_EQ (logins(), 1);
        EXPECT_EQ (offlinePageChanges.count, 0);

        ASSERT_TRUE (pumpUntil ([&] { return shownBox() != nullptr; }));
        EXPECT_TRUE (shownBox()->getMessageText().startsWith ("The server did not answer the request for the download link of Quillet "))
            << shownBox()->getMessageText();
        EXPECT_TRUE (logFileContains ("the server did not answer the request for its download link"));
        close();
    }
}

// The service goes away while an archive downloads from its file host, and
// comes back: the remembered login of the same account logs in again, and the
// download goes on, shown in the new list's row, to its install. That login
// used to cancel every download under way.
TEST_F (PartialBackendTest, ADownloadUnderWayOutlivesTheBackendGoneAndBack)
{
    const juce::String archive ("/files/archives/QLPN-1.2.0-12.zip");

    writeUserSetting (SettingsIds::showWelcomePage, false);
    rememberDemoLogin();
    auto& mc = open();
    ASSERT_TRUE (waitForWholeList());
    ASSERT_TRUE (waitForLoginsEnd());

    // The archive's host says nothing until the test lets it.
    backend().setFault (archive, fakebackend::Fault::hold());
    findRow ("Quillet Piano")->installButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return backend().countHeld (archive) == 1; }));
    ASSERT_TRUE (pumpUntil ([&] { return findRow ("Quillet Piano")->getPhase() != CVQ_ProductRow::Phase::idle; }));
    const auto phase = findRow ("Quillet Piano")->getPhase();

    // The service goes: its check finds no backend, nor do its other paths.
    const char* servicePaths[] = { ApiPaths::connectionCheck, "installer/token", "installer/families",
                                   ownedList, "installer/freeproducts", "installer/version" };

    for (auto* path : servicePaths)
        backend().setFault (path, fakebackend::Fault::drop());

    mc.manager.getAccountAndLicenseManager().checkServerConnectionAsync();
    ASSERT_TRUE (waitForOfflinePage());

    // It comes back; Retry logs in again with the same account.
    for (auto* path : servicePaths)
        backend().clearFault (path);

    mc.offlinePage.retryButton.triggerClick();
    ASSERT_TRUE (waitForWholeList());
    ASSERT_TRUE (waitForLoginsEnd());
    EXPECT_EQ (logins(), 2);

    // The new list's row shows the download still under way, as the row
    // before the outage did.
    auto* row = findRow ("Quillet Piano");
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getPhase(), phase);
    EXPECT_EQ (backend().countHeld (archive), 1);

    // The host answers: the install ends as it would have.
    backend().release (archive);
    ASSERT_TRUE (pumpUntil ([&] { auto* r = findRow ("Quillet Piano");
                                  return r != nullptr && r->getProduct()->getInstallStatus() == Product::InstallStatus::upToDate
                                          && r->getPhase() == CVQ_ProductRow::Phase::idle; }, 30000));
    EXPECT_EQ (backend().countRequests (archive), 1);
    EXPECT_EQ (shownBox(), nullptr);
}

//==============================================================================
// Install All of the three owned products, two downloading at once, while the
// service goes away: the third asks for its link during the outage and gets
// no reply, nor does the check. It waits, and once the service is back (the
// probe finds it, or the user's Retry does) the same account logs in again
// and every install goes on: the third in its turn, the one still
// downloading in its row. The third used to fail as an invalid link, lost,
// and the offline page stayed up for as long as a download ran.
TEST_F (PartialBackendTest, InstallAllGoesOnThroughAnOutageOfTheService)
{
    const juce::String piano ("/files/archives/QLPN-1.2.0-12.zip"), strings ("/files/archives/QLST-2.0.1-40.zip");
    const char* servicePaths[] = { ApiPaths::connectionCheck, "installer/token", "installer/families", ownedList,
                                   "installer/freeproducts", "installer/version", "installer/download" };

    for (const bool retry : { false, true })
    {
        SCOPED_TRACE (retry ? "back with Retry" : "back by itself");
        backend().clearFaults();
        backend().clearRequests();

        // Nothing installed yet.
        for (const auto& file : AppPaths::versionFolder().findChildFiles (juce::File::findFiles, false))
            ASSERT_TRUE (file.deleteFile());

        writeUserSetting (SettingsIds::showWelcomePage, false);
        writeUserSetting (SettingsIds::excludeFreeProductsFromInstallAll, true);
        rememberDemoLogin();

        auto& mc = open();
        ASSERT_TRUE (waitForWholeList());
        ASSERT_TRUE (waitForLoginsEnd());

        // Without Retry only the periodic probe can find the service back.
        mc.manager.getAccountAndLicenseManager().setProbeInterval (retry ? 600000 : 300);

        // The first archive's host waits for the test; the second's sends
        // slowly (800 bytes, for 13 s or 20 s): far longer than the page
        // takes to come back, whether the probe or Retry finds the service.
        backend().setFault (piano, fakebackend::Fault::hold());
        backend().setFault (strings, fakebackend::Fault::trickleAt (retry ? 60 : 40, 1000));
        ASSERT_EQ (mc.mainViewController.installAll(), 3);
        ASSERT_TRUE (pumpUntil ([&] { return backend().countHeld (piano) == 1
                                              && findRow ("Quillet Strings")->getPhase() == CVQ_ProductRow::Phase::downloading; }));

        // The service goes; the first download ends, and the third asks for
        // its link meanwhile.
        for (auto* path : servicePaths)
            backend().setFault (path, fakebackend::Fault::drop());

        backend().release (piano);
        ASSERT_TRUE (pumpUntil ([&] { return backend().countRequests ("installer/download") == 3; }));
        ASSERT_TRUE (waitForOfflinePage());
        ASSERT_TRUE (pumpUntil ([&] { return logFileContains ("Download Waits For The Backend For Product: 103"); }));

        // The service comes back while the second still downloads.
        for (auto* path : servicePaths)
            backend().clearFault (path);

        if (retry)
            mc.offlinePage.retryButton.triggerClick();

        ASSERT_TRUE (waitForWholeList (30000));
        EXPECT_EQ (logins(), 2);

        // The page came back while the download still ran, and shows it.
        auto* stringsRow = findRow ("Quillet Strings");
        ASSERT_NE (stringsRow, nullptr);
        EXPECT_EQ (stringsRow->getPhase(), CVQ_ProductRow::Phase::downloading) << "the offline page stayed up over a download that goes on";

        // Every install the user asked for is carried out, and nothing failed.
        ASSERT_TRUE (pumpUntil ([&] { return mc.manager.countProductsToInstall() == 0
                                              && mc.manager.getProductsInstallerManager().getNumThreads() == 0; }, 30000))
            << mc.manager.countProductsToInstall() << " products still to install";

        // And the window says so: no row stays busy.
        for (auto* name : { "Quillet Piano", "Quillet Strings", "Quillet Synth" })
            EXPECT_TRUE (pumpUntil ([&] { auto* row = findRow (name); return row != nullptr && row->getStatusText() == "Up To Date"; }))
                << name << ": " << findRow (name)->getStatusText();

        EXPECT_EQ (backend().countRequests ("installer/download"), 4);
        EXPECT_EQ (shownBox(), nullptr);
        close();
    }
}

// Retry pressed while a login held back runs, and that login's own check
// fails a moment later while Retry's probe answers: the failed check used to
// end the Retry, whose answer was then taken for an automatic one and held
// back, and the list came back only with the next automatic login, a minute
// later. The answer to the user's Retry logs in at once.
TEST_F (PartialBackendTest, RetryLogsInAtOnceWhateverFailsMeanwhile)
{
    auto& mc = openWithTheFirstLoginFailingPartWay();
    ASSERT_TRUE (waitForLoginHeldBack());

    // The one held back waits for its list, which the backend holds, and
    // which then finds no backend either.
    backend().setFault (ownedList, fakebackend::Fault::drop().held());
    ASSERT_TRUE (pumpUntil ([&] { return backend().countHeld (ownedList) == 1; }));

    // From here on, another failure in a row would hold the next login back
    // for a minute.
    mc.setReconnectionBackoff ({ 60000, 60000 });

    // Retry: its probe is answered, but only once the held login's check
    // has failed.
    const auto checksSoFar = checks();
    backend().setFault (ApiPaths::connectionCheck, fakebackend::Fault::delay (1500));
    mc.offlinePage.retryButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return checks() == checksSoFar + 1; }));
    backend().setFault (ApiPaths::connectionCheck, fakebackend::Fault::drop());
    backend().release (ownedList);
    ASSERT_TRUE (pumpUntil ([&] { return checks() == checksSoFar + 2; }));
    EXPECT_TRUE (mc.isRetrying()) << "another request's failure ended the Retry";

    backend().clearFault (ownedList);
    backend().clearFault (ApiPaths::connectionCheck);
    ASSERT_TRUE (waitForWholeList (20000)) << "the answer to Retry was held back";
    EXPECT_FALSE (mc.isAutomaticLoginHeldBack());
    EXPECT_EQ (shownBox(), nullptr);
}

//==============================================================================
// A service that takes every connection and never answers (overloaded, or
// hung behind its proxy) is away, as one that refuses them is. A product's
// link request made during such a hang gets no whole reply within its
// limit, nor does the connection check after it: the download waits in its
// place, and goes on once the service is back and the same account has
// logged in again. It used to fail ("The download of ... failed"), and the
// product stayed uninstalled after the service came back.
TEST_F (PartialBackendTest, ADownloadWhoseLinkFindsTheServiceHungWaitsAndGoesOnOnceItIsBack)
{
    const juce::String archive ("/files/archives/QLPN-1.2.0-12.zip");
    const char* servicePaths[] = { ApiPaths::connectionCheck, "installer/token", "installer/families", ownedList,
                                   "installer/freeproducts", "installer/version", "installer/download" };

    writeUserSetting (SettingsIds::showWelcomePage, false);
    rememberDemoLogin();
    auto& mc = open();
    ASSERT_TRUE (waitForWholeList());
    ASSERT_TRUE (waitForLoginsEnd());

    auto* piano = findRow ("Quillet Piano");
    ASSERT_NE (piano, nullptr);
    const Product::Ptr product (piano->getProduct());
    auto& installer = mc.manager.getProductsInstallerManager();

    mc.manager.getApiManager().setRequestTimeout (1500);

    for (auto* path : servicePaths)
        backend().setFault (path, fakebackend::Fault::hold());

    piano->installButton.triggerClick();

    // The link request and then the check give up at their limits: the
    // download waits, and the offline page says why.
    ASSERT_TRUE (waitForOfflinePage (30000));
    ASSERT_TRUE (pumpUntil ([&] { return logFileContains ("Download Waits For The Backend For Product: " + juce::String (product->getId())); }));
    EXPECT_EQ (installer.getDownloadPhase (product.get()), DownloadAndInstallThread::Phase::waiting);
    EXPECT_TRUE (installer.hasDownload (product.get()));
    EXPECT_EQ (shownBox(), nullptr);
    EXPECT_EQ (backend().countRequests (archive), 0);

    // The service is back: the periodic probe finds it, the same account
    // logs in again, and the download goes on to its install.
    for (auto* path : servicePaths)
        backend().clearFault (path);

    mc.manager.getAccountAndLicenseManager().setProbeInterval (300);
    ASSERT_TRUE (waitForWholeList (30000));
    EXPECT_EQ (logins(), 2);

    ASSERT_TRUE (pumpUntil ([&] { auto* row = findRow ("Quillet Piano");
                                  return row != nullptr && row->getProduct()->getInstallStatus() == Product::InstallStatus::upToDate
                                          && row->getPhase() == CVQ_ProductRow::Phase::idle && installer.getNumThreads() == 0; }, 30000));
    EXPECT_EQ (backend().countRequests ("installer/download"), 2);
    EXPECT_EQ (backend().countRequests (archive), 1);
    EXPECT_EQ (shownBox(), nullptr);
}

// Retry pressed while the periodic probe is under way, and that probe then
// fails: only a probe started at or after the Retry answers it. The failed
// probe used to end the Retry (the offline page came back), and Retry's own
// answer, coming next, was taken for an automatic one and held back for the
// rest of the back-off after a login that failed part way.
TEST_F (PartialBackendTest, RetryIsAnsweredOnlyByAProbeStartedAtOrAfterIt)
{
    rememberDemoLogin();
    backend().setFault (ownedList, fakebackend::Fault::drop());
    auto& mc = open();
    mc.setReconnectionBackoff ({ 60000, 60000 });
    backend().setFault (ApiPaths::connectionCheck, fakebackend::Fault::drop());

    // The first login fails part way: the next one is held back for a minute.
    ASSERT_TRUE (waitForLoginHeldBack());
    ASSERT_TRUE (waitForLoginsEnd());
    backend().clearFault (ownedList);

    // The periodic probe goes out and hangs, to fail once let go.
    backend().setFault (ApiPaths::connectionCheck, fakebackend::Fault::drop().held().times (1));
    const auto checksSoFar = checks();
    mc.manager.getAccountAndLicenseManager().checkServerConnectionAsync();
    ASSERT_TRUE (pumpUntil ([&] { return backend().countHeld (ApiPaths::connectionCheck) == 1; }));

    // Retry: the checking page, while that probe still hangs.
    VisibilityChanges offlinePageChanges (mc.offlinePage);
    click (mc.offlinePage.retryButton);
    EXPECT_TRUE (mc.isRetrying());
    EXPECT_FALSE (mc.offlinePage.isVisible());

    // The probe from before the Retry fails. Retry's own probe goes out only
    // once that one's report has been heard, and is answered a while later.
    backend().setFault (ApiPaths::connectionCheck, fakebackend::Fault::delay (3000).times (1));
    backend().release (ApiPaths::connectionCheck);
    ASSERT_TRUE (pumpUntil ([&] { return checks() == checksSoFar + 2; }));
    EXPECT_TRUE (mc.isRetrying()) << "a probe sent before the Retry ended it";
    EXPECT_EQ (logins(), 1);

    // Retry's probe is answered: its login starts at once, not a minute later.
    ASSERT_TRUE (pumpUntil ([&] { return logins() == 2; }, 10000)) << "the answer to Retry was held back";
    EXPECT_FALSE (mc.isAutomaticLoginHeldBack());
    ASSERT_TRUE (waitForWholeList());
    EXPECT_EQ (offlinePageChanges.count, 1) << "the offline page came back in between";
    EXPECT_EQ (shownBox(), nullptr);
}
