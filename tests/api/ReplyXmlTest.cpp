#include "ReplyXml.h"

#include <gtest/gtest.h>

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
