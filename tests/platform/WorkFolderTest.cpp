#include "ChildRun.h"
#include "IsolatedFolders.h"
#include "LockStandIns.h"
#include "MessagePump.h"
#include "ProcessLauncher.h"
#include "WorkFolder.h"

#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace platform;

namespace
{
    /** Shell words that wait until the file exists, a minute at most. */
    juce::String waitFor (const juce::File& file)
    {
        return "i=0; while [ ! -e '" + file.getFullPathName() + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n";
    }

    class WorkFolderTest : public testsupport::IsolatedFolders
    {
    protected:
        void SetUp() override
        {
            IsolatedFolders::SetUp();
            parent = home.getChildFile ("temp");
            release = home.getChildFile ("release");
        }

        void TearDown() override
        {
            release.create();
            IsolatedFolders::TearDown();
        }

        juce::File writeScript (const juce::String& body) const
        {
            const auto script = home.getChildFile ("program.sh");
            script.replaceWithText ("#!/bin/sh\n" + body, false, false, "\n");
            script.setExecutePermission (true);
            return script;
        }

        /** Everything in the folder, deepest names included. */
        static juce::StringArray listTree (const juce::File& folder)
        {
            juce::StringArray names;

            for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
                names.add (entry.getFile().getRelativePathFrom (folder));

            names.sort (false);
            return names;
        }

        static int getMode (const juce::File& file)
        {
            struct stat info {};
            return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
        }

        static bool setMode (const juce::File& file, int mode)
        {
            return ::chmod (file.getFullPathName().toRawUTF8(), (mode_t) mode) == 0;
        }

        /** The three ways a work folder goes, each as a function that takes the
            folder and gives what the removal itself does, run later (in a
            child, say); true when it says nothing is left.
        */
        struct Removal
        {
            const char* name;
            std::function<std::function<bool()> (WorkFolder&)> prepare;
        };

        std::vector<Removal> getRemovals() const
        {
            const auto parentFolder = parent;

            return {
                { "its maker's removal",
                  [] (WorkFolder& work) { return [&work] { return work.remove(); }; } },
                { "the removal once unused",
                  [] (WorkFolder& work)
                  {
                      auto remover = work.getRemoverOnceUnused();
                      const auto folder = work.getFile();
                      work = {};
                      return std::function<bool()> ([remover, folder] { remover(); return ! folder.exists(); });
                  } },
                { "a cleaner",
                  [parentFolder] (WorkFolder& work)
                  {
                      work = {};
                      return std::function<bool()> ([parentFolder] { return WorkFolder::removeUnused (parentFolder) == 1; });
                  } },
            };
        }

        juce::File parent, release;
    };
}

// A program started with the folder's lock holds it, and so does a child
// it leaves running when it returns: no cleaner takes the folder until the
// last of them has ended.
TEST_F (WorkFolderTest, AStartedProgramAndTheChildItLeavesHoldTheFolder)
{
    auto work = WorkFolder::create (parent, "unpack");
    ASSERT_TRUE (work.isValid());
    const auto folder = work.getFile();
    EXPECT_EQ (folder.getParentDirectory(), parent);
    EXPECT_TRUE (WorkFolder::isWorkFolderName (folder.getFileName().toStdString())) << folder.getFileName();
    EXPECT_EQ (WorkFolder::removeUnused (parent), 0) << "held by its maker";

    const auto childEnded = home.getChildFile ("child-ended");
    const auto script = writeScript ("( " + waitFor (release) + " touch '" + childEnded.getFullPathName() + "' ) &\n");

    std::atomic<bool> programEnded { false };
    ASSERT_TRUE (ProcessLauncher::startDetached (script, {}, folder, [&] (int) { programEnded = true; },
                                                 work.getLockDescriptor()));

    const auto removeOnceUnused = work.getRemoverOnceUnused();
    work = {};
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return programEnded.load(); }));

    std::atomic<bool> removerReturned { false };
    std::thread remover ([&] { removeOnceUnused(); removerReturned = true; });

    testsupport::pumpMessages (300);
    EXPECT_EQ (WorkFolder::removeUnused (parent), 0);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_FALSE (removerReturned.load()) << "the child still holds the folder";

    release.create();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return removerReturned.load(); }, 20000));
    remover.join();
    EXPECT_TRUE (childEnded.exists());
    EXPECT_FALSE (folder.exists());
}

// A cleaner takes only work folders that nothing holds, each by its own
// descriptor: a parent that is a link to a folder of the user's loses
// nothing else, neither through a link of a work folder's name nor by a
// name that is only close to one.
TEST_F (WorkFolderTest, RemoveUnusedTakesOnlyWorkFoldersThatNothingHolds)
{
    const auto usersFolder = home.getChildFile ("users-disk");
    const auto outside = home.getChildFile ("outside");
    ASSERT_TRUE (outside.getChildFile ("kept.txt").create());
    ASSERT_TRUE (usersFolder.createDirectory());
    ASSERT_TRUE (usersFolder.createSymbolicLink (parent, true));

    auto inUse = WorkFolder::create (parent, "download");
    auto leftOver = WorkFolder::create (parent, "unpack");
    ASSERT_TRUE (inUse.isValid() && leftOver.isValid());
    ASSERT_TRUE (leftOver.getFile().getChildFile ("deep/install.sh").create());
    const auto leftOverFolder = leftOver.getFile();
    leftOver = {};

    struct Entry { const char* name; std::function<bool (const juce::File&)> make; };
    const Entry users[] =
    {
        { "notes.txt",                          [] (const juce::File& f) { return f.replaceWithText ("notes"); } },
        { "album",                              [] (const juce::File& f) { return f.getChildFile ("track.flac").create(); } },
        { "quillet-link-0123456789abcdef",      [&] (const juce::File& f) { return outside.createSymbolicLink (f, true); } },
        { "quillet-file-0123456789abcdef",      [] (const juce::File& f) { return f.replaceWithText ("a file"); } },
        { "quillet-upper-0123456789ABCDEF",     [] (const juce::File& f) { return f.createDirectory().wasOk(); } },
        { "quillet-short-0123456789abcde",      [] (const juce::File& f) { return f.createDirectory().wasOk(); } },
        { "unpack-0123456789abcdef",            [] (const juce::File& f) { return f.createDirectory().wasOk(); } },
        { "quillet-0123456789abcdef",           [] (const juce::File& f) { return f.createDirectory().wasOk(); } },
    };

    for (const auto& e : users)
        ASSERT_TRUE (e.make (usersFolder.getChildFile (e.name))) << e.name;

    EXPECT_EQ (WorkFolder::removeUnused (parent), 1);
    EXPECT_FALSE (leftOverFolder.exists());
    EXPECT_TRUE (inUse.getFile().isDirectory());

    for (const auto& e : users)
        EXPECT_TRUE (usersFolder.getChildFile (e.name).exists()) << e.name;

    EXPECT_TRUE (outside.getChildFile ("kept.txt").existsAsFile());
    EXPECT_TRUE (parent.isSymbolicLink());

    // Let go, it goes at the next clean-up.
    const auto inUseFolder = inUse.getFile();
    inUse = {};
    EXPECT_EQ (WorkFolder::removeUnused (parent), 1);
    EXPECT_FALSE (inUseFolder.exists());
}

// A cleaner that runs while folders are made (the start's clean runs beside
// the first downloads) may find a folder between its making and its lock;
// the folder made is never one the cleaner has removed.
TEST_F (WorkFolderTest, AFolderMadeWhileACleanerRunsIsNeverOneItRemoved)
{
    ASSERT_TRUE (parent.createDirectory());
    std::atomic<bool> making { true };

    std::thread cleaner ([&]
    {
        while (making)
            WorkFolder::removeUnused (parent);
    });

    int lost = 0;

    for (int i = 0; i < 20000 && lost == 0; ++i)
    {
        auto folder = WorkFolder::create (parent, "download");

        if (folder.isValid() && ! folder.getFile().isDirectory())
            ++lost;

        folder.remove();
    }

    making = false;
    cleaner.join();
    EXPECT_EQ (lost, 0);
}

// An installer may leave folders without write permission in its folder,
// even the folder itself (chmod 555): a removal gives each folder in it,
// never one through a link, its owner's permission back, so that nothing
// is left. Its lock file goes last: a folder that still cannot be emptied
// (one of another user's inside) keeps it, and so stays one that a cleaner
// can judge. Run as an ordinary user, for whom permissions hold.
TEST_F (WorkFolderTest, ARemovalTakesWhatTheInstallerMadeReadOnly)
{
    const auto user = testsupport::ChildRun::getOrdinaryUser();
    const auto outside = home.getChildFile ("outside");
    ASSERT_TRUE (outside.getChildFile ("kept.txt").create());
    ASSERT_TRUE (setMode (outside, 0555));
    ASSERT_TRUE (parent.createDirectory());

    for (const auto& removal : getRemovals())
    {
        SCOPED_TRACE (removal.name);
        auto work = WorkFolder::create (parent, "unpack");
        ASSERT_TRUE (work.isValid());
        const auto folder = work.getFile();

        for (auto* name : { "payload/data/deeper/sample.raw", "payload/data/notes.txt", "payload/locked/x", "setup.sh" })
            ASSERT_TRUE (folder.getChildFile (name).create()) << name;

        ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("payload/data/outside"), false));

        for (auto* name : { "payload/data/deeper", "payload/data", "payload" })
            ASSERT_TRUE (setMode (folder.getChildFile (name), 0555)) << name;

        ASSERT_TRUE (setMode (folder.getChildFile ("payload/locked"), 0));
        ASSERT_TRUE (setMode (folder, 0555));
        ASSERT_TRUE (testsupport::ChildRun::handOver (parent, user));

        // The child's copies of the folder's descriptors share their lock
        // with this process's, which let go of it after it.
        EXPECT_EQ (testsupport::ChildRun::asOrdinaryUser (removal.prepare (work)), 1);
        work = {};
        EXPECT_FALSE (folder.exists()) << listTree (folder).joinIntoString (", ");
        EXPECT_EQ (getMode (outside), 0555) << "changed through the link";
        EXPECT_TRUE (outside.getChildFile ("kept.txt").existsAsFile());

        setMode (folder, 0700);
        folder.deleteRecursively();
    }

    if (user == ::geteuid())
        return;

    // One that cannot be emptied keeps its lock file: the next cleaner that
    // can remove the rest takes the folder.
    for (const auto& removal : getRemovals())
    {
        SCOPED_TRACE (removal.name);
        auto work = WorkFolder::create (parent, "unpack");
        ASSERT_TRUE (work.isValid());
        const auto folder = work.getFile();
        ASSERT_TRUE (folder.getChildFile ("payload/data/sample.raw").create());
        ASSERT_TRUE (setMode (folder.getChildFile ("payload"), 0555));
        ASSERT_TRUE (testsupport::ChildRun::handOver (parent, user));

        // Another user's: the installer's own user can neither empty it nor change it.
        ASSERT_EQ (::chown (folder.getChildFile ("payload/data").getFullPathName().toRawUTF8(), 0, 0), 0);
        ASSERT_TRUE (setMode (folder.getChildFile ("payload/data"), 0755));

        EXPECT_EQ (testsupport::ChildRun::asOrdinaryUser (removal.prepare (work)), 0);
        work = {};
        EXPECT_TRUE (folder.getChildFile (WorkFolder::lockFileName).existsAsFile()) << listTree (folder).joinIntoString (", ");

        ASSERT_TRUE (testsupport::ChildRun::handOver (folder, user));
        EXPECT_EQ (testsupport::ChildRun::asOrdinaryUser ([this] { return WorkFolder::removeUnused (parent); }), 1);
        EXPECT_FALSE (folder.exists()) << listTree (folder).joinIntoString (", ");
    }
}

// Where an open file that is removed is renamed instead and keeps its
// folder from going (NFS), the lock file is closed before it is removed,
// once everything else has gone: each way of removing a folder leaves
// nothing.
TEST_F (WorkFolderTest, ARemovalLeavesNothingWhereAnOpenFileIsRenamed)
{
    for (const auto& removal : getRemovals())
    {
        SCOPED_TRACE (removal.name);
        auto work = WorkFolder::create (parent, "unpack");
        ASSERT_TRUE (work.isValid());
        ASSERT_TRUE (work.getFile().getChildFile ("payload/sample.raw").create());

        EXPECT_TRUE (removal.prepare (work)());
        work = {};
        EXPECT_TRUE (listTree (parent).isEmpty()) << listTree (parent).joinIntoString (", ");
    }
}

// A work folder that is empty and has no lock file holds nothing to judge:
// a cleaner removes it (what a removal cut short can leave). One that holds
// anything without a lock file is left, and so is an empty one of another
// user's.
TEST_F (WorkFolderTest, ACleanerTakesAnEmptyWorkFolderWithoutItsLockFile)
{
    struct Case { const char* name; std::function<bool (const juce::File&)> make; bool removed; bool asRootOnly; };
    const Case cases[] =
    {
        { "empty",                  [] (const juce::File& f) { return f.createDirectory().wasOk(); }, true, false },
        { "with a file",            [] (const juce::File& f) { return f.getChildFile ("setup.sh").create().wasOk(); }, false, false },
        { "with an empty folder",   [] (const juce::File& f) { return f.getChildFile ("data").createDirectory().wasOk(); }, false, false },
        { "another user's",         [] (const juce::File& f) { return f.createDirectory().wasOk() && ::chown (f.getFullPathName().toRawUTF8(), 65534, 65534) == 0; },
                                    false, true },
    };

    ASSERT_TRUE (parent.createDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (c.asRootOnly && ::geteuid() != 0)
            continue;

        const auto folder = parent.getChildFile ("quillet-unpack-0123456789abcdef");
        ASSERT_TRUE (c.make (folder));
        EXPECT_EQ (WorkFolder::removeUnused (parent), c.removed ? 1 : 0);
        EXPECT_EQ (folder.isDirectory(), ! c.removed);
        folder.deleteRecursively();
    }
}

// A folder made whose lock file cannot be (no room, no quota, no
// descriptor left) is removed again before the next try: none is left
// behind. Here there is room for the folder and none for the file: a small
// file system of the test's own, with one inode to spare.
TEST_F (WorkFolderTest, AFolderWhoseLockFileCannotBeMadeIsNotLeftBehind)
{
    constexpr int madeAnyway = 100;
    ASSERT_TRUE (parent.createDirectory());

    const auto leftBehind = testsupport::ChildRun::onTmpfs (parent, "size=1m,nr_inodes=2", [this]
    {
        return WorkFolder::create (parent, "unpack").isValid() ? madeAnyway : listTree (parent).size();
    });

    if (leftBehind == testsupport::ChildRun::notSetUp)
        GTEST_SKIP() << "makes a file system of its own, which needs root";

    EXPECT_EQ (leftBehind, 0);

    // With room for both, it is made, lock file and all.
    EXPECT_EQ (testsupport::ChildRun::onTmpfs (parent, "size=1m,nr_inodes=3", [this]
    {
        return WorkFolder::create (parent, "unpack").isValid() ? listTree (parent).size() : madeAnyway;
    }), 2);
}

// On a file system without locks no cleaner can tell whether anything still
// uses a folder: none removes it, neither the start's nor the end's. The
// removal once unused is called once the program that used it has ended,
// which the program knows by itself: it takes the folder then.
TEST_F (WorkFolderTest, WithoutLocksOnlyTheRemovalOnceUnusedTakesAFolder)
{
    if (testsupport::LockStandIns::getCurrent() != testsupport::LockStandIns::Kind::noLocks)
        GTEST_SKIP() << "runs under the stand-in for a file system without locks";

    auto work = WorkFolder::create (parent, "unpack");
    ASSERT_TRUE (work.isValid());
    const auto folder = work.getFile();
    ASSERT_TRUE (folder.getChildFile ("payload/install.sh").create());

    const auto removeOnceUnused = work.getRemoverOnceUnused();
    work = {};
    EXPECT_EQ (WorkFolder::removeUnused (parent), 0);
    EXPECT_TRUE (folder.getChildFile ("payload/install.sh").existsAsFile());

    removeOnceUnused();
    EXPECT_FALSE (folder.exists());

    auto own = WorkFolder::create (parent, "download");
    ASSERT_TRUE (own.isValid());
    const auto ownFolder = own.getFile();
    EXPECT_TRUE (own.remove());
    EXPECT_FALSE (ownFolder.exists());
}
