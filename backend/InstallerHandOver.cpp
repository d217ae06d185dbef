#include "InstallerHandOver.h"

InstallerHandOver::Verdict InstallerHandOver::judge (const std::optional<platform::FileIdentity>& versionBefore,
                                                     const std::optional<platform::FileIdentity>& versionNow,
                                                     std::optional<int> exitStatus)
{
    // A failed installer hands nothing over, whatever it left running: its
    // failure is told, and the product is free to be installed again.
    if (exitStatus.has_value() && *exitStatus != 0)
        return Verdict::ended;

    // Nothing to compare with (a tag written before the version file was
    // kept): the installer's own end is all there is to go by.
    if (! versionBefore.has_value())
        return Verdict::ended;

    // A look that failed cannot tell that the file was written: the product
    // stays busy the longer rather than being freed while a helper may still
    // write it.
    if (! versionNow.has_value())
        return Verdict::untold;

    return *versionNow == *versionBefore ? Verdict::handedOver : Verdict::ended;
}
