/*
 * Tests the platform's RegularFileReader, which loads a file only when the path names a regular
 * file and the file fits a byte limit, and FileModes::isSafeToRun, which judges whether a program
 * may be run. Each test works in the home folder that the IsolatedFolders fixture provides, so the
 * links, folders and FIFOs it makes stay there. read returns the whole file or no value. readStart
 * returns the file's first bytes. readText returns decoded text. readDescriptor returns a Result
 * whose failure tells why an open descriptor was refused.
 */
#include "FileDescriptor.h"
#include "FileModes.h"
#include "IsolatedFolders.h"
#include "RegularFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

using namespace platform;

class RegularFileReaderTest : public testsupport::IsolatedFolders {};

TEST_F (RegularFileReaderTest, ReadsOnlyShortRegularFiles)
{
    const auto file = home.getChildFile ("v.txt");
    ASSERT_TRUE (file.replaceWithText ("Alpha\n1.2.3 45\n", false, false, "\n"));

    auto whole = RegularFileReader::read (file, 64);
    ASSERT_TRUE (whole.has_value());
    EXPECT_EQ (whole->toString(), "Alpha\n1.2.3 45\n");

    // The text is 15 bytes: 6 for the first line and 9 for the second. A limit of 15 is met
    // exactly and accepted, and 14 is refused, so the limit is inclusive.
    EXPECT_TRUE (RegularFileReader::read (file, 15).has_value());      // exactly the limit
    EXPECT_FALSE (RegularFileReader::read (file, 14).has_value());     // one byte over
    // Unlike read, readStart does not refuse a longer file; here it returns only the first 5
    // bytes.
    EXPECT_EQ (RegularFileReader::readStart (file, 5)->toString(), "Alpha");

    // A missing path and a folder both give no value, not an empty read.
    EXPECT_FALSE (RegularFileReader::read (home.getChildFile ("missing"), 64).has_value());
    EXPECT_FALSE (RegularFileReader::read (home, 64).has_value());     // a folder

    const auto link = home.getChildFile ("link.txt");
    ASSERT_TRUE (file.createSymbolicLink (link, true));
    // The link is refused even though it leads to the regular file read above.
    EXPECT_FALSE (RegularFileReader::read (link, 64).has_value());

    const auto empty = home.getChildFile ("empty.txt");
    ASSERT_TRUE (empty.create());
    // An empty file is a successful read of zero bytes, so a caller can tell it apart from a
    // missing or refused one.
    ASSERT_TRUE (RegularFileReader::read (empty, 64).has_value());
    EXPECT_EQ (RegularFileReader::read (empty, 64)->getSize(), (size_t) 0);
}

TEST_F (RegularFileReaderTest, TextIsDecodedAsTheFrameworkLoadsIt)
{
    // UTF-8 with and without its mark, and UTF-16 of either order by its mark.
    const std::vector<std::vector<unsigned char>> encodings {
        { 'c', 0xc3, 0xa9, '\n' },
        { 0xef, 0xbb, 0xbf, 'c', 0xc3, 0xa9, '\n' },
        { 0xff, 0xfe, 'c', 0, 0xe9, 0, '\n', 0 },
        { 0xfe, 0xff, 0, 'c', 0, 0xe9, 0, '\n' },
    };

    const auto file = home.getChildFile ("en.txt");

    for (const auto& bytes : encodings)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        // Each encoding must give the text the framework's loadFileAsString makes of the same
        // file, and all four must give the same string. So a byte-order mark, where present, picks
        // the decoding and does not appear in the text.
        const auto text = RegularFileReader::readText (file, 64);
        ASSERT_TRUE (text.has_value());
        EXPECT_EQ (*text, file.loadFileAsString());
        EXPECT_EQ (*text, juce::String (juce::CharPointer_UTF8 ("c\xc3\xa9\n")));
    }

    // The file now holds the last encoding, which is 8 bytes but only three characters of text. A
    // limit of 3 still refuses it, so the limit is not a count of decoded characters.
    EXPECT_FALSE (RegularFileReader::readText (file, 3).has_value());
}

TEST_F (RegularFileReaderTest, APlantedFifoDoesNotBlock)
{
    // Opening a FIFO for reading would wait for a writer for ever.
    const auto fifo = home.getChildFile ("QLPN_version.txt");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0666), 0);

    // All three entry points must refuse the FIFO and return, instead of waiting in open.
    EXPECT_FALSE (RegularFileReader::read (fifo, 64).has_value());
    EXPECT_FALSE (RegularFileReader::readStart (fifo, 64).has_value());
    EXPECT_FALSE (RegularFileReader::readText (fifo, 64).has_value());
}

TEST_F (RegularFileReaderTest, OnlyProgramsNobodyElseCanChangeAreSafeToRun)
{
    const auto folder = home.getChildFile ("Corvane/Alpha");
    ASSERT_TRUE (folder.createDirectory());
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    const auto program = folder.getChildFile ("uninstall");
    ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\n", false, false, "\n"));
    ::chmod (program.getFullPathName().toRawUTF8(), 0755);

    // A 0755 program in a 0755 folder is the accepted case. Each change below is undone before the
    // next one, so each refusal has a single cause.
    EXPECT_TRUE (FileModes::isSafeToRun (program));

    ::chmod (program.getFullPathName().toRawUTF8(), 0775);
    EXPECT_FALSE (FileModes::isSafeToRun (program)) << "group-writable program";
    ::chmod (program.getFullPathName().toRawUTF8(), 0757);
    EXPECT_FALSE (FileModes::isSafeToRun (program)) << "world-writable program";
    ::chmod (program.getFullPathName().toRawUTF8(), 0755);

    ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
    EXPECT_FALSE (FileModes::isSafeToRun (program)) << "world-writable folder";
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);

    const auto link = folder.getChildFile ("linked");
    ASSERT_TRUE (program.createSymbolicLink (link, true));
    // A link is refused even when it leads to the program just accepted, as are a folder and a
    // missing path.
    EXPECT_FALSE (FileModes::isSafeToRun (link)) << "symbolic link";
    EXPECT_FALSE (FileModes::isSafeToRun (folder)) << "a folder";
    EXPECT_FALSE (FileModes::isSafeToRun (folder.getChildFile ("missing")));
}

// A file opened already (relative to its folder, or to be changed after) is
// read from its start, whatever its offset, by the same rules.
TEST_F (RegularFileReaderTest, AnOpenFileIsReadWholeFromItsStart)
{
    const auto file = home.getChildFile ("journal");
    ASSERT_TRUE (file.replaceWithText ("+a\n+b\n", false, false, "\n"));

    // Opened for appending, the write lands at the end and leaves the offset after all 9 bytes.
    // readDescriptor must still return them from the start.
    const FileDescriptor appending (::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE (appending.writeAll ("-a\n", 3));

    const auto read = RegularFileReader::readDescriptor (appending.get(), 64);
    ASSERT_TRUE (read.wasRead());
    EXPECT_EQ (read.bytes.toString(), "+a\n+b\n-a\n");

    // The same 9 bytes against a limit of 8 give tooLarge, and an invalid descriptor gives
    // cannotRead, so each failure is reported by its own value.
    EXPECT_EQ (RegularFileReader::readDescriptor (appending.get(), 8).failure, RegularFileReader::Result::Failure::tooLarge);
    EXPECT_EQ (RegularFileReader::readDescriptor (-1, 8).failure, RegularFileReader::Result::Failure::cannotRead);

    const auto fifo = home.getChildFile ("fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // O_NONBLOCK lets open return without a writer. readDescriptor must then refuse the descriptor
    // as notRegularFile instead of reading from it.
    const FileDescriptor planted (::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    EXPECT_EQ (RegularFileReader::readDescriptor (planted.get(), 8).failure, RegularFileReader::Result::Failure::notRegularFile);
}
