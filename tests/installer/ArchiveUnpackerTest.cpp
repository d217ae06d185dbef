#include "ArchiveUnpacker.h"
#include "IsolatedFolders.h"
#include "ZipFixtures.h"
#include "FileModes.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>

using namespace installertest;

namespace
{

class ArchiveUnpackerTest : public testsupport::IsolatedFolders
{
protected:
    void SetUp() override
    {
        IsolatedFolders::SetUp();
        temp = home.getChildFile ("temp");
        ASSERT_TRUE (temp.createDirectory());
        zip = home.getChildFile ("archive.zip");
        canary = home.getChildFile ("canary.txt");
        ASSERT_TRUE (canary.replaceWithText ("untouched"));
    }

    // Everything under "temp" and beside it that was not there before.
    void expectNothingWrittenOutside() const
    {
        EXPECT_TRUE (listTree (temp).isEmpty()) << listTree (temp).joinIntoString (", ");
        EXPECT_EQ (canary.loadFileAsString(), "untouched");
        EXPECT_FALSE (home.getChildFile ("escape").exists());
        EXPECT_FALSE (home.getParentDirectory().getChildFile ("escape").exists());
    }

    juce::File temp, zip, canary;
};

TEST_F (ArchiveUnpackerTest, UnpacksFilesAndFoldersIntoANewFolderOfItsOwn)
{
    const juce::String big = juce::String::repeatedString ("0123456789abcdef", 100000);
    ASSERT_TRUE (writeZip (zip, { { "setup.sh", "#!/bin/sh\n", 9 },
                                  { "data/", "", 0 },
                                  { "data/stored.txt", "kept as is", 0 },
                                  { "data/deep/big.bin", big, 6 } }));

    ArchiveUnpacker first (zip), second (zip);
    ASSERT_TRUE (first.unpackIntoNewFolder (temp).wasOk());
    ASSERT_TRUE (second.unpackIntoNewFolder (temp).wasOk());

    const auto folder = first.getFolder();
    EXPECT_EQ (folder.getParentDirectory(), temp);
    EXPECT_NE (folder, second.getFolder()) << "two unpackings must never share a folder";
    EXPECT_TRUE (folder.getFileName().startsWith ("archive-"));

    EXPECT_EQ (folder.getChildFile ("setup.sh").loadFileAsString(), "#!/bin/sh\n");
    EXPECT_EQ (folder.getChildFile ("data/stored.txt").loadFileAsString(), "kept as is");
    EXPECT_EQ (folder.getChildFile ("data/deep/big.bin").loadFileAsString(), big);

    EXPECT_EQ (first.getUnpackedFiles().size(), 3);
    EXPECT_TRUE (first.wasUnpacked (folder.getChildFile ("setup.sh")));
    EXPECT_FALSE (first.wasUnpacked (folder.getChildFile ("data")));
    EXPECT_EQ (platform::FileModes::getPermissions (folder.getChildFile ("setup.sh")) & 0111, 0) << "nothing unpacked may be executable";
}

// Damaged archives fail as a whole and leave no folder behind.
TEST_F (ArchiveUnpackerTest, RefusesDamagedArchives)
{
    const juce::String payload = juce::String::repeatedString ("payload-", 5000);

    struct Case { const char* name; std::function<bool()> make; };
    const Case cases[] =
    {
        { "stored entry with a flipped byte", [&] { return writeZip (zip, { { "a.txt", "first" , 0 }, { "b.txt", payload, 0 } })
                                                            && corruptFirstOccurrence (zip, "payload-payload"); } },
        { "deflated entry with a flipped byte", [&]
            {
                juce::MemoryOutputStream random;
                juce::Random rng (42);
                for (int i = 0; i < 20000; ++i) random.writeByte ((char) ('a' + rng.nextInt (3)));
                if (! writeZip (zip, { { "r.txt", random.toString(), 9 } })) return false;
                juce::MemoryBlock data;
                zip.loadFileAsData (data);
                static_cast<char*> (data.getData())[200] ^= 0x01;
                return zip.replaceWithData (data.getData(), data.getSize());
            } },
        { "truncated archive", [&]
            {
                if (! writeZip (zip, { { "a.txt", payload, 9 } })) return false;
                juce::MemoryBlock data;
                zip.loadFileAsData (data);
                return zip.replaceWithData (data.getData(), data.getSize() / 2);
            } },
        { "an HTML error page", [&] { return zip.replaceWithText ("<html><body>404 Not Found</body></html>"); } },
        { "an empty file", [&] { return zip.replaceWithText (""); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.make());

        ArchiveUnpacker unpacker (zip);
        const auto result = unpacker.unpackIntoNewFolder (temp);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (unpacker.getFolder(), juce::File());
        EXPECT_TRUE (unpacker.getUnpackedFiles().isEmpty());
        expectNothingWrittenOutside();
    }
}

TEST_F (ArchiveUnpackerTest, CrcMismatchIsNamedInTheReason)
{
    ASSERT_TRUE (writeZip (zip, { { "b.txt", juce::String::repeatedString ("abcdefgh", 100), 0 } }));
    ASSERT_TRUE (corruptFirstOccurrence (zip, "abcdefgh"));

    ArchiveUnpacker unpacker (zip);
    const auto result = unpacker.unpackIntoNewFolder (temp);
    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("CRC")) << result.getErrorMessage();
}

// Hostile entries fail the whole archive before anything is written, even
// the harmless entries that come first.
TEST_F (ArchiveUnpackerTest, RefusesEntriesThatLeaveTheFolderAndLinks)
{
    const char* hostileNames[] = { "../../escape", "../escape", "/tmp/escape-absolute", "a/../../escape",
                                   "..\\..\\escape", "a/./../../escape", ".." };

    for (auto* name : hostileNames)
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (writeZip (zip, { { "harmless.txt", "ok", 9 }, { name, "pwned", 9 } }));

        ArchiveUnpacker unpacker (zip);
        EXPECT_TRUE (unpacker.unpackIntoNewFolder (temp).failed());
        expectNothingWrittenOutside();
    }

    EXPECT_FALSE (juce::File ("/tmp/escape-absolute").exists());

    // The packer only stores links whose target exists beside it.
    for (auto& target : { juce::String ("canary.txt"), juce::String ("/etc/passwd"), "../" + home.getFileName() + "/canary.txt" })
    {
        SCOPED_TRACE (target);
        ASSERT_TRUE (writeZipWithSymlink (zip, home, "link", target, { { "inside.txt", "ok", 9 } }));

        ArchiveUnpacker unpacker (zip);
        const auto result = unpacker.unpackIntoNewFolder (temp);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains ("symbolic link")) << result.getErrorMessage();
        expectNothingWrittenOutside();
    }
}

TEST_F (ArchiveUnpackerTest, RefusesTheSameNameTwice)
{
    ASSERT_TRUE (writeZip (zip, { { "setup.sh", "real", 9 }, { "setup.sh", "impostor", 9 } }));

    ArchiveUnpacker unpacker (zip);
    EXPECT_TRUE (unpacker.unpackIntoNewFolder (temp).failed());
    expectNothingWrittenOutside();
}

TEST_F (ArchiveUnpackerTest, RefusesEntriesThatShareTheirData)
{
    // Two directory entries pointing at one stored body: the smallest form of
    // an archive that unpacks into far more than it holds.
    const auto body = juce::String::repeatedString ("sample ", 1000);
    ASSERT_TRUE (writeZip (zip, { { "a.txt", body, 9 }, { "b.txt", body, 9 } }));

    juce::MemoryBlock data;
    ASSERT_TRUE (zip.loadFileAsData (data));
    auto* bytes = static_cast<char*> (data.getData());
    const std::string name ("b.txt");

    // The last "b.txt" is its name in the directory, which follows the data;
    // the directory header is 46 bytes long and holds the offset at 42.
    const auto* found = std::find_end (bytes, bytes + data.getSize(), name.begin(), name.end());
    const auto centralName = found - bytes;
    ASSERT_GT (centralName, 46);

    for (int i = 0; i < 4; ++i)
        bytes[centralName - 46 + 42 + i] = 0;   // point it at the first entry's local header

    ASSERT_TRUE (zip.replaceWithData (data.getData(), data.getSize()));

    ArchiveUnpacker unpacker (zip);
    const auto result = unpacker.unpackIntoNewFolder (temp);
    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("share")) << result.getErrorMessage();
    expectNothingWrittenOutside();
}

TEST_F (ArchiveUnpackerTest, StopsWhenAskedAndCleansUp)
{
    ASSERT_TRUE (writeZip (zip, { { "a.txt", "a", 9 }, { "b.txt", "b", 9 } }));

    std::atomic<bool> stop { true };
    ArchiveUnpacker unpacker (zip);
    unpacker.setStopFlag (&stop);
    EXPECT_TRUE (unpacker.unpackIntoNewFolder (temp).failed());
    expectNothingWrittenOutside();

    stop = false;
    EXPECT_TRUE (unpacker.unpackIntoNewFolder (temp).wasOk());
}


//==============================================================================
juce::MemoryBlock textBlock (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// Each entry's local header must say what the directory says, and the data
// must hold nothing the directory does not list: an archive that tells two
// stories is refused as a whole, even after entries that were fine.
TEST_F (ArchiveUnpackerTest, RefusesLocalHeadersThatDisagreeWithTheDirectory)
{
    struct Case { const char* name; std::function<void (RawEntry&)> tamper; const char* reason; };
    const Case cases[] =
    {
        { "another local name",        [] (RawEntry& e) { e.localName = "other.txt"; },                          "local name" },
        { "another local size",        [] (RawEntry& e) { e.localSize = (juce::uint32) e.contents.getSize() + 1; }, "local header" },
        { "another local CRC-32",      [] (RawEntry& e) { e.localCrc = 0x12345678; },                            "local header" },
        { "an unlisted entry",         [] (RawEntry& e) { e.unlisted(); },                                       "does not list" },
        { "data shared with another",  [] (RawEntry& e) { e.sharesDataOf = 0; },                                 "share" },
        { "an unlisted first entry",   [] (RawEntry&) {},                                                        "does not list" },
        { "another descriptor CRC-32", [] (RawEntry& e) { e.withDescriptor().localCrc = 0x12345678; },           "descriptor" },
        { "another descriptor size",   [] (RawEntry& e) { e.withDescriptor (false).localSize = 3; },             "descriptor" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<RawEntry> entries { RawEntry ("setup.sh", textBlock ("#!/bin/sh\n")),
                                        RawEntry ("middle.txt", textBlock (juce::String::repeatedString ("middle ", 500)), true),
                                        RawEntry ("samples/last.raw", randomBytes (100000)) };

        if (juce::String (c.name) == "an unlisted first entry")
            entries.insert (entries.begin(), RawEntry ("hidden.txt", textBlock ("hidden")).unlisted());
        else
            c.tamper (entries[1]);

        ASSERT_TRUE (writeRawZip (zip, entries));

        ArchiveUnpacker unpacker (zip);
        const auto result = unpacker.unpackIntoNewFolder (temp);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << result.getErrorMessage();
        EXPECT_EQ (unpacker.getFolder(), juce::File());
        expectNothingWrittenOutside();
    }

    // Untampered, the same archive unpacks.
    ASSERT_TRUE (writeRawZip (zip, { RawEntry ("setup.sh", textBlock ("#!/bin/sh\n")),
                                     RawEntry ("middle.txt", textBlock (juce::String::repeatedString ("middle ", 500)), true),
                                     RawEntry ("samples/last.raw", randomBytes (100000)) }));
    EXPECT_TRUE (ArchiveUnpacker (zip).unpackIntoNewFolder (temp).wasOk());
}

// The bytes may come in pieces of any size, as a download brings them: the
// result is the same as from the file, data descriptors included, and an
// archive whose end never comes leaves nothing.
TEST_F (ArchiveUnpackerTest, UnpacksPiecesOfAnySizeAsFromTheFile)
{
    const auto samples = randomBytes (70000);
    const auto text = textBlock (juce::String::repeatedString ("gain 0.5 pan -3\n", 4000));

    const auto archive = buildRawZip ({
        RawEntry ("setup.sh", textBlock ("#!/bin/sh\n")),
        RawEntry ("data/"),
        RawEntry ("data/text.txt", text, true).withDescriptor(),
        RawEntry ("data/samples.raw", samples).withDescriptor (false),
        RawEntry ("data/stored.txt", textBlock ("kept as is")),
        RawEntry ("empty.txt", {}, true),
    });

    auto expectTree = [&] (const juce::File& folder)
    {
        EXPECT_EQ (listTree (folder), (juce::StringArray { "data", "data/samples.raw", "data/stored.txt", "data/text.txt", "empty.txt", "setup.sh" }));
        juce::MemoryBlock readSamples, readText;
        EXPECT_TRUE (folder.getChildFile ("data/samples.raw").loadFileAsData (readSamples) && readSamples == samples);
        EXPECT_TRUE (folder.getChildFile ("data/text.txt").loadFileAsData (readText) && readText == text);
        EXPECT_EQ (folder.getChildFile ("empty.txt").getSize(), 0);
    };

    ASSERT_TRUE (zip.replaceWithData (archive.getData(), archive.getSize()));
    ArchiveUnpacker fromFile (zip);
    ASSERT_TRUE (fromFile.unpackIntoNewFolder (temp).wasOk());
    expectTree (fromFile.getFolder());
    fromFile.getFolder().deleteRecursively();

    const auto size = (juce::int64) archive.getSize();
    const auto* bytes = static_cast<const char*> (archive.getData());

    for (size_t piece : { (size_t) 1, (size_t) 7, (size_t) 4096, archive.getSize() })
    {
        SCOPED_TRACE ((int) piece);
        ArchiveUnpacker streamed;

        // Only the end is needed first: what findDirectoryStart asks for.
        const auto start = ArchiveUnpacker::findDirectoryStart (bytes + size - 1000, 1000, size);
        ASSERT_GT (start, 0);
        ASSERT_TRUE (streamed.readDirectory (bytes + start, (size_t) (size - start), size).wasOk());
        ASSERT_EQ (streamed.getDataSize(), start);
        ASSERT_TRUE (streamed.begin (temp, "streamed").wasOk());

        for (juce::int64 done = 0; done < start; done += (juce::int64) piece)
            ASSERT_TRUE (streamed.write (bytes + done, (size_t) juce::jmin<juce::int64> ((juce::int64) piece, start - done)).wasOk());

        ASSERT_TRUE (streamed.finish().wasOk());
        expectTree (streamed.getFolder());
        streamed.getFolder().deleteRecursively();
    }

    {
        ArchiveUnpacker cutShort;
        const auto start = ArchiveUnpacker::findDirectoryStart (bytes, archive.getSize(), size);
        ASSERT_TRUE (cutShort.readDirectory (bytes, archive.getSize(), size).wasOk());
        ASSERT_TRUE (cutShort.begin (temp, "cut").wasOk());
        ASSERT_TRUE (cutShort.write (bytes, (size_t) start - 1).wasOk());
        EXPECT_TRUE (cutShort.finish().failed());
        EXPECT_EQ (cutShort.getFolder(), juce::File());
    }

    expectNothingWrittenOutside();
}

// Entries that would fill the disk are refused before anything is written:
// here a small archive whose directory claims far more than is free.
TEST_F (ArchiveUnpackerTest, RefusesAnArchiveThatWouldFillTheDisk)
{
    constexpr juce::uint32 claimed = 0xffffff00;
    const auto entriesNeeded = temp.getBytesFreeOnVolume() / claimed + 1;
    std::vector<RawEntry> entries;

    for (juce::int64 i = 0; i < entriesNeeded; ++i)
    {
        RawEntry e ("part" + juce::String (i) + ".raw", textBlock ("tiny"), true);
        e.listedSize = claimed;
        entries.push_back (e);
    }

    ASSERT_TRUE (writeRawZip (zip, entries));

    ArchiveUnpacker unpacker (zip);
    const auto result = unpacker.unpackIntoNewFolder (temp);
    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("free")) << result.getErrorMessage();
    expectNothingWrittenOutside();

    // The margin counts too: an archive that leaves less than it free fails.
    entries.erase (entries.begin() + 1, entries.end());
    entries[0].listedSize = (juce::uint32) juce::jlimit<juce::int64> (0, claimed, temp.getBytesFreeOnVolume() - ArchiveUnpacker::freeSpaceMargin / 2);

    if (temp.getBytesFreeOnVolume() < (juce::int64) claimed)
    {
        ASSERT_TRUE (writeRawZip (zip, entries));
        EXPECT_TRUE (ArchiveUnpacker (zip).unpackIntoNewFolder (temp).getErrorMessage().contains ("free"));
        expectNothingWrittenOutside();
    }
}

} // namespace
