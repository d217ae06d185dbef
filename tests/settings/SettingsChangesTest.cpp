#include "SettingsChanges.h"

#include <gtest/gtest.h>

namespace
{
    juce::ValueTree treeOf (const char* xml)
    {
        const auto element = juce::parseXML (juce::String (xml));
        return element != nullptr ? juce::ValueTree::fromXml (*element) : juce::ValueTree();
    }

    juce::String textOf (const juce::ValueTree& tree)
    {
        return tree.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }
}

// What this copy changed between `before` and `after` goes onto the file as
// another copy left it (`onDisk`); everything else stays as that copy saved it.
TEST (SettingsChangesTest, OnlyWhatThisCopyChangedGoesOntoTheFile)
{
    struct Case { const char* what; const char* before; const char* after; const char* onDisk; const char* result; };

    const Case cases[] =
    {
        { "a value changed",
          "<S a=\"1\" b=\"1\"/>",   "<S a=\"2\" b=\"1\"/>",   "<S a=\"1\" b=\"3\"/>",          "<S a=\"2\" b=\"3\"/>" },
        { "a value added, at the end",
          "<S a=\"1\"/>",           "<S a=\"1\" n=\"x\"/>",   "<S a=\"5\" z=\"\"/>",           "<S a=\"5\" z=\"\" n=\"x\"/>" },
        { "a value removed",
          "<S a=\"1\" r=\"1\"/>",   "<S a=\"1\"/>",           "<S r=\"2\" a=\"1\" z=\"2\"/>",  "<S a=\"1\" z=\"2\"/>" },
        { "a node added",
          "<C/>",                   "<C><X v=\"1\"/></C>",    "<C><Y/></C>",                   "<C><Y/><X v=\"1\"/></C>" },
        { "a node added that the file has too",
          "<C/>",                   "<C><X v=\"1\"/></C>",    "<C><X v=\"0\" w=\"2\"/></C>",   "<C><X v=\"1\" w=\"2\"/></C>" },
        { "an empty node added",
          "<C/>",                   "<C><X/></C>",            "<C a=\"1\"/>",                  "<C a=\"1\"><X/></C>" },
        { "a node removed",
          "<C><X/><Y/></C>",        "<C><Y/></C>",            "<C><X a=\"1\"/><Y b=\"1\"/></C>", "<C><Y b=\"1\"/></C>" },
        { "a value changed in a node the file lacks",
          "<C><X v=\"1\"/></C>",    "<C><X v=\"2\"/></C>",    "<C><Y/></C>",                   "<C><Y/><X v=\"2\"/></C>" },
        { "nodes of one type told apart by their place",
          "<C><X v=\"1\"/><X v=\"2\"/></C>", "<C><X v=\"1\"/><X v=\"3\"/></C>",
          "<C><X v=\"0\"/><Y/><X v=\"2\"/></C>", "<C><X v=\"0\"/><Y/><X v=\"3\"/></C>" },
        { "two nodes of one type removed",
          "<C><X v=\"1\"/><X v=\"2\"/><X v=\"3\"/></C>", "<C><X v=\"1\"/></C>",
          "<C><X v=\"1\"/><X v=\"2\"/><X v=\"3\"/><Y/></C>", "<C><X v=\"1\"/><Y/></C>" },
        { "deep inside",
          "<C><X><Y v=\"1\"/></X></C>", "<C><X><Y v=\"2\"/></X></C>", "<C><X o=\"1\"><Y v=\"1\" o=\"1\"/></X></C>",
          "<C><X o=\"1\"><Y v=\"2\" o=\"1\"/></X></C>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto changes = SettingsChanges::between (treeOf (c.before), treeOf (c.after));
        auto tree = treeOf (c.onDisk);

        EXPECT_FALSE (changes.isEmpty());
        EXPECT_TRUE (changes.applyTo (tree));
        EXPECT_EQ (textOf (tree), c.result);

        // Once there, the same changes change nothing more.
        EXPECT_FALSE (changes.applyTo (tree));
        EXPECT_EQ (textOf (tree), c.result);
    }
}

TEST (SettingsChangesTest, WhatTheFileHoldsAlreadyIsNoChange)
{
    // A flag set to true is what a "1" read from the file says.
    auto flagSet = treeOf ("<S a=\"1\" b=\"0\"/>");
    flagSet.setProperty ("a", true, nullptr);
    flagSet.setProperty ("b", false, nullptr);
    EXPECT_TRUE (SettingsChanges::between (treeOf ("<S a=\"1\" b=\"0\"/>"), flagSet).isEmpty());

    // Taken back before the save: nothing to write.
    auto takenBack = treeOf ("<C><X v=\"1\"/></C>");
    takenBack.getChild (0).setProperty ("v", "2", nullptr);
    takenBack.getChild (0).setProperty ("v", "1", nullptr);
    EXPECT_TRUE (SettingsChanges::between (treeOf ("<C><X v=\"1\"/></C>"), takenBack).isEmpty());

    // Another copy made the same change.
    const auto changes = SettingsChanges::between (treeOf ("<S a=\"1\"/>"), treeOf ("<S a=\"2\"/>"));
    auto onDisk = treeOf ("<S a=\"2\" b=\"x\"/>");
    EXPECT_FALSE (changes.applyTo (onDisk));
    EXPECT_EQ (textOf (onDisk), "<S a=\"2\" b=\"x\"/>");
}
