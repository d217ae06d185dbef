/*
    Stand-ins for the maker's product downloads: small POSIX shell installers
    packed into ZIP archives, and plain pictures for the catalogue.

    An installer run with "--mode unattended" creates the product's install
    folder under the default application folder (~/.local/opt/Corvane/<folder>),
    puts an executable "uninstall" there, and writes the product's version
    file into the shared "Version" folder, found by the same rule as the
    program's: $QUILLET_SHARED_DIR, else $XDG_DATA_HOME (absolute values
    only), else ~/.local/share; then Corvane/Quillet/Version. The uninstaller
    removes the version file and the install folder again.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

namespace fakebackend
{

class DemoProducts
{
public:
    struct Installer
    {
        juce::String productCode;                  // names the version file: <code>_version.txt
        juce::String folderName;                   // line 1 of the version file, the install folder's name
        juce::String version;                      // e.g. "1.2.0"
        int build = 0;                             // line 2 of the version file is "<version>-<build>"
        juce::String executableName = "install.sh";
    };

    /** The installer script, with the product's details quoted for the shell. */
    static juce::String makeInstallerScript (const Installer& installer);

    /** The uninstaller that the installer puts into the install folder. */
    static juce::String makeUninstallScript (const Installer& installer);

    /** A ZIP archive whose one entry, named by executableName, is the
        installer script. The entry's date is a fixed one, so that the same
        installer makes the same bytes every time: a fake backend restarted
        serves what a client began to download before.
    */
    static juce::MemoryBlock makeInstallerArchive (const Installer& installer);

    /** The archive's file name: "<code>-<version>-<build>.zip". */
    static juce::String archiveName (const Installer& installer);

    /** A square PNG picture in the given colour, as the catalogue's icons. */
    static juce::MemoryBlock makePicture (juce::Colour colour, int size = 128);

    /** A steady colour for a name, so that each product keeps its picture. */
    static juce::Colour colourFor (const juce::String& name);

    /** Puts a text in single quotes for the shell. */
    static juce::String shellQuote (const juce::String& text);

private:
    DemoProducts() = delete;
};

} // namespace fakebackend
