#include "QuilletProcess.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace e2e
{

QuilletProcess::QuilletProcess (const juce::File& homeFolder, const juce::String& url)
    : home (homeFolder), backendUrl (url),
      logFile (homeFolder.getNonexistentChildFile ("quillet-output", ".log", false))
{
}

QuilletProcess::~QuilletProcess()
{
    if (pid > 0 && isRunning())
    {
        signal (SIGTERM);

        if (waitForExit (10000) < 0)
        {
            ::kill (pid, SIGKILL);
            waitForExit (10000);
        }
    }
}

bool QuilletProcess::start (const juce::StringArray& arguments)
{
    jassert (pid < 0);

    // The environment of the test with the program's own folders and backend.
    const std::map<std::string, std::string> overrides
    {
        { "HOME", home.getFullPathName().toStdString() },
        { "QUILLET_SHARED_DIR", home.getChildFile ("shared").getFullPathName().toStdString() },
        { "QUILLET_BACKEND_URL", backendUrl.toStdString() },
    };

    std::vector<std::string> environment;

    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto name = text.substr (0, text.find ('='));

        if (overrides.count (name) == 0 && name != "XDG_CONFIG_HOME" && name != "XDG_DATA_HOME")
            environment.push_back (text);
    }

    for (const auto& [name, value] : overrides)
        environment.push_back (name + "=" + value);

    std::vector<std::string> argumentTexts { getExecutable().getFullPathName().toStdString() };

    for (const auto& a : arguments)
        argumentTexts.push_back (a.toStdString());

    std::vector<char*> argv, envp;

    for (auto& a : argumentTexts)   argv.push_back (a.data());
    for (auto& e : environment)     envp.push_back (e.data());
    argv.push_back (nullptr);
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logFile.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    const auto result = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);

    if (result != 0)
    {
        pid = -1;
        return false;
    }

    return true;
}

bool QuilletProcess::isRunning()
{
    return pid > 0 && exitStatus < 0 && waitForExit (0) < 0;
}

bool QuilletProcess::signal (int signalNumber)
{
    return pid > 0 && exitStatus < 0 && ::kill (pid, signalNumber) == 0;
}

int QuilletProcess::waitForExit (int timeoutMs)
{
    if (pid <= 0 || exitStatus >= 0)
        return exitStatus;

    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        int status = 0;
        const auto reaped = ::waitpid (pid, &status, WNOHANG);

        if (reaped == pid)
        {
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            return exitStatus;
        }

        if (reaped < 0 || juce::Time::getMillisecondCounterHiRes() >= end)
            return -1;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

juce::String QuilletProcess::getOutput() const
{
    return logFile.loadFileAsString();
}

juce::File QuilletProcess::getUserSettingsFile() const
{
    return home.getChildFile (".config/Corvane/Quillet/Settings.xml");
}

} // namespace e2e
