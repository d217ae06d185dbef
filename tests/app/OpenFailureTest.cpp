#include "MainComponentHarness.h"

#include "CVQ_AccountInfo.h"
#include "CVQ_ProductRow.h"
#include "CV_Constants.h"
#include "CV_ListPanelItem.h"
#include "CV_PopupMenu.h"
#include "CV_PopupMenuItem.h"
#include "CV_SimpleMessageBox.h"
#include "KeyStore.h"
#include "FifoGate.h"
#include "MessagePump.h"
#include "ProductListReading.h"

using apptest::demoPassword;
using apptest::demoUser;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    /** The whole program with an opener (xdg-open) that is missing or fails. */
    class OpenFailureTest : public apptest::MainComponentHarness
    {
    protected:
        CV_SimpleMessageBox* shownMessageBox()
        {
            auto& presenter = main().calloutPresenter;
            return presenter.isShowingCallout() ? dynamic_cast<CV_SimpleMessageBox*> (presenter.getContent()) : nullptr;
        }

        juce::String log()
        {
            return main().manager.getApiManager().getLogFile().loadFileAsString();
        }

        static int countOf (const juce::String& text, const juce::String& part)
        {
            int count = 0;

            for (auto i = text.indexOf (part); i >= 0; i = text.indexOf (i + part.length(), part))
                ++count;

            return count;
        }

        /** Waits for the box that tells the failure, checks it and the request
            log's line, and closes the box with its button.
        */
        void expectTold (const juce::String& message, const juce::String& logLine)
        {
            const bool shown = pumpUntil ([&] { return shownMessageBox() != nullptr; }, 10000);
            EXPECT_TRUE (shown) << "nothing told of: " << logLine;
            EXPECT_TRUE (log().contains (logLine)) << log();

            if (! shown)
                return;

            auto* box = shownMessageBox();
            EXPECT_EQ (box->getTitleText(), "Ops..");
            EXPECT_EQ (box->getMessageText(), message);
            EXPECT_EQ (box->confirmButton.getButtonText(), "Ok");

            box->confirmButton.triggerClick();
            EXPECT_TRUE (pumpUntil ([&] { return ! main().calloutPresenter.isShowingCallout(); }));

            // Told once.
            pumpMessages (300);
            EXPECT_FALSE (main().calloutPresenter.isShowingCallout());
            EXPECT_EQ (log().indexOf (logLine), log().lastIndexOf (logLine));
        }

        CVQ_ProductRow* findRow (const juce::String& productName)
        {
            return apptest::findRow (main().mainView.list, productName);
        }

        /** Opens the row's options menu and chooses the entry; false when either is missing. */
        bool chooseFromOptions (const juce::String& productName, const juce::String& entry)
        {
            auto* row = findRow (productName);

            if (row == nullptr)
                return false;

            click (row->optionsButton);
            auto& presenter = main().calloutPresenter;

            if (! pumpUntil ([&] { return dynamic_cast<CV_PopupMenu*> (presenter.getContent()) != nullptr
                                           && presenter.isShowingCallout(); }))
                return false;

            for (auto* item : dynamic_cast<CV_PopupMenu*> (presenter.getContent())->panel.getItems())
                if (auto* menuRow = dynamic_cast<CV_PopupMenuItem*> (item->getContent()); menuRow != nullptr && menuRow->getText() == entry)
                    return (menuRow->trigger(), true);

            return false;
        }
    };
}

// Each status that xdg-open documents says what went wrong, in words a user
// can act on: a number would mean nothing to them, and "retry" is offered
// only where a retry can help. A status it does not document keeps its
// number. The request log keeps the status whatever the box says.
TEST (OpenFailureMessageTest, TheOpenersDocumentedStatusesAreToldInWords)
{
    using OpenFailure = platform::ProcessLauncher::OpenFailure;
    const juce::String support ("If the problem persists, contact the Corvane support.");

    const juce::String web ("https://portal.corvane.example/recover");
    const juce::String mail ("mailto:support@corvane.example");
    const juce::String folder ("/home/user/.vst3/Quillet Piano");

    struct Case
    {
        OpenFailure::Kind kind;
        juce::String target;
        int status;
        juce::String told;          // what follows "could not be opened: "
    };

    using Kind = OpenFailure::Kind;

    const Case cases[] =
    {
        { Kind::link,   web,    1, "the program that opens links and folders (xdg-open) did not accept the request.\n"
                                   "Please contact the Corvane support." },
        { Kind::folder, folder, 1, "the program that opens links and folders (xdg-open) did not accept the request.\n"
                                   "Please contact the Corvane support." },
        { Kind::link,   web,    2, "what it points to does not exist.\n" + support },
        { Kind::folder, folder, 2, "it does not exist any more.\n" + support },
        { Kind::link,   web,    3, "no program is set to open web links on this computer.\n"
                                   "Please choose a default web browser in your desktop's settings, then open the link again." },
        { Kind::link,   mail,   3, "no program is set to open e-mail links on this computer.\n"
                                   "Please choose a default e-mail program in your desktop's settings, then open the link again." },
        { Kind::folder, folder, 3, "no program is set to open folders on this computer.\n"
                                   "Please choose a default file manager in your desktop's settings, then open the folder again." },
        { Kind::link,   web,    4, "the program set to open it reported a failure.\nPlease retry. " + support },
        { Kind::folder, folder, 4, "the program set to open it reported a failure.\nPlease retry. " + support },
        { Kind::link,   web,    5, "xdg-open ended with an error (status 5).\nPlease retry. " + support },
        { Kind::folder, folder, 143, "xdg-open ended with an error (status 143).\nPlease retry. " + support },
    };

    for (const auto& c : cases)
    {
        const auto kind = juce::String (c.kind == Kind::link ? "link" : "folder");
        SCOPED_TRACE (kind + " " + c.target + ", status " + juce::String (c.status));

        OpenFailure failure;
        failure.kind = c.kind;
        failure.target = c.target;
        failure.opener = "xdg-open";
        failure.exitStatus = c.status;

        EXPECT_EQ (CVQ_OpenFailureReporter::getMessage (failure), "The " + kind + " " + c.target + " could not be opened: " + c.told);
        EXPECT_EQ (CVQ_OpenFailureReporter::getLogLine (failure),
                   (c.kind == Kind::link ? "Link" : "Folder") + juce::String (" Not Opened: ") + c.target
                     + " - xdg-open Ended With Status " + juce::String (c.status));
    }
}

// Opening a link or a folder needs an opener; where none is installed, or
// it fails, the user is told in a message box like the other failures, and
// the request log says so: from the login page, the account picture and a
// product's options menu alike.
TEST_F (OpenFailureTest, ALinkOrFolderThatCannotBeOpenedIsToldAndLogged)
{
    const auto bin = home.getChildFile ("bin");
    const auto opener = bin.getChildFile ("xdg-open");
    const auto systemPath = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    const juce::String support ("If the problem persists, contact the Corvane support.");

    struct Case
    {
        const char* name;
        std::function<void()> makeOpener;
        juce::String told;          // what follows "could not be opened: "
        juce::String logged;        // what follows the link or the folder in the log
    };

    const Case cases[] =
    {
        { "no opener installed",
          [&] { opener.deleteFile(); environment.set ("PATH", bin.getFullPathName()); },
          "no program to open it was found.\nPlease install xdg-utils, which brings xdg-open, and retry. " + support,
          " - xdg-open Not Found" },
        { "an opener that finds nothing to open with (status 3)",
          [&] { opener.replaceWithText ("#!/bin/sh\nexit 3\n", false, false, "\n");
                opener.setExecutePermission (true);
                environment.set ("PATH", bin.getFullPathName() + ":" + systemPath); },
          {},
          " - xdg-open Ended With Status 3" },
    };

    // What the opener cannot do without a program set for the kind of target.
    const auto noProgramFor = [] (const juce::String& kind)
    {
        return kind == "link" ? juce::String ("no program is set to open web links on this computer.\n"
                                              "Please choose a default web browser in your desktop's settings, then open the link again.")
                              : juce::String ("no program is set to open folders on this computer.\n"
                                              "Please choose a default file manager in your desktop's settings, then open the folder again.");
    };

    // Quillet Piano is installed, in a folder that exists.
    const auto versions = AppPaths::versionFolder();
    ASSERT_TRUE (versions.createDirectory());
    ASSERT_TRUE (versions.getChildFile ("QLPN_version.txt").replaceWithText ("Quillet Piano\n1.2.0-12\n", false, false, "\n"));

    const auto portal = WebLinks::customerPortalUrl();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (bin.createDirectory());
        c.makeOpener();

        // The login page first: the last case's login is not remembered.
        KeyStore().remove();

        auto& mc = open();
        ASSERT_TRUE (waitForPage (mc.loginView));

        const auto tell = [&] (const juce::String& kind, const juce::String& target)
        {
            expectTold ("The " + kind + " " + target + " could not be opened: " + (c.told.isNotEmpty() ? c.told : noProgramFor (kind)),
                        (kind == "link" ? "Link" : "Folder") + juce::String (" Not Opened: ") + target + c.logged);
        };

        {
            SCOPED_TRACE ("Forgot Password?");
            click (mc.loginView.forgotPasswordLink);
            tell ("link", portal + WebLinks::recoverPath);
        }

        logIn (demoUser, demoPassword);
        ASSERT_TRUE (waitForPage (mc.mainView));
        ASSERT_TRUE (pumpUntil ([&] { return findRow ("Quillet Piano") != nullptr && ! mc.mainViewController.isBuildingList(); }));

        {
            SCOPED_TRACE ("the account picture");
            click (mc.header.accountButton);
            ASSERT_TRUE (pumpUntil ([&] { return mc.calloutPresenter.isShowingCallout()
                                              && dynamic_cast<CVQ_AccountInfo*> (mc.calloutPresenter.getContent()) != nullptr; }));
            click (dynamic_cast<CVQ_AccountInfo*> (mc.calloutPresenter.getContent())->accountImage);
            tell ("link", portal + "/settings");
        }

        {
            SCOPED_TRACE ("a product's folder");
            const auto folder = mc.manager.getSettings().getProductFolder ("Quillet Piano");
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_TRUE (chooseFromOptions ("Quillet Piano", "Open"));
            tell ("folder", folder.getFullPathName());
        }

        {
            SCOPED_TRACE ("a product's manual");
            ASSERT_TRUE (chooseFromOptions ("Quillet Piano", "Manuals"));
            tell ("link", "https://www.corvane.example/manuals/quillet-piano");
        }

        close();
    }
}

// An opener that takes its time to fail leaves the link free to be clicked
// again meanwhile: a burst of clicks on "Forgot Password?" ends in as many
// failures, which all say the same. The user is told once, in one box to
// close, and the request log keeps each; after the box was closed, the same
// failure is told again.
TEST_F (OpenFailureTest, TheSameFailureInABurstIsToldOnce)
{
    const auto bin = home.getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto starts = home.getChildFile ("opener-starts");

    // Each opener waits at the gate, then finds no browser.
    testsupport::FifoGate gate (home.getChildFile ("gate"));
    ASSERT_TRUE (gate.isReady());
    const auto opener = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\necho started >> '" + starts.getFullPathName() + "'\n"
                                          + gate.getWaitWords() + "\nexit 3\n", false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    environment.set ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"));

    KeyStore().remove();
    auto& mc = open();
    ASSERT_TRUE (waitForPage (mc.loginView));

    const auto link = WebLinks::customerPortalUrl() + WebLinks::recoverPath;
    const auto logLine = "Link Not Opened: " + link + " - xdg-open Ended With Status 3";
    const auto told = "The link " + link + " could not be opened: no program is set to open web links on this computer.\n"
                      "Please choose a default web browser in your desktop's settings, then open the link again.";
    constexpr int clicks = 5;

    for (int i = 0; i < clicks; ++i)
        click (mc.loginView.forgotPasswordLink);

    ASSERT_TRUE (pumpUntil ([&] { return countOf (starts.loadFileAsString(), "started") == clicks; }))
        << "not every click started an opener: " << starts.loadFileAsString();
    EXPECT_FALSE (mc.calloutPresenter.isShowingCallout());

    // All fail; each report is logged on the message thread as it is told.
    gate.open();
    ASSERT_TRUE (pumpUntil ([&] { return countOf (log(), logLine) == clicks; }, 20000)) << log();

    ASSERT_NE (shownMessageBox(), nullptr);
    EXPECT_EQ (shownMessageBox()->getMessageText(), told);
    EXPECT_EQ (mc.openFailures.getNumWaiting(), 0) << "the same failure waits to be told again";

    click (shownMessageBox()->confirmButton);
    ASSERT_TRUE (pumpUntil ([&] { return ! mc.calloutPresenter.isShowingCallout(); }));
    pumpMessages (300);
    EXPECT_FALSE (mc.calloutPresenter.isShowingCallout()) << "told again: " << (shownMessageBox() != nullptr ? shownMessageBox()->getMessageText() : "");

    // Closed, it is told again when it happens again.
    click (mc.loginView.forgotPasswordLink);
    ASSERT_TRUE (pumpUntil ([&] { return countOf (log(), logLine) == clicks + 1; }, 20000)) << log();
    ASSERT_NE (shownMessageBox(), nullptr) << "not told again";
    EXPECT_EQ (shownMessageBox()->getMessageText(), told);
    click (shownMessageBox()->confirmButton);
    EXPECT_TRUE (pumpUntil ([&] { return ! mc.calloutPresenter.isShowingCallout(); }));
}
