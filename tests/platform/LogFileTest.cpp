/*
    The program's log in the per-user folder: begun anew at each start,
    owner-only whatever the umask, and never written through a link, into
    a second name of a file, or into anything that is not a regular file of
    the user's own.
*/
#include "ChildRun.h"
#include "FileDescriptor.h"
#include "FileModes.h"
#include "IsolatedFolders.h"
#include "LogFile.h"

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using platform::LogFile;

namespace
{
    class LogFileTest : public testsupport::IsolatedFolders
    {
    protected:
        void SetUp() override
        {
            IsolatedFolders::SetUp();
            log = home.getChildFile ("folder/log.txt");
            target = home.getChildFile ("target.txt");
            notes = home.getChildFile ("notes.txt");
            path = log.getFullPathName().toStdString();
            ASSERT_TRUE (notes.replaceWithText (notesText, false, false, "\n"));
        }

        bool append (const std::string& text) const
        {
            return LogFile::append (log, text.data(), text.size());
        }

        /** The log's name holds a regular file of this user with one name, mode 0600. */
        bool isOwnLog() const
        {
            const platform::FileDescriptor opened (::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            return opened.isOwnFileWithOneName() && platform::FileModes::getPermissions (log) == 0600;
        }

        juce::File log, target, notes;
        std::string path;
        const juce::String notesText { "the user's notes\n" };
    };
}

TEST_F (LogFileTest, BeginsEmptyAndOwnerOnlyWhateverTheUmaskAndComesBackWhenRemoved)
{
    const auto previous = ::umask (0277);
    const auto begun = LogFile::startEmpty (log);
    const auto appended = append ("one\n");
    ::umask (previous);

    ASSERT_TRUE (begun);
    EXPECT_TRUE (appended);
    EXPECT_TRUE (isOwnLog());
    EXPECT_EQ (platform::FileModes::getPermissions (log.getParentDirectory()), 0700);

    ASSERT_TRUE (append ("two\n"));
    EXPECT_EQ (log.loadFileAsString(), "one\ntwo\n");

    // An earlier run's log, readable by all, is begun anew.
    ASSERT_EQ (::chmod (path.c_str(), 0644), 0);
    ASSERT_TRUE (LogFile::startEmpty (log));
    EXPECT_EQ (log.getSize(), 0);
    EXPECT_TRUE (isOwnLog());

    ASSERT_TRUE (log.deleteFile());
    EXPECT_TRUE (append ("three\n"));
    EXPECT_EQ (log.loadFileAsString(), "three\n");
    EXPECT_TRUE (isOwnLog());
}

// What stands in the log's place: at the start it makes way for a new log
// (a folder excepted); later, an entry is dropped and it stays as it is.
TEST_F (LogFileTest, NothingButItsOwnFileIsWrittenAndALinkIsNeverFollowed)
{
    const auto user = testsupport::ChildRun::getOrdinaryUser();

    struct Case
    {
        const char* what;
        std::function<bool()> plant;
        std::function<bool()> isThere;      // what was planted, as it was
        bool replacedAtStart;
        bool needsSecondUser = false;
    };

    const auto isLink = [this] { return log.isSymbolicLink(); };

    const Case cases[] =
    {
        { "a dangling link",        [&] { return ::symlink (target.getFullPathName().toRawUTF8(), path.c_str()) == 0; }, isLink, true },
        { "a link to a file",       [&] { return ::symlink (notes.getFullPathName().toRawUTF8(), path.c_str()) == 0; }, isLink, true },
        { "a link to a folder",     [&] { return ::symlink (home.getFullPathName().toRawUTF8(), path.c_str()) == 0; }, isLink, true },
        { "a second name of a file",[&] { return ::link (notes.getFullPathName().toRawUTF8(), path.c_str()) == 0; },
                                    [&] { return log.loadFileAsString() == notesText && ! isOwnLog(); }, true },
        { "a FIFO",                 [&] { return ::mkfifo (path.c_str(), 0600) == 0; },
                                    [&] { struct stat s {}; return ::lstat (path.c_str(), &s) == 0 && S_ISFIFO (s.st_mode); }, true },
        { "a folder",               [&] { return log.createDirectory().wasOk() && log.getChildFile ("inside").replaceWithText ("x"); },
                                    [&] { return log.getChildFile ("inside").loadFileAsString() == "x"; }, false },
        { "another user's file",    [&] { return notes.copyFileTo (log) && ::chown (path.c_str(), user, (gid_t) -1) == 0; },
                                    [&] { return log.loadFileAsString() == notesText; }, true, true },
    };

    juce::StringArray skipped;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.needsSecondUser && user == ::geteuid())
        {
            skipped.add (c.what);
            continue;
        }

        const auto reset = [&]
        {
            ASSERT_TRUE (log.getParentDirectory().createDirectory());
            ::unlink (path.c_str());
            log.deleteRecursively();
            target.deleteFile();
            home.getChildFile ("log.txt").deleteFile();
            ASSERT_TRUE (notes.replaceWithText (notesText, false, false, "\n"));
            ASSERT_TRUE (c.plant());
        };

        const auto expectUntouched = [&]
        {
            EXPECT_FALSE (target.exists()) << "made where the link points";
            EXPECT_EQ (notes.loadFileAsString(), notesText);
            EXPECT_FALSE (home.getChildFile ("log.txt").exists()) << "made in the folder a link points to";
        };

        reset();
        EXPECT_EQ (LogFile::startEmpty (log), c.replacedAtStart);
        EXPECT_EQ (isOwnLog(), c.replacedAtStart);
        EXPECT_NE (c.isThere(), c.replacedAtStart);
        expectUntouched();

        ::unlink (path.c_str());
        reset();

        // Held open for reading, a FIFO would take an entry at once.
        struct stat planted {};
        const auto isFifo = ::lstat (path.c_str(), &planted) == 0 && S_ISFIFO (planted.st_mode);
        const platform::FileDescriptor reader (isFifo ? ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);

        EXPECT_FALSE (append ("dropped\n"));
        EXPECT_TRUE (c.isThere()) << "left as it was";
        expectUntouched();

        char byte = 0;
        EXPECT_TRUE (! isFifo || ::read (reader.get(), &byte, 1) <= 0) << "written into the FIFO";

        ::unlink (path.c_str());
        log.deleteRecursively();
    }

    if (! skipped.isEmpty())
        GTEST_SKIP() << "needs a second user, run the tests as root: " << skipped.joinIntoString ("; ");
}
