#include "ChildRun.h"
#include "FileIdentity.h"
#include "IsolatedFolders.h"

#include <sys/stat.h>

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

// What a file keeps of an identity reads back as the same identity, for a
// file and for no file; nothing else reads as one, a text that lost a
// number included. (A number cut short is a number still: whoever keeps
// the text tells a cut by its own means, as a tag does by its line's end.)
TEST_F (FileIdentityTest, ItsTextReadsBackAndNothingElseDoes)
{
    const auto file = home.getChildFile ("Piano_version.txt");
    ASSERT_TRUE (file.replaceWithText ("1.2.0"));
    const auto identity = FileIdentity::of (file);
    const auto text = identity.toText();

    EXPECT_EQ (FileIdentity::fromText (text), identity);
    EXPECT_EQ (FileIdentity::fromText (FileIdentity().toText()), FileIdentity());
    EXPECT_EQ (FileIdentity().toText(), "none");

    ASSERT_TRUE (file.appendText ("-7"));
    EXPECT_NE (FileIdentity::fromText (text), FileIdentity::of (file)) << "written since";

    const auto words = juce::StringArray::fromTokens (text, " ", {});
    ASSERT_EQ (words.size(), 7);

    auto withWord = [&words] (int index, const juce::String& word)
    {
        auto changed = words;
        changed.set (index, word);
        return changed.joinIntoString (" ");
    };

    for (const auto& bad : { juce::String(),
                             juce::String ("None"),
                             juce::String ("none "),
                             text.upToLastOccurrenceOf (" ", false, false),
                             text + " ",
                             " " + text,
                             text + "\n",
                             text + " 0",
                             text.replace (" ", "  "),
                             withWord (0, "0" + words[0]),
                             withWord (1, "+" + words[1]),
                             withWord (2, "-1"),
                             withWord (4, "1000000000"),
                             withWord (6, "-1"),
                             withWord (0, "18446744073709551616"),
                             withWord (3, "9223372036854775808"),
                             withWord (5, words[5] + "x") })
    {
        SCOPED_TRACE (bad.toStdString());
        EXPECT_FALSE (FileIdentity::fromText (bad).has_value());
    }
}

// A look that fails for another reason than that no file is there (a
// folder on the way that may not be searched) tells nothing, and is not
// taken for no file. Run as an ordinary user, for whom permissions hold.
TEST_F (FileIdentityTest, ALookThatFailsIsNotTakenForNoFile)
{
    const auto folder = home.getChildFile ("Version");
    const auto file = folder.getChildFile ("Piano_version.txt");
    ASSERT_TRUE (folder.createDirectory().wasOk() && file.replaceWithText ("1.2.0"));

    EXPECT_TRUE (FileIdentity::lookAt (file).has_value());
    EXPECT_EQ (FileIdentity::lookAt (folder.getChildFile ("missing")), FileIdentity());
    EXPECT_EQ (FileIdentity::lookAt (file.getChildFile ("below a file")), FileIdentity());

    const auto user = testsupport::ChildRun::getOrdinaryUser();
    ASSERT_TRUE (testsupport::ChildRun::handOver (folder, user));
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0600), 0);

    EXPECT_EQ (testsupport::ChildRun::asOrdinaryUser ([file]
    {
        const auto look = FileIdentity::lookAt (file);
        return look.has_value() ? (look->exists() ? 1 : 2) : 0;
    }), 0);

    EXPECT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);
}
