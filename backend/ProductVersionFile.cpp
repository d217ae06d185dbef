#include "ProductVersionFile.h"

#include "CV_Constants.h"
#include "NumberReader.h"
#include "RegularFileReader.h"
#include "SafeNames.h"

#include <filesystem>
#include <system_error>

namespace
{
    // A version file holds two short lines; anything longer is not one, and
    // reading all of a huge planted file would stall the rows that poll it.
    constexpr int maxBytesRead = 64 * 1024;

    juce::String readStart (const juce::File& file)
    {
        // The folder is writable by every user: whatever stands there is read
        // only if it is a plain file, and only its beginning. Its text is
        // decoded as the framework loads a file, with its length: bytes that
        // end partway through a character never become a string whose walk
        // runs past its end.
        const auto bytes = platform::RegularFileReader::readStart (file, maxBytesRead);
        return bytes.has_value() ? juce::String::createStringFromData (bytes->getData(), (int) bytes->getSize())
                                 : juce::String();
    }

    juce::String fileNameForProductCode (const juce::String& productCode)
    {
        return productCode + "_version.txt";
    }
}

juce::File ProductVersionFile::getFileForProductCode (const juce::String& productCode)
{
    if (productCode.isEmpty())
        return {};

    return platform::SafeNames::childOf (AppPaths::versionFolder(), fileNameForProductCode (productCode));
}

//==============================================================================
ProductVersionFile::Listing::Listing (const juce::File& versionFolder)
{
    folderThere = versionFolder != juce::File() && versionFolder.isDirectory();

    if (! folderThere)
        return;

    // Whatever stands there, of any kind, is listed: the look at the file
    // itself decides what it is. Names are listed as the bytes they are: one
    // that is no whole UTF-8 text (another user may end it partway through a
    // character) is no product's file, and never becomes a juce::String.
    std::error_code error;

    for (std::filesystem::directory_iterator entry (versionFolder.getFullPathName().toStdString(), error), end;
         ! error && entry != end; entry.increment (error))
    {
        const auto name = entry->path().filename().string();

        if (juce::CharPointer_UTF8::isValidString (name.data(), (int) name.size()))
            names.insert (juce::String::fromUTF8 (name.data(), (int) name.size()).toLowerCase());
    }
}

bool ProductVersionFile::Listing::mayHaveFile (const juce::String& productCode) const
{
    return productCode.isNotEmpty() && names.count (fileNameForProductCode (productCode).toLowerCase()) > 0;
}

//==============================================================================
ProductVersionFile::ProductVersionFile (const juce::File& file)
{
    const auto lines = splitLines (readStart (file));
    numLines = lines.size();

    if (numLines > 0 && platform::SafeNames::isSafeComponent (lines[0]))
        folderName = lines[0];

    if (numLines > 1)
        readSecondLine (lines[1]);
}

void ProductVersionFile::readSecondLine (const juce::String& line)
{
    // "1.2.3-45": the parts are split at every "-" with no quoting; a build
    // written as "b45" reads 45 once the letters are gone.
    const auto parts = juce::StringArray::fromTokens (line, "-", {});

    version = Version (parts[0]);
    build = NumberReader::readInt (parts[1].removeCharacters ("qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM"));
}

juce::StringArray ProductVersionFile::splitLines (const juce::String& text)
{
    juce::StringArray lines;
    auto p = text.getCharPointer();
    auto start = p;

    for (;;)
    {
        const auto end = p;
        const auto c = p.getAndAdvance();

        if (c == 0)
        {
            if (end != start)
                lines.add (juce::String (start, end));

            break;
        }

        if (c == '\n' || c == '\r')
        {
            if (c == '\r' && *p == '\n')
                ++p;

            lines.add (juce::String (start, end));
            start = p;
        }
    }

    return lines;
}
