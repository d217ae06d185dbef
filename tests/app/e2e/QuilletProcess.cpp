/*
 * Starts the built program through ChildProcess. The command line is the executable's full path
 * followed by the given arguments. The environment points HOME, the shared folder and the backend
 * address at this test's folders and server. The log file name is chosen once, at construction, as
 * a child of the home that does not yet exist; restarting the same object appends to that log.
 */
#include "QuilletProcess.h"

namespace e2e
{

QuilletProcess::QuilletProcess (const juce::File& homeFolder, const juce::String& url)
    : home (homeFolder), backendUrl (url),
      process (homeFolder.getNonexistentChildFile ("quillet-output", ".log", false))
{
}

bool QuilletProcess::start (const juce::StringArray& arguments, const ChildProcess::EnvironmentChanges& moreChanges)
{
    // The environment of the test with the program's own folders and backend.
    juce::StringArray commandLine { getExecutable().getFullPathName() };
    commandLine.addArray (arguments);

    // The XDG variables are removed, so the test's own values never reach the program.
    ChildProcess::EnvironmentChanges changes
    {
        { "HOME", home.getFullPathName().toStdString() },
        { "QUILLET_SHARED_DIR", home.getChildFile ("shared").getFullPathName().toStdString() },
        { "QUILLET_BACKEND_URL", backendUrl.toStdString() },
        { "XDG_CONFIG_HOME", std::nullopt },
        { "XDG_DATA_HOME", std::nullopt },
    };

    // The caller's changes are applied last, so they override these entries; for example, a
    // nullopt for HOME removes it.
    for (const auto& [name, value] : moreChanges)
        changes[name] = value;

    return process.start (commandLine, changes);
}

juce::File QuilletProcess::getUserSettingsFile() const
{
    // The settings file's path is taken relative to the private home.
    return home.getChildFile (".config/Corvane/Quillet/Settings.xml");
}

} // namespace e2e
