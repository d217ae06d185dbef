/*
    Where the program keeps its files on Linux.

    The per-user folder is the framework's user application-data folder
    (~/.config). The shared folder stands for the machine-wide documents
    folder that other installations and the products' own installers read:
    $QUILLET_SHARED_DIR, else $XDG_DATA_HOME, else ~/.local/share. Each call
    looks again, so that a test can move HOME or the shared folder.
*/
#pragma once

#include <juce_core/juce_core.h>

namespace platform
{

class PlatformFolders
{
public:
    static juce::File getUserDataFolder();
    static juce::File getSharedFolder();

    // Default install folders; AU and AAX have no Linux home, so none.
    static juce::File getDefaultApplicationFolder();
    static juce::File getDefaultResourcesFolder();
    static juce::File getDefaultVstFolder();
    static juce::File getDefaultVst3Folder();

    static juce::File getHomeFolder();

private:
    PlatformFolders() = delete;
};

} // namespace platform
