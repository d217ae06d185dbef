#include "MainComponentHarness.h"

#include "CV_Constants.h"
#include "KeyStore.h"
#include "MessagePump.h"

using apptest::demoPassword;
using apptest::demoUser;
using testsupport::pumpUntil;

namespace
{
    /** A backend that answers, but slowly: the program waits for it, within limits, and never takes it for gone. */
    class SlowBackendTest : public apptest::MainComponentHarness
    {
    protected:
        juce::String requestLog()   { return main().manager.getApiManager().getLogFile().loadFileAsString(); }
    };
}

// A probe whose answer trickles in for longer than its limit got none: the
// window opens at that limit, on the offline page.
TEST_F (SlowBackendTest, ATricklingProbeAnswerOpensTheWindowOnTheOfflinePageAtTheProbesLimit)
{
    // About 120 bytes a second for a minute: the connection never falls silent.
    backend().setFault (ApiPaths::connectionCheck, fakebackend::Fault::trickleAt (120, 60000));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto& mc = open();
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;

    EXPECT_LT (tookMs, ApiManager::probeTimeoutMs + 10000.0) << "the window waited for the whole trickle";
    EXPECT_TRUE (mc.isOffline()) << "an answer not whole within the probe's limit is none";
    EXPECT_TRUE (mc.isShowing());
    ASSERT_TRUE (waitForOfflinePage());
}

TEST_F (SlowBackendTest, ARememberedLoginAnsweredAfterSixSecondsStillLogsIn)
{
    rememberDemoLogin();
    backend().setFault ("installer/token", fakebackend::Fault::delay (6000).times (1));

    auto& mc = open();
    ASSERT_TRUE (waitForPage (mc.splashScreen));
    ASSERT_TRUE (waitForPage (mc.mainView, 20000));

    EXPECT_FALSE (mc.isOffline());
    EXPECT_TRUE (KeyStore().exists());
    EXPECT_FALSE (requestLog().contains (">> Offline"));
    EXPECT_FALSE (requestLog().contains ("Attempt to Log Out"));
}

TEST_F (SlowBackendTest, AProductListThatTricklesEndsInTimeAndLogOutIsPossibleAgain)
{
    auto& mc = open();
    ASSERT_TRUE (waitForPage (mc.loginView));

    // The list's whole time is shortened here; the program's own is a minute.
    mc.manager.getApiManager().setRequestTimeout (2000);
    backend().setFault ("installer/products", fakebackend::Fault::trickleAt (120, 120000));
    logIn (demoUser, demoPassword);
    ASSERT_TRUE (waitForPage (mc.mainView));

    auto& accountManager = mc.manager.getAccountAndLicenseManager();
    ASSERT_TRUE (pumpUntil ([&] { return ! mc.mainView.isFetching && ! accountManager.isWorkerRunning(); }, 30000))
        << "the product page is still fetching";

    EXPECT_FALSE (mc.isOffline());
    EXPECT_TRUE (requestLog().contains (">> Offline - No Whole Reply In Time"));

    mc.manager.requestLogOut (&mc.calloutPresenter, &mc.themes);
    EXPECT_FALSE (mc.calloutPresenter.isShowingCallout()) << "the log-out was refused";
    ASSERT_TRUE (waitForPage (mc.loginView));
    EXPECT_FALSE (KeyStore().exists());
}
