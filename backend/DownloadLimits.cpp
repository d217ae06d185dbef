#include "DownloadLimits.h"

#include "ArchiveUnpacker.h"

#include <sys/statvfs.h>

juce::int64 DownloadLimits::getFreeSpaceIn (const juce::File& folder) const
{
    return freeSpace != nullptr ? freeSpace (folder) : getFreeSpaceOnDisk (folder);
}

juce::int64 DownloadLimits::getLargestFileIn (const juce::File& folder) const
{
    const auto free = getFreeSpaceIn (folder);

    if (free < 0)
        return -1;

    return juce::jmax ((juce::int64) 0, free - ArchiveUnpacker::freeSpaceMargin);
}

juce::String DownloadLimits::describeMissingRoom (const juce::File& folder, juce::int64 announcedLength, juce::int64 largestFile) const
{
    // A length over the room is refused before the body; a body sent without
    // one is stopped where the room ends, so only that much of it is known.
    const auto lengthKnown = announcedLength > largestFile;
    const auto size = lengthKnown ? announcedLength : largestFile;

    return (lengthKnown ? "the download is " : "the download went on past ") + juce::File::descriptionOfSizeInBytes (size) + "; "
             + ArchiveUnpacker::describeMissingRoom (size, getFreeSpaceIn (folder), ! lengthKnown);
}

juce::int64 DownloadLimits::getFreeSpaceOnDisk (const juce::File& folder)
{
    // Not File::getBytesFreeOnVolume(): it gives 0 for a disk it cannot ask,
    // which would refuse every download. The space counted is what the user
    // may fill, as an unpacking counts it.
    struct statvfs volume {};

    if (::statvfs (folder.getFullPathName().toRawUTF8(), &volume) != 0)
        return -1;

    return (juce::int64) volume.f_bavail * (juce::int64) volume.f_frsize;
}
