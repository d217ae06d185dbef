#include "FileIdentity.h"
#include "IsolatedFolders.h"

using platform::FileIdentity;

class FileIdentityTest : public testsupport::IsolatedFolders {};

// Two looks at a file that nothing touched are equal; whatever is done to
// it, or in its place, between them makes them differ.
TEST_F (FileIdentityTest, TellsAFileTouchedSinceItWasLookedAt)
{
    const auto file = home.getChildFile ("Piano_version.txt");
    const auto other = home.getChildFile ("other.txt");

    struct Case { const char* name; std::function<bool()> change; bool same; };
    const Case cases[] =
    {
        { "nothing done",               [] { return true; },                                                true },
        { "read",                       [&] { return file.loadFileAsString() == "1.2.0"; },                 true },
        { "written longer",             [&] { return file.appendText ("-7"); },                             false },
        { "replaced by the same text",  [&] { return other.replaceWithText ("1.2.0") && other.moveFileTo (file); }, false },
        { "removed",                    [&] { return file.deleteFile(); },                                  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (file.replaceWithText ("1.2.0"));
        const auto before = FileIdentity::of (file);
        EXPECT_TRUE (before.exists());

        ASSERT_TRUE (c.change());
        EXPECT_EQ (FileIdentity::of (file) == before, c.same);
        EXPECT_EQ (FileIdentity::of (file) != before, ! c.same);
    }

    // No file, looked at twice, is the same no file.
    EXPECT_FALSE (FileIdentity::of (home.getChildFile ("missing")).exists());
    EXPECT_TRUE (FileIdentity::of (home.getChildFile ("missing")) == FileIdentity());
    EXPECT_TRUE (FileIdentity::of (juce::File()) == FileIdentity());
}
