#include "ReplyXml.h"

#include <gtest/gtest.h>

TEST (ReplyXml, ReadsIntegersFromTheFrontOfTheText)
{
    const std::pair<const char*, int> cases[] =
    {
        { "1", 1 }, { "  42abc", 42 }, { "\t-7", -7 }, { "+5", 5 }, { "x1", 0 }, { "", 0 }, { "-", 0 },
        { "0", 0 }, { "1.9", 1 }, { "--1", 0 }, { "99999999999", 2147483647 }, { "-99999999999", -2147483647 - 1 },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (ReplyXml::readInteger (text), expected) << text;
}

TEST (ReplyXml, MatchesNamesInAnyLetterCaseAndTakesTheFirstMatch)
{
    const auto xml = juce::parseXML ("<PeltaNotification><other/><STATUS>1</STATUS><status>0</status>"
                                     "<Error>a <b>nested</b> text</Error></PeltaNotification>");
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (ReplyXml::hasTag (*xml, "peltanotification"));
    EXPECT_FALSE (ReplyXml::hasTag (*xml, "peltanotificatio"));
    EXPECT_EQ (ReplyXml::childText (*xml, "status"), "1");
    EXPECT_EQ (ReplyXml::childText (*xml, "error"), "a nested text");
    EXPECT_EQ (ReplyXml::childText (*xml, "missing", "none"), "none");
    EXPECT_EQ (ReplyXml::findChild (*xml, "missing"), nullptr);
}
