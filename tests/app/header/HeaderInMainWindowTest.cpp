/*
 * Tests the header inside the full main component, not in a window of its own. After a demo login
 * the header sits 80 high across the whole width. The account call-out's log-out returns to the
 * login page. Both the logo and the menu button slide in the main-menu side panel.
 */
#include "MainComponentHarness.h"

#include "CVQ_AccountInfo.h"
#include "MessagePump.h"

using apptest::demoPassword;
using apptest::demoUser;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    /** The header as the main window holds it, above the product list. */
    class HeaderInMainWindowTest : public apptest::MainComponentHarness
    {
    protected:
        // Opens the main component, waits for the login page, logs in as demo, waits for the main
        // page, then waits until the header label shows the demo name.
        void logInAsDemo()
        {
            open();
            ASSERT_TRUE (waitForPage (main().loginView));
            logIn (demoUser, demoPassword);
            ASSERT_TRUE (waitForPage (main().mainView));
            ASSERT_TRUE (pumpUntil ([&] { return main().header.userNameLabel.getText() == "Dana Demo"; }));
        }
    };
}

TEST_F (HeaderInMainWindowTest, ShowsTheUserAboveTheListAndLogsOutToTheLoginPage)
{
    logInAsDemo();

    auto& header = main().header;
    EXPECT_TRUE (header.isShowing());
    EXPECT_EQ (header.getHeight(), 80);
    EXPECT_EQ (header.getWidth(), main().getWidth());
    EXPECT_TRUE (header.accountButton.isShowing());
    EXPECT_TRUE (header.mainMenuButton.isShowing());

    // The login's catalogue work ends before a log-out is taken.
    ASSERT_TRUE (pumpUntil ([&] { return ! main().manager.getAccountAndLicenseManager().isWorkerRunning(); }));

    click (header.accountButton);
    auto* info = dynamic_cast<CVQ_AccountInfo*> (main().calloutPresenter.getContent());
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->nameLabel.getText(), "Dana Demo");
    EXPECT_EQ (info->emailLabel.getText(), "demo@corvane.example");

    click (info->logoutButton);
    EXPECT_FALSE (main().calloutPresenter.isShowingCallout());
    EXPECT_TRUE (waitForPage (main().loginView));
}

TEST_F (HeaderInMainWindowTest, TheLogoAndTheDotsOpenTheMainMenu)
{
    logInAsDemo();

    for (auto* button : { (juce::Component*) &main().header.aboutButton, (juce::Component*) &main().header.mainMenuButton })
    {
        SCOPED_TRACE (button->getName().toStdString());
        click (*button);
        // A side-panel position of 1.0 means the panel has fully slid in. The panel is hidden and
        // its closing awaited before the next button, so each click starts from a closed panel.
        ASSERT_TRUE (pumpUntil ([&] { return main().pageFrame.getSidePanelPosition() >= 1.0f; }));
        EXPECT_EQ (main().pageFrame.getSidePanel(), &main().mainMenu);

        main().pageFrame.hideSidePanel();
        ASSERT_TRUE (pumpUntil ([&] { return ! main().pageFrame.isSidePanelShown(); }));
    }
}
