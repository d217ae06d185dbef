/*
 * Tests ProcessLauncher's detached starts and its link and folder openers. Each test runs a small
 * shell script under the fixture's home and reads back the files that script writes. writeScript
 * makes the scripts, and waitForFile pumps messages until a script's output exists, so every check
 * waits on what the child wrote rather than on the start's return. ProcessLauncherTest covers
 * arguments, the working folder, descriptors, busy programs and the start and end reports.
 * OpenerTest places a recording opener before each test and checks what openUrl and openFolder
 * pass on, what they refuse and what the failure handler hears.
 */
#include "FileModes.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"
#include "ProcessLauncher.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace
{
    // Writes the body under a /bin/sh line with Unix line endings and makes the file executable.
    // It returns the file, so one call both creates and names a script. Neither step's result is
    // checked here; a failure shows up later as a failed start or wait.
    juce::File writeScript (const juce::File& file, const juce::String& body)
    {
        file.replaceWithText ("#!/bin/sh\n" + body, false, false, "\n");
        file.setExecutePermission (true);
        return file;
    }

    // Requires at least one byte, so a file that exists but has not been written yet does not
    // count. Scripts that write in steps use a .tmp file and mv, so the whole content appears at
    // once.
    bool waitForFile (const juce::File& file)
    {
        return testsupport::pumpUntil ([&] { return file.existsAsFile() && file.getSize() > 0; }, 10000);
    }
}

class ProcessLauncherTest : public testsupport::IsolatedFolders {};

TEST_F (ProcessLauncherTest, StartsWithExactlyTheGivenArguments)
{
    const auto record = home.getChildFile ("args.txt");
    // Each argument is appended on a line of its own, so a split or merged argument would show as
    // a different set of lines.
    const auto script = writeScript (home.getChildFile ("installer.sh"),
                                     "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.getFullPathName() + "'; done\n"
                                     "pwd > '" + record.getFullPathName() + ".pwd'\n");

    ASSERT_TRUE (ProcessLauncher::startDetached (script, { "--mode", "unattended" }));
    // withFileExtension ("txt.pwd") on args.txt names args.txt.pwd, the file the script writes
    // last. Once it exists, the argument lines are complete.
    ASSERT_TRUE (waitForFile (record.withFileExtension ("txt.pwd")));
    ASSERT_TRUE (waitForFile (record));

    EXPECT_EQ (record.loadFileAsString(), "--mode\nunattended\n");
    // The program is expected to start in the home folder, as pwd prints it.
    EXPECT_EQ (record.withFileExtension ("txt.pwd").loadFileAsString().trim(), home.getFullPathName());
}

TEST_F (ProcessLauncherTest, StartedProgramInheritsNoDescriptors)
{
    // A descriptor opened without close-on-exec, as the framework's files are.
    const auto held = home.getChildFile ("held.txt");
    held.replaceWithText ("x");
    // Opened without O_CLOEXEC, so only the launcher itself can keep it from reaching the child.
    const auto fd = ::open (held.getFullPathName().toRawUTF8(), O_RDONLY);
    // At least 3, so the check cannot land on stdin, stdout or stderr, which the child has anyway.
    ASSERT_GE (fd, 3);

    const auto record = home.getChildFile ("fds.txt");
    // The script tests for that very number in its own /proc fd folder.
    const auto script = writeScript (home.getChildFile ("fds.sh"),
                                     "if [ -e /proc/$$/fd/" + juce::String (fd) + " ]; then r=open; else r=closed; fi\n"
                                     "echo $r > '" + record.getFullPathName() + "'\n");

    // The descriptor is closed only after startDetached returns, so it stayed open throughout the
    // start.
    const auto started = ProcessLauncher::startDetached (script, {});
    ::close (fd);
    ASSERT_TRUE (started);
    ASSERT_TRUE (waitForFile (record));
    EXPECT_EQ (record.loadFileAsString().trim(), "closed");
}

// The one descriptor it is given to hold, the program finds as its
// descriptor 3, and nothing else.
TEST_F (ProcessLauncherTest, StartedProgramKeepsOnlyTheDescriptorItIsGiven)
{
    const auto held = home.getChildFile ("held.txt");
    const auto other = home.getChildFile ("other.txt");
    held.replaceWithText ("x");
    other.replaceWithText ("y");
    // Numbers well apart from those the program may use for itself.
    auto openAbove = [] (const juce::File& file, int lowest, int flags)
    {
        // Opens the file, moves it to the lowest free number at or above lowest (with
        // close-on-exec when flags asks for it), then closes the original number. A failed move
        // returns -1 through moved.
        const auto opened = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | flags);
        const auto moved = ::fcntl (opened, flags != 0 ? F_DUPFD_CLOEXEC : F_DUPFD, lowest);
        ::close (opened);
        return moved;
    };

    // otherFd is not close-on-exec, so it would show in the child's listing if the launcher let it
    // through. heldFd is close-on-exec, so its reaching the child as 3 can only be the launcher's
    // doing.
    const auto otherFd = openAbove (other, 40, 0);
    const auto heldFd = openAbove (held, 50, O_CLOEXEC);
    ASSERT_GE (otherFd, 40);
    ASSERT_GE (heldFd, 50);

    const auto record = home.getChildFile ("fds.txt");
    const auto script = writeScript (home.getChildFile ("fds.sh"),
                                     "echo $(ls /proc/$$/fd | sort -n) > '" + record.getFullPathName() + ".tmp'\n"
                                     "readlink /proc/$$/fd/3 >> '" + record.getFullPathName() + ".tmp'\n"
                                     "mv '" + record.getFullPathName() + ".tmp' '" + record.getFullPathName() + "'\n");

    // heldFd goes in the position after the callback, which the other tests fill with -1 when they
    // hand nothing on.
    const auto started = ProcessLauncher::startDetached (script, {}, {}, {}, heldFd);
    ::close (otherFd);
    ::close (heldFd);
    ASSERT_TRUE (started);
    ASSERT_TRUE (waitForFile (record));

    // The shell's own descriptors (its script, the listing's pipe) come after.
    const auto lines = juce::StringArray::fromLines (record.loadFileAsString().trim());
    // Two lines: the sorted descriptor numbers echoed onto one line, then the target of descriptor
    // 3.
    ASSERT_EQ (lines.size(), 2);
    // Only the start of the list is fixed, because the numbers the shell uses after 3 can vary.
    EXPECT_TRUE (lines[0].startsWith ("0 1 2 3")) << lines[0];
    // Tokens are compared whole, so 4 inside 40 cannot count as a match.
    EXPECT_FALSE (juce::StringArray::fromTokens (lines[0], false).contains (juce::String (otherFd))) << lines[0];
    // Descriptor 3 must lead to held.txt, so the held number was moved onto 3 rather than some
    // other file sitting there.
    EXPECT_EQ (lines[1], held.getFullPathName());
}

// A descriptor that cannot be handed on as descriptor 3 starts nothing: the
// program would run without the lock it is to hold. The failure says why.
TEST_F (ProcessLauncherTest, ADescriptorThatCannotBeHandedOnStartsNothing)
{
    const auto script = writeScript (home.getChildFile ("installer.sh"), "exit 0\n");

    struct rlimit limit {};
    ASSERT_EQ (::getrlimit (RLIMIT_NOFILE, &limit), 0);

    // A number the process may have, but does not.
    const auto opened = ::open (script.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    // Moving an open descriptor to 60 or above and then closing both leaves a number that is
    // within range but free.
    const auto closed = ::fcntl (opened, F_DUPFD_CLOEXEC, 60);
    ::close (opened);
    ::close (closed);
    ASSERT_GE (closed, 60);

    struct Case { const char* name; int descriptor; };
    const Case cases[] =
    {
        { "beyond the process's descriptors", (int) juce::jmin<rlim_t> (limit.rlim_cur, 1 << 20) + 10 },
        { "one that is not open",              closed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::atomic<bool> told { false };
        // The end callback is passed too, so the test can see that a start that failed never
        // reports an end.
        const auto started = ProcessLauncher::startDetached (script, {}, {}, [&] (int) { told = true; }, c.descriptor);
        EXPECT_TRUE (started.failed());
        // The message must carry the system's text for EBADF.
        EXPECT_TRUE (started.getErrorMessage().contains ("Bad file descriptor")) << started.getErrorMessage();
        // Messages are pumped for a while, so a wrongly posted end report would have the chance to
        // arrive.
        testsupport::pumpMessages (50);
        EXPECT_FALSE (told.load());
    }
}

TEST_F (ProcessLauncherTest, HostileProgramNameRunsAsThatLiteralFileOnly)
{
    const auto ran = home.getChildFile ("ran");
    // The name holds a semicolon, both forms of command substitution and unbalanced quotes. If any
    // shell parsed it, a touch would create one of the files checked below.
    const juce::String hostile = "in stall;touch canary $(touch x) `touch y` 'q\"";
    // The folder's name has a blank and a semicolon too, so the whole path is tested, not only the
    // file name.
    const auto folder = home.getChildFile ("a b; c");
    ASSERT_TRUE (folder.createDirectory());

    const auto script = writeScript (folder.getChildFile (hostile), "echo yes > '" + ran.getFullPathName() + "'\n");
    ASSERT_TRUE (script.existsAsFile());

    // The arguments carry the same kinds of characters and must reach the script as plain words.
    ASSERT_TRUE (ProcessLauncher::startDetached (script, { "$(touch z)", ";", "`touch w`" }));
    ASSERT_TRUE (waitForFile (ran));

    // None of the touch targets may appear, either in home, the started program's working folder,
    // or in the script's own folder.
    for (auto* name : { "canary", "x", "y", "z", "w" })
    {
        EXPECT_FALSE (home.getChildFile (name).exists()) << name;
        EXPECT_FALSE (folder.getChildFile (name).exists()) << name;
    }
}

TEST_F (ProcessLauncherTest, MissingOrNonExecutableProgramReportsFailure)
{
    EXPECT_FALSE (ProcessLauncher::startDetached (home.getChildFile ("missing"), {}));

    const auto plain = home.getChildFile ("plain.sh");
    // The file has its shebang, so the missing execute bit is the only thing that can make the
    // start fail.
    plain.replaceWithText ("#!/bin/sh\n");
    plain.setExecutePermission (false);
    EXPECT_FALSE (ProcessLauncher::startDetached (plain, {}));
}

// A program still open for writing elsewhere cannot be run ("text file
// busy"). A child started by another thread holds such a descriptor for a
// moment, until it runs its own program: an installer unpacked while
// another one started failed now and then. Such a start waits out the
// moment; a program that stays busy fails, saying why.
TEST_F (ProcessLauncherTest, AProgramBusyForAMomentStartsOnceNothingWritesIt)
{
    const auto record = home.getChildFile ("ran.txt");
    const auto script = writeScript (home.getChildFile ("busy.sh"), "echo ran > '" + record.getFullPathName() + "'\n");

    struct Case { const char* name; int busyForMs; bool starts; };

    // 150 closes the writer from another thread after 150 ms, so the program is busy only for a
    // moment. -1 keeps the writer open until the start has returned.
    for (const auto& c : { Case { "busy for a moment", 150, true }, Case { "busy throughout", -1, false } })
    {
        SCOPED_TRACE (c.name);
        record.deleteFile();

        // While this write descriptor stays open, running the script fails with ETXTBSY.
        const auto writer = ::open (script.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE (writer, 0);

        std::thread closer;

        if (c.busyForMs >= 0)
            closer = std::thread ([writer, ms = c.busyForMs]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (ms));
                ::close (writer);
            });

        // In the first case this must succeed, so it cannot have run the script before the closer
        // thread closed the writer.
        const auto started = ProcessLauncher::startDetached (script, {});

        // The writer is closed exactly once, either by the thread or here after the start has
        // given up.
        if (closer.joinable())
            closer.join();
        else
            ::close (writer);

        EXPECT_EQ (started.wasOk(), c.starts) << started.getErrorMessage();

        if (c.starts)
            EXPECT_TRUE (waitForFile (record));
        else
            EXPECT_TRUE (started.getErrorMessage().containsIgnoreCase ("busy")) << started.getErrorMessage();
    }
}

// Whoever starts a program may hear when it has ended, with its exit
// status, on the thread that reaped it; a program that never started is
// never reported.
TEST_F (ProcessLauncherTest, TellsWhenTheProgramHasEnded)
{
    struct Case { const char* name; const char* ending; int status; };
    const Case cases[] =
    {
        { "an exit status",      "exit 3\n",        3 },
        { "a clean end",         "exit 0\n",        0 },
        { "ended by a signal",   "kill -TERM $$\n", 128 + 15 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto started = home.getChildFile ("started");
        const auto release = home.getChildFile ("release");
        started.deleteFile();
        release.deleteFile();

        // The script marks that it has started, then polls every 20 ms for the release file, so it
        // cannot end until the test creates that file.
        const auto script = writeScript (home.getChildFile ("waits.sh"),
                                         "echo yes > '" + started.getFullPathName() + "'\n"
                                         "while [ ! -e '" + release.getFullPathName() + "' ]; do sleep 0.02; done\n" + c.ending);

        // -1000 is no exit status, so an unchanged value shows that the callback never ran.
        std::atomic<int> status { -1000 }, calls { 0 };
        std::atomic<bool> onStartingThread { false };
        const auto startingThread = std::this_thread::get_id();

        ASSERT_TRUE (ProcessLauncher::startDetached (script, {}, {}, [&] (int exitStatus)
        {
            onStartingThread = std::this_thread::get_id() == startingThread;
            status = exitStatus;
            ++calls;
        }));

        ASSERT_TRUE (waitForFile (started));
        // Messages are pumped while the script is held, so an end reported too early would be
        // counted.
        testsupport::pumpMessages (100);
        EXPECT_EQ (calls.load(), 0) << "told before the program ended";

        // Creating the release file lets the script go on to its ending line.
        ASSERT_TRUE (release.create());
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return calls.load() > 0; }, 10000));
        EXPECT_EQ (status.load(), c.status);
        // The report is not made on the starting thread, even though this thread pumps messages
        // while it waits.
        EXPECT_FALSE (onStartingThread.load());
        // A second pump catches a duplicate report.
        testsupport::pumpMessages (50);
        EXPECT_EQ (calls.load(), 1);
    }

    bool told = false;
    EXPECT_FALSE (ProcessLauncher::startDetached (home.getChildFile ("missing"), {}, {}, [&] (int) { told = true; }));
    testsupport::pumpMessages (50);
    EXPECT_FALSE (told);
}

// What is to be known of a start before its end is done on the starting
// thread, before the start returns and before the end can be told, however
// soon the program ends; a program that never started is not told started.
TEST_F (ProcessLauncherTest, TellsTheStartBeforeTheEndCanBeTold)
{
    // The script ends at once, so on each of the 20 rounds the end races the start's return.
    const auto script = writeScript (home.getChildFile ("ends-at-once.sh"), "exit 0\n");
    const auto startingThread = std::this_thread::get_id();

    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE (i);
        std::atomic<bool> started { false }, startedOnStartingThread { false }, endedAfterStart { false }, ended { false };

        // The end callback records whether the start callback had already run. The start callback,
        // passed last, records whether it ran on this thread.
        ASSERT_TRUE (ProcessLauncher::startDetached (script, {}, {},
                                                     [&] (int) { endedAfterStart = started.load(); ended = true; }, -1,
                                                     [&] (pid_t) { startedOnStartingThread = std::this_thread::get_id() == startingThread; started = true; }));
        // This is checked right after the return, without pumping, so the start callback must have
        // run inside the call.
        EXPECT_TRUE (started.load()) << "told once the start has returned";
        EXPECT_TRUE (startedOnStartingThread.load());
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ended.load(); }, 10000));
        EXPECT_TRUE (endedAfterStart.load());
    }

    bool told = false;
    EXPECT_FALSE (ProcessLauncher::startDetached (home.getChildFile ("missing"), {}, {}, {}, -1, [&] (pid_t) { told = true; }));
    EXPECT_FALSE (told);
}

// Each test starts from the file that installRecordingOpener returns, to which the tests expect
// each opening to add a line "1|", the target and "|". bin names the folder under home where the
// tests below write their own xdg-open.
class OpenerTest : public testsupport::IsolatedFolders
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so home is in place before the opener and bin are placed
        // under it.
        IsolatedFolders::SetUp();
        record = installRecordingOpener();
        bin = home.getChildFile ("bin");
    }

    juce::File bin, record;
};

TEST_F (OpenerTest, UrlWithShellCharactersIsOneArgument)
{
    // The URL carries an ampersand, command substitutions and single quotes, and the record must
    // show it as one unchanged argument.
    const juce::String url = "https://example.com/a?b=1&c=$(touch x);`touch y` 'q'";
    ASSERT_TRUE (ProcessLauncher::openUrl (url));
    ASSERT_TRUE (waitForFile (record));
    EXPECT_EQ (record.loadFileAsString(), "1|" + url + "|\n");
    EXPECT_FALSE (home.getChildFile ("x").exists());
    EXPECT_FALSE (home.getChildFile ("y").exists());
}

TEST_F (OpenerTest, OnlyWebAndMailLinksAreOpened)
{
    // Refused here: other schemes, an empty string, a string with no scheme, and an https link
    // with a line break in it.
    for (auto* url : { "file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "", "no-scheme",
                       "https://example.com/\nsecond" })
    {
        EXPECT_FALSE (ProcessLauncher::openUrl (url)) << url;
    }

    // Messages are pumped so that an opener started despite a refusal would have time to write.
    testsupport::pumpMessages (200);
    EXPECT_FALSE (record.exists());

    // The scheme is matched without regard to case.
    for (auto* url : { "http://example.com", "HTTPS://example.com", "mailto:support@example.com" })
        EXPECT_TRUE (ProcessLauncher::isOpenableUrl (url)) << url;
}

TEST_F (OpenerTest, MailLinksKeepOnlyHarmlessFields)
{
    // attach and attachment fields are dropped whatever their case. The other fields keep their
    // order and case. A link that is not mailto comes back unchanged, even with attach in it.
    const struct { const char* in; const char* out; } cases[] =
    {
        { "mailto:support@example.com", "mailto:support@example.com" },
        { "mailto:support@example.com?subject=Help&body=Hi", "mailto:support@example.com?subject=Help&body=Hi" },
        { "mailto:a@example.com?attach=/home/u/.ssh/id_rsa", "mailto:a@example.com" },
        { "MAILTO:a@example.com?Subject=x&ATTACHMENT=%2Fetc%2Fpasswd&cc=b@example.com", "MAILTO:a@example.com?Subject=x&cc=b@example.com" },
        { "https://example.com/?attach=x", "https://example.com/?attach=x" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ProcessLauncher::withSafeMailFields (c.in), c.out) << c.in;

    // openUrl applies the same filter before the opener sees the link.
    ASSERT_TRUE (ProcessLauncher::openUrl ("mailto:a@example.com?attach=/etc/passwd&subject=Hi"));
    ASSERT_TRUE (waitForFile (record));
    EXPECT_EQ (record.loadFileAsString(), "1|mailto:a@example.com?subject=Hi|\n");
}

TEST_F (OpenerTest, FoldersMustExist)
{
    // A missing path and a plain file both fail without any opener running.
    EXPECT_FALSE (ProcessLauncher::openFolder (home.getChildFile ("missing")));

    const auto file = home.getChildFile ("file.txt");
    file.replaceWithText ("x");
    EXPECT_FALSE (ProcessLauncher::openFolder (file));

    // The blank, semicolon and substitution in the name must reach the opener as part of one
    // argument.
    const auto folder = home.getChildFile ("My Plug-ins; $(x)");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (ProcessLauncher::openFolder (folder));
    ASSERT_TRUE (waitForFile (record));
    EXPECT_EQ (record.loadFileAsString(), "1|" + folder.getFullPathName() + "|\n");
}

// Installers, uninstallers and the link opener get the environment, but none
// of the keys that the program itself was given.
TEST_F (OpenerTest, StartedProgramsInheritNoKeys)
{
    for (auto* name : { "QUILLET_API_KEY", "QUILLET_KEYSTORE_READ_KEY", "QUILLET_KEYSTORE_WRITE_KEY" })
        environment.set (name, juce::String ("secret-of-") + name);

    // This name only begins like a key's name, and it must survive, so the keys are left out by
    // whole name.
    environment.set ("QUILLET_API_KEY_NOTE", "not a key");
    environment.set ("QUILLET_BACKEND_URL", "http://127.0.0.1:1/api/");

    // Every start records its environment, one variable a line.
    const auto dumpEnvironment = [this] (const juce::File& script)
    {
        // env is written to a .tmp file and renamed, so waitForFile never sees a record that is
        // only partly written.
        return writeScript (script, "env > '" + record.getFullPathName() + ".tmp'\n"
                                    "mv '" + record.getFullPathName() + ".tmp' '" + record.getFullPathName() + "'\n");
    };

    // The same script is written over bin's xdg-open, so links and folders record their
    // environment too.
    dumpEnvironment (bin.getChildFile ("xdg-open"));
    const auto installer = dumpEnvironment (home.getChildFile ("install.sh"));
    const auto folder = home.getChildFile ("Plug-ins");
    ASSERT_TRUE (folder.createDirectory());

    const std::pair<const char*, std::function<bool()>> starts[] =
    {
        { "installer or uninstaller", [&] { return ProcessLauncher::startDetached (installer, { "--mode", "unattended" }); } },
        { "link",                     [&] { return ProcessLauncher::openUrl ("https://example.com/"); } },
        { "folder",                   [&] { return ProcessLauncher::openFolder (folder); } },
    };

    for (auto& [name, start] : starts)
    {
        SCOPED_TRACE (name);
        // The old record is removed first, so the wait can only succeed on what this start writes.
        record.deleteFile();
        ASSERT_TRUE (start());
        ASSERT_TRUE (waitForFile (record));

        juce::StringArray lines;
        lines.addLines (record.loadFileAsString());

        EXPECT_TRUE (lines.contains ("QUILLET_API_KEY_NOTE=not a key"));
        EXPECT_TRUE (lines.contains ("QUILLET_BACKEND_URL=http://127.0.0.1:1/api/"));
        // HOME is passed on, still pointing at the fixture's home.
        EXPECT_TRUE (lines.contains ("HOME=" + home.getFullPathName()));
        // The whole text is searched, not line by line, so no key value may appear under any name.
        EXPECT_FALSE (record.loadFileAsString().contains ("secret-of-"));
    }
}

// Where no opener is installed, or it cannot start or fails (no browser, no
// file manager), the one handler the program set hears of it, with what was
// to be opened; an opener that did its work, and a link or folder refused
// before any opener ran, tell nothing.
TEST_F (OpenerTest, AnOpenerThatIsMissingOrFailsIsToldToTheHandler)
{
    struct Told
    {
        ProcessLauncher::OpenFailure failure;
        bool onAskingThread = false;
    };

    std::mutex lock;
    std::vector<Told> told;
    const auto askingThread = std::this_thread::get_id();

    // The lock is needed because the handler may run on another thread while the test reads told.
    ProcessLauncher::setOpenFailureHandler ([&] (const ProcessLauncher::OpenFailure& failure)
    {
        const std::lock_guard<std::mutex> sl (lock);
        told.push_back ({ failure, std::this_thread::get_id() == askingThread });
    });

    // Gone before what the handler writes to.
    struct HandlerReset { ~HandlerReset() { ProcessLauncher::setOpenFailureHandler ({}); } } handlerReset;

    const auto numTold = [&] { const std::lock_guard<std::mutex> sl (lock); return told.size(); };
    // "/usr/bin:/bin" is used only if PATH is unset. The rows whose opener runs put bin first and
    // keep this path after it, so only xdg-open is replaced.
    const auto systemPath = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    const auto emptyBin = home.getChildFile ("empty-bin");
    ASSERT_TRUE (emptyBin.createDirectory());

    const auto folder = home.getChildFile ("Plug-ins");
    ASSERT_TRUE (folder.createDirectory());

    using Kind = ProcessLauncher::OpenFailure::Kind;

    struct Case
    {
        const char* name;
        std::function<void()> makeOpener;
        bool started;               // what openUrl and openFolder return
        bool toldHere;              // on the asking thread, before the call returns
        int exitStatus;
        bool missing;
        juce::String reason;
    };

    // An opener that cannot start is known before the call returns: the call returns false and the
    // handler is told on the asking thread. One that starts and then exits nonzero returns true,
    // and the handler is told later on another thread with that status.
    const Case cases[] =
    {
        { "none installed",     [&] { environment.set ("PATH", emptyBin.getFullPathName()); },
                                false, true, -1, true, "No such file or directory" },
        { "not executable",     [&] { bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\n");
                                      bin.getChildFile ("xdg-open").setExecutePermission (false);
                                      environment.set ("PATH", bin.getFullPathName()); },
                                false, true, -1, false, "Permission denied" },
        { "ends with status 1", [&] { writeScript (bin.getChildFile ("xdg-open"), "exit 1\n");
                                      environment.set ("PATH", bin.getFullPathName() + ":" + systemPath); },
                                true, false, 1, false, {} },
        { "ends with status 4", [&] { writeScript (bin.getChildFile ("xdg-open"), "exit 4\n");
                                      environment.set ("PATH", bin.getFullPathName() + ":" + systemPath); },
                                true, false, 4, false, {} },
    };

    // The link carries an attach field, so the target told to the handler must be the filtered
    // link.
    const std::pair<Kind, std::function<bool()>> openings[] =
    {
        { Kind::link,   [] { return ProcessLauncher::openUrl ("mailto:support@example.com?attach=x&subject=Hi"); } },
        { Kind::folder, [&] { return ProcessLauncher::openFolder (folder); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.makeOpener();

        for (const auto& [kind, open] : openings)
        {
            SCOPED_TRACE (kind == Kind::link ? "link" : "folder");
            const auto before = numTold();

            EXPECT_EQ (open(), c.started);

            if (c.toldHere)
            {
                // Checked without pumping, so the report must have been made inside the call.
                EXPECT_EQ (numTold(), before + 1) << "not told before the call returned";
            }

            // Whether it was told here or later, the report must arrive once: the wait finds it,
            // and a further pump shows no second one.
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return numTold() > before; }, 10000)) << "never told";
            testsupport::pumpMessages (100);
            ASSERT_EQ (numTold(), before + 1);

            const std::lock_guard<std::mutex> sl (lock);
            const auto& last = told.back();
            EXPECT_EQ (last.failure.kind, kind);
            EXPECT_EQ (last.failure.target, kind == Kind::link ? juce::String ("mailto:support@example.com?subject=Hi")
                                                               : folder.getFullPathName());
            EXPECT_EQ (last.failure.opener, "xdg-open");
            EXPECT_EQ (last.failure.exitStatus, c.exitStatus);
            EXPECT_EQ (last.failure.openerMissing, c.missing);
            EXPECT_EQ (last.failure.reason, c.reason);
            EXPECT_EQ (last.onAskingThread, c.toldHere);
        }
    }

    // An opener that did its work, and what is refused before any opener
    // runs, tell nothing.
    record = installRecordingOpener();
    const auto before = numTold();
    EXPECT_TRUE (ProcessLauncher::openUrl ("https://example.com/"));
    EXPECT_TRUE (ProcessLauncher::openFolder (folder));
    EXPECT_FALSE (ProcessLauncher::openUrl ("ftp://example.com/"));
    EXPECT_FALSE (ProcessLauncher::openFolder (home.getChildFile ("missing")));
    // Two openings succeed and two are refused. The record holds a line break only after both
    // successful openings have written.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return record.loadFileAsString().trim().contains ("\n"); }, 10000));
    // The extra pump gives any late report time to arrive before the count is compared.
    testsupport::pumpMessages (300);
    EXPECT_EQ (numTold(), before);

    // Without a handler, a failure is only what the call returns.
    ProcessLauncher::setOpenFailureHandler ({});
    environment.set ("PATH", emptyBin.getFullPathName());
    // The call still returns false, and told stays as it was.
    EXPECT_FALSE (ProcessLauncher::openUrl ("https://example.com/"));
    EXPECT_EQ (numTold(), before);
}

TEST_F (ProcessLauncherTest, OwnerOnlyFilesAndReadOnlyByModeBits)
{
    const auto secret = home.getChildFile ("private/keystore.pltk");
    ASSERT_TRUE (FileModes::createOwnerOnlyFolder (secret.getParentDirectory()));
    ASSERT_TRUE (FileModes::createOwnerOnlyFile (secret));
    // The file has owner read and write only; the folder has owner read, write and search only.
    EXPECT_EQ (FileModes::getPermissions (secret), 0600);
    EXPECT_EQ (FileModes::getPermissions (secret.getParentDirectory()), 0700);

    const auto plain = home.getChildFile ("plain");
    plain.replaceWithText ("x");
    EXPECT_FALSE (FileModes::isReadOnly (plain));
    plain.setReadOnly (true);
    EXPECT_TRUE (FileModes::isReadOnly (plain));   // even for root, which may still write it
    // A missing file does not count as read-only.
    EXPECT_FALSE (FileModes::isReadOnly (home.getChildFile ("missing")));
}
