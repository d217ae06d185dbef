#include "ProcessLauncher.h"
#include "PlatformSettings.h"

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace platform
{

namespace
{
    // Reaps the child on a thread of its own: the caller never waits, and a
    // finished installer does not stay behind as a zombie.
    void reapInBackground (pid_t pid, ProcessLauncher::ExitCallback onExit)
    {
        std::thread ([pid, onExit = std::move (onExit)]
        {
            int status = 0;
            pid_t reaped = -1;

            while ((reaped = waitpid (pid, &status, 0)) < 0 && errno == EINTR) {}

            // A child that cannot be waited for may still run: its end is
            // not known, and nothing is told.
            if (onExit != nullptr && reaped == pid)
                onExit (WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status));
        }).detach();
    }

    bool isSecretVariable (const char* entry)
    {
        for (auto& name : PlatformSettings::getSecretVariableNames())
        {
            const auto length = (size_t) name.getNumBytesAsUTF8();

            if (std::strncmp (entry, name.toRawUTF8(), length) == 0 && entry[length] == '=')
                return true;
        }

        return false;
    }

    // The program's environment without the keys it was given: an installer,
    // an uninstaller or a browser has no use for them, and whatever it starts
    // in turn would carry them further.
    std::vector<char*> environmentWithoutSecrets()
    {
        std::vector<char*> kept;

        for (auto** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            if (! isSecretVariable (*entry))
                kept.push_back (*entry);

        kept.push_back (nullptr);
        return kept;
    }

    bool spawn (const juce::String& program, const juce::StringArray& arguments,
                const juce::File& workingFolder, bool searchPath, ProcessLauncher::ExitCallback onExit = {},
                int heldDescriptor = -1)
    {
        std::vector<std::string> words;
        words.push_back (program.toStdString());

        for (auto& a : arguments)
            words.push_back (a.toStdString());

        std::vector<char*> argv;

        for (auto& w : words)
            argv.push_back (w.data());

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init (&actions);
        posix_spawnattr_init (&attributes);

        // Copied first, while the standard streams may still be what it is.
        // A copy onto itself only loses its close-on-exec flag.
        constexpr auto held = ProcessLauncher::heldDescriptorInProgram;

        if (heldDescriptor >= 0)
            posix_spawn_file_actions_adddup2 (&actions, heldDescriptor, held);

        for (int fd : { 0, 1, 2 })
            posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);

        // The program gets none of our other descriptors: an open archive, a
        // socket or the request log is none of an installer's business, and an
        // inherited write handle on a just-unpacked file keeps another
        // installer from starting ("text file busy").
        posix_spawn_file_actions_addclosefrom_np (&actions, heldDescriptor >= 0 ? held + 1 : held);

        const auto folder = workingFolder.getFullPathName().toStdString();

        if (! folder.empty())
            posix_spawn_file_actions_addchdir_np (&actions, folder.c_str());

        sigset_t defaultSignals;
        sigemptyset (&defaultSignals);
        sigaddset (&defaultSignals, SIGPIPE);
        posix_spawnattr_setsigdefault (&attributes, &defaultSignals);

        sigset_t noMask;
        sigemptyset (&noMask);
        posix_spawnattr_setsigmask (&attributes, &noMask);

        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        auto environment = environmentWithoutSecrets();

        pid_t pid = 0;
        const auto result = searchPath ? posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), environment.data())
                                       : posix_spawn  (&pid, argv[0], &actions, &attributes, argv.data(), environment.data());

        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);

        if (result != 0)
            return false;

        reapInBackground (pid, std::move (onExit));
        return true;
    }
}

bool ProcessLauncher::startDetached (const juce::File& executable,
                                     const juce::StringArray& arguments,
                                     const juce::File& workingFolder,
                                     ExitCallback onExit,
                                     int heldDescriptor)
{
    if (! executable.existsAsFile())
        return false;

    const auto folder = workingFolder == juce::File() ? executable.getParentDirectory() : workingFolder;
    return spawn (executable.getFullPathName(), arguments, folder, false, std::move (onExit), heldDescriptor);
}

bool ProcessLauncher::isOpenableUrl (const juce::String& url)
{
    const auto scheme = url.upToFirstOccurrenceOf (":", false, false).toLowerCase();

    if (! url.containsChar (':') || ! (scheme == "http" || scheme == "https" || scheme == "mailto"))
        return false;

    for (auto c : url)
        if (c < 0x20 || c == 0x7f)
            return false;

    return true;
}

juce::String ProcessLauncher::withSafeMailFields (const juce::String& url)
{
    if (! url.startsWithIgnoreCase ("mailto:") || ! url.containsChar ('?'))
        return url;

    // Mail programs honour more than the address and the texts: "attach" can
    // name a local file to send along. Only the harmless fields pass.
    juce::StringArray kept;

    for (auto& field : juce::StringArray::fromTokens (url.fromFirstOccurrenceOf ("?", false, false), "&", {}))
    {
        const auto name = field.upToFirstOccurrenceOf ("=", false, false).trim().toLowerCase();

        if (name == "to" || name == "cc" || name == "subject" || name == "body")
            kept.add (field);
    }

    const auto address = url.upToFirstOccurrenceOf ("?", false, false);
    return kept.isEmpty() ? address : address + "?" + kept.joinIntoString ("&");
}

bool ProcessLauncher::openUrl (const juce::String& url)
{
    if (! isOpenableUrl (url))
        return false;

    return spawn ("xdg-open", { withSafeMailFields (url) }, {}, true);
}

bool ProcessLauncher::openFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;

    return spawn ("xdg-open", { folder.getFullPathName() }, {}, true);
}

} // namespace platform
