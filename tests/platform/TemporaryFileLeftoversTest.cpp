/*
 * Tests TemporaryFileLeftovers, which recognises the names juce::TemporaryFile gives to the
 * temporary copies of a target and removes leftover copies beside it. isLeftoverName checks one
 * file name against a target. removeFor looks in the target's folder, removes only regular files
 * whose names match, and returns how many it removed. Given an age, removeFor leaves alone files
 * modified more recently than that, so a copy still being saved survives.
 */
#include "IsolatedFolders.h"
#include "TemporaryFileLeftovers.h"

#include <sys/stat.h>

using platform::TemporaryFileLeftovers;

class TemporaryFileLeftoversTest : public testsupport::IsolatedFolders {};

TEST_F (TemporaryFileLeftoversTest, KnowsTheNamesTheFrameworkGivesATargetsTemporaryFiles)
{
    const auto target = home.getChildFile ("CV_Config.xml");
    const auto keystore = home.getChildFile ("keystore.pltk");

    // The framework's own, hidden or not, also when the first name is taken.
    for (int i = 0; i < 20; ++i)
    {
        // Each round gets fresh random names from TemporaryFile. Creating the files makes sure the
        // names are real ones, and it also lets getNonexistentChildFile see the plain one as
        // taken.
        const juce::TemporaryFile plain (target), hidden (keystore, juce::TemporaryFile::useHiddenFile);
        ASSERT_TRUE (plain.getFile().create());
        ASSERT_TRUE (hidden.getFile().create());

        EXPECT_TRUE (TemporaryFileLeftovers::isLeftoverName (plain.getFile().getFileName(), target)) << plain.getFile().getFileName();
        EXPECT_TRUE (TemporaryFileLeftovers::isLeftoverName (hidden.getFile().getFileName(), keystore)) << hidden.getFile().getFileName();

        // plain's file exists, so this returns the numbered name given when that one is taken.
        const auto taken = home.getNonexistentChildFile (plain.getFile().getFileNameWithoutExtension(), ".xml", false);
        EXPECT_TRUE (TemporaryFileLeftovers::isLeftoverName (taken.getFileName(), target)) << taken.getFileName();
    }

    struct Case { const char* name; bool leftover; };

    // A leftover is the target's name plus _temp and lowercase hex digits, optionally followed by
    // an underscore and digits, then the target's own extension, with at most one leading dot. For
    // example, CV_Config_temp1a2b3c49_2.xml splits into the stem, _temp, 1a2b3c49, _2 and .xml.
    // Missing or non-hex digits, uppercase hex, a bare or non-numeric suffix, an added or changed
    // extension, another stem, text before the stem and two dots are all refused.
    const Case cases[] =
    {
        { "CV_Config_temp1a2b3c4d.xml",      true },
        { "CV_Config_temp9.xml",             true },
        { "CV_Config_temp1a2b3c49_2.xml",    true },
        { ".CV_Config_tempfe.xml",           true },
        { "CV_Config.xml",                   false },
        { "CV_Config_temp.xml",              false },
        { "CV_Config_tempXYZ.xml",           false },
        { "CV_Config_temp1A2B.xml",          false },
        { "CV_Config_temp12_.xml",           false },
        { "CV_Config_temp12_x.xml",          false },
        { "CV_Config_temp12.xml.bak",        false },
        { "CV_Config_temp12.txt",            false },
        { "CV_Config.damaged-20250101-120000.xml", false },
        { "CV_CommonSettings_temp12.xml",    false },
        { "My CV_Config_temp12.xml",         false },
        { "..CV_Config_temp12.xml",          false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TemporaryFileLeftovers::isLeftoverName (c.name, target), c.leftover) << c.name;
}

TEST_F (TemporaryFileLeftoversTest, RemovesOnlyRegularFilesOfThatForm)
{
    const auto folder = home.getChildFile ("settings");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("Settings.xml");
    ASSERT_TRUE (target.replaceWithText ("mine"));

    // The set covers a plain, a numbered and a hidden leftover, so the expected count is 3.
    const juce::StringArray leftovers { "Settings_temp1f.xml", "Settings_tempabc1_2.xml", ".Settings_temp77.xml" };
    // These match neither the target's stem with _temp nor the leftover form, so they must
    // survive.
    const juce::StringArray others { "Settings_notes.xml", "Other_temp12.xml", "Settings.damaged-20250101-120000.xml" };

    for (const auto& name : leftovers)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("half"));

    for (const auto& name : others)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("keep"));

    // Shaped like one, but no regular file: a link (and what it leads to),
    // a FIFO and a folder are not ours to remove.
    const auto elsewhere = home.getChildFile ("elsewhere.xml");
    ASSERT_TRUE (elsewhere.replaceWithText ("not here"));
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder.getChildFile ("Settings_temp2.xml"), true));
    ASSERT_EQ (::mkfifo (folder.getChildFile ("Settings_temp3.xml").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (folder.getChildFile ("Settings_temp4.xml").createDirectory());

    // The return value counts only the three regular leftovers. The link, FIFO and folder with
    // leftover names are passed over.
    EXPECT_EQ (TemporaryFileLeftovers::removeFor (target), leftovers.size());

    for (const auto& name : leftovers)
        EXPECT_FALSE (folder.getChildFile (name).exists()) << name;

    for (const auto& name : others)
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;

    EXPECT_TRUE (folder.getChildFile ("Settings_temp2.xml").isSymbolicLink());
    // The file the link leads to keeps its content, so removal never follows the link.
    EXPECT_EQ (elsewhere.loadFileAsString(), "not here");
    EXPECT_TRUE (folder.getChildFile ("Settings_temp3.xml").exists());
    EXPECT_TRUE (folder.getChildFile ("Settings_temp4.xml").isDirectory());
    EXPECT_EQ (target.loadFileAsString(), "mine");

    // A target whose folder does not exist removes nothing and returns 0.
    EXPECT_EQ (TemporaryFileLeftovers::removeFor (folder.getChildFile ("missing/Settings.xml")), 0);
}

TEST_F (TemporaryFileLeftoversTest, AFreshOneIsLeftWhenAnAgeIsAsked)
{
    const auto target = home.getChildFile ("CV_Config.xml");
    const auto fresh = home.getChildFile ("CV_Config_temp1f.xml");
    const auto old = home.getChildFile ("CV_Config_temp2e.xml");
    ASSERT_TRUE (fresh.replaceWithText ("being saved") && old.replaceWithText ("half"));
    // Backdating one copy by two minutes puts it past the one-minute age used below, while the
    // other copy was just written.
    ASSERT_TRUE (old.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (2)));

    // With an age, only the older copy is removed. Without one, every leftover goes, including the
    // fresh copy.
    EXPECT_EQ (TemporaryFileLeftovers::removeFor (target, juce::RelativeTime::minutes (1)), 1);
    EXPECT_TRUE (fresh.existsAsFile());
    EXPECT_FALSE (old.exists());

    EXPECT_EQ (TemporaryFileLeftovers::removeFor (target), 1);
    EXPECT_FALSE (fresh.exists());
}
