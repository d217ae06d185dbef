#include "ChildRun.h"
#include "IsolatedFolders.h"
#include "LockStandIns.h"
#include "MessagePump.h"
#include "ProcessLauncher.h"
#include "WorkFolder.h"

#include <atomic>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
        GTEST_SKIP() << "needs a second user, run the tests as root: a folder that cannot be emptied keeps its lock file";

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
    juce::StringArray skipped;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (c.asRootOnly && ::geteuid() != 0)
        {
            skipped.add (c.name);
            continue;
        }

        const auto folder = parent.getChildFile ("quillet-unpack-0123456789abcdef");
        ASSERT_TRUE (c.make (folder));
        EXPECT_EQ (WorkFolder::removeUnused (parent), c.removed ? 1 : 0);
        EXPECT_EQ (folder.isDirectory(), ! c.removed);
        folder.deleteRecursively();
    }

    if (! skipped.isEmpty())
        GTEST_SKIP() << "needs root to give a folder to another user: " << skipped.joinIntoString ("; ");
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

//==============================================================================
namespace
{
    /** Puts a second name on a file: the file that the name had is gone from it. */
    bool link (const juce::File& existing, const juce::File& newName)
    {
        return ::link (existing.getFullPathName().toRawUTF8(), newName.getFullPathName().toRawUTF8()) == 0;
    }

    bool replaceByLink (const juce::File& existing, const juce::File& replaced)
    {
        return replaced.deleteFile() && link (existing, replaced);
    }
}

// A lock file found by name may be a hard link that an installer put in
// its place to a file of the user's, or have a second name elsewhere: the
// mark that goes before a removal changes no byte of it, and a cleaner
// leaves such a folder as one whose lock it cannot judge. Its own maker's
// removal and the removal once unused, which hold the lock file they made,
// remove the name alone.
TEST_F (WorkFolderTest, ALockFileWithASecondNameKeepsEveryByte)
{
    const juce::String letter ("the user's letter, every byte of it");

    struct Planting { const char* name; bool inItsPlace; };

    for (const auto& planting : { Planting { "a hard link to a file of the user's in its place", true },
                                  Planting { "a second name given to it", false } })
    {
        for (const auto& removal : getRemovals())
        {
            SCOPED_TRACE (juce::String (planting.name) + ", " + removal.name);
            const auto usersFile = home.getChildFile ("letter.txt");
            ASSERT_TRUE (usersFile.replaceWithText (letter));

            auto work = WorkFolder::create (parent, "unpack");
            ASSERT_TRUE (work.isValid());
            const auto folder = work.getFile();
            const auto lockFile = folder.getChildFile (WorkFolder::lockFileName);
            ASSERT_TRUE (folder.getChildFile ("payload/sample.raw").create());

            if (planting.inItsPlace)
                ASSERT_TRUE (replaceByLink (usersFile, lockFile));
            else
                ASSERT_TRUE (usersFile.deleteFile() && link (lockFile, usersFile));

            const auto before = usersFile.loadFileAsString();
            const auto byCleaner = juce::String (removal.name) == "a cleaner";

            // On NFS the lock file that the planting removed while its maker
            // held it open is renamed, and stays as long as that: its maker's
            // removal cannot empty the folder then, as it cannot for any open
            // file there.
            const auto kept = byCleaner || (planting.inItsPlace && testsupport::LockStandIns::getCurrent() == testsupport::LockStandIns::Kind::nfs
                                            && juce::String (removal.name) == "its maker's removal");

            EXPECT_EQ (removal.prepare (work)(), ! kept);
            work = {};
            EXPECT_EQ (usersFile.loadFileAsString(), before);
            EXPECT_EQ (usersFile.getSize(), (juce::int64) before.getNumBytesAsUTF8());

            // Left as it is by a cleaner; gone, but for the user's own name,
            // by the others.
            EXPECT_EQ (folder.isDirectory(), kept);
            EXPECT_EQ (folder.getChildFile ("payload/sample.raw").existsAsFile(), byCleaner);
            folder.deleteRecursively();
        }
    }
}

//==============================================================================
// The tag says what the folder serves and, once added, which process was
// started with it; taking that process out leaves the tag, and the tag
// emptied names nothing.
TEST_F (WorkFolderTest, ATagNamesWhatTheFolderServesAndTheProgramStartedWithIt)
{
    auto work = WorkFolder::create (parent, "unpack");
    ASSERT_TRUE (work.isValid());
    EXPECT_FALSE (work.writeTag ("two\nlines"));
    EXPECT_FALSE (work.writeTag (juce::String::repeatedString ("x", (int) WorkFolder::maxTagBytes + 1)));
    ASSERT_TRUE (work.writeTag ("501"));

    const auto program = ProcessIdentity::of (::getpid());
    ASSERT_TRUE (program.has_value());
    ASSERT_TRUE (work.addProgramToTag (*program, "what it found"));
    EXPECT_FALSE (work.addProgramToTag (*program)) << "once";

    auto findOnly = [this]
    {
        const auto tagged = WorkFolder::findTagged (parent);
        EXPECT_TRUE (tagged.has_value());
        return tagged.value_or (std::vector<WorkFolder::Tagged>());
    };

    auto found = findOnly();
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].folder, work.getFile());
    EXPECT_EQ (found[0].tag, juce::String ("501"));
    EXPECT_EQ (found[0].program, program);
    EXPECT_EQ (found[0].found, juce::String ("what it found"));
    EXPECT_EQ (found[0].holding, WorkFolder::Holding::held) << "by its maker";
    EXPECT_EQ (WorkFolder::getHolding (work.getFile()), WorkFolder::Holding::held);

    EXPECT_TRUE (WorkFolder::removeProgramFromTag (work.getFile()).wasOk());
    found = findOnly();
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].tag, juce::String ("501"));
    EXPECT_FALSE (found[0].program.has_value());
    EXPECT_TRUE (found[0].found.isEmpty());

    // A process named in part names none.
    const auto tagFile = work.getFile().getChildFile (WorkFolder::tagFileName);
    ASSERT_TRUE (tagFile.appendText ("\n" + program->toText().dropLastCharacters (3), false, false, nullptr));
    found = findOnly();
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].tag, juce::String ("501"));
    EXPECT_FALSE (found[0].program.has_value());

    // Emptied, it names nothing, and the folder is still found.
    EXPECT_TRUE (WorkFolder::clearTag (work.getFile()).wasOk());
    EXPECT_EQ (tagFile.getSize(), 0);
    found = findOnly();
    ASSERT_EQ (found.size(), 1u);
    EXPECT_TRUE (found[0].tag.isEmpty());
    EXPECT_FALSE (found[0].program.has_value());
    EXPECT_EQ (found[0].holding, WorkFolder::Holding::held);

    // Let go, it is free; gone, it is free too, and its tag is nothing to clear.
    const auto folder = work.getFile();
    work = {};
    EXPECT_EQ (WorkFolder::getHolding (folder), WorkFolder::Holding::free);
    ASSERT_TRUE (folder.deleteRecursively());
    EXPECT_EQ (WorkFolder::getHolding (folder), WorkFolder::Holding::free);
    EXPECT_TRUE (WorkFolder::clearTag (folder).wasOk());
}

// A tag is read only as it is written: its first line is its text whatever
// follows, and a program is named only by a whole line of its own, with
// what it found, if anything, on one whole line after it. Anything else
// after the text names no program, and keeps nothing it found.
TEST_F (WorkFolderTest, ATagNamesAProgramOnlyAsItIsWritten)
{
    const auto program = ProcessIdentity::of (::getpid());
    ASSERT_TRUE (program.has_value());
    const auto named = program->toText();

    struct Case { const char* name; juce::String bytes; bool namesProgram; juce::String found; };

    for (const auto& c : { Case { "the text alone",                         "501",                               false, {} },
                           Case { "the program",                            "501\n" + named + "\n",              true,  {} },
                           Case { "the program and what it found",          "501\n" + named + "\nnone\n",        true,  "none" },
                           Case { "what it found cut short",                "501\n" + named + "\nnone",          false, {} },
                           Case { "an empty line after the program",        "501\n" + named + "\n\n",            false, {} },
                           Case { "two lines after the program",            "501\n" + named + "\nnone\nmore\n",  false, {} },
                           Case { "the program cut short",                  "501\n" + named,                     false, {} },
                           Case { "the program cut short, then a line",     "501\n" + named.dropLastCharacters (3) + "\nnone\n", false, {} } })
    {
        SCOPED_TRACE (c.name);
        auto work = WorkFolder::create (parent, "unpack");
        ASSERT_TRUE (work.isValid());
        ASSERT_TRUE (work.getFile().getChildFile (WorkFolder::tagFileName).replaceWithText (c.bytes, false, false, nullptr));

        const auto tagged = WorkFolder::findTagged (parent);
        ASSERT_TRUE (tagged.has_value());
        ASSERT_EQ (tagged->size(), 1u);
        EXPECT_EQ ((*tagged)[0].tag, juce::String ("501"));
        EXPECT_EQ ((*tagged)[0].program.has_value(), c.namesProgram);
        EXPECT_EQ ((*tagged)[0].found, c.found);
        EXPECT_TRUE (work.remove());
    }

    // What it found is one line, and short: otherwise neither it nor the
    // program is added, and the tag names none.
    for (const auto& found : { juce::String ("two\nlines"), juce::String::repeatedString ("x", (int) WorkFolder::maxFoundBytes + 1) })
    {
        auto work = WorkFolder::create (parent, "unpack");
        ASSERT_TRUE (work.isValid() && work.writeTag ("501"));
        EXPECT_FALSE (work.addProgramToTag (*program, found));
        EXPECT_EQ (work.getFile().getChildFile (WorkFolder::tagFileName).loadFileAsString(), "501");
        EXPECT_TRUE (work.remove());
    }
}

// A folder whose lock file is none of the program's (a link, a hard link or
// a folder in its place) has no lock to judge it by: told as such, apart
// from one that its maker holds.
TEST_F (WorkFolderTest, ALockFileNotTheProgramsIsToldApart)
{
    struct Case { const char* name; std::function<bool (const juce::File& lockFile)> plant; WorkFolder::Holding holding; };

    const auto usersFile = home.getChildFile ("letter.txt");
    ASSERT_TRUE (usersFile.replaceWithText ("the user's letter"));

    for (const auto& c : { Case { "its own",                     [] (const juce::File&) { return true; },                           WorkFolder::Holding::held },
                           Case { "a link in its place",         [&] (const juce::File& f) { return f.deleteFile() && usersFile.createSymbolicLink (f, true); }, WorkFolder::Holding::notOwn },
                           Case { "a hard link in its place",    [&] (const juce::File& f) { return replaceByLink (usersFile, f); }, WorkFolder::Holding::notOwn },
                           Case { "a folder in its place",       [] (const juce::File& f) { return f.deleteFile() && f.createDirectory().wasOk(); }, WorkFolder::Holding::notOwn } })
    {
        SCOPED_TRACE (c.name);
        auto work = WorkFolder::create (parent, "unpack");
        ASSERT_TRUE (work.isValid() && work.writeTag ("501"));
        ASSERT_TRUE (c.plant (work.getFile().getChildFile (WorkFolder::lockFileName)));

        EXPECT_EQ (WorkFolder::getHolding (work.getFile()), c.holding);

        const auto tagged = WorkFolder::findTagged (parent);
        ASSERT_TRUE (tagged.has_value() && tagged->size() == 1u);
        EXPECT_EQ ((*tagged)[0].holding, c.holding);

        const auto folder = work.getFile();
        work = {};
        ASSERT_TRUE (folder.deleteRecursively());
    }

    EXPECT_EQ (usersFile.loadFileAsString(), "the user's letter");
}

// Where the file system refuses every lock, a folder that its maker holds
// cannot be seen held: that is told as such, neither held nor free.
TEST_F (WorkFolderTest, WithoutLocksAHeldFolderIsToldAsOneThatCannotBeSeenHeld)
{
    if (testsupport::LockStandIns::getCurrent() != testsupport::LockStandIns::Kind::noLocks)
        GTEST_SKIP() << "runs under the stand-in for a file system without locks";

    auto work = WorkFolder::create (parent, "unpack");
    ASSERT_TRUE (work.isValid() && work.writeTag ("501"));
    EXPECT_EQ (WorkFolder::getHolding (work.getFile()), WorkFolder::Holding::noLocks);

    const auto tagged = WorkFolder::findTagged (parent);
    ASSERT_TRUE (tagged.has_value() && tagged->size() == 1u);
    EXPECT_EQ ((*tagged)[0].holding, WorkFolder::Holding::noLocks);
}

// A tag that an installer replaced by a hard link to a file of the user's,
// or gave a second name, is neither emptied nor cut short nor added to: the
// user's file keeps every byte, and the failure is told.
TEST_F (WorkFolderTest, ATagWithASecondNameKeepsEveryByte)
{
    const juce::String letter ("501\nthe user's letter, every byte of it\n");
    const auto program = ProcessIdentity::of (::getpid());
    ASSERT_TRUE (program.has_value());

    // The program is added through the tag's own descriptor: with a link
    // in its place, what it writes to is no longer the user's file's name
    // (nor anything's, but on NFS, which renames the file removed).
    struct Change { const char* name; std::function<bool (WorkFolder&)> make; bool byName; };
    const Change changes[] =
    {
        { "emptied",                [] (WorkFolder& w) { return WorkFolder::clearTag (w.getFile()).wasOk(); }, true },
        { "its program taken out",  [] (WorkFolder& w) { return WorkFolder::removeProgramFromTag (w.getFile()).wasOk(); }, true },
        { "a program added",        [&] (WorkFolder& w) { return w.addProgramToTag (*program); }, false },
    };

    for (const auto inItsPlace : { true, false })
    {
        for (const auto& change : changes)
        {
            SCOPED_TRACE (juce::String (inItsPlace ? "a hard link in its place, " : "a second name, ") + change.name);
            const auto usersFile = home.getChildFile ("letter.txt");
            usersFile.deleteFile();

            auto work = WorkFolder::create (parent, "unpack");
            ASSERT_TRUE (work.isValid());
            ASSERT_TRUE (work.writeTag ("501"));
            const auto tagFile = work.getFile().getChildFile (WorkFolder::tagFileName);

            if (inItsPlace)
                ASSERT_TRUE (usersFile.replaceWithText (letter) && replaceByLink (usersFile, tagFile));
            else
                ASSERT_TRUE (link (tagFile, usersFile));

            const auto before = usersFile.loadFileAsString();
            const auto made = change.make (work);
            EXPECT_EQ (usersFile.loadFileAsString(), before);

            if (change.byName || ! inItsPlace)
            {
                EXPECT_FALSE (made);
            }

            work.remove();
        }
    }
}

// A tag that cannot be emptied (the installer made it read-only) is a
// failure that is told, not one that passes unseen. Run as an ordinary
// user, for whom permissions hold.
TEST_F (WorkFolderTest, ATagThatCannotBeEmptiedIsToldSo)
{
    const auto user = testsupport::ChildRun::getOrdinaryUser();
    auto work = WorkFolder::create (parent, "unpack");
    ASSERT_TRUE (work.isValid());
    ASSERT_TRUE (work.writeTag ("501"));
    const auto folder = work.getFile();
    ASSERT_TRUE (setMode (folder.getChildFile (WorkFolder::tagFileName), 0400));
    ASSERT_TRUE (testsupport::ChildRun::handOver (parent, user));
    EXPECT_EQ (testsupport::ChildRun::asOrdinaryUser ([folder] { return WorkFolder::clearTag (folder).failed() ? 1 : 0; }), 1);
    EXPECT_EQ (folder.getChildFile (WorkFolder::tagFileName).loadFileAsString(), "501");
}

// A look that lacks a descriptor cannot tell what holds a folder: it says
// so, and never answers that nothing does.
TEST_F (WorkFolderTest, ALookWithoutADescriptorLeftCannotTell)
{
    auto work = WorkFolder::create (parent, "unpack");
    ASSERT_TRUE (work.isValid());
    ASSERT_TRUE (work.writeTag ("501"));
    const auto folder = work.getFile();
    const auto parentFolder = parent;

    // No descriptor above those open now; the child's copy of the lock
    // shares its lock with this process's.
    auto withoutDescriptors = [] (std::function<int()> look)
    {
        return testsupport::ChildRun::asOrdinaryUser ([look]
        {
            const rlimit none { 0, 0 };
            return ::setrlimit (RLIMIT_NOFILE, &none) == 0 ? look() : 100;
        });
    };

    EXPECT_EQ (withoutDescriptors ([parentFolder] { return WorkFolder::findTagged (parentFolder).has_value() ? 1 : 0; }), 0);
    EXPECT_EQ (withoutDescriptors ([folder] { return (int) WorkFolder::getHolding (folder); }), (int) WorkFolder::Holding::unknown);

    work = {};
    EXPECT_EQ (withoutDescriptors ([folder] { return (int) WorkFolder::getHolding (folder); }), (int) WorkFolder::Holding::unknown)
        << "free, but no look can tell";
}
