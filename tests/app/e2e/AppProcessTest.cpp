#include "FakeBackend.h"
#include "IsolatedFolders.h"
#include "LockStandIns.h"
#include "QuilletProcess.h"
#include "X11Windows.h"

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
    constexpr int startTimeoutMs = 30000;
    constexpr int exitTimeoutMs = 30000;

    // The reachability probe's path at the backend.
    constexpr const char* probePath = "activation/company/1";

    // What a refused second start writes on its standard error.
    constexpr const char* alreadyRunning = "Corvane Quillet is already running for this user";

    /** Whether the process has taken every signal sent to it: none waits to be handled. */
    bool waitUntilSignalsAreTaken (pid_t pid, int timeoutMs)
    {
        const auto status = juce::File ("/proc/" + juce::String (pid) + "/status");
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            const auto lines = juce::StringArray::fromLines (status.loadFileAsString());

            for (const auto& line : lines)
                if (line.startsWith ("ShdPnd:") && line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() == 0)
                    return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return false;
    }

    /** A display of the test's own (Xvfb), which it can stop answering. */
    class PrivateDisplay
    {
    public:
        explicit PrivateDisplay (const juce::File& folder) : server (folder.getChildFile ("xvfb.log")) {}

        ~PrivateDisplay()
        {
            server.signal (SIGCONT);
        }

        /** Its name (":5"), once it runs; empty when it could not start. */
        juce::String start()
        {
            const auto xvfb = findOnPath ("Xvfb");

            // It picks a free display itself and writes its number on the
            // standard output, the log.
            if (xvfb == juce::File() || ! server.start ({ xvfb.getFullPathName(), "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp" }))
                return {};

            for (int i = 0; i < 500 && server.isRunning(); ++i)
            {
                for (const auto& line : juce::StringArray::fromLines (server.getOutput()))
                    if (line.isNotEmpty() && line.containsOnly ("0123456789"))
                        return ":" + line;

                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }

            return {};
        }

        /** As a remote display whose connection has gone quiet: it takes no more requests. */
        void stopAnswering()    { server.signal (SIGSTOP); }
        void answerAgain()      { server.signal (SIGCONT); }

    private:
        static juce::File findOnPath (const juce::String& name)
        {
            for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
                if (folder.startsWith ("/") && juce::File (folder).getChildFile (name).existsAsFile())
                    return juce::File (folder).getChildFile (name);

            return {};
        }

        e2e::ChildProcess server;
    };

    class AppProcessTest : public testsupport::IsolatedFolders
    {
    protected:
        void SetUp() override
        {
            IsolatedFolders::SetUp();
            backend = std::make_unique<fakebackend::FakeBackend>();
            ASSERT_TRUE (backend->isRunning());
            ASSERT_TRUE (backend->loadFixtures (fakebackend::FakeBackend::getDefaultFixturesFolder()));
            ASSERT_TRUE (e2e::X11Windows::prepareDisplay());
            ASSERT_TRUE (e2e::X11Windows::findQuilletWindows().empty()) << "another Quillet window is on this display";
        }

        void TearDown() override
        {
            backend.reset();
            IsolatedFolders::TearDown();
        }

        std::unique_ptr<fakebackend::FakeBackend> backend;
    };
}

TEST_F (AppProcessTest, ShowsOneCentredWindowAndASecondStartEndsWithoutOne)
{
    e2e::QuilletProcess first (home, backend->getBaseUrl());
    ASSERT_TRUE (first.start());

    const auto window = e2e::X11Windows::waitForWindow (first.getPid(), startTimeoutMs);
    ASSERT_TRUE (window.has_value()) << first.getOutput();
    EXPECT_EQ (e2e::X11Windows::findQuilletWindows().size(), 1u);

    // 95 % of the screen, at most 1024 × 768, in the middle of it.
    const auto screen = e2e::X11Windows::getScreenBounds();
    const auto expectedWidth = juce::jmin (1024, juce::roundToInt (screen.getWidth() * 0.95));
    const auto expectedHeight = juce::jmin (768, juce::roundToInt (screen.getHeight() * 0.95));
    EXPECT_EQ (window->bounds.getWidth(), expectedWidth);
    EXPECT_EQ (window->bounds.getHeight(), expectedHeight);
    EXPECT_NEAR (window->bounds.getCentreX(), screen.getCentreX(), 2);
    EXPECT_NEAR (window->bounds.getCentreY(), screen.getCentreY(), 2);

    // The second copy with the same home, with arguments that change
    // nothing, ends at once with status 0 and says why, once.
    e2e::QuilletProcess second (home, backend->getBaseUrl());
    ASSERT_TRUE (second.start ({ "--some-argument" }));
    EXPECT_EQ (second.waitForExit (exitTimeoutMs), 0) << second.getOutput();
    EXPECT_TRUE (e2e::X11Windows::findQuilletWindows (second.getPid()).empty());

    const auto expected = juce::String (alreadyRunning) + " (its folder "
                            + home.getChildFile (".config/Corvane/Quillet").getFullPathName() + " is in use).";
    const auto lines = juce::StringArray::fromLines (second.getOutput());
    EXPECT_EQ (std::count (lines.begin(), lines.end(), expected), 1) << second.getOutput();

    const auto windows = e2e::X11Windows::findQuilletWindows();
    ASSERT_EQ (windows.size(), 1u);
    EXPECT_EQ (windows[0].id, window->id);
    EXPECT_EQ (windows[0].bounds, window->bounds);
    EXPECT_TRUE (first.isRunning());

    first.signal (SIGTERM);
    EXPECT_EQ (first.waitForExit (exitTimeoutMs), 0) << first.getOutput();
}

TEST_F (AppProcessTest, SignalsAndTheCloseButtonEndItInOrderWithTheSettingsSaved)
{
    struct Case { const char* name; std::function<void (e2e::QuilletProcess&, const e2e::X11Window&)> ask; };

    const std::vector<Case> cases
    {
        { "SIGTERM",      [] (auto& p, auto&) { p.signal (SIGTERM); } },
        { "SIGINT",       [] (auto& p, auto&) { p.signal (SIGINT); } },
        { "close button", [] (auto&, auto& w) { e2e::X11Windows::requestClose (w.id); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        e2e::QuilletProcess quillet (home, backend->getBaseUrl());
        ASSERT_TRUE (quillet.start());

        const auto window = e2e::X11Windows::waitForWindow (quillet.getPid(), startTimeoutMs);
        ASSERT_TRUE (window.has_value()) << quillet.getOutput();

        // The program wrote its settings at start; take them away, so that
        // only the shutdown can bring them back.
        const auto settings = quillet.getUserSettingsFile();
        ASSERT_TRUE (settings.existsAsFile());
        ASSERT_TRUE (settings.deleteFile());

        c.ask (quillet, *window);
        ASSERT_EQ (quillet.waitForExit (exitTimeoutMs), 0) << quillet.getOutput();

        const auto xml = juce::parseXML (settings);
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("Settings"));
        EXPECT_TRUE (xml->hasAttribute ("darkMode"));
        EXPECT_TRUE (e2e::X11Windows::findQuilletWindows().empty());
    }
}

TEST_F (AppProcessTest, CopiesWithOtherHomesRunSideBySide)
{
    // Another user's copy, or the demo's, beside this one: each has its own
    // per-user folder, so neither keeps the other out.
    const auto otherHome = home.getChildFile ("other-home");
    ASSERT_TRUE (otherHome.createDirectory());

    e2e::QuilletProcess first (home, backend->getBaseUrl());
    e2e::QuilletProcess second (otherHome, backend->getBaseUrl());
    ASSERT_TRUE (first.start());
    ASSERT_TRUE (e2e::X11Windows::waitForWindow (first.getPid(), startTimeoutMs).has_value()) << first.getOutput();

    ASSERT_TRUE (second.start());
    const auto secondWindow = e2e::X11Windows::waitForWindow (second.getPid(), startTimeoutMs);
    ASSERT_TRUE (secondWindow.has_value()) << second.getOutput();
    EXPECT_FALSE (second.getOutput().contains (alreadyRunning));

    EXPECT_EQ (e2e::X11Windows::findQuilletWindows().size(), 2u);
    EXPECT_TRUE (first.isRunning());

    // A copy that dies without its orderly end leaves nothing that keeps the
    // next start with its home out.
    first.signal (SIGKILL);
    EXPECT_EQ (first.waitForExit (exitTimeoutMs), 128 + SIGKILL);

    e2e::QuilletProcess again (home, backend->getBaseUrl());
    ASSERT_TRUE (again.start());
    ASSERT_TRUE (e2e::X11Windows::waitForWindow (again.getPid(), startTimeoutMs).has_value()) << again.getOutput();

    for (auto* process : { &second, &again })
    {
        process->signal (SIGTERM);
        EXPECT_EQ (process->waitForExit (exitTimeoutMs), 0) << process->getOutput();
    }
}

TEST_F (AppProcessTest, ASignalDuringTheStartUpProbeEndsItPromptlyInOrder)
{
    // The probe's reply trickles in for two minutes: the program waits for it
    // before its window shows, with no message loop running.
    backend->setFault (probePath, fakebackend::Fault::trickle (120000));

    for (const int signalNumber : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (signalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
        backend->clearRequests();

        e2e::QuilletProcess quillet (home, backend->getBaseUrl());
        ASSERT_TRUE (quillet.start());
        ASSERT_TRUE (backend->waitForRequest (probePath, startTimeoutMs).has_value()) << quillet.getOutput();

        // The settings were written as the program started; take them away,
        // so that only its orderly end can bring them back.
        const auto settings = quillet.getUserSettingsFile();
        ASSERT_TRUE (settings.existsAsFile());
        ASSERT_TRUE (settings.deleteFile());

        quillet.signal (signalNumber);

        // Well under the trickle's two minutes, with room for a loaded machine.
        EXPECT_EQ (quillet.waitForExit (20000), 0) << quillet.getOutput();
        EXPECT_TRUE (settings.existsAsFile());
        EXPECT_TRUE (e2e::X11Windows::findQuilletWindows().empty());
    }
}

TEST_F (AppProcessTest, ALockFileThatCannotBeUsedEndsTheStartWithItsReason)
{
    const auto folder = home.getChildFile (".config/Corvane/Quillet");
    const auto lockFile = folder.getChildFile ("instance.lock");
    const auto elsewhere = home.getChildFile ("elsewhere");
    const auto path = [] (const juce::File& f) { return f.getFullPathName().toStdString(); };
    const auto linkToElsewhere = [&] { return folder.createDirectory() && ::symlink (path (elsewhere).c_str(), path (lockFile).c_str()) == 0; };

    struct Case { const char* name; std::function<bool()> make; const char* problem; };

    const std::vector<Case> cases
    {
        { "named pipe",              [&] { return folder.createDirectory() && ::mkfifo (path (lockFile).c_str(), 0600) == 0; },
                                     "is a named pipe, not a regular file" },
        { "folder",                  [&] { return lockFile.createDirectory().wasOk(); },
                                     "is a folder, not a regular file" },
        { "link to a regular file",  [&] { return elsewhere.replaceWithText ("x") && linkToElsewhere(); },
                                     "is a symbolic link" },
        { "link to a named pipe",    [&] { return ::mkfifo (path (elsewhere).c_str(), 0600) == 0 && linkToElsewhere(); },
                                     "is a symbolic link" },
        { "dangling link",           linkToElsewhere,
                                     "is a symbolic link" },
        { "file for the folder",     [&] { return folder.getParentDirectory().createDirectory() && folder.replaceWithText ("x"); },
                                     "cannot be opened: Not a directory" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.make());

        {
            // Neither a wait nor a copy that runs without its lock: one line
            // that says why, no window, and a status that tells a failed start.
            e2e::QuilletProcess quillet (home, backend->getBaseUrl());
            ASSERT_TRUE (quillet.start());
            EXPECT_EQ (quillet.waitForExit (exitTimeoutMs), 1) << quillet.getOutput();
            EXPECT_TRUE (e2e::X11Windows::findQuilletWindows (quillet.getPid()).empty());

            const auto expected = "Corvane Quillet cannot start: its lock file " + lockFile.getFullPathName() + " " + c.problem + ".";
            const auto lines = juce::StringArray::fromLines (quillet.getOutput());
            EXPECT_EQ (std::count (lines.begin(), lines.end(), expected), 1) << quillet.getOutput();
        }

        ASSERT_TRUE (home.getChildFile (".config").deleteRecursively (false));
        elsewhere.deleteFile();
    }
}

// On NFS an exclusive lock needs a descriptor open for writing: the lock is
// taken all the same, and keeps a second copy out. A file system without
// locks keeps no copy out: each runs, and says so once on its standard
// error and in its request log.
TEST_F (AppProcessTest, AHomeOnNfsOrWithoutLocksDoesNotStopTheStart)
{
    using Kind = testsupport::LockStandIns::Kind;
    struct Case { const char* name; Kind kind; bool secondCopyRuns; };

    const Case cases[] =
    {
        { "a home on NFS",               Kind::nfs,     false },
        { "a file system without locks", Kind::noLocks, true },
    };

    const auto folder = home.getChildFile (".config/Corvane/Quillet");
    const auto lockFile = folder.getChildFile ("instance.lock");
    const auto requestLog = folder.getChildFile ("api_log.txt");
    const auto notKeptOut = "Corvane Quillet cannot keep a second copy from running for this user: its lock file "
                              + lockFile.getFullPathName() + " cannot be locked: No locks available.";
    const auto notKeptOutInTheLog = "Instance Lock Not Held - the lock file " + lockFile.getFullPathName()
                                      + " cannot be locked: No locks available; a second copy for this user is not kept out";

    auto countLines = [] (const juce::String& text, const juce::String& line)
    {
        const auto lines = juce::StringArray::fromLines (text);
        return std::count_if (lines.begin(), lines.end(), [&] (const juce::String& l) { return l.endsWith (line); });
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const e2e::ChildProcess::EnvironmentChanges standIn
        {
            { "LD_PRELOAD", testsupport::LockStandIns::getLibrary (c.kind).getFullPathName().toStdString() },
            { "ASAN_OPTIONS", testsupport::LockStandIns::getSanitizerOptions().toStdString() },
        };

        e2e::QuilletProcess first (home, backend->getBaseUrl());
        ASSERT_TRUE (first.start ({}, standIn));
        ASSERT_TRUE (e2e::X11Windows::waitForWindow (first.getPid(), startTimeoutMs).has_value()) << first.getOutput();

        e2e::QuilletProcess second (home, backend->getBaseUrl());
        ASSERT_TRUE (second.start ({}, standIn));

        if (c.secondCopyRuns)
        {
            ASSERT_TRUE (e2e::X11Windows::waitForWindow (second.getPid(), startTimeoutMs).has_value()) << second.getOutput();

            for (auto* copy : { &first, &second })
                EXPECT_EQ (countLines (copy->getOutput(), notKeptOut), 1) << copy->getOutput();

            // The second copy's log took the first one's place.
            EXPECT_EQ (countLines (requestLog.loadFileAsString(), notKeptOutInTheLog), 1) << requestLog.loadFileAsString();
            second.signal (SIGTERM);
            EXPECT_EQ (second.waitForExit (exitTimeoutMs), 0) << second.getOutput();
        }
        else
        {
            EXPECT_EQ (second.waitForExit (exitTimeoutMs), 0) << second.getOutput();
            EXPECT_TRUE (second.getOutput().contains (alreadyRunning)) << second.getOutput();

            for (auto* copy : { &first, &second })
                EXPECT_EQ (countLines (copy->getOutput(), notKeptOut), 0) << copy->getOutput();

            EXPECT_FALSE (requestLog.loadFileAsString().contains ("Instance Lock")) << requestLog.loadFileAsString();
        }

        first.signal (SIGTERM);
        EXPECT_EQ (first.waitForExit (exitTimeoutMs), 0) << first.getOutput();
    }
}

TEST_F (AppProcessTest, ASecondSignalEndsItAtOnceWhileItsOrderlyEndIsHeldUp)
{
    // The window is on a display that stops answering, as a remote one whose
    // connection has gone quiet: the orderly end, which takes the window down,
    // waits for it.
    PrivateDisplay display (home);
    const auto displayName = display.start();
    ASSERT_TRUE (displayName.isNotEmpty());

    testsupport::ScopedEnvironment environment;
    environment.set ("DISPLAY", displayName);

    struct Case { int first, second; };

    for (const auto& c : { Case { SIGTERM, SIGTERM }, Case { SIGINT, SIGINT }, Case { SIGTERM, SIGINT } })
    {
        const auto name = [] (int signalNumber) { return signalNumber == SIGTERM ? "SIGTERM" : "SIGINT"; };
        SCOPED_TRACE (juce::String (name (c.first)) + " then " + name (c.second));

        e2e::QuilletProcess quillet (home, backend->getBaseUrl());
        ASSERT_TRUE (quillet.start());
        ASSERT_TRUE (e2e::X11Windows::waitForWindow (quillet.getPid(), startTimeoutMs).has_value()) << quillet.getOutput();

        display.stopAnswering();
        const juce::ScopeGuard answerAgain { [&] { display.answerAgain(); } };

        ASSERT_TRUE (quillet.signal (c.first));
        ASSERT_TRUE (waitUntilSignalsAreTaken (quillet.getPid(), 10000));
        EXPECT_TRUE (quillet.isRunning()) << "the orderly end was not held up";

        ASSERT_TRUE (quillet.signal (c.second));
        EXPECT_EQ (quillet.waitForExit (exitTimeoutMs), 128 + c.second) << quillet.getOutput();
    }
}
