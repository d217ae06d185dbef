/*
    What a look at a file tells, a link seen as the link it is: the kind,
    the owner, the names, the size and the time of the last write, to the
    nanosecond, which the pictures' cache orders its pictures by.
*/
#include "FileDescriptor.h"
#include "FileInfo.h"
#include "FolderHandle.h"
#include "IsolatedFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::FileInfo;

// Adds nothing to the fixture; each test works under its home folder.
class FileInfoTest : public testsupport::IsolatedFolders {};

TEST_F (FileInfoTest, TellsEachKindWithoutFollowingALink)
{
    // Every lookup below goes by child name through this one descriptor, so the folder must open
    // before any case runs.
    const auto folder = platform::FolderHandle::open (home);
    ASSERT_TRUE (folder.isOpen());

    // Gives absolute path strings for the POSIX calls, which take C strings rather than
    // juce::File.
    const auto path = [this] (const char* name) { return home.getChildFile (name).getFullPathName().toStdString(); };

    ASSERT_TRUE (home.getChildFile ("file").replaceWithText ("hello"));
    ASSERT_TRUE (home.getChildFile ("folder").createDirectory());
    // Both links are expected as Kind::link, the second pointing at a name never made, so a lookup
    // that followed links would fail or report the target's kind instead.
    ASSERT_EQ (::symlink (path ("file").c_str(), path ("link").c_str()), 0);
    ASSERT_EQ (::symlink (path ("missing").c_str(), path ("dangling").c_str()), 0);
    // A FIFO is neither a regular file, a folder nor a link, so it stands for Kind::other.
    ASSERT_EQ (::mkfifo (path ("fifo").c_str(), 0600), 0);

    const std::pair<const char*, FileInfo::Kind> cases[] =
    {
        { "file",       FileInfo::Kind::regular },
        { "folder",     FileInfo::Kind::folder },
        { "link",       FileInfo::Kind::link },
        { "dangling",   FileInfo::Kind::link },
        { "fifo",       FileInfo::Kind::other },
    };

    for (const auto& [name, kind] : cases)
    {
        SCOPED_TRACE (name);
        const auto info = FileInfo::ofChild (folder.getDescriptor(), name);
        ASSERT_TRUE (info.has_value());
        EXPECT_EQ (info->kind, kind);
        EXPECT_EQ (info->owner, ::geteuid());
        // Of the five entries, all owned by this user, only the regular file is expected to pass
        // this check.
        EXPECT_EQ (info->isOwnFileWithOneName(), kind == FileInfo::Kind::regular);
    }

    // A missing name, a descriptor of -1 with a name, and -1 alone each give an empty optional.
    EXPECT_FALSE (FileInfo::ofChild (folder.getDescriptor(), "missing").has_value());
    EXPECT_FALSE (FileInfo::ofChild (-1, "file").has_value());
    EXPECT_FALSE (FileInfo::of (-1).has_value());
}

TEST_F (FileInfoTest, TellsSizeNamesAndTheLastWriteToTheNanosecond)
{
    const auto file = home.getChildFile ("file");
    const auto second = home.getChildFile ("second");
    ASSERT_TRUE (file.replaceWithText ("hello"));

    // A time past 2038, with nanoseconds: no field of it is cut.
    constexpr juce::int64 seconds = 4'102'444'800, nanoseconds = 123'456'789;
    // utimensat takes the access time first and the modification time second; both get the same
    // value, and the modification time is what modifiedNanoseconds reports.
    const struct timespec times[2] = { { (time_t) seconds, nanoseconds }, { (time_t) seconds, nanoseconds } };
    ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);

    const platform::FileDescriptor opened (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE (opened.isOpen());

    auto info = FileInfo::of (opened.get());
    ASSERT_TRUE (info.has_value());
    EXPECT_EQ (info->kind, FileInfo::Kind::regular);
    EXPECT_EQ (info->size, 5);
    EXPECT_EQ (info->linkCount, 1u);
    // 4'102'444'800 × 1'000'000'000 + 123'456'789 = 4'102'444'800'123'456'789, which needs the 64
    // bits of juce::int64 and keeps all nine digits of the fraction.
    EXPECT_EQ (info->modifiedNanoseconds, seconds * 1'000'000'000 + nanoseconds);
    EXPECT_TRUE (info->isOwnFileWithOneName());

    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), second.getFullPathName().toRawUTF8()), 0);
    // Read again from the same open descriptor after ::link adds the name "second", so the count
    // of 2 comes from a fresh look rather than the first one.
    info = FileInfo::of (opened.get());
    ASSERT_TRUE (info.has_value());
    EXPECT_EQ (info->linkCount, 2u);
    EXPECT_FALSE (info->isOwnFileWithOneName());
}
