/*
    The one rule that tells an installer that has handed its work over to a
    program of its own (it ended before writing its product's version file,
    leaving that program holding its folder) from one that has ended, having
    done its work or failed: within the run that started it and in a later
    one alike.
*/
#pragma once

#include "FileIdentity.h"

#include <optional>

class InstallerHandOver
{
public:
    /** What an installer's end stands for. */
    enum class Verdict
    {
        ended,          // its end is the end of its work: its product is free
        handedOver,     // it left its version file as it found it: what it left running does the work
        untold          // its version file could not be looked at: taken as handed over
    };

    /** Judges an installer that has ended by its product's version file as it
        was before the installer started and as it is now (none where either
        is not known), and by its exit status where that is known.
    */
    static Verdict judge (const std::optional<platform::FileIdentity>& versionBefore,
                          const std::optional<platform::FileIdentity>& versionNow,
                          std::optional<int> exitStatus);

    /** True for the verdicts that leave its product busy while anything holds its folder. */
    static bool isHandOver (Verdict verdict) noexcept       { return verdict != Verdict::ended; }

private:
    InstallerHandOver() = delete;
};
