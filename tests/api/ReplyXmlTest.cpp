/*
 * Checks that ReplyXml's lookups match tag names ignoring letter case, just as the framework's own
 * case-blind comparison does. It also checks that childText reads the first matching child, joins
 * text found in nested elements, and falls back to a given default when no child matches.
 */
#include "ReplyXml.h"

#include <gtest/gtest.h>

TEST (ReplyXml, MatchesNamesInAnyLetterCaseAndTakesTheFirstMatch)
{
    // STATUS and status differ only in case, so the "1" expected below shows that the first child
    // in document order wins.
    const auto xml = juce::parseXML ("<PeltaNotification><other/><STATUS>1</STATUS><status>0</status>"
                                     "<Error>a <b>nested</b> text</Error></PeltaNotification>");
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (ReplyXml::hasTag (*xml, "peltanotification"));
    // A name one letter short must not match, so the comparison is of the whole name and not a
    // prefix.
    EXPECT_FALSE (ReplyXml::hasTag (*xml, "peltanotificatio"));
    EXPECT_EQ (ReplyXml::childText (*xml, "status"), "1");
    EXPECT_EQ (ReplyXml::childText (*xml, "error"), "a nested text");
    EXPECT_EQ (ReplyXml::childText (*xml, "missing", "none"), "none");
    EXPECT_EQ (ReplyXml::findChild (*xml, "missing"), nullptr);
}

TEST (ReplyXml, NamesCompareAsTheFrameworkComparesThemIgnoringCase)
{
    // Every tag is also added to the names, so each tag is tried against the others in each
    // spelling of letter case.
    const char* const tags[] = { "item", "ITEM", "Item", "items", "ite", "it_em", "it-em", "\xc3\xactem", "\xc3\x8cTEM",
                                 "stra\xc3\x9f" "e", "STRA\xc3\x9f" "E", "stras", "\xc3\xa9l\xc3\xa8ve", "\xc3\x89L\xc3\x88VE",
                                 "a1", "A1", "_", "x", "Z", "z" };

    // Names are compared as given, also with the characters around the letters.
    juce::StringArray names { "", "@", "`", "[", "{", "ITEM ", juce::String::fromUTF8 ("item\xc3\xa9") };

    for (auto* tag : tags)
        names.add (juce::String::fromUTF8 (tag));

    for (auto* tag : tags)
    {
        const juce::XmlElement element (juce::String::fromUTF8 (tag));

        for (auto& name : names)
            EXPECT_EQ (ReplyXml::hasTag (element, name), element.getTagName().equalsIgnoreCase (name))
                << tag << " against " << name;
    }
}
