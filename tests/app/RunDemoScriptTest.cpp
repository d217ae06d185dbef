/*
 * Copies the run-demo script into a checkout under the isolated home and writes an install-deps.sh
 * beside it that only prints a fixed line and exits. The test then points QUILLET_DEMO_HOME at a
 * folder there and runs the script once per case, each time preparing the lock path differently.
 * It checks the single output line and the exit status: reaching the printed line means the lock
 * check let the script go on. After each case the demo home and the link target are deleted, so
 * every case starts afresh.
 */
#include "IsolatedFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // What the stand-in for the script's first step after the lock check says.
    constexpr const char* pastTheCheck = "past the lock check";
    // Exit status 3 differs from the 1 expected when the lock stops the script, so the two
    // outcomes cannot be confused.
    constexpr int pastTheCheckStatus = 3;

    /** The run command's script in a checkout of its own whose next step,
        installing what is missing, is a stand-in: only the script's look at
        the lock runs for real, and nothing is built or started.
    */
    class RunDemoScriptTest : public testsupport::IsolatedFolders
    {
    protected:
        void SetUp() override
        {
            IsolatedFolders::SetUp();

            const auto scripts = home.getChildFile ("checkout/scripts");
            ASSERT_TRUE (scripts.createDirectory());
            script = scripts.getChildFile ("run-demo.sh");
            ASSERT_TRUE (juce::File (QUILLET_RUN_DEMO_SCRIPT).copyFileTo (script));

            const auto installDeps = scripts.getChildFile ("install-deps.sh");
            // The written script prints pastTheCheck and exits with pastTheCheckStatus, so nothing
            // is installed, built or started.
            ASSERT_TRUE (installDeps.replaceWithText ("#!/bin/sh\necho '" + juce::String (pastTheCheck) + "'\nexit "
                                                        + juce::String (pastTheCheckStatus) + "\n", false, false, "\n"));
            ASSERT_TRUE (installDeps.setExecutePermission (true));

            demoHome = home.getChildFile ("demo-home");
            // The demo home is not created here, which gives the first case its missing lock file.
            environment.set ("QUILLET_DEMO_HOME", demoHome.getFullPathName());
        }

        juce::File script, demoHome;
    };
}

TEST_F (RunDemoScriptTest, SaysAtOnceWhyTheLockKeepsQuilletFromStartingAndStartsNothing)
{
    // The expected messages name this path, so it is where the script's check is looked for.
    const auto folder = demoHome.getChildFile (".config/Corvane/Quillet");
    const auto lockFile = folder.getChildFile ("instance.lock");
    const auto elsewhere = home.getChildFile ("elsewhere");
    const auto path = [] (const juce::File& f) { return f.getFullPathName().toStdString(); };
    const auto linkToElsewhere = [&] { return ::symlink (path (elsewhere).c_str(), path (lockFile).c_str()) == 0; };
    // Each failing case appends to this shared start what the script found at the lock path.
    const auto cannotStart = "Quillet cannot start with the demo's home folder: its lock file " + lockFile.getFullPathName() + " ";
    const auto alreadyRunning = "Quillet is already running with the demo's home folder, " + demoHome.getFullPathName()
                                  + ": use that window, or close it first.";

    // The copy that runs holds the lock, as Quillet does.
    int holder = -1;
    // The lock is taken exclusively and without blocking on a descriptor kept open in holder until
    // the case ends, so the script sees it held by another process.
    const auto holdLock = [&] { holder = ::open (path (lockFile).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
                                return holder >= 0 && ::flock (holder, LOCK_EX | LOCK_NB) == 0; };

    // A name for the trace, a function that prepares the lock path and reports success, and the
    // exit status and single output line expected.
    struct Case { const char* name; std::function<bool()> make; int status; juce::String line; };

    const std::vector<Case> cases
    {
        { "no lock file",            [] { return true; },                                  pastTheCheckStatus, pastTheCheck },
        { "a free lock file",        [&] { return lockFile.create().wasOk(); },            pastTheCheckStatus, pastTheCheck },
        { "a held lock file",        holdLock,                                             1, alreadyRunning },
        { "named pipe",              [&] { return ::mkfifo (path (lockFile).c_str(), 0600) == 0; },
                                     1, cannotStart + "is a named pipe, not a regular file." },
        { "folder",                  [&] { return lockFile.createDirectory().wasOk(); },
                                     1, cannotStart + "is a folder, not a regular file." },
        { "link to a regular file",  [&] { return elsewhere.create().wasOk() && linkToElsewhere(); },
                                     1, cannotStart + "is a symbolic link." },
        { "link to a named pipe",    [&] { return ::mkfifo (path (elsewhere).c_str(), 0600) == 0 && linkToElsewhere(); },
                                     1, cannotStart + "is a symbolic link." },
        { "dangling link",           linkToElsewhere,
                                     1, cannotStart + "is a symbolic link." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The folder is made again for each case because the previous case's cleanup deletes the
        // whole demo home.
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (c.make());

        juce::ChildProcess run;
        ASSERT_TRUE (run.start (juce::StringArray { "/bin/bash", script.getFullPathName() }));

        // Opening a named pipe, or a link to one, can block until a writer appears; the 20 s limit
        // turns that into a failure instead of a hung test.
        if (! run.waitForProcessToFinish (20000))
        {
            // It waits for a writer to the pipe: be one, so that it ends.
            for (const auto& pipe : { lockFile, elsewhere })
                if (const auto writer = ::open (path (pipe).c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
                    ::close (writer);

            ADD_FAILURE() << "the script waits on the lock file";
            run.kill();
        }

        // One line, and nothing after it.
        EXPECT_EQ (run.readAllProcessOutput(), c.line + "\n");
        // The exit code is unsigned, so the expected status is cast to match.
        EXPECT_EQ (run.getExitCode(), (juce::uint32) c.status);

        // Closing the descriptor releases the lock, so the next case at the same path starts with
        // nothing held.
        if (holder >= 0)
            ::close (holder);

        holder = -1;
        ASSERT_TRUE (demoHome.deleteRecursively (false));
        // elsewhere lies outside the demo home and is removed on its own; the result is ignored
        // because most cases never create it.
        elsewhere.deleteFile();
    }
}
