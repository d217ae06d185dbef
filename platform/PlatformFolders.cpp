#include "PlatformFolders.h"
#include "PlatformSettings.h"

namespace platform
{

juce::File PlatformFolders::getHomeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File PlatformFolders::getUserDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File PlatformFolders::getSharedFolder()
{
    for (auto* name : { "QUILLET_SHARED_DIR", "XDG_DATA_HOME" })
    {
        const auto value = PlatformSettings::getEnvironment (name);

        // Relative values are ignored, as the XDG rules ask, so that the folder
        // never depends on where the program happens to be started.
        if (juce::File::isAbsolutePath (value))
            return juce::File (value);
    }

    return getHomeFolder().getChildFile (".local/share");
}

juce::File PlatformFolders::getDefaultApplicationFolder()   { return getHomeFolder().getChildFile (".local/opt"); }
juce::File PlatformFolders::getDefaultResourcesFolder()     { return getSharedFolder(); }
juce::File PlatformFolders::getDefaultVstFolder()           { return getHomeFolder().getChildFile (".vst"); }
juce::File PlatformFolders::getDefaultVst3Folder()          { return getHomeFolder().getChildFile (".vst3"); }

} // namespace platform
