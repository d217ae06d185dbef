#include "IsolatedFolders.h"
#include "ProductVersionFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CV_Constants.h"

TEST (ProductVersionFile, LinesEndWithLfCrLfOrCrAndAFinalEndAddsNoLine)
{
    const std::pair<const char*, juce::StringArray> cases[] =
    {
        { "",                  {} },
        { "\n",                { "" } },
        { "Alpha",             { "Alpha" } },
        { "Alpha\n",           { "Alpha" } },
        { "Alpha\n\n",         { "Alpha", "" } },
        { "Alpha\r\n1.2-3",    { "Alpha", "1.2-3" } },
        { "Alpha\r1.2-3\r",    { "Alpha", "1.2-3" } },
        { "a\n\rb",            { "a", "", "b" } },
    };

    for (auto& [text, lines] : cases)
        EXPECT_EQ (ProductVersionFile::splitLines (text), lines) << juce::String (text).replace ("\n", "\\n").replace ("\r", "\\r");
}

class ProductVersionFileFolder : public testsupport::IsolatedFolders {};

TEST_F (ProductVersionFileFolder, ProductCodesThatAreNoPlainFileNameHaveNoFile)
{
    EXPECT_EQ (ProductVersionFile::getFileForProductCode ("QLPN"),
               AppPaths::versionFolder().getChildFile ("QLPN_version.txt"));

    for (auto* code : { "", "../QLPN", "a/b", "x\ny" })
        EXPECT_EQ (ProductVersionFile::getFileForProductCode (code), juce::File()) << code;
}

TEST_F (ProductVersionFileFolder, ReadsFolderVersionAndBuild)
{
    const auto file = home.getChildFile ("v.txt");
    ASSERT_TRUE (file.replaceWithText ("Alpha\n 1.2.3 -b45-x\nignored\n", false, false, nullptr));

    const ProductVersionFile contents (file);
    EXPECT_EQ (contents.getNumLines(), 3);
    EXPECT_EQ (contents.getFolderName(), "Alpha");
    EXPECT_EQ (contents.getVersion(), Version (1, 2, 3));
    EXPECT_EQ (contents.getBuild(), 45);

    const ProductVersionFile missing (home.getChildFile ("none.txt"));
    EXPECT_EQ (missing.getNumLines(), 0);

    const ProductVersionFile folder (home);
    EXPECT_EQ (folder.getNumLines(), 0);

    // The Version folder is writable by every user: a FIFO planted there would
    // block a plain open for ever, and a link could point anywhere.
    const auto fifo = home.getChildFile ("fifo.txt");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0666), 0);
    EXPECT_EQ (ProductVersionFile (fifo).getNumLines(), 0);

    const auto link = home.getChildFile ("link.txt");
    ASSERT_TRUE (file.createSymbolicLink (link, true));
    EXPECT_EQ (ProductVersionFile (link).getNumLines(), 0);
}

TEST_F (ProductVersionFileFolder, AListingAnswersForTheFilesTheFolderHeld)
{
    const auto folder = AppPaths::versionFolder();
    EXPECT_FALSE (ProductVersionFile::Listing (folder.getChildFile ("missing")).isFolderThere());
    EXPECT_FALSE (ProductVersionFile::Listing (juce::File()).isFolderThere());

    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("QLPN_version.txt").replaceWithText ("Alpha\n1.0.0-1\n"));
    ASSERT_TRUE (folder.getChildFile (".QLHD_version.txt").replaceWithText ("Hidden\n1.0.0-1\n"));
    ASSERT_TRUE (folder.getChildFile ("QLDR_version.txt").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("QLPN_version.txt").createSymbolicLink (folder.getChildFile ("QLLN_version.txt"), true));

    const ProductVersionFile::Listing listing (folder);
    ASSERT_TRUE (listing.isFolderThere());

    // Whatever stands under a product's file name, of any kind or letter case,
    // is left to the look at the file itself; only what is not there is settled.
    const std::pair<const char*, bool> cases[] =
    {
        { "QLPN", true }, { "qlpn", true }, { ".QLHD", true }, { "QLDR", true }, { "QLLN", true },
        { "QLXX", false }, { "", false }, { "QLPN_version.txt", false }, { "../Version/QLPN", false },
    };

    for (auto& [code, listed] : cases)
        EXPECT_EQ (listing.mayHaveFile (code), listed) << code;

    // A file made after the listing is not in it.
    ASSERT_TRUE (folder.getChildFile ("QLNW_version.txt").replaceWithText ("New\n1.0.0-1\n"));
    EXPECT_FALSE (listing.mayHaveFile ("QLNW"));
    EXPECT_TRUE (ProductVersionFile::Listing (folder).mayHaveFile ("QLNW"));
}

// The folder is writable by every user: a file may end partway through a
// character. It reads as the framework loads a file, and no further.
TEST_F (ProductVersionFileFolder, TextCutShortInsideACharacterIsReadAsTheFrameworkLoadsIt)
{
    const auto file = home.getChildFile ("v.txt");

    // Every length modulo four, so that the text's end meets the end of
    // the framework's string buffer at least once.
    std::vector<std::string> texts;

    for (const std::string start : { "Alpha", "Alpha\n1.2.3-45", "Alpha\n1.2.3-45\n" })
        for (const std::string cut : { "\xc3", "\xe2\x82" })
            for (size_t padding = 0; padding < 4; ++padding)
                texts.push_back (start + std::string (padding, 'x') + cut);

    for (const auto& bytes : texts)
    {
        SCOPED_TRACE (juce::String::toHexString (bytes.data(), (int) bytes.size()));
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

        const auto lines = ProductVersionFile::splitLines (file.loadFileAsString());
        const ProductVersionFile contents (file);
        EXPECT_EQ (contents.getNumLines(), lines.size());
        EXPECT_EQ (contents.getFolderName(), lines[0]);

        if (lines.size() > 1)
        {
            EXPECT_EQ (contents.getVersion(), Version (1, 2, 3));
            EXPECT_EQ (contents.getBuild(), 45);
        }
    }
}

// Nor can a name in the folder end partway through a character: it is no
// product's file, and the rest of the folder is listed as ever.
TEST_F (ProductVersionFileFolder, ANameCutShortInsideACharacterIsNoProductsFile)
{
    const auto folder = AppPaths::versionFolder();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("QLPN_version.txt").replaceWithText ("Alpha\n1.0.0-1\n"));

    for (const std::string name : { "QLXX_version.txt\xc3", "\xe2\x82" })
    {
        const auto path = folder.getFullPathName().toStdString() + "/" + name;
        const auto fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE (fd, 0);
        ::close (fd);
    }

    const ProductVersionFile::Listing listing (folder);
    EXPECT_TRUE (listing.mayHaveFile ("QLPN"));
    EXPECT_FALSE (listing.mayHaveFile ("QLXX"));
}
