/*
    A journal in a folder that others may write: its own file is read and
    appended to, and nothing else found under its name ever changes.
*/
#include "ChildRun.h"
#include "FileDescriptor.h"
#include "FolderHandle.h"
#include "IsolatedFolders.h"
#include "JournalFile.h"

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace
{
    constexpr mode_t journalMode = 0644;
    constexpr size_t maxBytes = 1024;

    /** Lets files grow only so far for as long as it lives; a write past
        that fails instead of ending the test program, as on a full disk.
    */
    class FileSizeLimit
    {
    public:
        explicit FileSizeLimit (rlim_t bytes)
        {
            ::getrlimit (RLIMIT_FSIZE, &before);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            auto limited = before;
            limited.rlim_cur = bytes;
            set = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
        }

        ~FileSizeLimit()
        {
            ::setrlimit (RLIMIT_FSIZE, &before);
            std::signal (SIGXFSZ, previousHandler);
        }

        bool isSet() const noexcept     { return set; }

    private:
        struct rlimit before {};
        void (*previousHandler) (int) = nullptr;
        bool set = false;
    };

    class JournalFileTest : public testsupport::IsolatedFolders
    {
    protected:
        void SetUp() override
        {
            IsolatedFolders::SetUp();
            folderPath = home.getChildFile ("folder");
            ASSERT_TRUE (folderPath.createDirectory());
            folder = FolderHandle::open (folderPath);
            ASSERT_TRUE (folder.isOpen());
            journalPath = folderPath.getChildFile ("journal");
        }

        JournalFile openJournal() const
        {
            return JournalFile::open (folder, "journal", journalMode, maxBytes);
        }

        /** The file under the journal's name is a regular file of this user with one name. */
        bool nameHoldsOwnFile() const
        {
            return FileDescriptor (::open (journalPath.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC))
                       .isOwnFileWithOneName();
        }

        /** What the file behind the descriptor holds, however its names have changed. */
        static std::string contentsOf (const FileDescriptor& held)
        {
            std::string bytes (4096, '\0');
            const auto got = ::pread (held.get(), bytes.data(), bytes.size(), 0);
            return got < 0 ? std::string ("(unreadable)") : bytes.substr (0, (size_t) got);
        }

        juce::File folderPath, journalPath;
        FolderHandle folder;
    };
}

TEST_F (JournalFileTest, MakesItsJournalWhereThereIsNoneAndReadsItBackWhole)
{
    {
        auto journal = openJournal();
        ASSERT_TRUE (journal.isOpen());
        EXPECT_EQ (journal.getFound(), JournalFile::Found::nothing);
        EXPECT_EQ (journal.readAll(), std::string());
        EXPECT_TRUE (journal.append ("+a\n"));
        EXPECT_TRUE (journal.append ("+b\n"));
        EXPECT_EQ (journal.getSize(), 6u);
    }

    EXPECT_TRUE (nameHoldsOwnFile());

    auto journal = openJournal();
    ASSERT_TRUE (journal.isOpen());
    EXPECT_EQ (journal.getFound(), JournalFile::Found::journal);
    EXPECT_EQ (journal.readAll(), "+a\n+b\n");
    EXPECT_EQ (journal.getSize(), 6u);

    // Cut back, then appended to where it was cut.
    EXPECT_TRUE (journal.truncate (3));
    EXPECT_TRUE (journal.append ("+c\n"));
    EXPECT_EQ (journal.readAll(), "+a\n+c\n");
    EXPECT_EQ (journalPath.loadFileAsString(), "+a\n+c\n");
}

// What lies under the journal's name and is not the program's alone is
// neither read nor written: its name goes, which leaves the file as it is
// under its other names, and a new journal is made in its place.
TEST_F (JournalFileTest, WhatIsNotTheProgramsOwnIsNeverWrittenAndItsNameMakesWayForANewJournal)
{
    const auto usersFile = home.getChildFile ("notes.txt");
    const std::string usersText = "+a\nthe user's, with no line end";
    const auto user = testsupport::ChildRun::getOrdinaryUser();

    // Each with the file whose contents must stay as they are.
    struct Case { const char* what; std::function<bool()> plant; juce::File watched; bool needsSecondUser; };

    const Case cases[] =
    {
        { "a second name of the user's file",
          [&] { return ::link (usersFile.getFullPathName().toRawUTF8(), journalPath.getFullPathName().toRawUTF8()) == 0; },
          usersFile, false },

        { "another user's file",
          [&] { return usersFile.copyFileTo (journalPath) && ::chown (journalPath.getFullPathName().toRawUTF8(), user, (gid_t) -1) == 0; },
          journalPath, true },

        { "a link to the user's file",
          [&] { return usersFile.createSymbolicLink (journalPath, false); },
          usersFile, false },

        { "a FIFO",
          [&] { return ::mkfifo (journalPath.getFullPathName().toRawUTF8(), 0600) == 0; },
          usersFile, false },
    };

    juce::StringArray skipped;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // A second user is there only for a test run as root.
        if (c.needsSecondUser && user == ::geteuid())
        {
            skipped.add (c.what);
            continue;
        }

        journalPath.deleteFile();
        ASSERT_TRUE (usersFile.replaceWithText (usersText, false, false, "\n"));
        ASSERT_TRUE (c.plant());

        // Held open, so that its contents are seen after its name has gone.
        const FileDescriptor watched (::open (c.watched.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE (watched.isOpen());

        {
            auto journal = openJournal();
            ASSERT_TRUE (journal.isOpen());
            EXPECT_EQ (journal.getFound(), JournalFile::Found::another);
            EXPECT_EQ (journal.readAll(), std::string());
            EXPECT_TRUE (journal.append ("+b\n"));
            EXPECT_TRUE (journal.truncate (0));
            EXPECT_TRUE (journal.append ("+c\n"));
        }

        EXPECT_EQ (contentsOf (watched), usersText);
        EXPECT_EQ (usersFile.loadFileAsString().toStdString(), usersText);
        EXPECT_TRUE (nameHoldsOwnFile());
        EXPECT_EQ (journalPath.loadFileAsString(), "+c\n");
    }

    if (! skipped.isEmpty())
        GTEST_SKIP() << "needs a second user, run the tests as root: " << skipped.joinIntoString ("; ");
}

TEST_F (JournalFileTest, AFolderInItsPlaceOrAJournalTooLargeIsNotOpened)
{
    ASSERT_TRUE (journalPath.createDirectory());
    ASSERT_TRUE (journalPath.getChildFile ("inside").replaceWithText ("x"));
    EXPECT_FALSE (openJournal().isOpen());
    EXPECT_EQ (journalPath.getChildFile ("inside").loadFileAsString(), "x");

    ASSERT_TRUE (journalPath.deleteRecursively());
    const auto tooLarge = juce::String::repeatedString ("+x\n", (int) maxBytes);
    ASSERT_TRUE (journalPath.replaceWithText (tooLarge, false, false, "\n"));
    EXPECT_FALSE (openJournal().isOpen());
    EXPECT_EQ (journalPath.loadFileAsString(), tooLarge);
}

// A second name made while the journal is open (a hard link to it from
// elsewhere) would take every write too: from then on none is made.
TEST_F (JournalFileTest, ASecondNameMadeWhileItIsOpenStopsEveryWrite)
{
    auto journal = openJournal();
    ASSERT_TRUE (journal.isOpen());
    ASSERT_TRUE (journal.append ("+a\n"));

    const auto second = home.getChildFile ("second");
    ASSERT_EQ (::link (journalPath.getFullPathName().toRawUTF8(), second.getFullPathName().toRawUTF8()), 0);

    EXPECT_FALSE (journal.append ("+b\n"));
    EXPECT_FALSE (journal.truncate (0));
    EXPECT_EQ (second.loadFileAsString(), "+a\n");
    EXPECT_EQ (journal.getSize(), 3u);

    ASSERT_TRUE (second.deleteFile());
    EXPECT_TRUE (journal.append ("+b\n"));
    EXPECT_EQ (journalPath.loadFileAsString(), "+a\n+b\n");
}

// An append cut short (here by a limit on the size of files, as a full disk
// would) leaves nothing of itself: the next one starts a line.
TEST_F (JournalFileTest, AnAppendNotWrittenWholeLeavesNothingOfItself)
{
    auto journal = openJournal();
    ASSERT_TRUE (journal.isOpen());
    ASSERT_TRUE (journal.append ("+a\n"));

    {
        const FileSizeLimit limit (5);
        ASSERT_TRUE (limit.isSet());
        EXPECT_FALSE (journal.append ("+a-long-name\n"));
    }

    EXPECT_EQ (journal.getSize(), 3u);
    EXPECT_EQ (journal.readAll(), "+a\n");
    EXPECT_TRUE (journal.append ("+b\n"));
    EXPECT_EQ (journalPath.loadFileAsString(), "+a\n+b\n");
}

// The new journal takes the name in one step; the file before is left as it
// is, under any other name it has.
TEST_F (JournalFileTest, ReplacedWholeByRenameOrNotAtAll)
{
    auto journal = openJournal();
    ASSERT_TRUE (journal.isOpen());
    ASSERT_TRUE (journal.append ("+a\n+b\n-a\n"));

    const auto before = home.getChildFile ("before");
    ASSERT_EQ (::link (journalPath.getFullPathName().toRawUTF8(), before.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (journal.replace (folder, "journal.new", "+b\n"));
    EXPECT_EQ (journal.getSize(), 3u);
    EXPECT_EQ (journalPath.loadFileAsString(), "+b\n");
    EXPECT_EQ (before.loadFileAsString(), "+a\n+b\n-a\n");
    EXPECT_FALSE (folderPath.getChildFile ("journal.new").exists());
    EXPECT_TRUE (nameHoldsOwnFile());

    // The journal replaced is the one appended to.
    EXPECT_TRUE (journal.append ("+c\n"));
    EXPECT_EQ (journalPath.loadFileAsString(), "+b\n+c\n");

    // A temporary name that is taken is not the journal's to use: both stay.
    const auto taken = folderPath.getChildFile ("journal.new");
    ASSERT_TRUE (taken.replaceWithText ("someone's"));
    EXPECT_FALSE (journal.replace (folder, "journal.new", "+d\n"));
    EXPECT_EQ (taken.loadFileAsString(), "someone's");
    EXPECT_EQ (journalPath.loadFileAsString(), "+b\n+c\n");

    // One not written whole leaves nothing of itself.
    ASSERT_TRUE (taken.deleteFile());

    {
        const FileSizeLimit limit (4);
        ASSERT_TRUE (limit.isSet());
        EXPECT_FALSE (journal.replace (folder, "journal.new", "+a-long-name\n"));
    }

    EXPECT_FALSE (taken.exists());
    EXPECT_EQ (journalPath.loadFileAsString(), "+b\n+c\n");
    EXPECT_TRUE (journal.append ("+e\n"));
    EXPECT_EQ (journalPath.loadFileAsString(), "+b\n+c\n+e\n");
}
