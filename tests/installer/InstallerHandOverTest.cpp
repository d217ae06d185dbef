#include "InstallerHandOver.h"
#include "IsolatedFolders.h"

#include <gtest/gtest.h>

namespace
{

class InstallerHandOverTest : public testsupport::IsolatedFolders {};

// An installer has handed its work over when it left its version file as it
// found it, unless it failed (where its status is known); a version file
// that could not be looked at now is taken as left so, and one whose state
// before is not known (an older tag) tells nothing: the end is the end.
TEST_F (InstallerHandOverTest, TheVersionFileAndTheStatusTellAHandOverFromAnEnd)
{
    using Verdict = InstallerHandOver::Verdict;

    const auto versionFile = home.getChildFile ("QLPN_version.txt");
    const auto none = platform::FileIdentity::of (versionFile);
    ASSERT_TRUE (versionFile.replaceWithText ("Alpha\n1.2.0-7\n"));
    const auto written = platform::FileIdentity::of (versionFile);
    ASSERT_NE (none, written);

    struct Case
    {
        const char* name;
        std::optional<platform::FileIdentity> before, now;
        std::optional<int> status;
        Verdict verdict;
    };

    for (const auto& c : { Case { "left as it was, status 0",              written,      written,      0,            Verdict::handedOver },
                           Case { "never written, status 0",               none,         none,         0,            Verdict::handedOver },
                           Case { "written, status 0",                     none,         written,      0,            Verdict::ended },
                           Case { "left as it was, status 3",              written,      written,      3,            Verdict::ended },
                           Case { "left as it was, status not known",      written,      written,      std::nullopt, Verdict::handedOver },
                           Case { "written, status not known",             none,         written,      std::nullopt, Verdict::ended },
                           Case { "removed, status not known",             written,      none,         std::nullopt, Verdict::ended },
                           Case { "not looked at now, status not known",   written,      std::nullopt, std::nullopt, Verdict::untold },
                           Case { "not known before (an older tag)",       std::nullopt, written,      std::nullopt, Verdict::ended },
                           Case { "known neither before nor now",          std::nullopt, std::nullopt, std::nullopt, Verdict::ended },
                           Case { "not looked at now, status 3",           written,      std::nullopt, 3,            Verdict::ended } })
    {
        SCOPED_TRACE (c.name);
        const auto verdict = InstallerHandOver::judge (c.before, c.now, c.status);
        EXPECT_EQ (verdict, c.verdict);
        EXPECT_EQ (InstallerHandOver::isHandOver (verdict), c.verdict != Verdict::ended);
    }
}

} // namespace
