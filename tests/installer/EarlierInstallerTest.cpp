#include "EarlierInstaller.h"
#include "InstallerTestSupport.h"
#include "IsolatedFolders.h"
#include "ProductVersionFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace
{

class EarlierInstallerTest : public testsupport::IsolatedFolders
{
protected:
    /** This process, as a tag names it, and one that had this process's id
        before it: ended.
    */
    static platform::ProcessIdentity getProcess (bool running)
    {
        const auto self = platform::ProcessIdentity::of (::getpid());
        EXPECT_TRUE (self.has_value());

        if (running)
            return *self;

        const auto earlier = platform::ProcessIdentity::fromText (juce::String (self->getProcessId()) + " "
                                                                  + juce::String (self->getStartTime() + 1) + " " + self->getBootId());
        EXPECT_TRUE (earlier.has_value());
        return *earlier;
    }
};

} // namespace

// A later run that cannot look at the product's version file (a folder on
// its way that cannot be searched, here a link to itself) cannot tell that
// the installer wrote it: an installer that has ended then counts as one
// that handed over, and its product stays busy while its folder is held.
// One that still runs is told as running, the file not looked at.
TEST_F (EarlierInstallerTest, AnEndedInstallerWhoseVersionFileCannotBeLookedAtCountsAsHandedOver)
{
    auto product = installertest::makeProduct (1301, "Alpha", "QLPN");
    const auto versionFolder = ProductVersionFile::getFileForProductCode ("QLPN").getParentDirectory();

    // What the tag kept of the version file: a file that was there.
    ASSERT_TRUE (versionFolder.createDirectory());
    const auto versionBefore = platform::FileIdentity::of (versionFolder);
    ASSERT_TRUE (versionFolder.deleteRecursively());
    ASSERT_EQ (::symlink (versionFolder.getFileName().toRawUTF8(), versionFolder.getFullPathName().toRawUTF8()), 0);
    ASSERT_FALSE (platform::FileIdentity::lookAt (ProductVersionFile::getFileForProductCode ("QLPN")).has_value());

    const auto folder = home.getChildFile ("work");

    const EarlierInstaller ended (folder, product, getProcess (false), versionBefore);
    const auto judgement = ended.judge();
    EXPECT_EQ (judgement.liveness, platform::ProcessIdentity::Liveness::ended);
    EXPECT_EQ (judgement.verdict, InstallerHandOver::Verdict::untold);

    const EarlierInstaller running (folder, product, getProcess (true), versionBefore);
    const auto stillRuns = running.judge();
    EXPECT_EQ (stillRuns.liveness, platform::ProcessIdentity::Liveness::running);
    EXPECT_FALSE (stillRuns.verdict.has_value());
}
