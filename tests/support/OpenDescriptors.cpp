#include "OpenDescriptors.h"

#include <dirent.h>
#include <cstring>

namespace testsupport
{

int countOpenDescriptors()
{
    auto* folder = opendir ("/proc/self/fd");

    if (folder == nullptr)
        return -1;

    int count = 0;

    while (auto* entry = readdir (folder))
        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            ++count;

    closedir (folder);

    // The listing's own descriptor is not the process's.
    return count - 1;
}

} // namespace testsupport
