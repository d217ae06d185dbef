#include "ApiManager.h"
#include "CV_Constants.h"
#include "FileDescriptor.h"
#include "FileModes.h"
#include "IsolatedFolders.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
    class ApiManagerLogTest : public testsupport::IsolatedFolders {};

    juce::File logFile()   { return AppPaths::userAppFolder().getChildFile ("api_log.txt"); }
}

TEST_F (ApiManagerLogTest, EntriesCarryTheTimeOnA12HourClockAndEndWithCrLf)
{
    // Months count from 0 in the framework: 1 is February.
    EXPECT_EQ (ApiManager::formatLogEntry (juce::Time (2022, 1, 3, 0, 5, 9), "Check URL"), "3 Feb 2022 12:05:09am\t\tCheck URL\r\n");
    EXPECT_EQ (ApiManager::formatLogEntry (juce::Time (2022, 1, 3, 13, 0, 0), "x"), "3 Feb 2022 1:00:00pm\t\tx\r\n");
    EXPECT_EQ (ApiManager::formatLogEntry (juce::Time (2022, 11, 25, 12, 30, 0), "a\nb\r\nc\n"),
               "25 Dec 2022 12:30:00pm\t\ta\\nb\\r\\nc\\n\r\n");

    ApiManager api;
    api.writeToLog (juce::CharPointer_UTF8 ("caf\xc3\xa9\nnext"));
    const auto bytes = logFile().loadFileAsString();
    EXPECT_TRUE (bytes.endsWith (juce::CharPointer_UTF8 ("\t\tcaf\xc3\xa9\\nnext\r\n"))) << bytes;
    EXPECT_TRUE (juce::Time::getCurrentTime().toString (true, false).isNotEmpty() && bytes.startsWith (juce::Time::getCurrentTime().toString (true, false)));
}

TEST_F (ApiManagerLogTest, EveryEntryStaysOnItsLineWithItsControlCharactersSpelledOut)
{
    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };

    const std::pair<juce::String, juce::String> cases[] =
    {
        { "No\r\n3 Feb 2022 1:00:00pm\t\tLog In Ok",      "No\\r\\n3 Feb 2022 1:00:00pm\\t\\tLog In Ok" },
        { "\x1b[31mred\x1b[0m",                            "\\x1b[31mred\\x1b[0m" },
        { "\x01\x0b\x0c\x1f\x7f",                          "\\x01\\x0b\\x0c\\x1f\\x7f" },
        // The controls of Latin-1, and the separators some viewers break lines at.
        { utf8 ("a\xc2\x85" "b\xc2\x9b" "c\xc2\x80"),      "a\\u0085b\\u009bc\\u0080" },
        { utf8 ("a\xe2\x80\xa8" "b\xe2\x80\xa9" "c"),      "a\\u2028b\\u2029c" },
        // Printable text stays as it is, a backslash too.
        { utf8 ("C:\\n \xc2\xa0\xc2\xa1 \xe2\x80\xa7\xe2\x80\xaa \xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xb9"),
          utf8 ("C:\\n \xc2\xa0\xc2\xa1 \xe2\x80\xa7\xe2\x80\xaa \xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xb9") },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (ApiManager::formatLogEntry (juce::Time (2022, 1, 3, 0, 5, 9), text), "3 Feb 2022 12:05:09am\t\t" + expected + "\r\n")
            << text;

    // A password with a control character in it is hidden all the same.
    ApiManager api;

    for (const juce::String password : { "tab\tbed-1", "two\nlines", "bell\x07-1" })
    {
        api.writeToLog ("Invalid password: " + password + "!", { password });
        api.writeToLog ("<error>" + password + "</error>", { password });
    }

    const auto bytes = logFile().loadFileAsString();
    auto lines = juce::StringArray::fromTokens (bytes, "\n", {});
    lines.removeEmptyStrings();
    EXPECT_EQ (lines.size(), 6) << bytes;
    EXPECT_EQ (bytes.replace ("Invalid password: ********!", "").replace ("<error>********</error>", "").indexOfAnyOf ("*"), -1) << bytes;
    EXPECT_FALSE (bytes.contains ("bed") || bytes.contains ("lines") || bytes.contains ("bell")) << bytes;
}

// A name from the disk may be any bytes, which may begin a character and
// stop short of it, or continue none: every byte is logged, and the byte
// after such a start is read on its own, so that a line break there is
// spelled out like any other. A byte from 0x80 to 0x9f that is part of no
// whole character is spelled out too: a viewer that reads it on its own
// takes it for a control of Latin-1, and 0x85 for a line end.
TEST_F (ApiManagerLogTest, BytesOfNoWholeCharacterAreLoggedAndHideNoControlCharacter)
{
    const std::pair<std::string, std::string> cases[] =
    {
        { "No\xc3\r\n3 Feb 2022 1:00:00pm\t\tLog In Ok", "No\xc3\\r\\n3 Feb 2022 1:00:00pm\\t\\tLog In Ok" },
        { "a\xe2\x80\nb",                                "a\xe2\\x80\\nb" },
        { "a\xf0\x9f\x8e\x1b[0m",                        "a\xf0\\x9f\\x8e\\x1b[0m" },
        { "a\xf8\tb",                                    "a\xf8\\tb" },
        { "a\x80\nb",                                    "a\\x80\\nb" },
        { "a\xe2\xc2\x85" "b",                           "a\xe2\\u0085b" },
        { "at the end\xe6\x97",                          "at the end\xe6\\x97" },
        // Lone bytes, and bytes of forms that make no character.
        { "one\x85two\x9fthree",                         "one\\x85two\\x9fthree" },
        { "a\x85\x85\x85" "b",                           "a\\x85\\x85\\x85b" },
        { "overlong \xc0\x85 \xe0\x81\x85 \xf0\x80\x81\x85", "overlong \xc0\\x85 \xe0\\x81\\x85 \xf0\\x80\\x81\\x85" },
        { "surrogate \xed\xa0\x85",                      "surrogate \xed\xa0\\x85" },
        { "past U+10FFFF \xf4\x90\x80\x85",             "past U+10FFFF \xf4\\x90\\x80\\x85" },
        // Bytes that Latin-1 reads as printable stay as they are.
        { "a\xa0\xbf\xff" "b",                           "a\xa0\xbf\xff" "b" },
        // Whole characters whose bytes include 0x85 are no controls.
        { "\xc3\x85 \xe2\x80\x85 \xf0\x9f\x8e\x85",             "\xc3\x85 \xe2\x80\x85 \xf0\x9f\x8e\x85" },
    };

    for (const auto& [text, expected] : cases)
    {
        // Taken as the bytes they are, as a name from the disk is.
        const juce::String raw (juce::CharPointer_UTF8 (text.data()), juce::CharPointer_UTF8 (text.data() + text.size()));
        EXPECT_EQ (ApiManager::formatLogEntry (juce::Time (2022, 1, 3, 0, 5, 9), raw).toStdString(),
                   "3 Feb 2022 12:05:09am\t\t" + expected + "\r\n");
    }
}

TEST_F (ApiManagerLogTest, IsEmptiedAtConstructionAndReadableOnlyByTheUser)
{
    ASSERT_TRUE (logFile().create());
    ASSERT_TRUE (logFile().replaceWithText ("from an earlier run\r\n"));
    ASSERT_EQ (::chmod (logFile().getFullPathName().toRawUTF8(), 0644), 0);

    ApiManager api;
    EXPECT_EQ (api.getLogFile(), logFile());
    EXPECT_TRUE (logFile().existsAsFile());
    EXPECT_EQ (logFile().getSize(), 0);
    EXPECT_EQ (platform::FileModes::getPermissions (logFile()), 0600);

    // A log removed while the program runs comes back owner-only.
    ASSERT_TRUE (logFile().deleteFile());
    api.writeToLog ("again");
    EXPECT_TRUE (logFile().loadFileAsString().contains ("\t\tagain\r\n"));
    EXPECT_EQ (platform::FileModes::getPermissions (logFile()), 0600);
}

// The log is written only into a file of its own. A link in its place,
// dangling or not, is never written through: nothing is made where it
// points. A second name of the user's file takes no entry. At the start
// whatever has the log's name goes, and a new log is made in its place; an
// entry that finds something else there later is dropped, and what is there
// stays as it is until it goes, when the log comes back.
TEST_F (ApiManagerLogTest, IsNeverWrittenThroughALinkNorIntoAFileWithAnotherName)
{
    const auto target = home.getChildFile ("target.txt");
    const auto notes = home.getChildFile ("notes.txt");
    const juce::String notesText ("the user's notes\n");
    const auto log = logFile().getFullPathName().toStdString();

    struct Case { const char* what; std::function<bool()> plant; };

    const Case cases[] =
    {
        { "a dangling link",                  [&] { return ::symlink (target.getFullPathName().toRawUTF8(), log.c_str()) == 0; } },
        { "a link to the user's file",        [&] { return ::symlink (notes.getFullPathName().toRawUTF8(), log.c_str()) == 0; } },
        { "a second name of the user's file", [&] { return ::link (notes.getFullPathName().toRawUTF8(), log.c_str()) == 0; } },
    };

    const auto logIsItsOwn = [&]
    {
        const platform::FileDescriptor opened (::open (log.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        return opened.isOwnFileWithOneName() && platform::FileModes::getPermissions (logFile()) == 0600;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (AppPaths::userAppFolder().createDirectory());
        ::unlink (log.c_str());
        target.deleteFile();
        ASSERT_TRUE (notes.replaceWithText (notesText, false, false, "\n"));

        {
            SCOPED_TRACE ("at the start");
            ASSERT_TRUE (c.plant());

            ApiManager api;
            api.writeToLog ("first");
            api.writeToLog ("second");

            EXPECT_FALSE (target.exists()) << "made where the link points";
            EXPECT_EQ (notes.loadFileAsString(), notesText);
            EXPECT_TRUE (logIsItsOwn());

            const auto bytes = logFile().loadFileAsString();
            const auto lines = juce::StringArray::fromLines (bytes.trimEnd());
            ASSERT_EQ (lines.size(), 2) << bytes;
            EXPECT_TRUE (lines[0].endsWith ("\t\tfirst") && lines[1].endsWith ("\t\tsecond")) << bytes;
        }

        {
            SCOPED_TRACE ("while it runs");
            ApiManager api;
            ASSERT_EQ (::unlink (log.c_str()), 0);
            ASSERT_TRUE (c.plant());

            api.writeToLog ("dropped");

            EXPECT_FALSE (target.exists()) << "made where the link points";
            EXPECT_EQ (notes.loadFileAsString(), notesText);
            EXPECT_FALSE (logIsItsOwn()) << "what was put there is left as it is";

            // Once it has gone, the log comes back.
            ASSERT_EQ (::unlink (log.c_str()), 0);
            api.writeToLog ("back");
            EXPECT_TRUE (logIsItsOwn());
            EXPECT_FALSE (logFile().loadFileAsString().contains ("dropped"));
            EXPECT_TRUE (logFile().loadFileAsString().endsWith ("\t\tback\r\n"));
            EXPECT_FALSE (target.exists());
        }
    }
}

TEST_F (ApiManagerLogTest, EightThreadsWritingAtOnceLoseNoLine)
{
    ApiManager api;
    constexpr int threads = 8, perThread = 250;
    std::vector<std::thread> writers;

    for (int t = 0; t < threads; ++t)
        writers.emplace_back ([&api, t]
        {
            for (int i = 0; i < perThread; ++i)
                api.writeToLog ("writer " + juce::String (t) + " line " + juce::String (i) + " " + juce::String::repeatedString ("x", 300));
        });

    for (auto& w : writers)
        w.join();

    const auto lines = juce::StringArray::fromTokens (logFile().loadFileAsString(), "\n", {});
    std::set<juce::String> seen;
    auto wellFormed = 0;

    for (const auto& line : lines)
    {
        if (line.isEmpty())
            continue;

        const auto text = line.fromFirstOccurrenceOf ("\t\t", false, false);
        wellFormed += line.endsWith ("\r") && text.startsWith ("writer ") && text.endsWith (juce::String::repeatedString ("x", 300) + "\r");
        seen.insert (text);
    }

    EXPECT_EQ (wellFormed, threads * perThread);
    EXPECT_EQ ((int) seen.size(), threads * perThread);
}

TEST_F (ApiManagerLogTest, SecretsAreMaskedAlsoInTheirXmlEscapedForm)
{
    ApiManager api;
    const juce::String password ("p&ss<word>\"1'");
    api.writeToLog ("<peltanotification><password>p&amp;ss&lt;word&gt;&quot;1&apos;</password><token>tok-123</token></peltanotification>",
                    juce::StringArray { password, "tok-123", "" });
    api.writeToLog ("raw " + password);

    const auto bytes = logFile().loadFileAsString();
    EXPECT_FALSE (bytes.contains ("ss&lt;word")) << bytes;
    EXPECT_FALSE (bytes.contains ("tok-123")) << bytes;
    EXPECT_TRUE (bytes.contains ("<password>")) << "only the secret itself is masked: " << bytes;
    EXPECT_TRUE (bytes.contains ("raw " + password)) << "nothing is masked that was not named";
}

TEST_F (ApiManagerLogTest, AnEntryHoldsAtMost64KiBAndSaysHowMuchWasLeftOut)
{
    const auto time = juce::Time (2022, 1, 3, 0, 5, 9);
    const juce::String stamp ("3 Feb 2022 12:05:09am\t\t");
    const auto limit = (int) ApiManager::maxLogEntryBytes;
    const auto xs = [] (int count) { return juce::String::repeatedString ("x", count); };

    struct Case { const char* name; juce::String text; juce::String expected; };
    const Case cases[] =
    {
        { "at the limit",          xs (limit),                           xs (limit) + "\r\n" },
        { "over it",               xs (limit + 100),                     xs (limit) + "\r\n[100 more bytes left out of this entry]\r\n" },
        // Never inside a character or an escape.
        { "a character across",    xs (limit - 1) + juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")) + "yz",
                                   xs (limit - 1) + "\r\n[4 more bytes left out of this entry]\r\n" },
        { "a line end across",     xs (limit - 1) + "\nyz",
                                   xs (limit - 1) + "\r\n[4 more bytes left out of this entry]\r\n" },
        { "an escape across",      xs (limit - 3) + "\x1byz",
                                   xs (limit - 3) + "\r\n[6 more bytes left out of this entry]\r\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ApiManager::formatLogEntry (time, c.text), stamp + c.expected);
    }

    // Megabytes of lines are written as one capped entry, CR LF line ends
    // and all; the other entries stay whole.
    juce::MemoryOutputStream reply;

    for (int i = 0; i < 100000; ++i)
        reply << "<line>" << i << " of a long reply</line>\n";

    ApiManager api;
    api.writeToLog (reply.toString());
    api.writeToLog ("after");

    const auto bytes = logFile().loadFileAsString();
    const auto first = bytes.upToFirstOccurrenceOf (" more bytes left out of this entry]\r\n", false, false);
    const auto leftOut = first.fromLastOccurrenceOf ("[", false, false).getLargeIntValue();
    const auto kept = first.fromFirstOccurrenceOf ("\t\t", false, false).upToLastOccurrenceOf ("\r\n[", false, false);

    EXPECT_TRUE (kept.startsWith ("<line>0 of a long reply</line>\\n<line>1 of")) << kept.substring (0, 100);
    EXPECT_LE (kept.getNumBytesAsUTF8(), ApiManager::maxLogEntryBytes);
    EXPECT_GT (kept.getNumBytesAsUTF8(), ApiManager::maxLogEntryBytes - 2);
    EXPECT_EQ ((juce::int64) kept.getNumBytesAsUTF8() + leftOut, (juce::int64) (reply.getDataSize() + 100000));
    EXPECT_TRUE (bytes.endsWith ("\t\tafter\r\n"));
    EXPECT_LT (logFile().getSize(), 70 * 1024);
}
