/*
    Reads the small text file that each product's own installer leaves in
    the shared "Version" folder: the name of the product's install folder
    on the first line, and "version-build" on the second.

    The folder is writable by every user of the machine, so nothing read
    here is trusted as a path: the folder name is only handed out when it is
    one plain path component.
*/
#pragma once

#include <juce_core/juce_core.h>

#include "Version.h"

#include <unordered_set>

class ProductVersionFile
{
public:
    /** The version file of a product code, or an empty File when the code
        would not make a plain file name inside the "Version" folder.
    */
    static juce::File getFileForProductCode (const juce::String& productCode);

    /** Reads the file; a missing file, a folder or an unreadable one reads as
        having no lines.
    */
    explicit ProductVersionFile (const juce::File& file);

    /** Lines of text; a line end at the very end of the file does not start
        another line.
    */
    int getNumLines() const noexcept                { return numLines; }

    /** The first line, when it is one safe path component; otherwise empty. */
    const juce::String& getFolderName() const noexcept   { return folderName; }

    /** The installed version and build from the second line. */
    const Version& getVersion() const noexcept       { return version; }
    int getBuild() const noexcept                     { return build; }

    //==============================================================================
    /** Which version files the "Version" folder held when it was listed.

        A catalogue's status pass asks about every product, most of which
        were never installed: one listing of the folder answers those
        without a look at the disk each. A file that is listed is still
        looked at as usual.
    */
    class Listing
    {
    public:
        /** Lists the folder; a folder that is missing, or no folder, lists as
            not there.
        */
        explicit Listing (const juce::File& versionFolder);

        /** True when the folder was there to be listed. */
        bool isFolderThere() const noexcept                  { return folderThere; }

        /** False when the folder held no version file for the product code:
            then it counts as not installed. Letter case is ignored, so that
            the answer never says less than a look at the file would.
        */
        bool mayHaveFile (const juce::String& productCode) const;

    private:
        std::unordered_set<juce::String> names;   // in lower case
        bool folderThere = false;
    };

    /** Splits text at LF, CR LF or CR; a final line end adds no empty line. */
    static juce::StringArray splitLines (const juce::String& text);

private:
    void readSecondLine (const juce::String& line);

    int numLines = 0;
    juce::String folderName;
    Version version;
    int build = 0;
};
