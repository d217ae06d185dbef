#include "CVQ_InstanceLock.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"

#include <sys/stat.h>

using Outcome = CVQ_InstanceLock::Outcome;

namespace
{
    class InstanceLockTest : public testsupport::IsolatedFolders
    {
    protected:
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
        EXPECT_EQ (sameFolder.getOutcome(), Outcome::heldByAnotherCopy);

        const CVQ_InstanceLock otherHolder (otherFolder);
        EXPECT_EQ (otherHolder.getOutcome(), Outcome::acquired);
    }

    EXPECT_EQ (CVQ_InstanceLock (folder).getOutcome(), Outcome::heldByAnotherCopy) << "a refused try takes nothing away";

    first.reset();
    EXPECT_EQ (CVQ_InstanceLock (folder).getOutcome(), Outcome::acquired);
}

TEST_F (InstanceLockTest, AMissingFolderIsMadeOwnerOnlyAndAnExistingOneKeepsItsMode)
{
    const auto made = home.getChildFile (".config/Corvane/Quillet");
    const CVQ_InstanceLock first (made);
    EXPECT_EQ (first.getOutcome(), Outcome::acquired);
    EXPECT_EQ (getMode (made), 0700);
    EXPECT_EQ (getMode (first.getFile()), 0600);

    const auto existing = home.getChildFile ("shared-looking");
    ASSERT_TRUE (existing.createDirectory());
    ASSERT_EQ (::chmod (existing.getFullPathName().toRawUTF8(), 0755), 0);

    const CVQ_InstanceLock second (existing);
    EXPECT_EQ (second.getOutcome(), Outcome::acquired);
    EXPECT_EQ (getMode (existing), 0755);
}

TEST_F (InstanceLockTest, APlaceWhereNoLockCanBeMadeIsUnavailableNotTaken)
{
    // A file stands where the folder would be made.
    const auto blocker = home.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));

    const CVQ_InstanceLock lock (blocker.getChildFile ("Quillet"));
    EXPECT_EQ (lock.getOutcome(), Outcome::unavailable);
}

TEST_F (InstanceLockTest, AProgramStartedWhileItIsHeldDoesNotKeepIt)
{
    // An installer may run on after the program has ended. This one is
    // started by a plain fork and exec, which hands on every descriptor not
    // marked close-on-exec, and tells its process id once it runs.
    const auto pidFile = home.getChildFile ("installer.pid");
    const auto installer = home.getChildFile ("installer.sh");
    ASSERT_TRUE (installer.replaceWithText ("#!/bin/sh\necho $$ > '" + pidFile.getFullPathName() + "'\nexec sleep 60\n",
                                            false, false, "\n"));
    ASSERT_TRUE (installer.setExecutePermission (true));

    const auto folder = home.getChildFile ("Quillet");
    auto lock = std::make_unique<CVQ_InstanceLock> (folder);
    ASSERT_EQ (lock->getOutcome(), Outcome::acquired);

    juce::ChildProcess running;
    ASSERT_TRUE (running.start (installer.getFullPathName(), 0));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return pidFile.loadFileAsString().trim().getIntValue() > 0; }));
    ASSERT_TRUE (running.isRunning());

    lock.reset();
    EXPECT_EQ (CVQ_InstanceLock (folder).getOutcome(), Outcome::acquired);

    running.kill();
}
