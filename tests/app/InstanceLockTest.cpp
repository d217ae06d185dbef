/*
 * Tests for CVQ_InstanceLock, which is built on a folder and reports an Outcome, the lock file it
 * uses and, when it fails, a problem text. Each test works inside the `home` folder from
 * IsolatedFolders, and getMode reads permission bits back through stat. The tests cover several
 * points: one holder per folder and release on destruction, the modes of made and existing
 * folders, and refusal of a lock file that is not a regular file without touching what a link
 * points at. They also check that a child process started while the lock is held does not keep it,
 * and how the outcome reads when the file system has no locks.
 */
#include "CVQ_InstanceLock.h"
#include "IsolatedFolders.h"
#include "LockStandIns.h"
#include "MessagePump.h"

#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using Outcome = CVQ_InstanceLock::Outcome;

namespace
{
    class InstanceLockTest : public testsupport::IsolatedFolders
    {
    protected:
        // Returns only the permission bits, setuid, setgid and sticky included, so a folder made
        // owner-only reads as 0700; -1 means stat failed, which no expected mode can equal.
        static int getMode (const juce::File& file)
        {
            struct stat info {};
            return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
        }
    };
}

TEST_F (InstanceLockTest, OneHolderPerFolder)
{
    const auto folder = home.getChildFile ("user/Quillet");
    const auto otherFolder = home.getChildFile ("other user/Quillet");

    auto first = std::make_unique<CVQ_InstanceLock> (folder);
    EXPECT_EQ (first->getOutcome(), Outcome::acquired);
    EXPECT_EQ (first->getFile(), folder.getChildFile ("instance.lock"));

    {
        // Another open of the same file, as another process would make it.
        const CVQ_InstanceLock sameFolder (folder);
        // The constructor must return at once with the refusal rather than wait for the holder; a
        // blocking try would hang this test here.
        EXPECT_EQ (sameFolder.getOutcome(), Outcome::heldByAnotherCopy);

        // Each folder has its own lock file, so a second folder is acquired even while the first
        // is held.
        const CVQ_InstanceLock otherHolder (otherFolder);
        EXPECT_EQ (otherHolder.getOutcome(), Outcome::acquired);
    }

    // sameFolder was refused and has been destroyed by now; its destructor must not release or
    // remove the lock that first still holds.
    EXPECT_EQ (CVQ_InstanceLock (folder).getOutcome(), Outcome::heldByAnotherCopy) << "a refused try takes nothing away";

    first.reset();
    // Destroying the holder releases the lock, so the next try on the same folder acquires it.
    EXPECT_EQ (CVQ_InstanceLock (folder).getOutcome(), Outcome::acquired);
}

TEST_F (InstanceLockTest, AMissingFolderIsMadeOwnerOnlyAndAnExistingOneKeepsItsMode)
{
    // Two of the three levels do not exist yet, so the lock has to create the whole chain before
    // it can make its file.
    const auto made = home.getChildFile (".config/Corvane/Quillet");
    const CVQ_InstanceLock first (made);
    EXPECT_EQ (first.getOutcome(), Outcome::acquired);
    EXPECT_EQ (getMode (made), 0700);
    EXPECT_EQ (getMode (first.getFile()), 0600);

    const auto existing = home.getChildFile ("shared-looking");
    ASSERT_TRUE (existing.createDirectory());
    // A mode the lock would not choose itself, so that any chmod on an existing folder would show.
    ASSERT_EQ (::chmod (existing.getFullPathName().toRawUTF8(), 0755), 0);

    const CVQ_InstanceLock second (existing);
    EXPECT_EQ (second.getOutcome(), Outcome::acquired);
    // Only folders the lock creates get the owner-only mode; an existing one is left as it was.
    EXPECT_EQ (getMode (existing), 0755);
}

TEST_F (InstanceLockTest, APlaceWhereNoLockCanBeMadeIsUnavailableNotTaken)
{
    // A file stands where the folder would be made.
    const auto blocker = home.getChildFile ("not-a-folder");
    // Making the folder fails because a regular file occupies its parent's place, and the result
    // is unavailable, not heldByAnotherCopy, with the system error text after "cannot be opened:
    // ".
    ASSERT_TRUE (blocker.replaceWithText ("x"));

    const CVQ_InstanceLock lock (blocker.getChildFile ("Quillet"));
    EXPECT_EQ (lock.getOutcome(), Outcome::unavailable);
    EXPECT_EQ (lock.getProblem(), juce::String ("cannot be opened: Not a directory"));
}

TEST_F (InstanceLockTest, ALockFileThatIsNotARegularFileIsRefusedAtOnceAndNotFollowed)
{
    const auto folder = home.getChildFile ("Quillet");
    const auto lockFile = folder.getChildFile ("instance.lock");
    const auto elsewhere = home.getChildFile ("elsewhere");
    const auto path = [] (const juce::File& f) { return f.getFullPathName().toStdString(); };
    // Makes lockFile a symbolic link to elsewhere, which may not exist, as in the dangling case.
    const auto linkToElsewhere = [&] { return ::symlink (path (elsewhere).c_str(), path (lockFile).c_str()) == 0; };

    // make builds the obstacle at the lock file's place and reports whether that worked; problem
    // is the exact text the lock must report.
    struct Case { const char* name; std::function<bool()> make; const char* problem; };

    const std::vector<Case> cases
    {
        { "named pipe",              [&] { return ::mkfifo (path (lockFile).c_str(), 0600) == 0; },
                                     "is a named pipe, not a regular file" },
        { "folder",                  [&] { return lockFile.createDirectory().wasOk(); },
                                     "is a folder, not a regular file" },
        { "link to a regular file",  [&] { return elsewhere.replaceWithText ("kept") && linkToElsewhere(); },
                                     "is a symbolic link" },
        { "link to a named pipe",    [&] { return ::mkfifo (path (elsewhere).c_str(), 0600) == 0 && linkToElsewhere(); },
                                     "is a symbolic link" },
        { "dangling link",           linkToElsewhere,
                                     "is a symbolic link" },
    };

    // Each case creates the folder afresh and deletes it and elsewhere at the end, so no obstacle
    // carries over to the next case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (c.make());
        // Recorded so the test can show that the lock neither created nor removed the link's
        // target.
        const auto targetExisted = elsewhere.exists();

        // Built on another thread because opening a named pipe for reading without O_NONBLOCK
        // blocks until a writer appears; a lock that opened the pipe would otherwise hang the
        // whole run.
        auto attempt = std::async (std::launch::async, [&] { return std::make_unique<CVQ_InstanceLock> (folder); });

        if (attempt.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            // It waits in open() for a writer to the pipe: be one, so that the
            // test ends.
            for (const auto& pipe : { lockFile, elsewhere })
                if (const auto writer = ::open (path (pipe).c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
                    ::close (writer);

            ADD_FAILURE() << "the start waits on the lock file";
        }

        // Waits for the thread; if the pipe had to be opened by a writer above, the blocked open
        // has returned by now.
        const auto lock = attempt.get();
        EXPECT_EQ (lock->getOutcome(), Outcome::unavailable);
        EXPECT_EQ (lock->getProblem(), juce::String (c.problem));

        // Nothing was made, changed or locked where a link points.
        EXPECT_EQ (elsewhere.exists(), targetExisted);
        struct stat info {};

        // lstat does not follow links, so this branch runs only when elsewhere itself is a regular
        // file, as in the link-to-a-regular-file case.
        if (::lstat (path (elsewhere).c_str(), &info) == 0 && S_ISREG (info.st_mode))
        {
            EXPECT_EQ (elsewhere.loadFileAsString(), "kept");
            const auto other = ::open (path (elsewhere).c_str(), O_RDWR | O_CLOEXEC);
            // A non-blocking exclusive flock on the target succeeds only if the lock took no flock
            // on it through the link.
            EXPECT_EQ (::flock (other, LOCK_EX | LOCK_NB), 0) << "the link's target is locked";
            ::close (other);
        }

        ASSERT_TRUE (folder.deleteRecursively (false));
        elsewhere.deleteFile();
    }
}

TEST_F (InstanceLockTest, AProgramStartedWhileItIsHeldDoesNotKeepIt)
{
    // An installer may run on after the program has ended. This one is
    // started by a plain fork and exec, which hands on every descriptor not
    // marked close-on-exec, and tells its process id once it runs.
    const auto pidFile = home.getChildFile ("installer.pid");
    const auto installer = home.getChildFile ("installer.sh");
    // The script records its own process id and then execs sleep, so the process keeps every
    // inherited descriptor for up to 60 seconds.
    ASSERT_TRUE (installer.replaceWithText ("#!/bin/sh\necho $$ > '" + pidFile.getFullPathName() + "'\nexec sleep 60\n",
                                            false, false, "\n"));
    ASSERT_TRUE (installer.setExecutePermission (true));

    const auto folder = home.getChildFile ("Quillet");
    auto lock = std::make_unique<CVQ_InstanceLock> (folder);
    ASSERT_EQ (lock->getOutcome(), Outcome::acquired);

    juce::ChildProcess running;
    ASSERT_TRUE (running.start (installer.getFullPathName(), 0));
    // A positive id in the file shows the script is running, so by now it has inherited whatever
    // descriptors it will get.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return pidFile.loadFileAsString().trim().getIntValue() > 0; }));
    ASSERT_TRUE (running.isRunning());

    // If the child had inherited the lock's descriptor, the lock would stay held by the sleeping
    // process and this new try would see heldByAnotherCopy.
    lock.reset();
    EXPECT_EQ (CVQ_InstanceLock (folder).getOutcome(), Outcome::acquired);

    running.kill();
}

// On a file system that has no locks nothing keeps a second copy out: each
// copy may run, and is told why its lock means nothing.
TEST_F (InstanceLockTest, WithoutLocksEachCopyRunsAndIsToldWhy)
{
    // Runs only when LockStandIns reports the noLocks kind; elsewhere locking works and the two
    // copies below would conflict.
    if (testsupport::LockStandIns::getCurrent() != testsupport::LockStandIns::Kind::noLocks)
        GTEST_SKIP() << "runs under the stand-in for a file system without locks";

    const auto folder = home.getChildFile ("Quillet");
    const CVQ_InstanceLock first (folder);
    const CVQ_InstanceLock second (folder);

    // Both copies get the same outcome: the second is not refused, because the first never held a
    // lock.
    for (const auto* lock : { &first, &second })
    {
        EXPECT_EQ (lock->getOutcome(), Outcome::refusedByFileSystem);
        EXPECT_EQ (lock->getProblem(), juce::String ("cannot be locked: No locks available"));
    }

    // The lock file is still created even though it cannot be locked.
    EXPECT_TRUE (first.getFile().existsAsFile());
}
