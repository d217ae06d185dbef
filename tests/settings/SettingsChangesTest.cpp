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

    /** The node that the slash-separated types lead to, from below the root. */
    juce::ValueTree nodeAt (const juce::ValueTree& root, const juce::String& path)
    {
        auto node = root;

        for (const auto& type : juce::StringArray::fromTokens (path, "/", {}))
            node = node.getChildWithName (type);

        return node;
    }
}

// Each value this copy set (`set`: node path and property) goes onto the
// file as another copy left it (`onDisk`), as this copy's tree holds it
// (`mine`); everything else stays as the file has it.
TEST (SettingsChangesTest, WhatThisCopySetGoesOntoTheFileAsItsTreeHoldsIt)
{
    struct Set { const char* node; const char* property; };
    struct Case { const char* what; std::vector<Set> set; const char* mine; const char* onDisk; const char* result; };

    const Case cases[] =
    {
        { "a value set",
          { { "", "a" } },               "<S a=\"2\" b=\"1\"/>",     "<S a=\"1\" b=\"3\"/>",            "<S a=\"2\" b=\"3\"/>" },
        { "a value set back to what this copy read, over another copy's",
          { { "", "a" } },               "<S a=\"1\"/>",             "<S a=\"0\" b=\"3\"/>",            "<S a=\"1\" b=\"3\"/>" },
        { "a value new to the file, at the end",
          { { "", "n" } },               "<S a=\"1\" n=\"x\"/>",     "<S a=\"5\" z=\"\"/>",             "<S a=\"5\" z=\"\" n=\"x\"/>" },
        { "values new to the file, in the order they were set",
          { { "", "q" }, { "", "p" } },  "<S p=\"1\" q=\"2\"/>",     "<S/>",                            "<S q=\"2\" p=\"1\"/>" },
        { "a value this copy no longer has",
          { { "", "r" } },               "<S a=\"1\"/>",             "<S r=\"2\" a=\"0\"/>",            "<S a=\"0\"/>" },
        { "in a node the file lacks",
          { { "X", "v" } },              "<C><X v=\"1\"/></C>",      "<C><Y/></C>",                     "<C><Y/><X v=\"1\"/></C>" },
        { "in a node known by its type, wherever it stands",
          { { "X", "v" } },              "<C><X v=\"2\"/><Y/></C>",  "<C><Y/><Z/><X v=\"1\" w=\"2\"/></C>",
          "<C><Y/><Z/><X v=\"2\" w=\"2\"/></C>" },
        { "in the first node of its type",
          { { "X", "v" } },              "<C><X v=\"2\"/></C>",      "<C><X v=\"1\"/><X v=\"9\"/></C>", "<C><X v=\"2\"/><X v=\"9\"/></C>" },
        { "deep inside",
          { { "X/Y", "v" } },            "<C><X><Y v=\"2\"/></X></C>", "<C><X o=\"1\"><Y v=\"1\" o=\"1\"/></X></C>",
          "<C><X o=\"1\"><Y v=\"2\" o=\"1\"/></X></C>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto mine = treeOf (c.mine);
        SettingsChanges changes;

        for (const auto& set : c.set)
            changes.record (mine, nodeAt (mine, set.node), set.property);

        auto tree = treeOf (c.onDisk);
        EXPECT_FALSE (changes.isEmpty());
        EXPECT_TRUE (changes.copy (mine, tree));
        EXPECT_EQ (textOf (tree), c.result);

        // Once there, the same values change nothing more.
        EXPECT_FALSE (changes.copy (mine, tree));
        EXPECT_EQ (textOf (tree), c.result);
    }
}

TEST (SettingsChangesTest, WhatTheFileHoldsAlreadyOrWasNeverSetIsNoChange)
{
    // A flag set to true is what a "1" in the file says.
    auto mine = treeOf ("<S a=\"1\" b=\"0\"/>");
    mine.setProperty ("a", true, nullptr);
    mine.setProperty ("b", false, nullptr);

    SettingsChanges changes;
    changes.record (mine, mine, "a");
    changes.record (mine, mine, "b");
    changes.record (mine, mine, "a");   // noted once

    auto onDisk = treeOf ("<S b=\"0\" a=\"1\" c=\"x\"/>");
    EXPECT_FALSE (changes.copy (mine, onDisk));
    EXPECT_EQ (textOf (onDisk), "<S b=\"0\" a=\"1\" c=\"x\"/>");

    // Nothing noted, or only a node of another tree: nothing goes over.
    SettingsChanges nothing;
    nothing.record (mine, treeOf ("<S/>"), "a");
    EXPECT_TRUE (nothing.isEmpty());

    auto other = treeOf ("<S a=\"0\"/>");
    EXPECT_FALSE (nothing.copy (mine, other));
    EXPECT_EQ (textOf (other), "<S a=\"0\"/>");

    // Cleared once written.
    changes.clear();
    EXPECT_TRUE (changes.isEmpty());
    EXPECT_FALSE (changes.copy (mine, other));
}
