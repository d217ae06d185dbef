#include "ProcessLauncher.h"
#include "PlatformSettings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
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

    /** How long a start refused because the program is open for writing elsewhere is tried again. */
    constexpr std::chrono::milliseconds busyProgramPatience { 2000 };

    juce::String describeError (int error)
    {
        return std::generic_category().message (error);
    }

    /** What posix_spawn is given: actions on the program's descriptors and
        its attributes, released however the start ends. The first step that
        cannot be added is kept: a program started without it would run
        other than meant (without the lock it was to hold, say), so nothing
        is started then.
    */
    class SpawnSetup
    {
    public:
        SpawnSetup()
        {
            actionsMade = check (posix_spawn_file_actions_init (&actions), "its descriptors cannot be set up");
            attributesMade = check (posix_spawnattr_init (&attributes), "its attributes cannot be set up");
        }

        ~SpawnSetup()
        {
            if (actionsMade)        posix_spawn_file_actions_destroy (&actions);
            if (attributesMade)     posix_spawnattr_destroy (&attributes);
        }

        /** Keeps the first failure; true when the step was taken. */
        bool check (int error, const char* what)
        {
            if (error != 0 && failure.isEmpty())
                failure = juce::String (what) + ": " + describeError (error);

            return error == 0;
        }

        bool isReady() const noexcept       { return failure.isEmpty(); }
        juce::String getFailure() const     { return failure; }

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;

    private:
        bool actionsMade = false, attributesMade = false;
        juce::String failure;

        JUCE_DECLARE_NON_COPYABLE (SpawnSetup)
    };

    /** The start's error number goes to spawnError, when given: 0 once started. */
    juce::Result spawn (const juce::String& program, const juce::StringArray& arguments,
                        const juce::File& workingFolder, bool searchPath, ProcessLauncher::ExitCallback onExit = {},
                        int heldDescriptor = -1, const ProcessLauncher::StartCallback& onStarted = {},
                        int* spawnError = nullptr)
    {
        std::vector<std::string> words;
        words.push_back (program.toStdString());

        for (auto& a : arguments)
            words.push_back (a.toStdString());

        std::vector<char*> argv;

        for (auto& w : words)
            argv.push_back (w.data());

        argv.push_back (nullptr);

        SpawnSetup setup;

        if (! setup.isReady())
            return juce::Result::fail (setup.getFailure());

        // Copied first, while the standard streams may still be what it is.
        // A copy onto itself only loses its close-on-exec flag.
        constexpr auto held = ProcessLauncher::heldDescriptorInProgram;

        if (heldDescriptor >= 0)
            setup.check (posix_spawn_file_actions_adddup2 (&setup.actions, heldDescriptor, held),
                         "the descriptor it is to hold cannot be handed on");

        for (int fd : { 0, 1, 2 })
            setup.check (posix_spawn_file_actions_addopen (&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0),
                         "its standard streams cannot be set up");

        // The program gets none of our other descriptors: an open archive, a
        // socket or the request log is none of an installer's business, and an
        // inherited write handle on a just-unpacked file keeps another
        // installer from starting ("text file busy").
        setup.check (posix_spawn_file_actions_addclosefrom_np (&setup.actions, heldDescriptor >= 0 ? held + 1 : held),
                     "the descriptors it is not to have cannot be closed");

        const auto folder = workingFolder.getFullPathName().toStdString();

        if (! folder.empty())
            setup.check (posix_spawn_file_actions_addchdir_np (&setup.actions, folder.c_str()),
                         "its working folder cannot be set");

        sigset_t defaultSignals;
        sigemptyset (&defaultSignals);
        sigaddset (&defaultSignals, SIGPIPE);
        setup.check (posix_spawnattr_setsigdefault (&setup.attributes, &defaultSignals), "its signals cannot be set up");

        sigset_t noMask;
        sigemptyset (&noMask);
        setup.check (posix_spawnattr_setsigmask (&setup.attributes, &noMask), "its signals cannot be set up");

        setup.check (posix_spawnattr_setflags (&setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
                     "its session cannot be set up");

        if (! setup.isReady())
            return juce::Result::fail (setup.getFailure());

        auto environment = environmentWithoutSecrets();

        pid_t pid = 0;
        auto start = [&]
        {
            return searchPath ? posix_spawnp (&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environment.data())
                              : posix_spawn  (&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environment.data());
        };

        // A program just written is refused ("text file busy") while any
        // process still has it open for writing. A child that another thread
        // starts meanwhile holds a copy of every descriptor of ours, the one
        // that wrote the file among them, until it has closed them and run
        // its program: an installer unpacked while another one starts can be
        // refused for a few milliseconds. Tried again for a while, as long as
        // the program is busy, before the start counts as failed.
        auto result = start();
        std::chrono::milliseconds wait (1), waited (0);

        while (result == ETXTBSY && waited < busyProgramPatience)
        {
            std::this_thread::sleep_for (wait);
            waited += wait;
            wait = std::min (2 * wait, std::chrono::milliseconds (100));
            result = start();
        }

        if (spawnError != nullptr)
            *spawnError = result;

        if (result != 0)
            return juce::Result::fail (describeError (result));

        // Before the reaper exists, which may tell the end at once.
        if (onStarted != nullptr)
            onStarted (pid);

        reapInBackground (pid, std::move (onExit));
        return juce::Result::ok();
    }
}

juce::Result ProcessLauncher::startDetached (const juce::File& executable,
                                             const juce::StringArray& arguments,
                                             const juce::File& workingFolder,
                                             ExitCallback onExit,
                                             int heldDescriptor,
                                             StartCallback onStarted)
{
    if (! executable.existsAsFile())
        return juce::Result::fail ("there is no such file");

    const auto folder = workingFolder == juce::File() ? executable.getParentDirectory() : workingFolder;
    return spawn (executable.getFullPathName(), arguments, folder, false, std::move (onExit), heldDescriptor, onStarted);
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

namespace
{
    constexpr const char* opener = "xdg-open";

    std::mutex openFailureLock;
    ProcessLauncher::OpenFailureHandler openFailureHandler;

    void tellOpenFailure (const ProcessLauncher::OpenFailure& failure)
    {
        ProcessLauncher::OpenFailureHandler handler;

        {
            const std::lock_guard<std::mutex> sl (openFailureLock);
            handler = openFailureHandler;
        }

        // Called without the lock, so that the handler may set another.
        if (handler != nullptr)
            handler (failure);
    }

    /** Passes the target on to the opener. Without a way to learn of a
        failure the user sees nothing at all where no opener is installed or
        it fails (no browser, no file manager): both are told.
    */
    bool passToOpener (ProcessLauncher::OpenFailure::Kind kind, const juce::String& target)
    {
        ProcessLauncher::OpenFailure failure;
        failure.kind = kind;
        failure.target = target;
        failure.opener = opener;

        int spawnError = 0;
        const auto started = spawn (opener, { target }, {}, true, [failure] (int exitStatus) mutable
        {
            if (exitStatus == 0)
                return;

            failure.exitStatus = exitStatus;
            tellOpenFailure (failure);
        }, -1, {}, &spawnError);

        if (started.failed())
        {
            // posix_spawnp says ENOENT when no such program is on the PATH.
            failure.openerMissing = spawnError == ENOENT;
            failure.reason = started.getErrorMessage();
            tellOpenFailure (failure);
        }

        return started.wasOk();
    }
}

void ProcessLauncher::setOpenFailureHandler (OpenFailureHandler handler)
{
    const std::lock_guard<std::mutex> sl (openFailureLock);
    openFailureHandler = std::move (handler);
}

bool ProcessLauncher::openUrl (const juce::String& url)
{
    if (! isOpenableUrl (url))
        return false;

    return passToOpener (OpenFailure::Kind::link, withSafeMailFields (url));
}

bool ProcessLauncher::openFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;

    return passToOpener (OpenFailure::Kind::folder, folder.getFullPathName());
}

} // namespace platform
