#include "IsolatedFolders.h"
#include "SafeNames.h"

using namespace platform;

class SafeNamesTest : public testsupport::IsolatedFolders {};

TEST_F (SafeNamesTest, OneComponentOnly)
{
    for (auto* name : { "Alpha", "setup.sh", "user@example.com", "a b", ".hidden", "..x" })
        EXPECT_TRUE (SafeNames::isSafeComponent (name)) << name;

    for (auto* name : { "", ".", "..", "../x", "a/b", "/abs", "a\\b", "tab\there", "line\nend" })
        EXPECT_FALSE (SafeNames::isSafeComponent (name)) << name;

    EXPECT_FALSE (SafeNames::isSafeComponent (juce::String::repeatedString ("a", 256)));
    EXPECT_EQ (SafeNames::childOf (home, "x"), home.getChildFile ("x"));
    EXPECT_EQ (SafeNames::childOf (home, "../x"), juce::File());
}

TEST_F (SafeNamesTest, RelativePathsStayInside)
{
    const auto folder = home.getChildFile ("unpack");
    ASSERT_TRUE (folder.createDirectory());

    EXPECT_EQ (SafeNames::resolveInside (folder, "bin/setup.sh"), folder.getChildFile ("bin/setup.sh"));

    for (auto* path : { "", "/etc/passwd", "../escape", "a/../../escape", "a/./b", "." })
        EXPECT_EQ (SafeNames::resolveInside (folder, path), juce::File()) << path;

    // A link inside the folder that leads out of it does not count as inside.
    const auto outside = home.getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("link"), true));
    EXPECT_FALSE (SafeNames::isInside (folder, folder.getChildFile ("link/file")));
    EXPECT_TRUE (SafeNames::isInside (folder, folder.getChildFile ("new/file")));
    EXPECT_FALSE (SafeNames::isInside (folder, folder));
}
