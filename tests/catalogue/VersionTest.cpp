/*
 * Checks how Version reads loose text into major, minor and patch, how it orders versions part by
 * part, and what text it writes. Texts that cannot be read give the default Version, whose parts
 * are all -1. These include texts with more than three dot-separated parts. Missing trailing parts
 * become 0.
 */
#include <gtest/gtest.h>

#include "Version.h"

TEST (VersionTest, ParsesLenientVersionTexts)
{
    // Each row pairs a text with its expected parts. Letters inside a part can merge digits:
    // "1a2.3" gives major 12.
    const struct { const char* text; int major, minor, patch; } cases[] =
    {
        { "",             -1, -1, -1 },
        { "beta",         -1, -1, -1 },
        { "1.2.3.4",      -1, -1, -1 },
        { "2",             2,  0,  0 },
        { "1.5",           1,  5,  0 },
        { "1.2.3",         1,  2,  3 },
        { "ver1.2.3",      1,  2,  3 },
        { "1a2.3",        12,  3,  0 },
        { "1.0.3 (beta)",  1,  0,  3 },
        { "1.2.3-rc1",     1,  2,  3 },
        { "1..2",          1,  0,  2 },
        { ".",             0,  0,  0 },
        { "1.2.",          1,  2,  0 },
        { "-1.-1.-1",     -1, -1, -1 },
        { "V. 1.2.3",     -1, -1, -1 },   // the prefixed form has four parts
        { " 10 . +20 .30", 10, 20, 30 },
        { "...",          -1, -1, -1 },
    };

    for (auto& c : cases)
    {
        const Version v (c.text);
        // On failure the message shows the input text and what it parsed to, without the prefix.
        EXPECT_EQ (v, Version (c.major, c.minor, c.patch)) << "\"" << c.text << "\" gave " << v.toString (false);
    }
}

TEST (VersionTest, ParseReplacesEveryPart)
{
    Version v (4, 5, 6);
    // A shorter text still resets minor and patch to 0 rather than keeping 5 and 6.
    v.parse ("7");
    EXPECT_EQ (v, Version (7, 0, 0));
    v.parse ("nonsense");
    EXPECT_EQ (v, Version());
}

TEST (VersionTest, ComparesPartByPart)
{
    // Parts compare as numbers: minor 10 beats minor 9, even though "10" sorts before "9" as text.
    EXPECT_TRUE (Version (1, 10, 0).isNewerThan (Version (1, 9, 9)));
    EXPECT_FALSE (Version (1, 9, 9).isNewerThan (Version (1, 10, 0)));
    EXPECT_TRUE (Version (2, 0, 0).isNewerThan (Version (1, 99, 99)));
    EXPECT_TRUE (Version (1, 2, 4).isNewerThan (Version (1, 2, 3)));

    EXPECT_FALSE (Version (1, 2, 3).isNewerThan (Version (1, 2, 3)));
    EXPECT_TRUE (Version (1, 2, 3) == Version ("1.2.3"));
    EXPECT_TRUE (Version (1, 2, 3) != Version (1, 2, 4));

    // The default all -1 version counts as older than 0.0.0.
    EXPECT_TRUE (Version (0, 0, 0).isNewerThan (Version()));
    EXPECT_FALSE (Version().isNewerThan (Version (0, 0, 0)));
}

TEST (VersionTest, WritesWithAndWithoutPrefix)
{
    EXPECT_EQ (Version().toString (false), "-1.-1.-1");
    EXPECT_EQ (Version (1, 2, 3).toString (true), "V. 1.2.3");
    EXPECT_EQ (Version (1, 2, 3).toString (false), "1.2.3");
    // Only the unprefixed text round-trips, because "V. 10.0.7" would parse as four parts and give
    // the default.
    EXPECT_EQ (Version (Version (10, 0, 7).toString (false)), Version (10, 0, 7));
}
