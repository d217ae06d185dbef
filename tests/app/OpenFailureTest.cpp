#include "MainComponentHarness.h"

#include "CVQ_AccountInfo.h"
#include "CVQ_ProductRow.h"
#include "CV_Constants.h"
#include "CV_ListPanelItem.h"
#include "CV_PopupMenu.h"
#include "CV_PopupMenuItem.h"
#include "CV_SimpleMessageBox.h"
#include "KeyStore.h"
#include "MessagePump.h"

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
            for (auto* item : main().mainView.list.getItems())
                if (auto* row = dynamic_cast<CVQ_ProductRow*> (item->getContent()))
                    if (row->getProduct() != nullptr && row->getProduct()->getName() == productName)
                        return row;

            return nullptr;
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
        { "an opener that ends with status 1",
          [&] { opener.replaceWithText ("#!/bin/sh\nexit 1\n", false, false, "\n");
                opener.setExecutePermission (true);
                environment.set ("PATH", bin.getFullPathName() + ":" + systemPath); },
          "xdg-open ended with an error (status 1).\nPlease retry. " + support,
          " - xdg-open Ended With Status 1" },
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
            expectTold ("The " + kind + " " + target + " could not be opened: " + c.told,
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
