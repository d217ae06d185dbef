/*
 * Tests Trash::moveToTrash against a trash inside the fixture's isolated folders. The item moves
 * into files/, and a .trashinfo record holding its path and deletion date goes into info/. A name
 * already used in the trash gets a numbered suffix, and XDG_DATA_HOME, when set, moves the trash.
 */
#include "IsolatedFolders.h"
#include "Trash.h"

using namespace platform;

class TrashTest : public testsupport::IsolatedFolders {};

TEST_F (TrashTest, MovesTheFileAndWritesItsTrashInfo)
{
    const auto item = shared.getChildFile ("Corvane");
    ASSERT_TRUE (item.replaceWithText ("old"));

    ASSERT_TRUE (Trash::moveToTrash (item));
    EXPECT_FALSE (item.exists());

    // Without XDG_DATA_HOME set in this test, the trash is expected under .local/share in the
    // fixture's home.
    const auto trash = home.getChildFile (".local/share/Trash");
    EXPECT_EQ (trash.getChildFile ("files/Corvane").loadFileAsString(), "old");

    juce::StringArray info;
    trash.getChildFile ("info/Corvane.trashinfo").readLines (info);
    EXPECT_EQ (info[0], "[Trash Info]");
    EXPECT_EQ (info[1], "Path=" + item.getFullPathName());
    // Only the date part is compared, so the check does not depend on the time of day of the move.
    EXPECT_TRUE (info[2].startsWith ("DeletionDate=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT")));

    // A second item of the same name does not replace the first.
    ASSERT_TRUE (item.replaceWithText ("new"));
    ASSERT_TRUE (Trash::moveToTrash (item));
    EXPECT_EQ (trash.getChildFile ("files/Corvane").loadFileAsString(), "old");
    // The second item gets .1 on both its file and its info record, and the first item is left as
    // it was.
    EXPECT_EQ (trash.getChildFile ("files/Corvane.1").loadFileAsString(), "new");
    EXPECT_TRUE (trash.getChildFile ("info/Corvane.1.trashinfo").existsAsFile());
}

TEST_F (TrashTest, PathIsPercentEncodedAndDataHomeIsHonoured)
{
    environment.set ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName());
    const auto item = home.getChildFile ("a b%c");
    ASSERT_TRUE (item.replaceWithText ("x"));

    ASSERT_TRUE (Trash::moveToTrash (item));
    const auto info = home.getChildFile ("data/Trash/info/a b%c.trashinfo").loadFileAsString();
    // In Path, the space becomes %20 and the percent sign %25, while the record's own file name
    // keeps them unchanged.
    EXPECT_TRUE (info.contains ("Path=" + home.getFullPathName() + "/a%20b%25c\n")) << info;
    // Moving a missing item returns false.
    EXPECT_FALSE (Trash::moveToTrash (home.getChildFile ("missing")));
}
