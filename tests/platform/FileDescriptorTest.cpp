/*
 * Tests FileDescriptor::isOwnFileWithOneName against an isolated home folder. Each case opens a
 * path, wraps the raw descriptor, and checks that only the user's own regular file with a single
 * name passes, while extra hard links, a FIFO, a folder, an empty descriptor and another owner
 * fail.
 */
#include "ChildRun.h"
#include "FileDescriptor.h"
#include "IsolatedFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::FileDescriptor;

class FileDescriptorTest : public testsupport::IsolatedFolders {};

// Only a regular file of the user's with one name may be written by name:
// a hard link to it, planted by someone else, would take the write too.
TEST_F (FileDescriptorTest, TellsAFileOfTheUsersOwnWithOneName)
{
    const auto file = home.getChildFile ("lock");
    const auto link = home.getChildFile ("planted");
    ASSERT_TRUE (file.replaceWithText ("the user's"));

    const auto openForReading = [] (const juce::File& f, int flags = O_RDONLY)
    {
        return FileDescriptor (::open (f.getFullPathName().toRawUTF8(), flags | O_CLOEXEC));
    };

    EXPECT_TRUE (openForReading (file).isOwnFileWithOneName());

    // The second hard link raises the link count to two, so both names are refused until it is
    // deleted.
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (openForReading (file).isOwnFileWithOneName());
    EXPECT_FALSE (openForReading (link).isOwnFileWithOneName());

    ASSERT_TRUE (link.deleteFile());
    EXPECT_TRUE (openForReading (file).isOwnFileWithOneName());

    const auto fifo = home.getChildFile ("fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // O_NONBLOCK lets a FIFO with no writer open at once instead of blocking.
    EXPECT_FALSE (openForReading (fifo, O_RDONLY | O_NONBLOCK).isOwnFileWithOneName());
    EXPECT_FALSE (openForReading (home).isOwnFileWithOneName());
    EXPECT_FALSE (FileDescriptor().isOwnFileWithOneName());
}

TEST_F (FileDescriptorTest, AnotherUsersFileIsNotTheirs)
{
    const auto user = testsupport::ChildRun::getOrdinaryUser();

    if (user == ::geteuid())
        GTEST_SKIP() << "needs a second user: run the tests as root";

    const auto file = home.getChildFile ("theirs");
    ASSERT_TRUE (file.replaceWithText ("x"));
    // A group of (gid_t) -1 leaves the group unchanged; only the owner changes.
    ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), user, (gid_t) -1), 0);

    const FileDescriptor theirs (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE (theirs.isOwnFileWithOneName());
}
