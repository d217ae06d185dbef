/*
 * Tests FolderHandle, a handle on an open folder through which children are made, written,
 * renamed, looked at and removed by name. Each test plants symbolic links from the handle's folder
 * into a sibling folder named outside. It then checks that outside still holds its one file with
 * its text, so no operation followed a link out. Removal is tested on a tree holding links, a FIFO
 * and folders lacking permissions, once run as an ordinary user for whom permissions hold, and
 * against the depth bound maxRemovalDepth.
 */
#include "ChildRun.h"
#include "FolderHandle.h"
#include "IsolatedFolders.h"

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace
{

class FolderHandleTest : public testsupport::IsolatedFolders
{
protected:
    // Makes root and outside under home, puts kept.txt in outside as the witness, then opens root;
    // a fatal assert here stops SetUp, and gtest does not run the test body.
    void SetUp() override
    {
        IsolatedFolders::SetUp();
        rootFolder = home.getChildFile ("root");
        outside = home.getChildFile ("outside");
        ASSERT_TRUE (rootFolder.createDirectory());
        ASSERT_TRUE (outside.createDirectory());
        ASSERT_TRUE (outside.getChildFile ("kept.txt").replaceWithText ("kept"));
        root = FolderHandle::open (rootFolder);
        ASSERT_TRUE (root.isOpen());
    }

    void expectOutsideUntouched() const
    {
        // Exactly one entry is expected, so any file or folder made in outside through a link
        // shows up as a second.
        EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        EXPECT_EQ (outside.getChildFile ("kept.txt").loadFileAsString(), "kept");
    }

    juce::File rootFolder, outside;
    FolderHandle root;
};

TEST_F (FolderHandleTest, MakesFoldersAndFilesButNeverThroughALink)
{
    auto made = root.openOrMakeFolder ("a", 0755);
    ASSERT_TRUE (made.isOpen());
    EXPECT_TRUE (rootFolder.getChildFile ("a").isDirectory());
    EXPECT_TRUE (root.openOrMakeFolder ("a", 0755).isOpen()) << "an existing folder opens";
    EXPECT_FALSE (root.makeNewFolder ("a", 0700).isOpen()) << "a new folder must be new";

    // createFile hands back a raw descriptor that the caller closes, or a negative value on
    // failure.
    const auto fd = made.createFile ("file.txt", 0644);
    ASSERT_GE (fd, 0);
    EXPECT_EQ (::write (fd, "x", 1), 1);
    ::close (fd);
    EXPECT_EQ (rootFolder.getChildFile ("a/file.txt").loadFileAsString(), "x");
    EXPECT_LT (made.createFile ("file.txt", 0644), 0) << "an existing file is not replaced";
    // errno is read straight after the failing call, before anything else can change it.
    EXPECT_EQ (errno, EEXIST);

    // Links of the names asked for: to a folder outside, to a file there
    // that does not exist yet.
    ASSERT_TRUE (outside.createSymbolicLink (rootFolder.getChildFile ("folder-link"), false));
    // new.txt does not exist yet, so a create that followed file-link would make it in outside,
    // which the checks below would see.
    ASSERT_TRUE (juce::File::createSymbolicLink (rootFolder.getChildFile ("file-link"), outside.getChildFile ("new.txt").getFullPathName(), false));

    EXPECT_FALSE (root.openOrMakeFolder ("folder-link", 0755).isOpen());
    EXPECT_LT (root.createFile ("file-link", 0644), 0);
    EXPECT_FALSE (outside.getChildFile ("new.txt").exists());
    expectOutsideUntouched();
}

// Files written whole or not at all, and renamed over one another, all by
// name in the folder: a link of either name is never followed.
TEST_F (FolderHandleTest, WritesNewFilesWholeAndRenamesThemButNeverThroughALink)
{
    const std::string hello = "hello";
    ASSERT_TRUE (root.writeNewFile ("a", hello.data(), hello.size(), 0644, FolderHandle::Sync::yes));
    EXPECT_EQ (rootFolder.getChildFile ("a").loadFileAsString(), "hello");

    ASSERT_TRUE (juce::File::createSymbolicLink (rootFolder.getChildFile ("file-link"), outside.getChildFile ("new.txt").getFullPathName(), false));
    EXPECT_FALSE (root.writeNewFile ("a", "x", 1, 0644, FolderHandle::Sync::no)) << "an existing file is not replaced";
    EXPECT_FALSE (root.writeNewFile ("file-link", "x", 1, 0644, FolderHandle::Sync::no));
    EXPECT_EQ (rootFolder.getChildFile ("a").loadFileAsString(), "hello");
    EXPECT_FALSE (outside.getChildFile ("new.txt").exists());

    {
        // One not written whole leaves nothing (files may grow to 2 bytes only,
        // and a write past that fails instead of ending the test program).
        struct rlimit before {};
        ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &before), 0);
        // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails instead of the signal ending the
        // process; the five bytes of "hello" cannot fit under the 2-byte limit set next.
        const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto limited = before;
        limited.rlim_cur = 2;
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limited), 0);

        EXPECT_FALSE (root.writeNewFile ("cut", hello.data(), hello.size(), 0644, FolderHandle::Sync::no));

        ::setrlimit (RLIMIT_FSIZE, &before);
        // The size limit is lifted before the old handler returns, so no later write can raise the
        // signal while it would end the process.
        std::signal (SIGXFSZ, previousHandler);
    }

    // The partly written file was removed, leaving no entry named cut.
    EXPECT_FALSE (rootFolder.getChildFile ("cut").exists());

    // Renamed unless taken: a file or a link of the new name stays.
    ASSERT_TRUE (rootFolder.getChildFile ("b").replaceWithText ("b"));
    EXPECT_FALSE (root.renameUnlessTaken ("a", "b"));
    EXPECT_EQ (errno, EEXIST);
    // file-link is dangling, since its target new.txt was never made, yet the name still counts as
    // taken.
    EXPECT_FALSE (root.renameUnlessTaken ("a", "file-link"));
    EXPECT_TRUE (rootFolder.getChildFile ("file-link").isSymbolicLink());
    EXPECT_TRUE (root.renameUnlessTaken ("a", "c"));
    EXPECT_EQ (rootFolder.getChildFile ("c").loadFileAsString(), "hello");
    EXPECT_FALSE (rootFolder.getChildFile ("a").exists());

    // Renamed over whatever has the name, a link replaced itself.
    EXPECT_TRUE (root.rename ("c", "b"));
    EXPECT_EQ (rootFolder.getChildFile ("b").loadFileAsString(), "hello");
    // rename replaces the link itself; the file it pointed to is not made or written, as the final
    // outside check confirms.
    EXPECT_TRUE (root.rename ("b", "file-link"));
    EXPECT_FALSE (rootFolder.getChildFile ("file-link").isSymbolicLink());
    EXPECT_EQ (rootFolder.getChildFile ("file-link").loadFileAsString(), "hello");

    // Looked at without following a link.
    ASSERT_TRUE (outside.createSymbolicLink (rootFolder.getChildFile ("folder-link"), false));
    // getChildInfo reports the link as Kind::link, not as the folder it leads to.
    const auto link = root.getChildInfo ("folder-link");
    ASSERT_TRUE (link.has_value());
    EXPECT_EQ (link->kind, FileInfo::Kind::link);
    ASSERT_TRUE (root.getChildInfo ("file-link").has_value());
    // file-link now names the file renamed onto it, which holds the five bytes of "hello".
    EXPECT_EQ (root.getChildInfo ("file-link")->size, 5);
    EXPECT_FALSE (root.getChildInfo ("missing").has_value());
    expectOutsideUntouched();
}

TEST_F (FolderHandleTest, RemovesATreeButNothingItsLinksLeadTo)
{
    auto tree = root.makeNewFolder ("tree", 0700);
    ASSERT_TRUE (tree.isOpen());
    const auto folder = rootFolder.getChildFile ("tree");
    ASSERT_TRUE (folder.getChildFile ("a/b/c").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("a/b/c/deep.txt").replaceWithText ("deep"));
    ASSERT_TRUE (folder.getChildFile ("top.txt").replaceWithText ("top"));
    // Links to the outside folder and to kept.txt, a FIFO, and a/b set to 0500 without owner
    // write: all of them must go while outside stays as it was.
    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("a/to-folder"), false));
    ASSERT_TRUE (outside.getChildFile ("kept.txt").createSymbolicLink (folder.getChildFile ("a/b/to-file"), false));
    ASSERT_EQ (::mkfifo (folder.getChildFile ("a/pipe").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::chmod (folder.getChildFile ("a/b").getFullPathName().toRawUTF8(), 0500), 0);

    EXPECT_TRUE (root.removeTree ("tree"));
    EXPECT_FALSE (folder.exists());
    expectOutsideUntouched();

    // A link in the folder's own place goes itself.
    ASSERT_TRUE (outside.createSymbolicLink (rootFolder.getChildFile ("link"), false));
    EXPECT_TRUE (root.removeTree ("link"));
    EXPECT_FALSE (rootFolder.getChildFile ("link").existsAsFile() || rootFolder.getChildFile ("link").isSymbolicLink());
    expectOutsideUntouched();

    EXPECT_TRUE (root.removeTree ("missing")) << "nothing left of what was not there";
}

// Folders without their owner's write, read or search permission (what an
// installer may leave) are given it back to be emptied, each through its
// own name in its parent: a folder a link leads to keeps its mode. Run as
// an ordinary user, for whom permissions hold.
TEST_F (FolderHandleTest, RemovesFoldersWithoutPermissionButChangesNoneThroughALink)
{
    const auto folder = rootFolder.getChildFile ("tree");
    // An empty name gives the tree folder itself, which the list below makes 0555 last.
    const auto path = [&] (const char* name) { return folder.getChildFile (name).getFullPathName().toStdString(); };

    for (auto* name : { "read-only/deeper/file", "no-search/file", "no-access/file", "write-only/file" })
        ASSERT_TRUE (folder.getChildFile (name).create()) << name;

    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("read-only/to-outside"), false));

    // Each mode takes away something removal needs: the 0555 folders lack owner write, no-search
    // (0600) lacks search, no-access (0) lacks everything, and write-only (0300) lacks read.
    const std::pair<const char*, mode_t> modes[] =
    {
        { "read-only/deeper", 0555 }, { "read-only", 0555 }, { "no-search", 0600 },
        { "no-access", 0 }, { "write-only", 0300 }, { "", 0555 },
    };

    for (const auto& [name, mode] : modes)
        ASSERT_EQ (::chmod (path (name).c_str(), mode), 0) << name;

    // outside is made 0555, so a chmod that reached it through to-outside would show in the mode
    // read back afterwards.
    ASSERT_EQ (::chmod (outside.getFullPathName().toRawUTF8(), 0555), 0);
    ASSERT_TRUE (testsupport::ChildRun::handOver (rootFolder, testsupport::ChildRun::getOrdinaryUser()));
    ASSERT_TRUE (testsupport::ChildRun::handOver (outside, testsupport::ChildRun::getOrdinaryUser()));

    // removeTree runs through ChildRun as the ordinary user, and its result comes back as 1 for
    // success or 0 for failure.
    EXPECT_EQ (testsupport::ChildRun::asOrdinaryUser ([this] { return root.removeTree ("tree") ? 1 : 0; }), 1);
    EXPECT_FALSE (folder.exists());

    struct stat info {};
    ASSERT_EQ (::stat (outside.getFullPathName().toRawUTF8(), &info), 0);
    // The mask keeps the permission bits along with setuid, setgid and sticky, and drops the file
    // type from st_mode.
    EXPECT_EQ (info.st_mode & 07777, 0555u);
    expectOutsideUntouched();
    ::chmod (outside.getFullPathName().toRawUTF8(), 0755);
}

TEST_F (FolderHandleTest, LeavesWhatLiesDeeperThanTheBound)
{
    auto level = root.openOrMakeFolder ("deep", 0755);

    // Nests maxRemovalDepth + 2 levels of "d" below "deep"; the loop stops early if a level fails
    // to open, which the next assert catches.
    for (int i = 0; i < FolderHandle::maxRemovalDepth + 2 && level.isOpen(); ++i)
        level = level.openOrMakeFolder ("d", 0755);

    ASSERT_TRUE (level.isOpen());
    // Past the bound removeTree reports failure, and the top folder is still there.
    EXPECT_FALSE (root.removeTree ("deep"));
    EXPECT_TRUE (rootFolder.getChildFile ("deep").isDirectory());
}

} // namespace
