#include "LockStandIns.h"

#include <cstdlib>

namespace testsupport
{

juce::File LockStandIns::getLibrary (Kind kind)
{
    switch (kind)
    {
        case Kind::nfs:        return juce::File (QUILLET_FLOCK_NFS_LIBRARY);
        case Kind::noLocks:    return juce::File (QUILLET_FLOCK_NOLOCKS_LIBRARY);
        case Kind::none:       break;
    }

    // Kind::none has no library and yields an empty File.
    return {};
}

LockStandIns::Kind LockStandIns::getCurrent()
{
    const juce::String preloaded (std::getenv ("LD_PRELOAD"));

    // A substring match, so a path anywhere in a longer LD_PRELOAD list counts.
    for (auto kind : { Kind::nfs, Kind::noLocks })
        if (preloaded.contains (getLibrary (kind).getFullPathName()))
            return kind;

    return Kind::none;
}

juce::String LockStandIns::getSanitizerOptions()
{
    const juce::String options (std::getenv ("ASAN_OPTIONS"));
    // Existing options are kept, e.g. "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    return (options.isEmpty() ? juce::String() : options + ":") + "verify_asan_link_order=0";
}

} // namespace testsupport
