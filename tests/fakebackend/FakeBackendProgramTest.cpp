/*
 * Runs the fake backend as a program of its own through posix_spawn and checks it over real HTTP
 * from the test process. A test builds a Program with command-line options, waits in readPort for
 * the port the program writes into a file, then talks to it with post and download, both built on
 * juce::URL. The Program object kills and reaps its child when it goes out of scope unless the
 * test already ended it with end, so a failing assertion leaves no process behind. The second test
 * kills one copy in the middle of a reply and starts another on the same port to check that a
 * ranged download resumes.
 */
#include "CV_Constants.h"
#include "IsolatedFolders.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

// The child is given the test's own environment through this, so it sees the same variables as the
// test process.
extern char** environ;

namespace
{
    class FakeBackendProgramTest : public testsupport::IsolatedFolders {};

    // Sends data as the POST body with the given header lines and a 4 s connection timeout; the
    // reply status lands in status, and an empty string comes back when no stream opens, so
    // callers check status and not the body alone.
    juce::String post (const juce::String& address, const juce::String& headers, const juce::String& data, int& status)
    {
        auto stream = juce::URL (address).withPOSTData (data)
                          .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                                  .withExtraHeaders (headers)
                                                  .withConnectionTimeoutMs (4000)
                                                  .withStatusCode (&status));
        return stream != nullptr ? stream->readEntireStreamAsString() : juce::String();
    }

    /** The program in a child process of its own, killed if a test ends before it has ended it. */
    class Program
    {
    public:
        // arguments is taken by value because the program's path is put in front of it as argv[0];
        // argv holds pointers into those strings, which stay alive until posix_spawn has used
        // them. The path is used as given, with no search of PATH. A failed spawn leaves pid at 0,
        // which isStarted and the destructor read as no process.
        explicit Program (std::vector<std::string> arguments)
        {
            arguments.insert (arguments.begin(), QUILLET_FAKEBACKEND_PROGRAM);
            std::vector<char*> argv;

            for (auto& a : arguments)
                argv.push_back (a.data());

            // posix_spawn needs the argument list to end in a null pointer.
            argv.push_back (nullptr);

            if (posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
                pid = 0;
        }

        // Only a child still running is killed and reaped; end sets pid to 0, so a test that
        // already ended the program causes no second signal or wait.
        ~Program()
        {
            if (pid > 0)
                end (SIGKILL);
        }

        bool isStarted() const   { return pid > 0; }

        /** Sends the signal and waits for the process to end; returns its wait status. */
        int end (int signal)
        {
            // waitpid blocks until the child has ended and reaps it; resetting pid afterwards
            // keeps the destructor from signalling that process id again.
            auto status = 0;
            ::kill (pid, signal);
            ::waitpid (pid, &status, 0);
            pid = 0;
            return status;
        }

    private:
        pid_t pid = 0;

        JUCE_DECLARE_NON_COPYABLE (Program)
    };

    /** The port the program wrote into the file, once it has; 0 if it does not within a generous time. */
    int readPort (const juce::File& portFile)
    {
        // Polls every 20 ms for up to 10 s; a file not yet written, or written only in part, reads
        // as 0, so the loop keeps waiting, and 0 is what comes back if the deadline passes.
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        while (portFile.loadFileAsString().getIntValue() == 0 && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);

        return portFile.loadFileAsString().getIntValue();
    }

    // What a GET brought back: the status, the ETag header (empty if none came) and the body
    // bytes.
    struct Download
    {
        int status = 0;
        juce::String etag;
        juce::MemoryBlock data;
    };

    // GETs the address with extra header lines such as Range and If-Range, keeping the response
    // headers so that the ETag from two servers can be compared; a failed connection leaves data
    // empty.
    Download download (const juce::String& address, const juce::String& headers = {})
    {
        Download result;
        juce::StringPairArray responseHeaders;
        auto stream = juce::URL (address).createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                                 .withExtraHeaders (headers)
                                                                 .withConnectionTimeoutMs (4000)
                                                                 .withResponseHeaders (&responseHeaders)
                                                                 .withStatusCode (&result.status));
        if (stream != nullptr)
            stream->readIntoMemoryBlock (result.data);

        result.etag = responseHeaders["ETag"];
        return result;
    }
}

TEST_F (FakeBackendProgramTest, StartsServesTheDemoAccountRecordsAndStopsOnSigterm)
{
    const auto portFile = home.getChildFile ("port");
    const auto recordFile = home.getChildFile ("requests.txt");

    // The fault gives installer/families a 503, the trickle shapes the connection probe's reply,
    // and requests are written to the record file.
    Program program ({ "--port-file", portFile.getFullPathName().toStdString(),
                       "--record", recordFile.getFullPathName().toStdString(),
                       "--fault", "installer/families:503:busy",
                       "--trickle", "activation/company/1:1000:300" });
    ASSERT_TRUE (program.isStarted());

    const auto base = "http://127.0.0.1:" + juce::String (readPort (portFile)) + "/api/";
    int status = 0;
    const auto login = post (base + "installer/token", ApiHeaders::apiKey(), "username=demo%40corvane.example&password=demo", status);
    EXPECT_EQ (status, 200);
    EXPECT_TRUE (login.contains ("<token>demo-token-6b1f0e2c</token>")) << login;

    post (base + "installer/families", ApiHeaders::authorization + juce::String ("demo-token-6b1f0e2c\r\n") + ApiHeaders::apiKey(), "x=1", status);
    EXPECT_EQ (status, 503);

    // The probe's word, padded to 300 bytes sent at 300 bytes a second.
    const auto started = juce::Time::getMillisecondCounter();
    const auto probe = post (base + "activation/company/1", {}, "method=connection", status);
    // 300 bytes at 300 bytes a second take one second; the bound leaves 100 ms of slack.
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 900u);
    EXPECT_EQ (status, 200);
    EXPECT_EQ (probe.length(), 300);
    EXPECT_EQ (probe.trim(), "Pelta");

    // The record file holds the login as its method and path on a line of its own.
    EXPECT_TRUE (recordFile.loadFileAsString().contains ("POST /api/installer/token\n"));

    const auto exitStatus = program.end (SIGTERM);
    // SIGTERM must end the program by a normal exit with status 0, not by the signal.
    EXPECT_TRUE (WIFEXITED (exitStatus));
    EXPECT_EQ (WEXITSTATUS (exitStatus), 0);
}

// The README has a fake backend killed and started again on its port, where
// the closed connections of the killed copy still hold the port a while: the
// new copy listens there, and a download begun before goes on where it was.
TEST_F (FakeBackendProgramTest, ACopyKilledAndStartedAgainOnItsPortServesTheSameArchive)
{
    const auto firstPortFile = home.getChildFile ("first-port");
    Program first ({ "--port-file", firstPortFile.getFullPathName().toStdString(),
                     "--trickle", "activation/company/1:60000" });
    ASSERT_TRUE (first.isStarted());
    const auto port = readPort (firstPortFile);
    ASSERT_GT (port, 0);

    const auto archive = "http://127.0.0.1:" + juce::String (port) + "/files/archives/QLPN-1.2.0-12.zip";
    const auto before = download (archive);
    ASSERT_EQ (before.status, 200);
    ASSERT_TRUE (before.etag.isNotEmpty());
    // The resumed download starts at byte 100, so the archive must be longer than that.
    ASSERT_GT (before.data.getSize(), 100u);

    // A reply still trickling out when the copy is killed.
    juce::StreamingSocket inFlight;
    ASSERT_TRUE (inFlight.connect ("127.0.0.1", port, 2000));
    // 17 is the byte length of the body that follows the blank line.
    const juce::String probe ("POST /api/activation/company/1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 17\r\n\r\nmethod=connection");
    inFlight.write (probe.toRawUTF8(), (int) probe.getNumBytesAsUTF8());
    char byte = 0;
    // One byte read proves the reply has begun, so a connection is still sending when the copy is
    // killed.
    ASSERT_EQ (inFlight.read (&byte, 1, true), 1);

    first.end (SIGKILL);

    const auto secondPortFile = home.getChildFile ("second-port");
    // Asks for the port the killed copy had; its port file must then name that same port.
    Program second ({ "--port", std::to_string (port), "--port-file", secondPortFile.getFullPathName().toStdString() });
    ASSERT_TRUE (second.isStarted());
    EXPECT_EQ (readPort (secondPortFile), port);

    // If-Range makes the 206 depend on the new copy giving the archive the same ETag; a different
    // tag would bring the whole file as 200.
    const auto resumed = download (archive, "Range: bytes=100-\r\nIf-Range: " + before.etag);
    EXPECT_EQ (resumed.status, 206);
    EXPECT_EQ (resumed.etag, before.etag);
    EXPECT_TRUE (resumed.data.matches (static_cast<const char*> (before.data.getData()) + 100, before.data.getSize() - 100));

    EXPECT_TRUE (WIFEXITED (second.end (SIGTERM)));
}
