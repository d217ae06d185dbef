/*
 * Builds the demo products that the fake backend serves: POSIX shell installer and uninstaller
 * scripts assembled as text, a ZIP archive holding the installer as its one entry, and a PNG
 * picture drawn in a colour derived from a name. makeInstallerArchive calls makeInstallerScript,
 * which embeds the text of makeUninstallScript in a here-document, so both scripts share one
 * folder function and one marker file name. Product details that go into script commands pass
 * through shellQuote first; the folder name in the uninstaller's comment line only has its
 * newlines replaced by spaces.
 */
#include "DemoProducts.h"

namespace fakebackend
{

namespace
{
    // The same folder rule as the program's own: only absolute values count.
    constexpr auto sharedFolderFunction =
        "shared_folder() {\n"
        "    case \"${QUILLET_SHARED_DIR:-}\" in /*) printf '%s\\n' \"$QUILLET_SHARED_DIR\"; return ;; esac\n"
        "    case \"${XDG_DATA_HOME:-}\" in /*) printf '%s\\n' \"$XDG_DATA_HOME\"; return ;; esac\n"
        "    printf '%s\\n' \"$HOME/.local/share\"\n"
        "}\n";

    // Name of an empty file the installer creates in the install folder; the uninstaller deletes
    // its own folder only when this file is there, so an uninstaller copied anywhere else removes
    // just the version file.
    constexpr auto demoMarker = ".quillet-demo-install";

    /** Given in local time, as ZIP stores it: the same fields in every time zone. */
    juce::Time entryTime()
    {
        // The month is zero-based in juce::Time and the last argument selects local time; the
        // value is the same on every call, which keeps the archive's bytes the same from one run
        // to the next.
        return juce::Time (2024, 0, 1, 12, 0, 0, 0, true);
    }

    juce::String versionLine (const DemoProducts::Installer& installer)
    {
        // For version "1.2.0" and build 7 this gives "1.2.0-7", which is the version file's second
        // line and part of the archive name.
        return installer.version + "-" + juce::String (installer.build);
    }
}

juce::String DemoProducts::shellQuote (const juce::String& text)
{
    // Each quote closes the quoted text, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s'; inside single quotes the shell expands nothing, so $, backticks and spaces pass
    // through unchanged.
    return "'" + text.replace ("'", "'\\''") + "'";
}

juce::String DemoProducts::makeUninstallScript (const Installer& installer)
{
    juce::String script;
    // set -eu stops the script at the first failing command or unset variable; $here is the
    // script's own folder as an absolute path, and that folder is what gets removed. Newlines in
    // the folder name are replaced so that it cannot begin a new script line.
    script << "#!/bin/sh\n"
           << "# Removes the demo product " << installer.folderName.replace ("\n", " ") << " and its version file.\n"
           << "set -eu\n\n"
           << "code=" << shellQuote (installer.productCode) << "\n"
           << "here=\"$(cd \"$(dirname \"$0\")\" && pwd)\"\n\n"
           << sharedFolderFunction << "\n"
           << "rm -f \"$(shared_folder)/Corvane/Quillet/Version/${code}_version.txt\"\n\n"
           << "# Only a folder that a demo installer made is removed.\n"
           << "if [ -f \"$here/" << demoMarker << "\" ]; then\n"
           << "    rm -rf \"$here\"\n"
           << "fi\n";
    return script;
}

juce::String DemoProducts::makeInstallerScript (const Installer& installer)
{
    juce::String script;
    // Anything but exactly the two arguments "--mode unattended" exits with 2 before any file is
    // touched. The here-document's delimiter is quoted, so the uninstaller's $ signs and quotes
    // are copied literally rather than expanded by the installer. The version file is written
    // under a .part name and then renamed, so a reader never sees it half written.
    script << "#!/bin/sh\n"
           << "# Demo installer made by the Quillet fake backend. Run with \"--mode unattended\":\n"
           << "# installs into the application folder and writes the product's version file.\n"
           << "set -eu\n\n"
           << "if [ \"$#\" -ne 2 ] || [ \"$1\" != \"--mode\" ] || [ \"$2\" != \"unattended\" ]; then\n"
           << "    echo \"usage: $0 --mode unattended\" >&2\n"
           << "    exit 2\n"
           << "fi\n\n"
           << "code=" << shellQuote (installer.productCode) << "\n"
           << "folder=" << shellQuote (installer.folderName) << "\n"
           << "version=" << shellQuote (versionLine (installer)) << "\n\n"
           << sharedFolderFunction << "\n"
           << "version_folder=\"$(shared_folder)/Corvane/Quillet/Version\"\n"
           << "install_folder=\"$HOME/.local/opt/Corvane/$folder\"\n\n"
           << "mkdir -p \"$version_folder\" \"$install_folder\"\n"
           << ": > \"$install_folder/" << demoMarker << "\"\n"
           << "printf '%s %s\\n' \"$folder\" \"$version\" > \"$install_folder/README.txt\"\n"
           << "cat > \"$install_folder/uninstall\" <<'QUILLET_UNINSTALL_END'\n"
           << makeUninstallScript (installer)
           << "QUILLET_UNINSTALL_END\n"
           << "chmod 755 \"$install_folder/uninstall\"\n\n"
           << "# The version file last: the program takes it as the sign that the install is done.\n"
           << "printf '%s\\n%s\\n' \"$folder\" \"$version\" > \"$version_folder/${code}_version.txt.part\"\n"
           << "mv \"$version_folder/${code}_version.txt.part\" \"$version_folder/${code}_version.txt\"\n";
    return script;
}

juce::String DemoProducts::archiveName (const Installer& installer)
{
    return installer.productCode + "-" + versionLine (installer) + ".zip";
}

juce::MemoryBlock DemoProducts::makeInstallerArchive (const Installer& installer)
{
    const auto script = makeInstallerScript (installer);

    juce::ZipFile::Builder builder;
    // The stream keeps its own copy of the script's bytes (last argument true), and the builder
    // takes ownership of it; 9 is the strongest compression level, and the fixed entry time keeps
    // the output repeatable.
    builder.addEntry (new juce::MemoryInputStream (script.toRawUTF8(), script.getNumBytesAsUTF8(), true),
                      9, installer.executableName, entryTime());

    juce::MemoryBlock archive;
    // false makes the stream write from the start of the block instead of appending to it.
    juce::MemoryOutputStream stream (archive, false);
    builder.writeToStream (stream, nullptr);
    // Flushing makes the block's size match the bytes written before it is returned.
    stream.flush();
    return archive;
}

juce::Colour DemoProducts::colourFor (const juce::String& name)
{
    // The hash is cast to unsigned so that the modulo stays within 0..359 even for a negative hash
    // code; a hash of 400 gives hue 40/360. Saturation and brightness are fixed, so only the hue
    // varies with the name.
    const auto hash = (juce::uint32) name.hashCode();
    return juce::Colour::fromHSV ((float) (hash % 360) / 360.0f, 0.55f, 0.8f, 1.0f);
}

juce::MemoryBlock DemoProducts::makePicture (juce::Colour colour, int size)
{
    // Cleared to transparent, so the corners outside the rounded rectangle stay see-through in the
    // PNG.
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());

    {
        // Scoped so that the Graphics object is gone before the image is encoded below.
        juce::Graphics g (image);
        const auto bounds = image.getBounds().toFloat();
        g.setGradientFill (juce::ColourGradient (colour.brighter (0.4f), 0.0f, 0.0f,
                                                 colour.darker (0.4f), bounds.getRight(), bounds.getBottom(), false));
        // The corner radius is 12% of the side; the white disc is inset by 30% on each side, so at
        // 128 px it is about 51 px across, centred.
        g.fillRoundedRectangle (bounds, (float) size * 0.12f);
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.fillEllipse (bounds.reduced ((float) size * 0.3f));
    }

    juce::MemoryBlock png;
    juce::MemoryOutputStream stream (png, false);
    juce::PNGImageFormat().writeImageToStream (image, stream);
    stream.flush();
    return png;
}

} // namespace fakebackend
