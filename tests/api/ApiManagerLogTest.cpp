#include "ApiManager.h"
#include "CV_Constants.h"
#include "FileModes.h"
#include "IsolatedFolders.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace
{
    class ApiManagerLogTest : public testsupport::IsolatedFolders {};

    juce::File logFile()   { return AppPaths::userAppFolder().getChildFile ("api_log.txt"); }
}

TEST_F (ApiManagerLogTest, EntriesCarryTheTimeOnA12HourClockAndCrLfLineEnds)
{
    // Months count from 0 in the framework: 1 is February.
    EXPECT_EQ (ApiManager::formatLogEntry (juce::Time (2022, 1, 3, 0, 5, 9), "Check URL"), "3 Feb 2022 12:05:09am\t\tCheck URL\r\n");
    EXPECT_EQ (ApiManager::formatLogEntry (juce::Time (2022, 1, 3, 13, 0, 0), "x"), "3 Feb 2022 1:00:00pm\t\tx\r\n");
    EXPECT_EQ (ApiManager::formatLogEntry (juce::Time (2022, 11, 25, 12, 30, 0), "a\nb\r\nc\n"),
               "25 Dec 2022 12:30:00pm\t\ta\r\nb\r\nc\r\n\r\n");

    ApiManager api;
    api.writeToLog (juce::CharPointer_UTF8 ("caf\xc3\xa9\nnext"));
    const auto bytes = logFile().loadFileAsString();
    EXPECT_TRUE (bytes.endsWith (juce::CharPointer_UTF8 ("\t\tcaf\xc3\xa9\r\nnext\r\n"))) << bytes;
    EXPECT_TRUE (juce::Time::getCurrentTime().toString (true, false).isNotEmpty() && bytes.startsWith (juce::Time::getCurrentTime().toString (true, false)));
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
