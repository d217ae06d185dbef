#include "CV_Constants.h"
#include "IsolatedFolders.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
    class FakeBackendProgramTest : public testsupport::IsolatedFolders {};

    juce::String post (const juce::String& address, const juce::String& headers, const juce::String& data, int& status)
    {
        auto stream = juce::URL (address).withPOSTData (data)
                          .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                                  .withExtraHeaders (headers)
                                                  .withConnectionTimeoutMs (4000)
                                                  .withStatusCode (&status));
        return stream != nullptr ? stream->readEntireStreamAsString() : juce::String();
    }
}

TEST_F (FakeBackendProgramTest, StartsServesTheDemoAccountRecordsAndStopsOnSigterm)
{
    const auto portFile = home.getChildFile ("port");
    const auto recordFile = home.getChildFile ("requests.txt");

    std::vector<std::string> arguments { QUILLET_FAKEBACKEND_PROGRAM, "--port-file", portFile.getFullPathName().toStdString(),
                                         "--record", recordFile.getFullPathName().toStdString(),
                                         "--fault", "installer/families:503:busy",
                                         "--trickle", "activation/company/1:1000:300" };
    std::vector<char*> argv;

    for (auto& a : arguments)
        argv.push_back (a.data());

    argv.push_back (nullptr);

    pid_t pid = 0;
    ASSERT_EQ (posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);

    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    while (portFile.loadFileAsString().getIntValue() == 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (20);

    const auto base = "http://127.0.0.1:" + juce::String (portFile.loadFileAsString().getIntValue()) + "/api/";
    int status = 0;
    const auto login = post (base + "installer/token", ApiHeaders::apiKey(), "username=demo%40corvane.example&password=demo", status);
    EXPECT_EQ (status, 200);
    EXPECT_TRUE (login.contains ("<token>demo-token-6b1f0e2c</token>")) << login;

    post (base + "installer/families", ApiHeaders::authorization + juce::String ("demo-token-6b1f0e2c\r\n") + ApiHeaders::apiKey(), "x=1", status);
    EXPECT_EQ (status, 503);

    // The probe's word, padded to 300 bytes sent at 300 bytes a second.
    const auto started = juce::Time::getMillisecondCounter();
    const auto probe = post (base + "activation/company/1", {}, "method=connection", status);
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 900u);
    EXPECT_EQ (status, 200);
    EXPECT_EQ (probe.length(), 300);
    EXPECT_EQ (probe.trim(), "Pelta");

    EXPECT_TRUE (recordFile.loadFileAsString().contains ("POST /api/installer/token\n"));

    ASSERT_EQ (::kill (pid, SIGTERM), 0);
    int exitStatus = 0;
    ASSERT_EQ (::waitpid (pid, &exitStatus, 0), pid);
    EXPECT_TRUE (WIFEXITED (exitStatus));
    EXPECT_EQ (WEXITSTATUS (exitStatus), 0);
}
