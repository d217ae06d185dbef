#include "FileIdentity.h"

#include <sys/stat.h>
#include <tuple>

namespace platform
{

FileIdentity FileIdentity::of (const juce::File& file)
{
    struct stat info {};
    FileIdentity identity;

    if (file == juce::File() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return identity;

    identity.present = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modifiedSeconds = info.st_mtim.tv_sec;
    identity.modifiedNanoseconds = info.st_mtim.tv_nsec;
    identity.changedSeconds = info.st_ctim.tv_sec;
    identity.changedNanoseconds = info.st_ctim.tv_nsec;
    return identity;
}

bool FileIdentity::operator== (const FileIdentity& other) const noexcept
{
    const auto fields = [] (const FileIdentity& i)
    {
        return std::tie (i.present, i.device, i.inode, i.size, i.modifiedSeconds, i.modifiedNanoseconds,
                         i.changedSeconds, i.changedNanoseconds);
    };

    return fields (*this) == fields (other);
}

} // namespace platform
