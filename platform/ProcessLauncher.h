/*
    Starts programs and opens links and folders without a shell.

    Every name that reaches here may come from outside (a backend reply, an
    archive, a version file), so programs are started with an argument
    vector through posix_spawn: no word of it is ever read by /bin/sh. A
    started program runs in its own session with its standard streams on
    /dev/null and is reaped when it ends, so it outlives nothing it should
    not and leaves no zombie. It inherits the environment without the
    variables that carry Quillet's keys (PlatformSettings::getSecretVariableNames).
*/
#pragma once

#include <juce_core/juce_core.h>

namespace platform
{

class ProcessLauncher
{
public:
    /** Starts the program file with exactly these arguments, in the given
        working folder (or the program's folder when that is empty).
        Returns false when nothing could be started.
    */
    static bool startDetached (const juce::File& executable,
                               const juce::StringArray& arguments,
                               const juce::File& workingFolder = {});

    /** Opens an http, https or mailto link in the user's handler for it.
        Any other scheme is refused and false returned.
    */
    static bool openUrl (const juce::String& url);

    /** Opens an existing folder in the file manager; anything else is refused. */
    static bool openFolder (const juce::File& folder);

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
