/*
 * Starts a program with posix_spawn in the test's environment plus the given changes, with
 * standard input from /dev/null and standard output and error appended to the log file, then
 * tracks it by pid and a cached exit status. waitForExit polls waitpid without blocking and caches
 * the status once the child is reaped. isRunning, signal and stop all check that cache, so a
 * reaped pid is never signalled or waited for again. stop escalates from SIGTERM to SIGKILL, and
 * the destructor calls it.
 */
#include "ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e
{

ChildProcess::ChildProcess (const juce::File& file)
    : logFile (file)
{
}

ChildProcess::~ChildProcess()
{
    // Uses the default time-out, and does nothing when no process was started or it has already
    // been reaped.
    stop();
}

bool ChildProcess::start (const juce::StringArray& commandLine, const EnvironmentChanges& changes)
{
    jassert (! isRunning());
    jassert (! commandLine.isEmpty());

    std::vector<std::string> environment;

    // Copies each inherited variable whose name has no entry in the changes. A changed variable is
    // dropped here and, if it has a value, appended below, so it appears once: with changes {HOME:
    // "/tmp/h"} the inherited HOME is dropped and HOME=/tmp/h is added.
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);

        // The name is the text before the first '='. An entry without '=' uses its whole text as
        // the name.
        if (changes.count (text.substr (0, text.find ('='))) == 0)
            environment.push_back (text);
    }

    // A nullopt entry adds nothing, so that variable is removed from the child's environment.
    for (const auto& [name, value] : changes)
        if (value.has_value())
            environment.push_back (name + "=" + *value);

    std::vector<std::string> argumentTexts;

    for (const auto& a : commandLine)
        argumentTexts.push_back (a.toStdString());

    // These pointers point into argumentTexts and environment, which must stay alive and unchanged
    // until posix_spawn returns. Both arrays end with nullptr, as exec requires.
    std::vector<char*> argv, envp;

    for (auto& a : argumentTexts)   argv.push_back (a.data());
    for (auto& e : environment)     envp.push_back (e.data());
    argv.push_back (nullptr);
    envp.push_back (nullptr);

    // The log's folder must exist before the spawned child opens the log in it.
    logFile.getParentDirectory().createDirectory();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logFile.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The order matters: stdout is opened on the log first, then stderr is made a copy of it, so
    // both share one open file.
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    // Cleared before spawning, so a restarted process is not taken as ended because of the
    // previous one's cached status.
    exitStatus = -1;
    // argv[0] is used as the path unchanged. posix_spawn does not search PATH.
    const auto result = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);

    if (result != 0)
    {
        pid = -1;
        return false;
    }

    return true;
}

bool ChildProcess::isRunning()
{
    // Polls without waiting. Once a poll reaps the child, the status is cached and this stays
    // false until the next start.
    return pid > 0 && exitStatus < 0 && waitForExit (0) < 0;
}

bool ChildProcess::signal (int signalNumber)
{
    // Refuses once the exit status is cached, so no signal goes to a pid that has already been
    // reaped.
    return pid > 0 && exitStatus < 0 && ::kill (pid, signalNumber) == 0;
}

int ChildProcess::waitForExit (int timeoutMs)
{
    // With no process, or one already reaped, returns the cached status, which is -1 if nothing
    // was ever started.
    if (pid <= 0 || exitStatus >= 0)
        return exitStatus;

    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        int status = 0;
        const auto reaped = ::waitpid (pid, &status, WNOHANG);

        if (reaped == pid)
        {
            // A normal exit gives its code, and an exit by signal gives 128 plus the signal
            // number: SIGTERM (15) gives 143 and SIGKILL (9) gives 137.
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            return exitStatus;
        }

        // A waitpid error returns -1 just like a time-out, and leaves exitStatus at -1. With a
        // time-out of 0 this is reached after a single poll.
        if (reaped < 0 || juce::Time::getMillisecondCounterHiRes() >= end)
            return -1;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

void ChildProcess::stop (int timeoutMs)
{
    if (! isRunning())
        return;

    signal (SIGTERM);

    // SIGKILL is sent only when the process outlives the time-out. The following wait of up to ten
    // seconds then reaps it.
    if (waitForExit (timeoutMs) < 0)
    {
        signal (SIGKILL);
        waitForExit (10000);
    }
}

} // namespace e2e
