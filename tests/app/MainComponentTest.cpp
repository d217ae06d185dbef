#include "MainComponentHarness.h"
#include "CVQ_OpenGLSupport.h"

#include "CVQ_AccountInfo.h"
#include "CVQ_MainMenuGeneral.h"
#include "CV_Constants.h"
#include "CV_SimpleMessageBox.h"
#include "CVQ_UpdateBox.h"
#include "KeyStore.h"
#include "MessagePump.h"
#include "MouseDriver.h"

#include <sys/stat.h>
#include <thread>

using apptest::demoPassword;
using apptest::demoUser;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    class MainComponentTest : public apptest::MainComponentHarness
    {
    protected:
        juce::String splashTitle()      { return main().splashScreen.titleText.getText(); }
        int tokenRequests()             { return backend().countRequests ("installer/token"); }

        void logInAsDemo()
        {
            open();
            ASSERT_TRUE (waitForPage (main().loginView));
            logIn (demoUser, demoPassword);
            ASSERT_TRUE (waitForPage (main().mainView));
        }

        /** The message box shown now, or nullptr. */
        CV_SimpleMessageBox* shownMessageBox()
        {
            auto& presenter = main().calloutPresenter;
            return presenter.isShowingCallout() ? dynamic_cast<CV_SimpleMessageBox*> (presenter.getContent()) : nullptr;
        }

        /** Installs the first product that can be installed, with its link
            refused, and waits until the refusal has reached the program;
            returns the product's name.
        */
        juce::String installWithARefusedLink()
        {
            auto& mc = main();
            auto& installer = mc.manager.getProductsInstallerManager();
            Product* product = nullptr;

            for (auto* p : mc.manager.getProducts())
                if (product == nullptr && p->canBeInstalled())
                    product = p;

            EXPECT_NE (product, nullptr);

            if (product == nullptr)
                return {};

            const auto requests = backend().countRequests ("installer/download");
            backend().setFault ("installer/download", fakebackend::Fault::httpStatus (404));
            mc.mainViewController.installProduct (product);
            EXPECT_TRUE (pumpUntil ([&] { return backend().countRequests ("installer/download") == requests + 1
                                                  && installer.getNumThreads() == 0; }, 20000));
            pumpMessages (300);
            return product->getName();
        }

        static juce::String refusedLinkMessage (const juce::String& name)
        {
            return "It seems that the download link is not valid or file for " + name + " doesn't exist.\n"
                   "Please retry. If the problem persists, contact the Corvane support.";
        }
    };
}

//==============================================================================
TEST (MainComponentSize, NinetyFivePercentOfTheMainDisplayAtMost1024By768)
{
    struct Case { std::optional<juce::Rectangle<int>> display; int width, height; };

    const std::vector<Case> cases
    {
        { juce::Rectangle<int> (0, 0, 1920, 1080), 1024, 768 },
        { juce::Rectangle<int> (0, 0, 1024, 768),  973,  730 },
        { juce::Rectangle<int> (0, 0, 1078, 808),  1024, 768 },
        { juce::Rectangle<int> (0, 0, 1077, 807),  1023, 767 },
        { juce::Rectangle<int> (0, 0, 800, 600),   760,  570 },
        { std::nullopt,                            1024, 768 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.display.has_value() ? c.display->toString() : juce::String ("no main display"));
        const auto size = MainComponent::getContentSizeFor (c.display);
        EXPECT_EQ (size.getWidth(), c.width);
        EXPECT_EQ (size.getHeight(), c.height);
    }
}

//==============================================================================
TEST_F (MainComponentTest, ReachableWithoutStoredLoginOpensOnTheLoginPageWithoutHeader)
{
    auto& mc = open();

    // The start-up probe has answered before the constructor returned.
    EXPECT_FALSE (mc.isOffline());
    EXPECT_FALSE (mc.isRetrying());
    EXPECT_GE (backend().countRequests (ApiPaths::connectionCheck), 1);
    EXPECT_EQ (mc.getBounds().getWidth(), MainComponent::getContentSizeForMainDisplay().getWidth());
    EXPECT_EQ (mc.getBounds().getHeight(), MainComponent::getContentSizeForMainDisplay().getHeight());
    EXPECT_EQ (&mc.getLookAndFeel(), &mc.lookAndFeel);

    ASSERT_TRUE (waitForPage (mc.loginView));
    EXPECT_FALSE (mc.header.isShowing());
    EXPECT_EQ (mc.loginView.titleText.getText(), AppInfo::name);
    EXPECT_EQ (mc.themes.getCurrentThemeName(), ThemeIds::bright);
    EXPECT_EQ (tokenRequests(), 0);

    // The offline page lies above the page frame, hidden.
    EXPECT_GT (mc.getIndexOfChildComponent (&mc.offlinePage), mc.getIndexOfChildComponent (&mc.pageFrame));
    EXPECT_FALSE (mc.offlinePage.isVisible());
}

TEST_F (MainComponentTest, UnreachableAtStartOpensOnTheOfflinePage)
{
    auto& mc = open (getUnreachableUrl());

    EXPECT_TRUE (mc.isOffline());
    EXPECT_FALSE (mc.isRetrying());
    ASSERT_TRUE (waitForOfflinePage());
    EXPECT_EQ (mc.offlinePage.getBounds(), mc.getLocalBounds());

    // The hidden page frame still holds the checking page.
    EXPECT_FALSE (mc.pageFrame.isVisible());
    EXPECT_EQ (mc.pageFrame.getContent(), &mc.splashScreen);
    EXPECT_EQ (splashTitle(), MainComponent::checkingConnectionText);
}

TEST_F (MainComponentTest, StoredLoginShowsTheSplashThenTheMainViewWithHeader)
{
    rememberDemoLogin();
    backend().setFault ("installer/token", fakebackend::Fault::delay (1500));

    auto& mc = open();

    ASSERT_TRUE (waitForPage (mc.splashScreen));
    ASSERT_TRUE (pumpUntil ([&] { return splashTitle() == MainComponent::loadingUserText; }));
    EXPECT_FALSE (mc.loginView.busy);

    ASSERT_TRUE (waitForPage (mc.mainView));
    EXPECT_EQ (mc.pageFrame.getHeader(), &mc.header);
    EXPECT_TRUE (mc.header.isShowing());
    EXPECT_FALSE (mc.loginView.busy);
    EXPECT_FALSE (mc.loginView.showError);
    EXPECT_EQ (tokenRequests(), 1);
}

TEST_F (MainComponentTest, RepliesWhileReachableStartNoSecondAutomaticLogin)
{
    rememberDemoLogin();
    auto& mc = open();
    ASSERT_TRUE (waitForPage (mc.mainView));
    ASSERT_EQ (tokenRequests(), 1);

    mc.manager.getAccountAndLicenseManager().checkServerConnection();
    mc.manager.getAccountAndLicenseManager().checkServerConnection();
    pumpMessages (300);

    EXPECT_EQ (tokenRequests(), 1);
    EXPECT_TRUE (isShowing (mc.mainView));
}

TEST_F (MainComponentTest, RacingBackOnlineRepliesStartExactlyOneAutomaticLogin)
{
    rememberDemoLogin();
    auto& mc = open();
    ASSERT_TRUE (waitForPage (mc.mainView));
    ASSERT_EQ (tokenRequests(), 1);

    // The login's own requests (catalogue, version) are over, so that nothing but this test reports.
    ASSERT_TRUE (pumpUntil ([&] { return ! mc.manager.getAccountAndLicenseManager().isWorkerRunning(); }));

    ApiManager::Listener& listener = mc;
    const ApiManager::ReportSource request;
    listener.serverStatusNotify (ApiManager::ServerStatus::offline, 0, request);
    ASSERT_TRUE (waitForOfflinePage());

    // Replies from several workers arrive at once.
    std::vector<std::thread> workers;

    for (int i = 0; i < 6; ++i)
        workers.emplace_back ([&listener, &request] { listener.serverStatusNotify (ApiManager::ServerStatus::online, 200, request); });

    for (auto& w : workers)
        w.join();

    ASSERT_TRUE (waitForPage (mc.mainView));
    pumpMessages (500);
    EXPECT_EQ (tokenRequests(), 2);
}

TEST_F (MainComponentTest, GoingOfflineEmptiesTheListAndCoversTheWindowUntilRetry)
{
    logInAsDemo();
    auto& mc = main();

    // The demo catalogue fills the list first.
    ASSERT_TRUE (pumpUntil ([&] { return mc.mainView.list.getNumItems() > 0 && ! mc.mainViewController.isBuildingList(); }));

    stopBackend();
    mc.manager.getAccountAndLicenseManager().checkServerConnectionAsync();

    ASSERT_TRUE (waitForOfflinePage());
    EXPECT_EQ (mc.mainView.list.getNumItems(), 0);
    EXPECT_EQ (mc.pageFrame.getContent(), &mc.mainView);

    // Retry while the backend is still away: the checking page, then offline again.
    click (mc.offlinePage.retryButton);
    EXPECT_TRUE (mc.pageFrame.isVisible());
    EXPECT_FALSE (mc.offlinePage.isVisible());
    EXPECT_EQ (mc.pageFrame.getContent(), &mc.splashScreen);
    EXPECT_EQ (splashTitle(), MainComponent::checkingConnectionText);
    ASSERT_TRUE (waitForOfflinePage());

    // Back: the remembered login takes the user to the main view again.
    startBackend();
    click (mc.offlinePage.retryButton);
    ASSERT_TRUE (waitForPage (mc.mainView));
    EXPECT_EQ (tokenRequests(), 1);   // counted by the new backend: the one automatic login
}

TEST_F (MainComponentTest, RetryWithoutStoredLoginLeadsBackToTheLoginPage)
{
    stopBackend();
    auto& mc = open();
    ASSERT_TRUE (waitForOfflinePage());

    startBackend();
    backend().setFault (ApiPaths::connectionCheck, fakebackend::Fault::delay (1000));
    click (mc.offlinePage.retryButton);

    // The checking page shows while the probe waits for its answer.
    EXPECT_TRUE (mc.isRetrying());
    ASSERT_TRUE (pumpUntil ([&] { return mc.pageFrame.isShowing() && mc.splashScreen.isShowing(); }));
    EXPECT_EQ (splashTitle(), MainComponent::checkingConnectionText);
    EXPECT_TRUE (mc.isRetrying());

    ASSERT_TRUE (waitForPage (mc.loginView));
    EXPECT_EQ (tokenRequests(), 0);
}

TEST_F (MainComponentTest, ALostReplyToTheAutomaticLoginKeepsTheRememberedLoginForRetryAndTheNextStart)
{
    for (const auto& fault : { fakebackend::Fault::drop(), fakebackend::Fault::emptyReply (502) })
    {
        SCOPED_TRACE (fault.kind == fakebackend::Fault::Kind::drop ? "dropped" : "empty 502");
        rememberDemoLogin();
        backend().clearFaults();
        backend().setFault ("installer/token", fakebackend::Fault (fault).times (1));

        auto& mc = open();
        ASSERT_TRUE (waitForOfflinePage());
        ASSERT_TRUE (pumpUntil ([&] { return ! mc.manager.getAccountAndLicenseManager().isWorkerRunning(); }));
        EXPECT_TRUE (KeyStore().exists());
        const auto log = mc.manager.getApiManager().getLogFile().loadFileAsString();
        EXPECT_TRUE (log.contains ("Failed To Log In"));
        EXPECT_TRUE (log.contains ("No Reply - Not Logged In"));
        EXPECT_FALSE (log.contains ("Invalid User"));

        // Retry logs in again with what was kept.
        click (mc.offlinePage.retryButton);
        ASSERT_TRUE (waitForPage (mc.mainView));
        close();

        // So does the next start.
        backend().clearRequests();
        auto& again = open();
        ASSERT_TRUE (waitForPage (again.mainView));
        EXPECT_EQ (tokenRequests(), 1);
        close();
    }
}

TEST_F (MainComponentTest, LogOutClosesTheMenuAndReturnsToTheLoginPage)
{
    logInAsDemo();
    auto& mc = main();
    ASSERT_TRUE (KeyStore().exists());

    mc.navigate (MainMenuCaptions::mainMenu, {});
    ASSERT_TRUE (pumpUntil ([&] { return mc.pageFrame.getSidePanelPosition() >= 1.0f; }));
    EXPECT_EQ (mc.pageFrame.getSidePanel(), &mc.mainMenu);

    // The login's catalogue work must have ended before a log-out is taken.
    ASSERT_TRUE (pumpUntil ([&] { return ! mc.manager.getAccountAndLicenseManager().isWorkerRunning(); }));
    mc.manager.requestLogOut (&mc.calloutPresenter, &mc.themes);

    ASSERT_TRUE (waitForPage (mc.loginView));
    ASSERT_TRUE (pumpUntil ([&] { return mc.pageFrame.getSidePanelPosition() <= 0.0f; }));
    EXPECT_EQ (mc.pageFrame.getHeader() != nullptr && mc.header.isShowing(), false);
    EXPECT_FALSE (KeyStore().read() != nullptr);

    // The user name stays; the password does not, nor can undo bring it back.
    EXPECT_EQ (mc.loginView.usernameEditor.getText(), demoUser);
    EXPECT_EQ (mc.loginView.passwordEditor.getText(), juce::String());
    mc.loginView.passwordEditor.undo();
    EXPECT_EQ (mc.loginView.passwordEditor.getText(), juce::String());
}

// A failure never takes the place of the account call-out: it is told once
// the call-out has closed.
TEST_F (MainComponentTest, AFailureWhileTheAccountCallOutIsOpenIsToldOnceItCloses)
{
    writeUserSetting (SettingsIds::showWelcomePage, false);
    logInAsDemo();
    auto& mc = main();
    ASSERT_TRUE (pumpUntil ([&] { return mc.mainView.list.getNumItems() > 0 && ! mc.mainViewController.isBuildingList(); }));

    click (mc.header.accountButton);
    ASSERT_TRUE (pumpUntil ([&] { return mc.calloutPresenter.isShowingCallout()
                                      && dynamic_cast<CVQ_AccountInfo*> (mc.calloutPresenter.getContent()) != nullptr; }));
    auto* account = mc.calloutPresenter.getContent();

    const auto name = installWithARefusedLink();
    EXPECT_TRUE (mc.calloutPresenter.isShowingCallout());
    EXPECT_EQ (mc.calloutPresenter.getContent(), account);

    // A click beside the call-out closes it.
    click (mc.mainView.list);
    ASSERT_TRUE (pumpUntil ([&] { return shownMessageBox() != nullptr; })) << "the failure was lost";
    EXPECT_EQ (shownMessageBox()->getMessageText(), refusedLinkMessage (name));
}

// A failure the user has closed stays closed when the update's box comes
// in between the close and the presenter's notice of it: the Manager posts
// the update's start from its download thread whenever it comes.
TEST_F (MainComponentTest, AFailureClosedJustBeforeTheUpdateBoxStaysClosed)
{
    writeUserSetting (SettingsIds::showWelcomePage, false);
    logInAsDemo();
    auto& mc = main();
    ASSERT_TRUE (pumpUntil ([&] { return mc.mainView.list.getNumItems() > 0 && ! mc.mainViewController.isBuildingList(); }));

    installWithARefusedLink();
    ASSERT_TRUE (pumpUntil ([&] { return shownMessageBox() != nullptr; }));

    juce::MessageManager::callAsync ([weak = juce::Component::SafePointer<MainComponent> (&mc)]
    {
        if (auto* component = weak.getComponent())
            static_cast<Manager::Listener&> (*component).selfUpdateDownloadStarted ({});
    });

    // A click beside the box closes it.
    testsupport::MouseDriver mouse (mc);
    mouse.click ({ 5.0f, 5.0f });
    ASSERT_TRUE (pumpUntil ([&] { return dynamic_cast<CVQ_UpdateBox*> (mc.calloutPresenter.getContent()) != nullptr
                                      && mc.calloutPresenter.isShowingCallout(); }));

    click (dynamic_cast<CVQ_UpdateBox*> (mc.calloutPresenter.getContent())->cancelButton);
    pumpMessages (300);
    EXPECT_FALSE (mc.calloutPresenter.isShowingCallout()) << "the closed failure came back: "
        << (shownMessageBox() != nullptr ? shownMessageBox()->getMessageText() : mc.calloutPresenter.getContent()->getName());
}

// A logout takes away whatever is shown. A failure's box it takes away was
// not read: it comes back as the failures that wait across a logout do, and
// once only. Here the General page's Logout comes once the failure's box is
// up, as a press of its key just before the box came would: the framework
// posts a button's click, from a key as from triggerClick, so the click
// arrives after the box.
TEST_F (MainComponentTest, AFailureBoxThatALogOutHidesComesBack)
{
    writeUserSetting (SettingsIds::showWelcomePage, false);
    logInAsDemo();
    auto& mc = main();
    ASSERT_TRUE (pumpUntil ([&] { return mc.mainView.list.getNumItems() > 0 && ! mc.mainViewController.isBuildingList(); }));
    ASSERT_TRUE (pumpUntil ([&] { return ! mc.manager.getAccountAndLicenseManager().isWorkerRunning(); }));

    mc.navigate (MainMenuCaptions::mainMenu, { MainMenuCaptions::general });
    ASSERT_TRUE (pumpUntil ([&] { return mc.pageFrame.getSidePanelPosition() >= 1.0f && mc.mainMenu.generalPage != nullptr; }));

    const auto name = installWithARefusedLink();
    ASSERT_TRUE (pumpUntil ([&] { return shownMessageBox() != nullptr; }));

    mc.mainMenu.generalPage->logoutButton.triggerClick();
    ASSERT_TRUE (waitForPage (mc.loginView));
    ASSERT_TRUE (pumpUntil ([&] { return shownMessageBox() != nullptr; })) << "the failure was lost";
    EXPECT_EQ (shownMessageBox()->getMessageText(), refusedLinkMessage (name));

    click (shownMessageBox()->confirmButton);
    pumpMessages (300);
    EXPECT_FALSE (mc.calloutPresenter.isShowingCallout());

    logIn (demoUser, demoPassword);
    ASSERT_TRUE (waitForPage (mc.mainView)) << "the login page says: " << mc.loginView.getErrorMessage();
    pumpMessages (300);
    EXPECT_FALSE (mc.calloutPresenter.isShowingCallout()) << "the failure came twice";
}

TEST_F (MainComponentTest, ALogOutAfterTheAutomaticLoginLeavesTheRememberedUserNameOnTheLoginPage)
{
    rememberDemoLogin();
    auto& mc = open();
    ASSERT_TRUE (waitForPage (mc.mainView));
    ASSERT_TRUE (pumpUntil ([&] { return ! mc.manager.getAccountAndLicenseManager().isWorkerRunning(); }));

    mc.manager.requestLogOut (&mc.calloutPresenter, &mc.themes);

    ASSERT_TRUE (waitForPage (mc.loginView));
    EXPECT_FALSE (KeyStore().read() != nullptr);
    EXPECT_EQ (mc.loginView.usernameEditor.getText(), juce::String (demoUser));
    EXPECT_EQ (mc.loginView.passwordEditor.getText(), juce::String());
}

TEST_F (MainComponentTest, NavigateKnowsItsPageNamesExactly)
{
    logInAsDemo();
    auto& mc = main();

    mc.navigate ("main view", {});
    mc.navigate ("Login Page", {});
    EXPECT_EQ (mc.pageFrame.getContent(), &mc.mainView);

    mc.navigate ("Login", { "ignored" });
    EXPECT_EQ (mc.pageFrame.getContent(), &mc.loginView);
    EXPECT_FALSE (mc.header.isShowing());

    mc.navigate ("Splash Screen", { "ignored" });
    EXPECT_EQ (mc.pageFrame.getContent(), &mc.splashScreen);
    EXPECT_EQ (splashTitle(), MainComponent::loadingUserText);

    mc.navigate ("Main View", {});
    EXPECT_EQ (mc.pageFrame.getContent(), &mc.mainView);
    EXPECT_EQ (mc.pageFrame.getHeader(), &mc.header);

    mc.navigate (MainMenuCaptions::mainMenu, { MainMenuCaptions::general });
    EXPECT_EQ (mc.pageFrame.getSidePanel(), &mc.mainMenu);
    EXPECT_TRUE (mc.mainMenu.isVisible());
    ASSERT_TRUE (pumpUntil ([&] { return mc.pageFrame.getSidePanelPosition() >= 1.0f; }));
}

TEST_F (MainComponentTest, ThemeAndFocusOutlineFollowTheSettings)
{
    writeUserSetting (SettingsIds::darkMode, true);
    writeUserSetting (SettingsIds::outlineFocus, true);

    auto& mc = open();
    EXPECT_EQ (mc.themes.getCurrentThemeName(), ThemeIds::dark);
    EXPECT_TRUE (mc.themes.showFocusOutline);
    ASSERT_TRUE (waitForPage (mc.loginView));

    ASSERT_NE (mc.loginView.getPicture(), nullptr);
    EXPECT_TRUE (mc.loginView.getPicture()->hasLightMarks());
    EXPECT_TRUE (mc.offlinePage.getLogo()->hasLightMarks());

    auto& settings = mc.manager.getSettings();
    settings.getDarkModeValue() = false;
    EXPECT_EQ (mc.themes.getCurrentThemeName(), ThemeIds::bright);

    // The offline page's logo follows, so that it stays visible on the background.
    EXPECT_FALSE (mc.offlinePage.getLogo()->hasLightMarks());

    // Another setting re-applies the outline flag and keeps the theme.
    mc.themes.showFocusOutline = false;
    settings.getExcludeFreeProductsFromInstallAllValue() = true;
    EXPECT_EQ (mc.themes.getCurrentThemeName(), ThemeIds::bright);
    EXPECT_TRUE (mc.themes.showFocusOutline);

    settings.getOutlineFocusValue() = false;
    EXPECT_FALSE (mc.themes.showFocusOutline);

    settings.getDarkModeValue() = true;
    EXPECT_EQ (mc.themes.getCurrentThemeName(), ThemeIds::dark);
}

TEST_F (MainComponentTest, OpenGLRenderingFollowsItsSettingWhereTheDisplayHasIt)
{
    auto& mc = open();
    EXPECT_FALSE (mc.openGLContext.isAttached());

    mc.manager.getSettings().getOpenGLRenderValue() = true;
    pumpMessages (200);
    EXPECT_EQ (mc.openGLContext.isAttached(), CVQ_OpenGLSupport::isAvailable());

    // A display without GL keeps software drawing; either way the window still draws.
    mc.manager.getSettings().getOpenGLRenderValue() = false;
    EXPECT_FALSE (mc.openGLContext.isAttached());
    ASSERT_TRUE (waitForPage (mc.loginView));
}

//==============================================================================
namespace
{
    class SelfUpdateTest : public MainComponentTest
    {
    protected:
        juce::File argumentsFile;

        void offerUpdate (bool serveInstaller)
        {
            argumentsFile = home.getChildFile ("installer-arguments.txt");

            if (! serveInstaller)
            {
                backend().setFault ("/files/updates/quillet-update.sh", fakebackend::Fault::httpStatus (404));
            }
            else
            {
                // Long enough to be sent slowly when a test trickles it.
                const auto script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argumentsFile.getFullPathName() + "'\n"
                                  + "# " + juce::String::repeatedString ("update ", 100) + "\n";
                backend().addFile ("updates/quillet-update.sh", juce::MemoryBlock (script.toRawUTF8(), script.getNumBytesAsUTF8()));
            }

            fakebackend::FakeBackend::AppVersion version;
            version.version = "1.0.12";
            version.build = "300";
            version.file = backend().getFileUrl ("updates/quillet-update.sh");
            backend().setAppVersion (version);
        }

        /** The shown box's control of that name, found without knowing the box's class. */
        juce::Component* findInBox (const juce::String& name)
        {
            auto* box = main().calloutPresenter.isShowingCallout() ? main().calloutPresenter.getContent() : nullptr;

            if (box != nullptr)
                for (auto* child : box->getChildren())
                    if (child->getName() == name)
                        return child;

            return nullptr;
        }

        /** What the update's download has written so far, in its folder under "temp". */
        int partialFiles() const
        {
            return AppPaths::tempFolder().findChildFiles (juce::File::findFiles, true, "*.part").size();
        }

        /** The failure is told in a box; confirming it leaves the program where it was. */
        void expectFailureSaidAndProgramKept (const juce::String& message)
        {
            auto& mc = main();
            ASSERT_TRUE (pumpUntil ([&] { return dynamic_cast<CV_SimpleMessageBox*> (mc.calloutPresenter.getContent()) != nullptr
                                              && mc.calloutPresenter.isShowingCallout(); }, 20000));
            auto* box = dynamic_cast<CV_SimpleMessageBox*> (mc.calloutPresenter.getContent());
            EXPECT_EQ (box->getMessageText(), message);
            EXPECT_EQ (quitRequests, 0);

            click (box->confirmButton);
            ASSERT_TRUE (pumpUntil ([&] { return ! mc.calloutPresenter.isShowingCallout(); }));
            EXPECT_TRUE (isShowing (mc.mainView));
            EXPECT_EQ (quitRequests, 0);
        }
    };
}

TEST_F (SelfUpdateTest, DownloadedUpdateIsStartedUnattendedAndTheProgramQuits)
{
    offerUpdate (true);
    logInAsDemo();
    auto& mc = main();

    ASSERT_TRUE (pumpUntil ([&] { return quitRequests > 0; }, 20000));
    ASSERT_EQ (startedInstallers.size(), 1u);
    EXPECT_EQ (startedInstallers[0].arguments, juce::StringArray ({ "--mode", "unattended" }));
    EXPECT_TRUE (startedInstallers[0].file.hasFileExtension ("sh"));
    struct stat info {};
    ASSERT_EQ (::stat (startedInstallers[0].file.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_NE (info.st_mode & S_IXUSR, 0u);
    EXPECT_EQ (quitRequests, 1);
    EXPECT_FALSE (mc.calloutPresenter.isShowingCallout());

    // The installer really ran, with its two words.
    ASSERT_TRUE (pumpUntil ([&] { return argumentsFile.loadFileAsString() == "--mode\nunattended\n"; }));
}

// The update's installer may still run when the program is opened again,
// even twice: its file stays until it has ended.
TEST_F (SelfUpdateTest, AnUpdateInstallerThatStillRunsKeepsItsFileAcrossStarts)
{
    const auto release = home.getChildFile ("release");
    const auto copy = home.getChildFile ("installer-copy");
    const auto script = "#!/bin/sh\n"
                        "i=0; while [ ! -e '" + release.getFullPathName() + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                        "cat \"$0\" > '" + copy.getFullPathName() + ".tmp'; mv '" + copy.getFullPathName() + ".tmp' '" + copy.getFullPathName() + "'\n";
    backend().addFile ("updates/quillet-update.sh", juce::MemoryBlock (script.toRawUTF8(), script.getNumBytesAsUTF8()));
    fakebackend::FakeBackend::AppVersion version;
    version.version = "1.0.12";
    version.file = backend().getFileUrl ("updates/quillet-update.sh");
    backend().setAppVersion (version);

    logInAsDemo();
    ASSERT_TRUE (pumpUntil ([&] { return quitRequests > 0; }, 20000));
    ASSERT_EQ (startedInstallers.size(), 1u);
    const auto installer = startedInstallers[0].file;

    // The program quits; the update installed, the next starts find no newer version.
    close();
    version.version = "1.0.11";
    backend().setAppVersion (version);

    for (int run = 0; run < 2; ++run)
    {
        open();
        ASSERT_TRUE (waitForPage (main().mainView));
        close();
        EXPECT_TRUE (installer.existsAsFile()) << "run " << run;
    }

    release.create();
    ASSERT_TRUE (pumpUntil ([&] { return copy.existsAsFile(); }, 20000));
    EXPECT_EQ (copy.loadFileAsString(), script);
    release.deleteFile();
}

TEST_F (SelfUpdateTest, WaitingBoxShowsWhileTheUpdateDownloads)
{
    offerUpdate (true);
    backend().setFault ("/files/updates/quillet-update.sh", fakebackend::Fault::trickle (2000));
    logInAsDemo();
    auto& mc = main();

    ASSERT_TRUE (pumpUntil ([&] { return dynamic_cast<CVQ_UpdateBox*> (mc.calloutPresenter.getContent()) != nullptr
                                      && mc.calloutPresenter.isShowingCallout(); }, 20000));
    auto* box = dynamic_cast<CVQ_UpdateBox*> (mc.calloutPresenter.getContent());
    EXPECT_EQ (box->getTitleText(), "Update Available");
    EXPECT_EQ (box->getMessageText(), "Updating Corvane Quillet");
    EXPECT_TRUE (box->getSpinner().isSpinning());
    EXPECT_TRUE (box->cancelButton.isShowing());
    EXPECT_EQ (quitRequests, 0);
    ASSERT_TRUE (pumpUntil ([&] { return quitRequests == 1; }, 20000));
}

// An update that crawls in can be left: Cancel takes the box away at once,
// the download's transfer stops and leaves nothing, and the program goes on
// with the version it has.
TEST_F (SelfUpdateTest, CancelLeavesTheUpdateAndTheProgramGoesOn)
{
    offerUpdate (true);
    backend().setFault ("/files/updates/quillet-update.sh", fakebackend::Fault::trickle (120000));
    logInAsDemo();
    auto& mc = main();

    ASSERT_TRUE (pumpUntil ([&] { return findInBox ("Cancel Button") != nullptr && partialFiles() == 1; }, 20000))
        << "the update box offers no way out";
    EXPECT_FALSE (mc.manager.getAccountAndLicenseManager().probeEnabled.load());

    click (*findInBox ("Cancel Button"));
    EXPECT_TRUE (pumpUntil ([&] { return ! mc.calloutPresenter.isShowingCallout(); }, 2000));

    // The transfer has ended: its partial file is gone and the probe runs again.
    EXPECT_TRUE (pumpUntil ([&] { return partialFiles() == 0 && mc.manager.getAccountAndLicenseManager().probeEnabled.load(); }, 5000));
    pumpMessages (300);
    EXPECT_FALSE (mc.calloutPresenter.isShowingCallout()) << "no failure is told for a cancel";
    EXPECT_EQ (quitRequests, 0);
    EXPECT_TRUE (startedInstallers.empty());
    EXPECT_TRUE (AppPaths::tempFolder().findChildFiles (juce::File::findFiles, true, "quillet-update.sh").isEmpty());

    // The page answers again.
    ASSERT_TRUE (isShowing (mc.mainView));
    const auto listRequests = backend().countRequests ("installer/products");
    ASSERT_TRUE (pumpUntil ([&] { return mc.mainView.refreshButton.isEnabled(); }));
    click (mc.mainView.refreshButton);
    EXPECT_TRUE (pumpUntil ([&] { return backend().countRequests ("installer/products") > listRequests; }));
}

// Quitting while the update crawls in does not wait for it.
TEST_F (SelfUpdateTest, QuittingDuringTheUpdateDownloadIsPrompt)
{
    offerUpdate (true);
    backend().setFault ("/files/updates/quillet-update.sh", fakebackend::Fault::trickle (120000));
    logInAsDemo();

    ASSERT_TRUE (pumpUntil ([&] { return main().calloutPresenter.isShowingCallout() && partialFiles() == 1; }, 20000));

    // A small part of the two minutes that the update's trickle takes.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    close();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 5000.0);
    EXPECT_EQ (partialFiles(), 0);
    EXPECT_TRUE (startedInstallers.empty());
}

// The update's box stays while the update downloads; a failure meanwhile is
// told once the box has gone.
TEST_F (SelfUpdateTest, AFailureDuringTheUpdateIsToldOnceTheUpdateBoxHasGone)
{
    writeUserSetting (SettingsIds::showWelcomePage, false);
    offerUpdate (true);
    backend().setFault ("/files/updates/quillet-update.sh", fakebackend::Fault::trickle (120000));
    logInAsDemo();
    auto& mc = main();

    ASSERT_TRUE (pumpUntil ([&] { return findInBox ("Cancel Button") != nullptr && ! mc.manager.getProducts().isEmpty(); }, 20000));
    auto* updateBox = mc.calloutPresenter.getContent();

    const auto name = installWithARefusedLink();
    EXPECT_EQ (mc.calloutPresenter.getContent(), updateBox);

    click (*findInBox ("Cancel Button"));
    ASSERT_TRUE (pumpUntil ([&] { return shownMessageBox() != nullptr; })) << "the failure was lost";
    EXPECT_EQ (shownMessageBox()->getMessageText(), refusedLinkMessage (name));
    EXPECT_EQ (quitRequests, 0);
}

TEST_F (SelfUpdateTest, FailedDownloadSaysSoAndKeepsRunning)
{
    offerUpdate (false);
    logInAsDemo();
    expectFailureSaidAndProgramKept ("The update of Corvane Quillet could not be downloaded. This version goes on working.\n"
                                     "The update is offered again at the next start. If the problem persists, contact the Corvane support.");
    EXPECT_TRUE (startedInstallers.empty());
}

TEST_F (SelfUpdateTest, InstallerThatCannotStartSaysSoAndKeepsRunning)
{
    installerStartFails = true;
    offerUpdate (true);
    logInAsDemo();
    expectFailureSaidAndProgramKept ("The update could not be started.");
    EXPECT_EQ (startedInstallers.size(), 1u);
}

//==============================================================================
// A service that takes the connection and never answers (overloaded, or
// hung behind its proxy) is away: the periodic probe gets no whole reply
// within its limit, and the offline page comes at that probe's end. Such a
// probe used to count as an answer, and the product page stayed up over a
// dead service for as long as it hung. Once the service answers again, the
// page lifts by itself.
TEST_F (MainComponentTest, AServiceThatHangsBringsTheOfflinePageAtTheProbesEnd)
{
    rememberDemoLogin();
    auto& mc = open();
    ASSERT_TRUE (waitForPage (mc.mainView));
    ASSERT_TRUE (pumpUntil ([&] { return mc.mainView.list.getNumItems() > 0 && ! mc.mainViewController.isBuildingList()
                                      && ! mc.manager.getAccountAndLicenseManager().isWorkerRunning(); }));

    const char* servicePaths[] = { ApiPaths::connectionCheck, "installer/token", "installer/families", "installer/products",
                                   "installer/freeproducts", "installer/version", "installer/download" };

    for (auto* path : servicePaths)
        backend().setFault (path, fakebackend::Fault::delay (10 * 60 * 1000));

    // The probe's tick, far sooner than the program's minute.
    auto& accounts = mc.manager.getAccountAndLicenseManager();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    accounts.setProbeInterval (200);

    ASSERT_TRUE (waitForOfflinePage (ApiManager::probeTimeoutMs + 10000)) << "the page stayed up over a hung service";
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, ApiManager::probeTimeoutMs - 100.0);
    EXPECT_EQ (mc.mainView.list.getNumItems(), 0);
    EXPECT_TRUE (mc.manager.getApiManager().getLogFile().loadFileAsString().contains ("No Whole Reply In Time"));

    for (auto* path : servicePaths)
        backend().clearFault (path);

    ASSERT_TRUE (waitForPage (mc.mainView, 20000));
    EXPECT_EQ (tokenRequests(), 2);
}
