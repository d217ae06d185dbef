/*
 * Checks how the Manager answers a log-out request while work is in progress and while none is.
 * Each test logs in against the fake backend, then asks for the log-out either through a button
 * inside a shown call-out or by calling requestLogOut directly. While a download or the login's
 * catalogue load runs, the request must show a refusal box through the presenter and keep the
 * stored login. With nothing running, the call-out closes and the stored login file and user info
 * go. SetUp serves one slowly delivered product, so a started download stays running throughout a
 * test.
 */
#include "ManagerTestSupport.h"

#include "CV_CalloutPresenter.h"
#include "CV_Constants.h"
#include "CV_SimpleMessageBox.h"
#include "CV_TextButton.h"

using namespace managertest;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    /** Stands for the account call-out: its "Log Out" button asks the Manager. */
    class AccountCallout : public juce::Component
    {
    public:
        explicit AccountCallout (std::function<void()> onLogOut)
        {
            // The button's click runs the given callback, so the request comes from inside the
            // shown call-out, as a user's press would.
            logOutButton.onClick = std::move (onLogOut);
            addAndMakeVisible (logOutButton);
            logOutButton.setBounds (10, 10, 180, 40);
            setSize (200, 60);
        }

        CV_TextButton logOutButton { "Log Out", "Log Out Button" };
    };

    class ManagerLogOutTest : public ManagerTest
    {
    protected:
        void SetUp() override
        {
            ManagerTest::SetUp();
            window.setSize (1024, 768);
            themes = std::make_unique<CV_GraphicThemes> (home.getChildFile ("cache"), home.getChildFile ("Languages"));
            presenter = std::make_unique<CV_CalloutPresenter> (window);

            const auto slow = installerFor ("QLPN", "Alpha");
            backend->addInstallerArchive (1, slow);
            // The fault slows the serving of this archive, so a download started by a test is
            // still running when the log-out is asked for.
            backend->setFault ("/files/archives/" + fakebackend::DemoProducts::archiveName (slow),
                               fakebackend::Fault::trickle (10000));
            // The catalogue has one product, id 1, matching the archive added for id 1, so
            // findProduct ("Alpha") finds it after login.
            backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha" } }));
        }

        void TearDown() override
        {
            // Teardown runs in a fixed order: the presenter goes first, then messages are pumped,
            // then the themes are released, and the Manager and backend go last in the base
            // teardown.
            presenter.reset();
            pumpMessages (10);
            themes.reset();
            ManagerTest::TearDown();
        }

        static fakebackend::DemoProducts::Installer installerFor (const juce::String& code, const juce::String& folder)
        {
            fakebackend::DemoProducts::Installer installer;
            installer.productCode = code;
            installer.folderName = folder;
            installer.version = "1.0.0";
            installer.build = 1;
            return installer;
        }

        /** Shows the account call-out and presses its button, as the user does. */
        void pressLogOutInCallout (CV_CalloutPresenter* presenterToPass, CV_GraphicThemes* themesToPass)
        {
            // The lambda copies both pointers, so the click passes exactly what the test gave,
            // null included.
            auto* callout = new AccountCallout ([=] { manager->requestLogOut (presenterToPass, themesToPass); });
            presenter->showCallout (callout, nullptr);
            callout->logOutButton.triggerClick();
            // triggerClick delivers the click through the message loop, so pumping is needed
            // before the request has been made.
            pumpMessages (50);
        }

        bool workerRunning()        { return manager->getAccountAndLicenseManager().isWorkerRunning(); }
        bool loginStored()          { return AppPaths::keystoreFile().existsAsFile(); }

        /** The login stays: no logout reaches the backend's record or the stored login. */
        void expectStillLoggedIn()
        {
            // The pump gives any asynchronous logout time to remove the stored login before the
            // checks run.
            pumpMessages (300);
            EXPECT_TRUE (loginStored());
            EXPECT_NE (manager->getUserInfo(), nullptr);
        }

        void expectRefusalBox()
        {
            auto* box = dynamic_cast<CV_SimpleMessageBox*> (presenter->getContent());
            // An ASSERT failing here returns only from this helper; the calling test goes on.
            ASSERT_NE (box, nullptr);
            ASSERT_TRUE (presenter->isShowingCallout());
            EXPECT_EQ (box->getTitleText(), "Log Out");
            EXPECT_EQ (box->getMessageText(), "There are actions in progress.\nPlease wait the completion before Log Out");
            EXPECT_EQ (box->confirmButton.getButtonText(), "Got it!");

            // Dismissable, and inside the window rather than on the desktop.
            auto* shown = dynamic_cast<CV_CalloutBox*> (presenter->getShownComponent());
            ASSERT_NE (shown, nullptr);
            EXPECT_TRUE (shown->dismissOnEscape);
            EXPECT_EQ (shown->getParentComponent(), &window);
            EXPECT_FALSE (presenter->getOverlay().isOnDesktop());
        }

        void startSlowDownload()
        {
            manager->downloadAndInstallProduct (findProduct ("Alpha"));
            // Once the installer recorder reports the download started, it counts as work in
            // progress.
            ASSERT_TRUE (pumpUntil ([&] { return installerRecorder.contains ("started:Alpha"); }));
        }

        juce::Component window;
        std::unique_ptr<CV_GraphicThemes> themes;
        std::unique_ptr<CV_CalloutPresenter> presenter;
    };
}

TEST_F (ManagerLogOutTest, ARunningDownloadRefusesWithABoxShownFromTheCalloutsOwnButton)
{
    createManager();
    logInAndWait();
    // The login's background worker must have finished, so the running download is the only work
    // in progress.
    ASSERT_TRUE (pumpUntil ([&] { return ! workerRunning(); }));
    ASSERT_TRUE (loginStored());
    startSlowDownload();

    pressLogOutInCallout (presenter.get(), themes.get());

    expectRefusalBox();
    expectStillLoggedIn();
    // Refusing the log-out leaves the download running.
    EXPECT_EQ (manager->getProductsInstallerManager().getNumRunningDownloads(), 1);

    // "Got it!" only closes the box.
    dynamic_cast<CV_SimpleMessageBox*> (presenter->getContent())->confirmButton.triggerClick();
    pumpMessages (50);
    EXPECT_FALSE (presenter->isShowingCallout());
    expectStillLoggedIn();
}

TEST_F (ManagerLogOutTest, WithNothingRunningTheCalloutIsHiddenAndTheLogoutStarts)
{
    createManager();
    logInAndWait();
    ASSERT_TRUE (pumpUntil ([&] { return ! workerRunning(); }));
    ASSERT_TRUE (loginStored());

    pressLogOutInCallout (presenter.get(), themes.get());

    EXPECT_FALSE (presenter->isShowingCallout());
    // The logout itself finishes asynchronously: the stored file and the user info disappear only
    // after pumping.
    EXPECT_TRUE (pumpUntil ([&] { return ! loginStored() && manager->getUserInfo() == nullptr; }));
}

TEST_F (ManagerLogOutTest, ALoginStillLoadingTheCatalogueRefuses)
{
    // The delayed products reply keeps the login's worker busy loading the catalogue.
    backend->setFault ("installer/products", fakebackend::Fault::delay (1500));
    createManager();
    manager->getAccountAndLicenseManager().logIn (userName, password);
    // Waiting for the request makes sure the worker is mid-load when the log-out is asked for.
    ASSERT_TRUE (backend->waitForRequest ("installer/products", 10000).has_value());
    ASSERT_TRUE (workerRunning());

    manager->requestLogOut (presenter.get(), themes.get());
    expectRefusalBox();

    // Once the catalogue is in, the log-out goes through.
    ASSERT_TRUE (pumpUntil ([&] { return recorder.contains ("updated:true") && ! workerRunning(); }, 20000));
    EXPECT_TRUE (loginStored());
    manager->requestLogOut (presenter.get(), themes.get());
    EXPECT_FALSE (presenter->isShowingCallout());
    EXPECT_TRUE (pumpUntil ([&] { return ! loginStored(); }));
}

TEST_F (ManagerLogOutTest, WithoutAPresenterTheLogoutStartsOrNothingHappens)
{
    createManager();
    logInAndWait();
    ASSERT_TRUE (pumpUntil ([&] { return ! workerRunning(); }));
    startSlowDownload();

    // Work in progress: no box to show it in, and nothing else either.
    manager->requestLogOut (nullptr, themes.get());
    // When the presenter or the themes are null, the refusal has nowhere to be shown, so nothing
    // happens.
    manager->requestLogOut (presenter.get(), nullptr);
    EXPECT_FALSE (presenter->isShowingCallout());
    expectStillLoggedIn();

    manager->getProductsInstallerManager().cancelDownload (findProduct ("Alpha"));
    // With the download cancelled, nothing is running any more.
    ASSERT_EQ (manager->getProductsInstallerManager().getNumRunningDownloads(), 0);

    // Nothing in progress: the logout starts; a call-out shown stays, as no presenter was given.
    presenter->showCallout (new AccountCallout ({}), nullptr);
    // With both arguments null and nothing running, the logout still starts, but the call-out
    // shown just above is left open.
    manager->requestLogOut (nullptr, nullptr);
    EXPECT_TRUE (presenter->isShowingCallout());
    EXPECT_TRUE (pumpUntil ([&] { return ! loginStored() && manager->getUserInfo() == nullptr; }));
}
