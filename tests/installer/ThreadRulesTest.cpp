/*
 * Checks rules of the installer's worker threads through what a RecordingListener receives: how
 * often DownloadAndInstallThread passes progress on, and how ProductsInstallerManager runs, or
 * refuses to run, a product's uninstaller. The uninstall tests build real install folders inside
 * the isolated home folder of the IsolatedFolders fixture, with small shell scripts as
 * uninstallers. They then wait on the listener, or on marker files those scripts write. Each
 * uninstall test adds its listener before it starts an uninstall and removes it at the end.
 */
#include "ApiManager.h"
#include "DownloadAndInstallThread.h"
#include "FileModes.h"
#include "InstallerTestSupport.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"
#include "ProductsInstallerManager.h"
#include "UninstallThread.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

using namespace installertest;

namespace
{

// Runs 450 calls with a total of 450, then two calls with a total of -1. The calls reported are
// the 1st, the 2nd and every 150th after the 1st. Of the first 450, only calls 1, 2, 151 and 301
// reach the listener, carrying i/450: 0, 1/450, 150/450 and 300/450. The status is passed through
// unchanged.
TEST (DownloadAndInstallThreadRules, ReportsTheFirstSecondAndEvery150thProgressCall)
{
    auto product = makeProduct (1, "Alpha", "QLPN");
    DownloadAndInstallThread thread (product, nullptr, "token");
    RecordingListener listener;
    thread.addListener (&listener);

    for (int i = 0; i < 450; ++i)
        thread.progress (i, 450, 200);

    EXPECT_EQ (listener.count ("progress"), 4) << "calls 1, 2, 151 and 301";

    const auto events = listener.events();
    const float expected[] = { 0.0f, 1.0f / 450.0f, 150.0f / 450.0f, 300.0f / 450.0f };

    // The loop is bounded by both sizes, so a wrong number of events fails the count check above
    // instead of reading past either array.
    for (size_t i = 0; i < events.size() && i < std::size (expected); ++i)
    {
        EXPECT_FLOAT_EQ (events[i].progress, expected[i]) << i;
        EXPECT_EQ (events[i].status, 200);
    }

    // Call 451 is 301 + 150, so it is due. A total of -1 gives no fraction to compute, so the
    // reported progress is 0.
    thread.progress (0, -1, 200);
    EXPECT_EQ (listener.count ("progress"), 5) << "the 451st call is reported";
    EXPECT_EQ (listener.events().back().progress, 0.0f) << "no length: nothing to measure";
    thread.progress (0, -1, 200);
    EXPECT_EQ (listener.count ("progress"), 5) << "the 452nd call is not";
}

class UninstallTest : public testsupport::IsolatedFolders {};

TEST_F (UninstallTest, StartsTheInstallFoldersUninstallerUnattended)
{
    auto product = makeProduct (3, "Gamma", "QLST");
    auto folder = home.getChildFile ("opt/Gamma");
    ASSERT_TRUE (folder.createDirectory());
    auto marker = folder.getChildFile ("arguments.txt");
    auto uninstaller = folder.getChildFile ("uninstall");
    // The script writes each argument on its own line into arguments.txt, so the marker reads
    // "--mode\nunattended\n" only after a run with exactly those two arguments.
    ASSERT_TRUE (uninstaller.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.getFullPathName() + "'\n", false, false, "\n"));
    // Without the execute bit, starting the script fails, as the second test shows.
    ASSERT_TRUE (uninstaller.setExecutePermission (true));
    product->setInstallFolder (folder);

    ProductsInstallerManager manager (nullptr);
    RecordingListener listener;
    manager.addListener (&listener);
    // The uninstaller runs apart from this call, so the test pumps messages until the marker
    // appears instead of checking right after the call.
    manager.uninstallProduct (product.get());

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return marker.loadFileAsString() == "--mode\nunattended\n"; }));

    // Its end is told on the message thread, with its exit status.
    ASSERT_TRUE (listener.waitFor ("uninstallerEnded", product.get()));
    EXPECT_EQ (listener.namesFor (product.get()), juce::StringArray ({ "uninstallationStarted", "uninstallationFinished", "uninstallerEnded" }));
    const auto events = listener.events();
    // Indexes 0 to 2 rely on this listener having heard only this product's three events, in the
    // order checked above. The start is reported off the message thread and the finish on it, and
    // the end carries the script's exit status 0.
    EXPECT_FALSE (events[0].onMessageThread);
    EXPECT_TRUE (events[1].onMessageThread);
    EXPECT_EQ (events[2].status, 0);
    // Once its end has been reported, the manager no longer holds an uninstall for the product.
    EXPECT_FALSE (manager.hasUninstall (product.get()));
    manager.removeListener (&listener);
}

// Nothing to start: the end is reported at once, and then why, on the
// uninstall thread, in words for the user; the request log says why too,
// with the system's own words when it could not run the uninstaller.
TEST_F (UninstallTest, ReportsTheEndAtOnceWhenThereIsNothingToStartAndWhy)
{
    // Each product fails a different check: no folder set, a folder that was never created, and
    // the home folder itself, which holds no file named uninstall.
    auto noFolder = makeProduct (4, "Delta", "QLBR");
    auto missingFolder = makeProduct (5, "Epsilon", "QLCH");
    missingFolder->setInstallFolder (home.getChildFile ("gone"));
    auto noUninstaller = makeProduct (6, "Zeta", "QLGT");
    noUninstaller->setInstallFolder (home);

    // An uninstaller without an execute bit passes every check but cannot be run.
    auto notAProgram = makeProduct (8, "Theta", "QLTH");
    const auto folder = home.getChildFile ("opt/Theta");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("uninstall").replaceWithText ("#!/bin/sh\n", false, false, "\n"));
    // 0644 leaves only read and write bits, so the file is found but the system refuses to run it
    // with EACCES, whose text "Permission denied" appears in the logged reason.
    ASSERT_EQ (::chmod (folder.getChildFile ("uninstall").getFullPathName().toRawUTF8(), 0644), 0);
    notAProgram->setInstallFolder (folder);

    // A real ApiManager is passed here, where the other tests pass nullptr, so the failure reasons
    // reach a request log that the loop reads back.
    ApiManager api;
    ProductsInstallerManager manager (&api);
    RecordingListener listener;
    manager.addListener (&listener);

    struct Case { Product* product; juce::String reason, logged; };

    // The listener keeps events from earlier cases, so every wait and check below is narrowed to
    // the product of the current case.
    for (const auto& c : { Case { noFolder.get(),      "no install folder is known for it",
                                  "no install folder is known for it" },
                           Case { missingFolder.get(), "its install folder does not exist",
                                  "its install folder does not exist (" + home.getChildFile ("gone").getFullPathName() + ")" },
                           Case { noUninstaller.get(), "its install folder holds no uninstaller",
                                  "its install folder holds no uninstaller (" + home.getChildFile ("uninstall").getFullPathName() + ")" },
                           Case { notAProgram.get(),   "the system could not run it",
                                  "the system could not run it: Permission denied ("
                                    + folder.getChildFile ("uninstall").getFullPathName() + ")" } })
    {
        SCOPED_TRACE (c.product->getName());
        manager.uninstallProduct (c.product);
        ASSERT_TRUE (listener.waitFor ("uninstallFailed", c.product));
        EXPECT_EQ (listener.namesFor (c.product), (juce::StringArray { "uninstallationStarted", "uninstallationFinished", "uninstallFailed" }));

        for (const auto& e : listener.events())
        {
            if (e.product == c.product && e.name == "uninstallFailed")
            {
                EXPECT_EQ (e.reason, c.reason);
                // Failures are reported on the uninstall thread, unlike the finish in the first
                // test.
                EXPECT_FALSE (e.onMessageThread);
            }
        }

        EXPECT_FALSE (manager.hasUninstall (c.product));

        const auto logged = "Uninstallation Failed For Product: " + juce::String (c.product->getId()) + " - " + c.logged;
        const auto lines = juce::StringArray::fromLines (api.getLogFile().loadFileAsString());
        // The log holds other lines too, so a match is any line that ends with the expected text.
        // The whole log is printed when none does.
        EXPECT_TRUE (std::any_of (lines.begin(), lines.end(), [&] (const juce::String& line) { return line.endsWith (logged); }))
            << lines.joinIntoString ("\n");
    }

    manager.removeListener (&listener);
}

TEST_F (UninstallTest, AnUninstallerOthersCanChangeIsNotRun)
{
    // The install folder comes from the shared, world-writable Version folder;
    // a program there that another user could have written is not started.
    auto product = makeProduct (7, "Eta", "QLBS");
    auto folder = home.getChildFile ("opt/Eta");
    ASSERT_TRUE (folder.createDirectory());
    auto marker = folder.getChildFile ("ran.txt");
    auto uninstaller = folder.getChildFile ("uninstall");
    ASSERT_TRUE (uninstaller.replaceWithText ("#!/bin/sh\necho ran > '" + marker.getFullPathName() + "'\n", false, false, "\n"));
    // 0777 adds group and other write bits to an executable script. Only that write access stands
    // between this uninstaller and a run.
    ASSERT_EQ (::chmod (uninstaller.getFullPathName().toRawUTF8(), 0777), 0);
    product->setInstallFolder (folder);

    ProductsInstallerManager manager (nullptr);
    RecordingListener listener;
    manager.addListener (&listener);
    manager.uninstallProduct (product.get());

    ASSERT_TRUE (listener.waitFor ("uninstallFailed", product.get()));
    EXPECT_EQ (listener.namesFor (product.get()), (juce::StringArray { "uninstallationStarted", "uninstallationFinished", "uninstallFailed" }));
    // back() is this product's refusal, because it is the only product this listener hears about.
    EXPECT_EQ (listener.events().back().reason, "it can be changed by other users");
    // Messages are pumped for a while after the refusal, so a script that had been started would
    // have had time to write ran.txt before its absence is checked.
    testsupport::pumpMessages (200);
    EXPECT_FALSE (marker.exists());
    manager.removeListener (&listener);
}

} // namespace
