/*
 * Moves a file or folder into the user's freedesktop trash and writes the info file that lets it
 * be restored. moveToTrash first reserves a free name by creating its info file exclusively, then
 * writes the original path and the deletion time into it, and only then moves the item into
 * files/. If that move fails, the info file is removed again.
 */
#include "Trash.h"
#include "PlatformFolders.h"
#include "PlatformSettings.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform
{

namespace
{
    juce::String encodePath (const juce::String& path)
    {
        // The trash info file holds the path as a URL path: every byte but the
        // unreserved ones and "/" is percent-encoded.
        juce::String encoded;
        const auto utf8 = path.toStdString();

        for (auto byte : utf8)
        {
            const auto c = (unsigned char) byte;

            if (juce::CharacterFunctions::isLetterOrDigit ((char) c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
                encoded << (char) c;
            else
                encoded << "%" << juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 2);
        }

        return encoded;
    }

    juce::String deletionDate()
    {
        return juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S");
    }
}

juce::File Trash::getTrashFolder()
{
    const auto dataHome = PlatformSettings::getEnvironment ("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored, and the base falls back to the home folder.
    const auto base = juce::File::isAbsolutePath (dataHome) ? juce::File (dataHome)
                                                            : PlatformFolders::getHomeFolder().getChildFile (".local/share");
    return base.getChildFile ("Trash");
}

bool Trash::moveToTrash (const juce::File& item)
{
    if (! item.exists())
        return false;

    const auto trash = getTrashFolder();
    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");

    if (! files.createDirectory() || ! info.createDirectory())
        return false;

    const auto name = item.getFileName();

    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        // The first try keeps the name and later ones add .1, .2 and so on up to .999; after that
        // false is returned and the item stays in place.
        const auto trashName = attempt == 0 ? name : name + "." + juce::String (attempt);
        const auto infoFile = info.getChildFile (trashName + ".trashinfo");

        // The info file is claimed first, and exclusively: it reserves the name
        // against another program trashing a file of the same name.
        const auto fd = ::open (infoFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);

        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;

            return false;
        }

        const auto text = "[Trash Info]\nPath=" + encodePath (item.getFullPathName())
                        + "\nDeletionDate=" + deletionDate() + "\n";
        const auto utf8 = text.toStdString();
        const auto written = ::write (fd, utf8.data(), utf8.size());
        ::close (fd);

        const auto target = files.getChildFile (trashName);

        if (written == (ssize_t) utf8.size() && ! target.exists() && item.moveFileTo (target))
            return true;

        infoFile.deleteFile();

        // A target already present under files/ means the name is taken there, so the next name is
        // tried; any other failure ends the attempt.
        if (target.exists())
            continue;

        return false;
    }

    return false;
}

} // namespace platform
