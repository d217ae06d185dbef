#include "DownloadLimits.h"

#include "ArchiveUnpacker.h"

#include <sys/statvfs.h>

juce::int64 DownloadLimits::getLargestFileIn (const juce::File& folder) const
{
    const auto free = freeSpace != nullptr ? freeSpace (folder) : getFreeSpaceOnDisk (folder);

    if (free < 0)
        return -1;

    return juce::jmax ((juce::int64) 0, free - ArchiveUnpacker::freeSpaceMargin);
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
