/*
    Builds ZIP archives for the installer tests, including damaged and
    hostile ones that no honest packer would write.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <vector>

namespace installertest
{

struct ZipItem
{
    juce::String storedName;
    juce::String contents;
    int compressionLevel = 9;
};

/** Writes an archive of the items to the file, replacing it. */
bool writeZip (const juce::File& zipFile, const std::vector<ZipItem>& items);

/** Adds a symbolic-link entry (pointing at the target text) to the items written. */
bool writeZipWithSymlink (const juce::File& zipFile, const juce::File& scratchFolder,
                          const juce::String& linkName, const juce::String& linkTarget,
                          const std::vector<ZipItem>& items);

/** Flips one byte of the first place where the text occurs in the file. */
bool corruptFirstOccurrence (const juce::File& file, const juce::String& text);

/** A POSIX shell installer that records its arguments in the marker file, writes
    the product's version file into the shared folder's version folder, and an
    uninstaller into the install folder that records its own arguments.
*/
juce::String installerScript (const juce::String& productCode, const juce::String& versionLine,
                              const juce::File& argumentsMarker, const juce::File& installFolder);

/** Every file below the folder, as paths relative to it, sorted. */
juce::StringArray listTree (const juce::File& folder);

} // namespace installertest
