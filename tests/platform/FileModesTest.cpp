/*
 * Checks the modes FileModes gives. Each folder it makes along a missing path is 0700 and each
 * file it makes is 0600, while folders that already exist, the parent of a read-only one included,
 * keep whatever mode they had. Every check reads the mode back with getPermissions after the call,
 * so running as root, for whom modes grant everything, does not change what is tested.
 */
#include "FileModes.h"
#include "IsolatedFolders.h"

#include <sys/stat.h>

using namespace platform;

class FileModesTest : public testsupport::IsolatedFolders
{
protected:
    static void setMode (const juce::File& f, int mode)   { ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), (mode_t) mode), 0); }
};

// Tests run as root, whom modes do not stop: what is checked is the mode
// each folder is left with.
TEST_F (FileModesTest, FoldersMadeAreOwnerOnlyAndFoldersFoundKeepTheirMode)
{
    const auto kept = home.getChildFile ("kept");
    ASSERT_TRUE (kept.createDirectory());
    // Set to 0755 explicitly, so it differs from the 0700 expected of the folders made below it.
    setMode (kept, 0755);

    // None of the three levels exists yet, and one name holds a space; each level is made.
    const auto folder = kept.getChildFile ("made/on/the way");
    EXPECT_TRUE (FileModes::createOwnerOnlyFolder (folder));

    EXPECT_EQ (FileModes::getPermissions (kept), 0755);
    EXPECT_EQ (FileModes::getPermissions (kept.getChildFile ("made")), 0700);
    EXPECT_EQ (FileModes::getPermissions (kept.getChildFile ("made/on")), 0700);
    EXPECT_EQ (FileModes::getPermissions (folder), 0700);

    // A folder its owner made read-only stays so, and so does one left open.
    for (int mode : { 0555, 0750, 0777 })
    {
        // Each mode is put on the existing folder, 0555 without owner write among them, and the
        // call must succeed and leave that mode unchanged.
        setMode (folder, mode);
        EXPECT_TRUE (FileModes::createOwnerOnlyFolder (folder));
        EXPECT_EQ (FileModes::getPermissions (folder), mode);
    }

    const auto aFile = home.getChildFile ("a file");
    ASSERT_TRUE (aFile.create());
    // A file in the folder's place, a path under a file and an empty juce::File each give false.
    EXPECT_FALSE (FileModes::createOwnerOnlyFolder (aFile));
    EXPECT_FALSE (FileModes::createOwnerOnlyFolder (aFile.getChildFile ("below")));
    EXPECT_FALSE (FileModes::createOwnerOnlyFolder (juce::File()));
}

TEST_F (FileModesTest, OwnerOnlyFilesGetTheirModeAndLeaveTheFolderAsItWas)
{
    const auto newFile = home.getChildFile ("new/folder/log.txt");
    ASSERT_TRUE (FileModes::createOwnerOnlyFile (newFile));
    EXPECT_EQ (FileModes::getPermissions (newFile), 0600);
    EXPECT_EQ (FileModes::getPermissions (newFile.getParentDirectory()), 0700);
    EXPECT_EQ (FileModes::getPermissions (home.getChildFile ("new")), 0700);

    const auto readOnly = home.getChildFile ("read-only");
    ASSERT_TRUE (readOnly.createDirectory());
    setMode (readOnly, 0555);
    const auto inside = readOnly.getChildFile ("log.txt");

    FileModes::createOwnerOnlyFile (inside);   // root may still write there
    EXPECT_EQ (FileModes::getPermissions (readOnly), 0555);
    EXPECT_TRUE (FileModes::isReadOnly (readOnly));

    // Owner write is given back once the checks are done.
    setMode (readOnly, 0700);
}
