#include "ArchiveUnpacker.h"
#include "IsolatedFolders.h"
#include "ZipFixtures.h"
#include "FileModes.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <sys/stat.h>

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
    EXPECT_TRUE (folder.getFileName().startsWith ("quillet-archive-"));
    EXPECT_TRUE (platform::WorkFolder::isWorkFolderName (folder.getFileName().toStdString()));

    EXPECT_EQ (folder.getChildFile ("setup.sh").loadFileAsString(), "#!/bin/sh\n");
    EXPECT_EQ (folder.getChildFile ("data/stored.txt").loadFileAsString(), "kept as is");
    EXPECT_EQ (folder.getChildFile ("data/deep/big.bin").loadFileAsString(), big);

    EXPECT_EQ (first.getNumUnpackedFiles(), 3);
    EXPECT_EQ (first.findUnpackedFile ("setup.sh"), folder.getChildFile ("setup.sh"));
    EXPECT_EQ (first.findUnpackedFile ("data//deep/big.bin"), folder.getChildFile ("data/deep/big.bin"));
    EXPECT_EQ (first.findUnpackedFile ("data"), juce::File()) << "a folder is no unpacked file";
    EXPECT_EQ (first.findUnpackedFile ("/setup.sh"), juce::File());
    EXPECT_EQ (first.findUnpackedFile ("data/../setup.sh"), juce::File());
    EXPECT_EQ (platform::FileModes::getPermissions (folder.getChildFile ("setup.sh")) & 0111, 0)
        << "an archive that records no Unix mode makes nothing executable";

    // The folder goes with its unpacker, unless handed over; it stays locked
    // against any cleaner either way.
    const auto secondFolder = second.getFolder();
    auto handedOver = second.handOverFolder();
    ASSERT_TRUE (handedOver.isValid());
    EXPECT_EQ (handedOver.getFile(), secondFolder);
    EXPECT_EQ (second.getFolder(), juce::File());
    EXPECT_EQ (platform::WorkFolder::removeUnused (temp), 0);

    auto gone = std::make_unique<ArchiveUnpacker> (zip);
    ASSERT_TRUE (gone->unpackIntoNewFolder (temp).wasOk());
    const auto goneFolder = gone->getFolder();
    ASSERT_TRUE (goneFolder.isDirectory());
    gone.reset();
    EXPECT_FALSE (goneFolder.exists());

    EXPECT_TRUE (secondFolder.isDirectory());
    handedOver.remove();
    EXPECT_FALSE (secondFolder.exists());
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
        EXPECT_EQ (unpacker.getNumUnpackedFiles(), 0);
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

    // Nor may an entry take the place of the folder's lock file, or of the
    // tag that names its installer's product.
    const std::pair<juce::String, const char*> reservedNames[] =
    {
        { platform::WorkFolder::lockFileName, "lock file" },
        { platform::WorkFolder::tagFileName,  "tag" },
    };

    for (auto& [reserved, reason] : reservedNames)
    {
        for (auto& name : { reserved, reserved + "/inside.txt" })
        {
            SCOPED_TRACE (name);
            ASSERT_TRUE (writeZip (zip, { { "harmless.txt", "ok", 9 }, { name, "pwned", 9 } }));

            ArchiveUnpacker unpacker (zip);
            const auto result = unpacker.unpackIntoNewFolder (temp);
            EXPECT_TRUE (result.getErrorMessage().contains (reason)) << result.getErrorMessage();
            EXPECT_TRUE (temp.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
        }
    }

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

// Without ZIP64 no archive or entry reaches 4 GiB: one that says it does,
// by the markers ZIP64 leaves in the 32-bit fields, is refused as a damaged
// archive is, before anything is written.
TEST_F (ArchiveUnpackerTest, RefusesZip64ArchivesAndEntries)
{
    auto patchEndRecord = [this] (int offsetFromEnd, int size)
    {
        juce::MemoryBlock data;
        zip.loadFileAsData (data);

        for (int i = 0; i < size; ++i)
            data[data.getSize() - (size_t) offsetFromEnd + (size_t) i] = (char) 0xff;

        return zip.replaceWithData (data.getData(), data.getSize());
    };

    struct Case { const char* name; std::function<bool()> make; };
    const Case cases[] =
    {
        { "an entry of 4 GiB or more", [&]
            {
                RawEntry big ("samples/big.raw", randomBytes (1000));
                big.listedSize = 0xffffffff;
                return writeRawZip (zip, { RawEntry ("setup.sh", textBlock ("#!/bin/sh\n")), big });
            } },
        { "a directory beyond 4 GiB",  [&] { return writeRawZip (zip, { RawEntry ("setup.sh", textBlock ("#!/bin/sh\n")) }) && patchEndRecord (6, 4); } },
        { "a directory of 4 GiB",      [&] { return writeRawZip (zip, { RawEntry ("setup.sh", textBlock ("#!/bin/sh\n")) }) && patchEndRecord (10, 4); } },
        { "65 535 entries or more",    [&] { return writeRawZip (zip, { RawEntry ("setup.sh", textBlock ("#!/bin/sh\n")) }) && patchEndRecord (12, 4); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.make());

        ArchiveUnpacker unpacker (zip);
        const auto result = unpacker.unpackIntoNewFolder (temp);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains ("ZIP64")) << result.getErrorMessage();
        EXPECT_EQ (unpacker.getFolder(), juce::File());
        expectNothingWrittenOutside();
    }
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
        EXPECT_EQ (listTree (folder), (juce::StringArray { platform::WorkFolder::lockFileName, "data", "data/samples.raw", "data/stored.txt",
                                                           "data/text.txt", "empty.txt", "setup.sh" }));
        juce::MemoryBlock readSamples, readText;
        EXPECT_TRUE (folder.getChildFile ("data/samples.raw").loadFileAsData (readSamples) && readSamples == samples);
        EXPECT_TRUE (folder.getChildFile ("data/text.txt").loadFileAsData (readText) && readText == text);
        EXPECT_EQ (folder.getChildFile ("empty.txt").getSize(), 0);
    };

    ASSERT_TRUE (zip.replaceWithData (archive.getData(), archive.getSize()));
    ArchiveUnpacker fromFile (zip);
    ASSERT_TRUE (fromFile.unpackIntoNewFolder (temp).wasOk());
    expectTree (fromFile.getFolder());
    fromFile.removeFolder();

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
        streamed.removeFolder();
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

// A small archive on a disk with a few megabytes free does not fit: what it
// lacks is the margin kept free, and the reason says so, with the figures,
// in bytes where they would round alike. With room for margin and archive,
// or a disk that cannot be asked, it unpacks.
TEST_F (ArchiveUnpackerTest, TooLittleRoomSaysWhatIsKeptFreeAndWhy)
{
    // 792 bytes, which take one block of the disk.
    ASSERT_TRUE (writeZip (zip, { { "setup.sh", juce::String::repeatedString ("x", 792), 0 } }));
    constexpr auto margin = ArchiveUnpacker::freeSpaceMargin;

    struct Case { const char* name; juce::int64 free; const char* reason; };
    const Case cases[] =
    {
        { "2 MB free", 2 * 1024 * 1024,
          "the archive unpacks to 4.0 KB; Quillet leaves 64 MB of the disk free for the system and other programs, "
          "so it needs 64.0 MB free, but the disk has only 2.0 MB free" },
        { "a byte short", margin + 4095,
          "the archive unpacks to 4.0 KB; Quillet leaves 64 MB of the disk free for the system and other programs, "
          "so it needs 67112960 bytes free, but the disk has only 67112959 bytes free" },
        { "room enough", margin + 4096, nullptr },
        { "a disk that cannot be asked", -1, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ArchiveUnpacker unpacker (zip);
        juce::File asked;
        unpacker.freeSpace = [&] (const juce::File& folder) { asked = folder; return c.free; };

        const auto result = unpacker.unpackIntoNewFolder (temp);
        EXPECT_EQ (asked, temp);
        EXPECT_EQ (unpacker.ranOutOfSpace(), c.reason != nullptr);

        if (c.reason != nullptr)
        {
            EXPECT_EQ (result.getErrorMessage(), juce::String (c.reason));
            expectNothingWrittenOutside();
        }
        else
        {
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            unpacker.removeFolder();
        }
    }
}

//==============================================================================
// The bounds on a name's length and depth are checked as the directory is
// read, before any work on its path: a name of 32 767 components is refused
// like one just over the bounds, and the reason quotes only its beginning.
// Names at the bounds unpack, even where the whole path is longer than a
// path may be.
TEST_F (ArchiveUnpackerTest, RefusesNamesOverTheBoundsAtTheDirectory)
{
    const auto longComponent = juce::String::repeatedString ("n", 200);
    const auto fourKiB = juce::String::repeatedString (longComponent + "/", 20) + juce::String::repeatedString ("m", 76);
    ASSERT_EQ (fourKiB.getNumBytesAsUTF8(), ArchiveUnpacker::maxNameBytes);

    struct Case { const char* name; juce::String entryName; int copies; const char* reason; };
    const Case cases[] =
    {
        { "128 components",            juce::String::repeatedString ("a/", 127) + "b",   1, nullptr },
        { "4 096 bytes",               fourKiB,                                          1, nullptr },
        { "129 components",            juce::String::repeatedString ("a/", 128) + "b",   1, "more than 128 components" },
        { "4 097 bytes",               fourKiB + "m",                                    1, "longer than 4096 bytes" },
        { "32 767 components",         juce::String::repeatedString ("a/", 32766) + "b", 1, "longer than 4096 bytes" },
        { "four of 32 767 components", juce::String::repeatedString ("a/", 32766) + "b", 4, "longer than 4096 bytes" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<RawEntry> entries { RawEntry ("setup.sh", textBlock ("#!/bin/sh\n")) };

        for (int i = 0; i < c.copies; ++i)
            entries.push_back (RawEntry (c.entryName + (i > 0 ? juce::String (i) : juce::String()), textBlock ("x")));

        ASSERT_TRUE (writeRawZip (zip, entries));

        ArchiveUnpacker unpacker (zip);
        const auto result = unpacker.unpackIntoNewFolder (temp);

        if (c.reason == nullptr)
        {
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (unpacker.getNumUnpackedFiles(), 2);
            EXPECT_NE (unpacker.findUnpackedFile (c.entryName), juce::File());
            continue;
        }

        const auto message = result.getErrorMessage();
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (message.contains (c.reason)) << message.substring (0, 300);

        // The name's first 200 characters, and no more.
        EXPECT_TRUE (message.startsWith ("\"" + c.entryName.substring (0, ArchiveUnpacker::maxQuotedNameLength) + "...\""))
            << message.substring (0, 300);
        EXPECT_LT (message.length(), ArchiveUnpacker::maxQuotedNameLength + 100);
        EXPECT_EQ (unpacker.getFolder(), juce::File());
        expectNothingWrittenOutside();
    }

    // Those that unpacked went with their unpackers.
    expectNothingWrittenOutside();
}

// The checks of the directory and of the entries look at the stop flag, so
// that whatever the archive holds, a cancellation ends them: then nothing
// is written.
TEST_F (ArchiveUnpackerTest, TheChecksLookAtTheStopFlag)
{
    std::vector<RawEntry> entries { RawEntry ("setup.sh", textBlock ("#!/bin/sh\n")) };

    for (int i = 0; i < 4; ++i)
        entries.push_back (RawEntry (juce::String::repeatedString ("a/", 32766) + "b" + juce::String (i), textBlock ("x")));

    ASSERT_TRUE (writeRawZip (zip, entries));

    std::atomic<bool> stop { true };
    ArchiveUnpacker hostile (zip);
    hostile.setStopFlag (&stop);
    const auto result = hostile.unpackIntoNewFolder (temp);
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "stopped");
    expectNothingWrittenOutside();

    // Stopped between reading the directory and checking its entries.
    const auto archive = buildRawZip ({ RawEntry ("setup.sh", textBlock ("#!/bin/sh\n")), RawEntry ("data/a.raw", randomBytes (1000)) });
    const auto* bytes = static_cast<const char*> (archive.getData());
    stop = false;

    ArchiveUnpacker streamed;
    streamed.setStopFlag (&stop);
    ASSERT_TRUE (streamed.readDirectory (bytes, archive.getSize(), (juce::int64) archive.getSize()).wasOk());
    stop = true;
    EXPECT_EQ (streamed.begin (temp, "stopped").getErrorMessage(), "stopped");
    EXPECT_EQ (streamed.getFolder(), juce::File());
    expectNothingWrittenOutside();
}

// Regular files keep the owner's execute bit that the archive records, so
// that an installer can run a helper of its own; the umask applies, and no
// other bit the archive records is kept.
TEST_F (ArchiveUnpackerTest, KeepsOnlyTheOwnersExecuteBit)
{
    struct Case { const char* name; juce::uint32 mode; bool onUnix; int expected; };
    const Case cases[] =
    {
        { "bin/helper",         0100755, true,  0750 },
        { "bin/owner-only",     0100700, true,  0750 },
        { "bin/setuid",         0104755, true,  0750 },
        { "bin/setgid-sticky",  0103777, true,  0750 },
        { "data.txt",           0100644, true,  0640 },
        { "group-only.txt",     0100654, true,  0640 },
        { "world-writable.txt", 0100666, true,  0640 },
        { "from-windows.exe",   0100755, false, 0640 },
        { "no-type-bits",       0000755, true,  0750 },
    };

    std::vector<RawEntry> entries;

    for (auto& c : cases)
        entries.push_back (RawEntry (c.name, textBlock ("#!/bin/sh\n")).withMode (c.mode, c.onUnix));

    entries.push_back (RawEntry ("shared/").withMode (0042777));
    ASSERT_TRUE (writeRawZip (zip, entries));

    const auto previousMask = ::umask (027);
    ArchiveUnpacker unpacker (zip);
    const auto result = unpacker.unpackIntoNewFolder (temp);
    ::umask (previousMask);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    for (auto& c : cases)
        EXPECT_EQ (platform::FileModes::getPermissions (unpacker.getFolder().getChildFile (c.name)), c.expected) << c.name;

    EXPECT_EQ (platform::FileModes::getPermissions (unpacker.getFolder().getChildFile ("shared")), 0750);
}

// A link planted in the unpack folder while it fills is never followed: not
// where a folder is still to be made, nor where a file is to be created. A
// folder already open stays the one written to, even when a link takes its
// name.
TEST_F (ArchiveUnpackerTest, NeverFollowsALinkPlantedBetweenEntries)
{
    const auto outside = home.getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());

    struct Case
    {
        const char* name;
        std::vector<const char*> entryNames;
        std::function<bool (const juce::File& folder)> plant;
        bool unpacks;
    };

    const Case cases[] =
    {
        { "a link where a folder is to be made", { "first.txt", "sub/second.txt" },
          [&] (const juce::File& folder) { return outside.createSymbolicLink (folder.getChildFile ("sub"), false); }, false },
        { "a link where a file is to be created", { "first.txt", "second.txt" },
          [&] (const juce::File& folder)
          {
              return juce::File::createSymbolicLink (folder.getChildFile ("second.txt"), outside.getChildFile ("second.txt").getFullPathName(), false);
          }, false },
        { "a link in place of a folder already made", { "sub/first.txt", "sub/second.txt" },
          [&] (const juce::File& folder)
          {
              return folder.getChildFile ("sub").moveFileTo (folder.getChildFile ("moved"))
                      && outside.createSymbolicLink (folder.getChildFile ("sub"), false);
          }, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<RawEntry> entries;

        for (auto* name : c.entryNames)
            entries.push_back (RawEntry (name, textBlock ("pwned")));

        ASSERT_TRUE (writeRawZip (zip, entries));

        ArchiveUnpacker unpacker (zip);
        bool planted = false;

        unpacker.onEntryWritten = [&] (const juce::String& name)
        {
            if (name == c.entryNames.front())
                planted = c.plant (unpacker.getFolder());
        };

        const auto result = unpacker.unpackIntoNewFolder (temp);
        ASSERT_TRUE (planted);
        EXPECT_TRUE (listTree (outside).isEmpty()) << listTree (outside).joinIntoString (", ");

        if (c.unpacks)
        {
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (unpacker.getFolder().getChildFile ("moved/second.txt").loadFileAsString(), "pwned");
            unpacker.removeFolder();
        }
        else
        {
            EXPECT_TRUE (result.failed());
        }

        // The folder is gone, the planted link with it, and not what it led to.
        EXPECT_TRUE (outside.isDirectory());
        expectNothingWrittenOutside();
    }
}

} // namespace
