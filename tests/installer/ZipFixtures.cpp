#include "ZipFixtures.h"

namespace installertest
{

namespace
{
    bool write (const juce::File& zipFile, juce::ZipFile::Builder& builder)
    {
        zipFile.deleteFile();
        juce::FileOutputStream out (zipFile);
        return out.openedOk() && builder.writeToStream (out, nullptr);
    }

    void addItems (juce::ZipFile::Builder& builder, const std::vector<ZipItem>& items)
    {
        for (auto& item : items)
            builder.addEntry (new juce::MemoryInputStream (item.contents.toRawUTF8(), item.contents.getNumBytesAsUTF8(), true),
                              item.compressionLevel, item.storedName, juce::Time::getCurrentTime());
    }
}

bool writeZip (const juce::File& zipFile, const std::vector<ZipItem>& items)
{
    juce::ZipFile::Builder builder;
    addItems (builder, items);
    return write (zipFile, builder);
}

bool writeZipWithSymlink (const juce::File& zipFile, const juce::File& scratchFolder,
                          const juce::String& linkName, const juce::String& linkTarget,
                          const std::vector<ZipItem>& items)
{
    auto link = scratchFolder.getChildFile ("link-for-zip");
    link.deleteFile();

    if (! juce::File::createSymbolicLink (link, linkTarget, true))
        return false;

    juce::ZipFile::Builder builder;
    addItems (builder, items);
    builder.addFile (link, 0, linkName);
    return write (zipFile, builder);
}

bool corruptFirstOccurrence (const juce::File& file, const juce::String& text)
{
    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return false;

    auto* bytes = static_cast<char*> (data.getData());
    const auto needle = text.toStdString();
    const std::string haystack (bytes, data.getSize());
    const auto pos = haystack.find (needle);

    if (pos == std::string::npos)
        return false;

    bytes[pos] ^= 0x20;
    return file.replaceWithData (data.getData(), data.getSize());
}

juce::String installerScript (const juce::String& productCode, const juce::String& versionLine,
                              const juce::File& argumentsMarker, const juce::File& installFolder)
{
    auto quote = [] (const juce::String& s) { return "'" + s.replace ("'", "'\\''") + "'"; };

    return "#!/bin/sh\n"
           "printf '%s\\n' \"$@\" >> " + quote (argumentsMarker.getFullPathName()) + "\n"
           "install_dir=" + quote (installFolder.getFullPathName()) + "\n"
           "version_dir=\"$QUILLET_SHARED_DIR/Corvane/Quillet/Version\"\n"
           "mkdir -p \"$install_dir\" \"$version_dir\"\n"
           "printf '#!/bin/sh\\nprintf \"%%s\\\\n\" \"$@\" > \"$(dirname \"$0\")/uninstalled\"\\n' > \"$install_dir/uninstall\"\n"
           "chmod +x \"$install_dir/uninstall\"\n"
           "tmp=\"$version_dir/." + productCode + ".tmp\"\n"
           "printf '%s\\n%s\\n' \"$install_dir\" " + quote (versionLine) + " > \"$tmp\"\n"
           "mv \"$tmp\" \"$version_dir/" + productCode + "_version.txt\"\n";
}

juce::StringArray listTree (const juce::File& folder)
{
    juce::StringArray result;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        result.add (entry.getFile().getRelativePathFrom (folder));

    result.sort (false);
    return result;
}

} // namespace installertest
