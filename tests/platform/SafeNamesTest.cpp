/*
 * Tests SafeNames: whether a name is exactly one path component, in string or raw-byte form, and
 * whether a relative path resolved under a folder stays inside it. childOf and resolveInside
 * return an empty juce::File for anything they refuse, so the tests compare against File().
 * isInside also follows links, so a path that leads out through a link is not inside.
 */
#include "IsolatedFolders.h"
#include "SafeNames.h"

using namespace platform;

class SafeNamesTest : public testsupport::IsolatedFolders {};

TEST_F (SafeNamesTest, OneComponentOnly)
{
    for (auto* name : { "Alpha", "setup.sh", "user@example.com", "a b", ".hidden", "..x" })
        EXPECT_TRUE (SafeNames::isSafeComponent (name)) << name;

    // The empty name, a name of only dots, either slash and control characters are refused. A
    // leading dot followed by more characters is an ordinary name.
    for (auto* name : { "", ".", "..", "../x", "a/b", "/abs", "a\\b", "tab\there", "line\nend" })
        EXPECT_FALSE (SafeNames::isSafeComponent (name)) << name;

    // A 256-character name is refused for its length alone.
    EXPECT_FALSE (SafeNames::isSafeComponent (juce::String::repeatedString ("a", 256)));

    // The same rule on a name's bytes as they came, UTF-8 or not.
    for (auto* name : { "Alpha", "..x", "caf\xc3\xa9", "latin\xe9" })
        EXPECT_TRUE (SafeNames::isSafeComponentUtf8 (name)) << name;

    // The byte form accepts a name that is not valid UTF-8, yet refuses the DEL byte, just as tab
    // and newline are refused.
    for (auto* name : { "", ".", "..", "a/b", "a\\b", "tab\there", "del\x7f" })
        EXPECT_FALSE (SafeNames::isSafeComponentUtf8 (name)) << name;

    EXPECT_FALSE (SafeNames::isSafeComponentUtf8 (std::string (256, 'a')));
    EXPECT_EQ (SafeNames::childOf (home, "x"), home.getChildFile ("x"));
    // A name that fails the component check gives an empty File, not a path outside home.
    EXPECT_EQ (SafeNames::childOf (home, "../x"), juce::File());
}

TEST_F (SafeNamesTest, RelativePathsStayInside)
{
    const auto folder = home.getChildFile ("unpack");
    ASSERT_TRUE (folder.createDirectory());

    EXPECT_EQ (SafeNames::resolveInside (folder, "bin/setup.sh"), folder.getChildFile ("bin/setup.sh"));

    // An absolute path, any . or .. step and the empty path are refused, even a path such as a/./b
    // that would land inside.
    for (auto* path : { "", "/etc/passwd", "../escape", "a/../../escape", "a/./b", "." })
        EXPECT_EQ (SafeNames::resolveInside (folder, path), juce::File()) << path;

    // Paths within the bounds on length and depth, and just over them.
    const auto deepest = juce::String::repeatedString ("a/", SafeNames::maxPathComponents - 1) + "b";
    // maxPathComponents - 1 steps of a/ followed by b make exactly maxPathComponents components,
    // which is accepted. One more a/ is refused.
    EXPECT_EQ (SafeNames::resolveInside (folder, deepest), folder.getChildFile (deepest));
    EXPECT_EQ (SafeNames::resolveInside (folder, "a/" + deepest), juce::File());
    // Each piece is 251 bytes with its slash, 5020 bytes in all.
    EXPECT_EQ (SafeNames::resolveInside (folder, juce::String::repeatedString (juce::String::repeatedString ("n", 250) + "/", 20)), juce::File())
        << "over 4 096 bytes in 20 components";

    // A link inside the folder that leads out of it does not count as inside.
    const auto outside = home.getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("link"), true));
    // A path under a name that does not exist yet counts as inside, but the folder itself does
    // not.
    EXPECT_FALSE (SafeNames::isInside (folder, folder.getChildFile ("link/file")));
    EXPECT_TRUE (SafeNames::isInside (folder, folder.getChildFile ("new/file")));
    EXPECT_FALSE (SafeNames::isInside (folder, folder));
}
