#include "IsolatedFolders.h"
#include "LockStandIns.h"
#include "MessagePump.h"
#include "ProcessLauncher.h"
#include "WorkFolder.h"

#include <atomic>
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

// On a file system without locks a folder is made and used all the same,
// but no cleaner can tell whether anything still uses it: none removes it,
// neither the one that waits for an installer nor the start's and the
// end's. Its maker still may.
TEST_F (WorkFolderTest, WithoutLocksNoCleanerRemovesAFolder)
{
    if (testsupport::LockStandIns::getCurrent() != testsupport::LockStandIns::Kind::noLocks)
        GTEST_SKIP() << "runs under the stand-in for a file system without locks";

    auto work = WorkFolder::create (parent, "unpack");
    ASSERT_TRUE (work.isValid());
    const auto folder = work.getFile();
    ASSERT_TRUE (folder.getChildFile ("install.sh").create());

    const auto removeOnceUnused = work.getRemoverOnceUnused();
    work = {};
    removeOnceUnused();
    EXPECT_TRUE (folder.getChildFile ("install.sh").existsAsFile());
    EXPECT_EQ (WorkFolder::removeUnused (parent), 0);
    EXPECT_TRUE (folder.getChildFile ("install.sh").existsAsFile());

    auto own = WorkFolder::create (parent, "download");
    ASSERT_TRUE (own.isValid());
    const auto ownFolder = own.getFile();
    EXPECT_TRUE (own.remove());
    EXPECT_FALSE (ownFolder.exists());
}
