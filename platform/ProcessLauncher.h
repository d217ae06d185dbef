/*
    Starts programs and opens links and folders without a shell.

    Every name that reaches here may come from outside (a backend reply, an
    archive, a version file), so programs are started with an argument
    vector through posix_spawn: no word of it is ever read by /bin/sh. A
    started program runs in its own session with its standard streams on
    /dev/null and is reaped when it ends, on a thread of its own, so it
    outlives nothing it should not and leaves no zombie; whoever started it
    may hear when it has ended. It inherits the environment without the
    variables that carry Quillet's keys (PlatformSettings::getSecretVariableNames).
    A link or a folder that the opener could not open is told to the one
    handler the program sets (setOpenFailureHandler), wherever it was asked
    for, so that no such failure goes unseen.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <sys/types.h>

namespace platform
{

class ProcessLauncher
{
public:
    /** Called once a started program has ended and been reaped, with its exit
        status (128 plus the signal's number when a signal ended it); never
        when its end cannot be learnt. Called on the thread that reaped it,
        which belongs to no one and may still run while the program quits:
        it must hold whatever it uses.
    */
    using ExitCallback = std::function<void (int exitStatus)>;

    /** Called on the thread that starts a program, with its process id, once
        it runs and before its end can be told: what is to be known of its
        start before its end (a line in a log, its identity) is done here,
        since the program may end at once. Until this returns the program is
        not reaped, so /proc still shows its process even when it has ended.
    */
    using StartCallback = std::function<void (pid_t processId)>;

    /** Starts the program file with exactly these arguments, in the given
        working folder (or the program's folder when that is empty).
        Fails, saying why, when nothing could be started; the callback, when
        given, then never comes.

        A descriptor given as heldDescriptor is the one the program keeps of
        this process's: it gets it as its descriptor 3, left open across
        exec, and so does whatever it starts that keeps it. A lock on it
        (see WorkFolder) is then held for as long as any of them runs. A
        descriptor that cannot be handed on so, and any other part of the
        program's set-up that cannot be made, starts nothing.

        The start callback, when given, is called before this returns, once
        the program runs; never when nothing was started.

        A program that something still has open for writing ("text file
        busy") is tried again for up to two seconds before the start fails:
        a program just written may be held so for a moment by a child that
        another thread is starting.
    */
    static juce::Result startDetached (const juce::File& executable,
                                       const juce::StringArray& arguments,
                                       const juce::File& workingFolder = {},
                                       ExitCallback onExit = {},
                                       int heldDescriptor = -1,
                                       StartCallback onStarted = {});

    /** The descriptor a started program finds heldDescriptor under. */
    static constexpr int heldDescriptorInProgram = 3;

    /** Opens an http, https or mailto link in the user's handler for it.
        Any other scheme is refused and false returned, and so is a link that
        no opener could be started for (see OpenFailure).
    */
    static bool openUrl (const juce::String& url);

    /** Opens an existing folder in the file manager; anything else is refused. */
    static bool openFolder (const juce::File& folder);

    /** A link or a folder that was passed on to the opener (xdg-open) and not
        opened: no opener could be started (none is installed, say), or it
        ended with an error. What is refused before that is no such failure.
    */
    struct OpenFailure
    {
        enum class Kind { link, folder };

        Kind kind = Kind::link;
        juce::String target;            // the link or the folder's full path
        juce::String opener;            // the program that was to open it
        int exitStatus = -1;            // the opener's, or -1 when it could not be started
        bool openerMissing = false;     // no opener was found to start
        juce::String reason;            // why it could not be started
    };

    /** Told of every OpenFailure; the handler runs on the thread that asked
        to open (the opener could not be started) or on the thread that reaped
        the opener (it ended with an error), which belongs to no one and may
        still run while the program quits: it must hold whatever it uses.
    */
    using OpenFailureHandler = std::function<void (const OpenFailure&)>;

    /** Sets the one handler of the failures to open, or none when empty; a
        call in progress on another thread may still finish with the old one.
        Any thread.
    */
    static void setOpenFailureHandler (OpenFailureHandler handler);

    /** True for the link schemes that openUrl passes on. */
    static bool isOpenableUrl (const juce::String& url);

    /** A mailto link with only its address, "to", "cc", "subject" and "body"
        fields; any other link unchanged.
    */
    static juce::String withSafeMailFields (const juce::String& url);

private:
    ProcessLauncher() = delete;
};

} // namespace platform
