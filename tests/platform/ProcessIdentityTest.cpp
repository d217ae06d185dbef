#include "ChildRun.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"
#include "ProcessIdentity.h"
#include "ProcessLauncher.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::ProcessIdentity;
using platform::ProcessLauncher;
using Liveness = ProcessIdentity::Liveness;

namespace
{
    class ProcessIdentityTest : public testsupport::IsolatedFolders
    {
    protected:
        void TearDown() override
        {
            for (auto pid : started)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }

            IsolatedFolders::TearDown();
        }

        /** Starts the program with these arguments as a child of the test's
            own, which the test reaps (or not) itself.
        */
        pid_t start (const juce::File& program, const juce::StringArray& arguments)
        {
            // Made before the fork: the child of a program with threads may
            // not allocate.
            std::vector<std::string> words { program.getFullPathName().toStdString() };

            for (auto& a : arguments)
                words.push_back (a.toStdString());

            std::vector<char*> argv;

            for (auto& w : words)
                argv.push_back (w.data());

            argv.push_back (nullptr);
            const auto pid = ::fork();

            if (pid == 0)
            {
                ::execv (argv[0], argv.data());
                ::_exit (127);
            }

            if (pid > 0)
                started.push_back (pid);

            return pid;
        }

        /** The start time of /proc/<pid>/stat, read here apart from the class
            under test: the twentieth field after the name's last ')'.
        */
        static unsigned long long readStartTime (pid_t pid)
        {
            std::ifstream in ("/proc/" + std::to_string (pid) + "/stat");
            std::stringstream text;
            text << in.rdbuf();
            const auto all = text.str();
            std::istringstream fields (all.substr (all.rfind (')') + 1));
            std::string field;

            for (int i = 0; i < 20; ++i)
                fields >> field;

            return std::stoull (field);
        }

        std::vector<pid_t> started;
    };
}

// A process is known by its id and its start time: while it runs the
// identity says so, and once it has ended, whether its parent has reaped it
// yet or not, it says ended; so does an identity with the same id and
// another start time, or one from another start of the machine.
TEST_F (ProcessIdentityTest, TellsWhetherThatVeryProcessStillRuns)
{
    const auto self = ProcessIdentity::of (::getpid());
    ASSERT_TRUE (self.has_value());
    EXPECT_EQ (self->getProcessId(), ::getpid());
    EXPECT_EQ (self->getLiveness(), Liveness::running);
    EXPECT_EQ (ProcessIdentity::of (::getpid()), self) << "the same process twice";

    const auto child = start (juce::File ("/bin/sleep"), { "600" });
    ASSERT_GT (child, 0);
    const auto identity = ProcessIdentity::of (child);
    ASSERT_TRUE (identity.has_value());
    EXPECT_EQ (identity->getStartTime(), readStartTime (child));
    EXPECT_EQ (identity->getLiveness(), Liveness::running);

    const auto otherStart = ProcessIdentity::fromText (juce::String (child) + " " + juce::String (identity->getStartTime() + 1)
                                                       + " " + identity->getBootId());
    ASSERT_TRUE (otherStart.has_value());
    EXPECT_EQ (otherStart->getLiveness(), Liveness::ended) << "another process with the same id";

    const auto otherBoot = ProcessIdentity::fromText (juce::String (child) + " " + juce::String (identity->getStartTime())
                                                      + " 00000000-0000-4000-8000-000000000000");
    ASSERT_TRUE (otherBoot.has_value());
    EXPECT_EQ (otherBoot->getLiveness(), Liveness::ended) << "a process of an earlier start of the machine";

    // Ended and not reaped yet: a zombie, whose /proc entry is still there.
    ASSERT_EQ (::kill (child, SIGKILL), 0);
    siginfo_t info {};
    ASSERT_EQ (::waitid (P_PID, (id_t) child, &info, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE (ProcessIdentity::of (child).has_value()) << "still shown until it is reaped";
    EXPECT_EQ (identity->getLiveness(), Liveness::ended);

    ASSERT_EQ (::waitpid (child, nullptr, 0), child);
    started.clear();
    EXPECT_EQ (identity->getLiveness(), Liveness::ended);
    EXPECT_FALSE (ProcessIdentity::of (child).has_value());
    EXPECT_FALSE (ProcessIdentity::of (0).has_value());
    EXPECT_FALSE (ProcessIdentity::of (-1).has_value());
}

// The process's name comes before its start time in /proc, in parentheses,
// and may hold blanks and parentheses of its own: they never shift the
// fields read.
TEST_F (ProcessIdentityTest, ANameWithBlanksAndParenthesesIsReadPast)
{
    const auto program = home.getChildFile ("x) R 1 (y");
    ASSERT_TRUE (juce::File ("/bin/sleep").copyFileTo (program));
    ASSERT_TRUE (program.setExecutePermission (true));

    const auto child = start (program, { "600" });
    ASSERT_GT (child, 0);

    // Its name is its file's once it runs the program.
    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        std::ifstream in ("/proc/" + std::to_string (child) + "/comm");
        std::string name;
        std::getline (in, name);
        return name == "x) R 1 (y";
    }));

    const auto identity = ProcessIdentity::of (child);
    ASSERT_TRUE (identity.has_value());
    EXPECT_EQ (identity->getStartTime(), readStartTime (child));
    EXPECT_EQ (identity->getLiveness(), Liveness::running);
}

// What a file keeps of an identity reads back as the same identity, and
// nothing else reads as one: a text cut short names no process at all.
TEST_F (ProcessIdentityTest, ItsTextReadsBackAndNothingElseDoes)
{
    const auto self = ProcessIdentity::of (::getpid());
    ASSERT_TRUE (self.has_value());
    const auto text = self->toText();
    EXPECT_EQ (ProcessIdentity::fromText (text), self);

    const auto boot = self->getBootId();
    const juce::String id (::getpid()), start (self->getStartTime());

    for (const auto& bad : { juce::String(),
                             text.dropLastCharacters (1),
                             text.upToLastOccurrenceOf (" ", false, false),
                             id + " " + start,
                             text + " ",
                             " " + text,
                             text + "\n",
                             id + "  " + start + " " + boot,
                             "0" + id + " " + start + " " + boot,
                             "+" + id + " " + start + " " + boot,
                             "-" + id + " " + start + " " + boot,
                             "0 " + start + " " + boot,
                             id + " 0" + start + " " + boot,
                             id + " " + start + " " + boot.toUpperCase(),
                             id + " " + start + " " + boot.replaceCharacter ('-', '0'),
                             id + " 99999999999999999999 " + boot,
                             "9999999999 " + start + " " + boot,
                             id + " " + start + "x " + boot })
    {
        SCOPED_TRACE (bad.toStdString());
        EXPECT_FALSE (ProcessIdentity::fromText (bad).has_value());
    }
}

// Without a descriptor left, a process's file in /proc cannot be read: that
// is no answer, and never taken for a process that has ended. The boot id,
// read once by then, is still known: an identity of an earlier start of
// the machine reads as ended, so the process's own file is what fails.
TEST_F (ProcessIdentityTest, WhatCannotBeReadIsNotTakenForAnEnd)
{
    const auto self = ProcessIdentity::of (::getpid());
    ASSERT_TRUE (self.has_value());
    const auto earlierBoot = ProcessIdentity::fromText (self->toText().dropLastCharacters (36) + "00000000-0000-4000-8000-000000000000");
    ASSERT_TRUE (earlierBoot.has_value());

    auto withoutDescriptors = [] (const ProcessIdentity& identity)
    {
        return testsupport::ChildRun::asOrdinaryUser ([identity]
        {
            // No descriptor above those open now.
            const rlimit none { 0, 0 };
            return ::setrlimit (RLIMIT_NOFILE, &none) == 0 ? (int) identity.getLiveness() : 100;
        });
    };

    EXPECT_EQ (withoutDescriptors (*earlierBoot), (int) Liveness::ended) << "the boot id is known without a descriptor";
    EXPECT_EQ (withoutDescriptors (*self), (int) Liveness::unknown);
}
