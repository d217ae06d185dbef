/*
 * Tests the credential store by writing a login element, reading it back, and checking that
 * damaged, foreign or oversized files read as nothing. Each test runs in isolated folders, with
 * the environment pointing the store's read and write keys at a fixed test pair, so the stored
 * bytes depend only on those keys. A file holds the hexadecimal form of an RSA transform of the
 * element's text. The tests check the store's own transform (applyKeyToValue, encryptXml,
 * decryptXml) against the framework's RSAKey::applyToValue. They also check the file's
 * permissions, that interrupted writes are cleaned up, and that a failed write keeps the previous
 * file.
 */
#include "KeyStore.h"

#include "BlockingFifo.h"
#include "CV_Constants.h"
#include "FileModes.h"
#include "IsolatedFolders.h"
#include "TestKeys.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
    // Built from its UTF-8 bytes, so it is the same character however the source file is encoded.
    const juce::String eAcute (juce::CharPointer_UTF8 ("\xc3\xa9"));

    // Stored with the test keys by an independent implementation of the file
    // format, for customername "ada@example.com", username "ada" and password
    // "s3cr&t <é>".
    constexpr auto goldenFile =
        "6a4642e9b6dc0f84b6331433652cdf1b5f75c4b60abc492d58eb3c771e458c5dbdd751f280154354cb5ff4b6a7b918371be9163e3d3b451449a9f3db96c3db83"
        "f04bb291251bdbc2bd630b11edba993d899f4b7932fd68ddf97bb05121117425d6794f2dcf6f77ed923f3c483a87eb8e13c06b133cc08c7247569281678a2a40"
        "a40f1274d7371b2f7e8a8514f9f7b32198d58f99f1222af79f206fcbaa8fae48f6843997f7851104bea6c54d91a77179930f7f834f050e2a2ac16ccb5f8ea1b4"
        "ed0b8abdc9e2b095fa888cd946f10a530fc3f377b685a0984c227f6631856c865a53ff36ee194a7579cbd3338ba2a79ffddc33d0187776b04fcbbadbcb3a45a3";

    /** The framework's own transform, which the store's file format is defined by. */
    juce::String encryptWithFramework (const juce::MemoryBlock& plain, const juce::String& key)
    {
        // The plain bytes become one big number, the key is applied to it, and the result is
        // written in base 16, the form the store's files take.
        juce::BigInteger value;
        value.loadFromMemoryBlock (plain);
        juce::RSAKey (key).applyToValue (value);
        return value.toString (16);
    }

    juce::String encryptWithFramework (const juce::String& plain, const juce::String& key)
    {
        // Only the UTF-8 bytes of the text are taken, without a terminator, because
        // getNumBytesAsUTF8 gives the count.
        return encryptWithFramework (juce::MemoryBlock (plain.toRawUTF8(), plain.getNumBytesAsUTF8()), key);
    }

    /** The same transform, done the store's faster way, for longer texts. */
    juce::String encryptText (const juce::String& plain, const juce::String& key)
    {
        juce::BigInteger value;
        value.loadFromMemoryBlock (juce::MemoryBlock (plain.toRawUTF8(), plain.getNumBytesAsUTF8()));
        // A key that applyKeyToValue refuses gives an empty string instead of the untransformed
        // value.
        return applyKeyToValue (value, key) ? value.toString (16) : juce::String();
    }

    /** A stored element with the login's attributes, nested `levels` deep inside. */
    juce::String nestedCredentials (int levels)
    {
        // With levels 2 this gives the login element wrapping "<a><a></a></a>". The tests use 300
        // levels, which must be refused, and 100, which must be read.
        return "<peltakeystore username=\"ada\" password=\"secret\">"
                 + juce::String::repeatedString ("<a>", levels) + juce::String::repeatedString ("</a>", levels)
                 + "</peltakeystore>";
    }
}

class KeyStoreTest : public testsupport::IsolatedFolders
{
protected:
    void SetUp() override
    {
        // The base class sets up the folders and the environment first, so the keys can then be
        // pointed at the test pair before any KeyStore is made.
        IsolatedFolders::SetUp();
        testkeys::use (environment);
    }

    void writeFile (const juce::String& text)
    {
        // The store's folder may not exist yet in a fresh isolated home. The text is written as
        // plain bytes, with no byte-order mark and with "\n" line ends.
        ASSERT_TRUE (AppPaths::keystoreFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (AppPaths::keystoreFile().replaceWithText (text, false, false, "\n"));
    }

    juce::String storedBytes() const     { return AppPaths::keystoreFile().loadFileAsString(); }
};

TEST_F (KeyStoreTest, RoundTripKeepsEveryCharacterAndIsOwnerOnly)
{
    // These cover XML-special characters, control characters, a character outside the basic plane,
    // and a long text: 300 copies of the 5-character "long" plus é, which is 1500 characters or
    // 1800 UTF-8 bytes.
    const juce::String passwords[] =
    {
        "plain",
        "& \" < > " + eAcute,
        "tab\there\nnew line\r\nand a return",
        "'quotes' & <tags/> ]]> &amp; &#233; " + juce::String::fromUTF8 ("\xf0\x9f\x98\x80"),
        juce::String::repeatedString ("long" + eAcute, 300),
    };

    KeyStore store;

    for (const auto& password : passwords)
    {
        // The user name also carries XML-special characters, so escaping is checked for every
        // attribute and not only the password.
        ASSERT_TRUE (store.storeUserData ("ada@example.com", "ad" + eAcute + "&<>", password));
        ASSERT_TRUE (store.exists());

        const auto element = store.read();
        ASSERT_NE (element, nullptr) << password;
        EXPECT_TRUE (element->hasTagName ("peltakeystore"));
        EXPECT_EQ (element->getStringAttribute ("productName"), "Corvane Quillet");
        EXPECT_EQ (element->getStringAttribute ("productCode"), "CVQ");
        EXPECT_EQ (element->getStringAttribute ("productVersion"), "1.0.11");
        EXPECT_EQ (element->getStringAttribute ("customername"), "ada@example.com");
        EXPECT_EQ (element->getStringAttribute ("username"), "ad" + eAcute + "&<>");
        EXPECT_EQ (element->getStringAttribute ("password"), password);

        // Lower-case hexadecimal only: no line end, no byte-order mark.
        const auto bytes = storedBytes();
        // The whole file must be hex digits. A stray line end or a byte-order mark would fail this
        // check.
        EXPECT_TRUE (bytes.containsOnly ("0123456789abcdef"));
        EXPECT_FALSE (bytes.containsIgnoreCase (password.substring (0, 4)));
    }

    // These are checked after several rewrites: the file is readable and writable only by its
    // owner, and its folder is open only to its owner.
    EXPECT_EQ (platform::FileModes::getPermissions (store.getFile()), 0600);
    EXPECT_EQ (platform::FileModes::getPermissions (store.getFile().getParentDirectory()), 0700);

    // Rewrites leave one file, with the values of the last login.
    EXPECT_EQ (store.getFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_TRUE (AppPaths::userDataFolder().isDirectory());
}

TEST_F (KeyStoreTest, GoldenFileReadsBackAndIsWrittenByteForByte)
{
    // Reading a file made by another implementation shows the formats agree. Writing the same
    // login again must give the same bytes, so the write must add nothing random.
    writeFile (goldenFile);

    KeyStore store;
    const auto element = store.read();
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("customername"), "ada@example.com");
    EXPECT_EQ (element->getStringAttribute ("username"), "ada");
    EXPECT_EQ (element->getStringAttribute ("password"), "s3cr&t <" + eAcute + ">");

    ASSERT_TRUE (store.storeUserData ("ada@example.com", "ada", "s3cr&t <" + eAcute + ">"));
    EXPECT_EQ (storedBytes(), juce::String (goldenFile));
}

TEST_F (KeyStoreTest, UpperCaseAndSurroundingWhiteSpaceReadTheSame)
{
    // The store must accept upper-case hex digits, a trailing LF or CRLF, and leading spaces.
    for (const auto& text : { juce::String (goldenFile).toUpperCase() + "\n",
                              juce::String (goldenFile) + "\r\n",
                              "  " + juce::String (goldenFile) })
    {
        writeFile (text);
        const auto element = KeyStore().read();
        ASSERT_NE (element, nullptr);
        EXPECT_EQ (element->getStringAttribute ("password"), "s3cr&t <" + eAcute + ">");
    }
}

TEST_F (KeyStoreTest, TransformMatchesTheFrameworkOnAwkwardNumbers)
{
    // Each side works on its own copy of the value, and the starting value and key are printed
    // when they differ.
    const auto check = [] (const juce::BigInteger& value, const juce::String& key)
    {
        auto expected = value;
        juce::RSAKey (key).applyToValue (expected);

        auto actual = value;
        ASSERT_TRUE (applyKeyToValue (actual, key));
        EXPECT_EQ (actual.toString (16), expected.toString (16)) << value.toString (16) << " under " << key;
    };

    // Values are given in hexadecimal. Keys are "exponent,modulus" in hexadecimal, as in the test
    // key pair.
    const auto number = [] (const char* hex) { juce::BigInteger b; b.parseString (hex, 16); return b; };

    // A quotient digit estimated one too high, which the long division must take back.
    check (number ("7fffffff800000000000000000000000"), "1,800000000000000000000001");
    check (number ("7fffffff800000000000000000000000"), "3,800000000000000000000001");
    // Values that are exact powers of the modulus, a single-word modulus, a top word with its high bit set.
    check (number ("1000000000000000000000000"), "1,1000000");
    check (number ("ffffffffffffffffffffffffffffffff"), "5,fffffffb");
    check (number ("123456789abcdef0123456789abcdef0"), "1,80000000ffffffff");

    juce::Random random (7);

    for (int i = 0; i < 300; ++i)
    {
        juce::BigInteger value, modulus;
        // setRange (0, n, true) sets bits 0 to n-1. The loops below then randomise every bit under
        // the top one, so values run from 1 to 3000 bits and moduli from 2 to 301 bits.
        value.setRange (0, 1 + random.nextInt (3000), true);
        modulus.setRange (0, 2 + random.nextInt (300), true);

        for (int bit = 0; bit < value.getHighestBit(); ++bit)
            value.setBit (bit, random.nextBool());

        for (int bit = 0; bit < modulus.getHighestBit(); ++bit)
            modulus.setBit (bit, random.nextBool());

        // Even rounds use exponent 1, which is reduction by the modulus alone. Odd rounds use
        // exponent 11.
        check (value, juce::String (i % 2 == 0 ? "1," : "11,") + modulus.toString (16));
    }

    // Keys and values that cannot be used leave the value alone.
    for (const auto* key : { "", "12345", "0,ff", "3,0", "3,1" })
    {
        auto value = number ("abc");
        EXPECT_FALSE (applyKeyToValue (value, key)) << key;
        EXPECT_EQ (value, number ("abc"));
    }

    juce::BigInteger zero;
    // A zero value is refused even under a valid key.
    EXPECT_FALSE (applyKeyToValue (zero, testkeys::readKey()));
}

TEST_F (KeyStoreTest, MatchesTheFrameworksTransformForAnyLength)
{
    // The store splits values into digits faster than the framework; the
    // result must be the same number, whatever the length.
    for (int length : { 0, 1, 9, 10, 11, 20, 60, 300 })
    {
        juce::XmlElement element ("peltakeystore");
        // Each "&" becomes "&amp;" in the element's text, so 10 repetitions give 60 characters of
        // attribute text. This spreads the lengths across the digit-splitting boundaries.
        element.setAttribute ("password", juce::String::repeatedString ("x&", length));

        // Equal output means encryptXml transforms exactly element.toString().
        const auto text = encryptXml (&element, testkeys::writeKey());
        EXPECT_EQ (text, encryptWithFramework (element.toString(), testkeys::writeKey())) << length;

        const auto back = decryptXml (text, testkeys::readKey());
        ASSERT_NE (back, nullptr) << length;
        // false keeps attribute order significant, so the decrypted element must match in order as
        // well as content.
        EXPECT_TRUE (back->isEquivalentTo (&element, false));
    }
}

TEST_F (KeyStoreTest, DamagedOrForeignFilesReadAsNoStoredLogin)
{
    juce::XmlElement otherElement ("somethingelse");
    otherElement.setAttribute ("username", "ada");
    otherElement.setAttribute ("password", "secret");

    juce::RSAKey otherPublic, otherPrivate;
    // A fresh 256-bit pair makes a file under a key the store does not hold.
    juce::RSAKey::createKeyPair (otherPublic, otherPrivate, 256);

    juce::Random random (42);
    juce::String bigButValid;

    // There are 60 × 1024 = 61440 valid hex digits, which decrypt to noise.
    for (int i = 0; i < 60 * 1024; ++i)
        bigButValid << juce::String::charToString ("0123456789abcdef"[random.nextInt (16)]);

    // The text ends on the lead byte 0xc3 with no continuation byte after it.
    const std::string cutShort ("<peltakeystore password=\"caf\xc3");

    const std::pair<const char*, juce::String> cases[] =
    {
        { "empty",                         "" },
        { "white space only",              " \n" },
        { "not hexadecimal",               "this is not a credential file" },
        { "hexadecimal with junk inside",  juce::String (goldenFile).replace ("a", "a-") },
        { "zero",                          "0000" },
        { "decrypts to no XML",            encryptWithFramework ("hello, not XML", testkeys::writeKey()) },
        { "decrypts to bytes not UTF-8",   encryptWithFramework (juce::MemoryBlock ("<a b=\"\xe9\"/>", 9), testkeys::writeKey()) },
        { "decrypts to text cut inside a character",
                                           encryptWithFramework (juce::MemoryBlock (cutShort.data(), cutShort.size()), testkeys::writeKey()) },
        { "another element",               encryptXml (&otherElement, testkeys::writeKey()) },
        { "written under another key",     encryptWithFramework (otherElement.toString(), otherPrivate.toString()) },
        { "large random text",             bigButValid },
        { "over the size limit",           juce::String::repeatedString (goldenFile, 130) },
        { "nested too deep",               encryptText (nestedCredentials (300), testkeys::writeKey()) },
    };

    // A fresh store reads each case, so nothing carries over from the previous case.
    for (const auto& [name, text] : cases)
    {
        writeFile (text);
        EXPECT_EQ (KeyStore().read(), nullptr) << name;
    }

    // Bytes that are no text at all, or text cut short inside a character.
    for (const auto& bytes : { std::string ("\xff\xfe\x00\x01", 4), std::string (goldenFile) + "\xc3", std::string ("\xe2\x82") })
    {
        // replaceWithData writes the raw bytes, so invalid UTF-8 reaches the file unchanged, which
        // writeFile's text path would not allow.
        ASSERT_TRUE (AppPaths::keystoreFile().replaceWithData (bytes.data(), bytes.size()));
        EXPECT_EQ (KeyStore().read(), nullptr) << juce::String::toHexString (bytes.data(), (int) bytes.size());
    }

    // A folder where the file should be.
    ASSERT_TRUE (AppPaths::keystoreFile().deleteFile());
    // A folder with the file's name must count as no stored login.
    ASSERT_TRUE (AppPaths::keystoreFile().createDirectory());
    KeyStore store;
    EXPECT_FALSE (store.exists());
    EXPECT_EQ (store.read(), nullptr);
}

// The depth the nesting above is refused at is far beyond the store's own element.
TEST_F (KeyStoreTest, AStoredElementWithNestingWithinTheBoundIsRead)
{
    // Nesting of 100 levels is still read, while 300 levels is refused.
    writeFile (encryptText (nestedCredentials (100), testkeys::writeKey()));
    const auto element = KeyStore().read();
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("password"), "secret");
}

// Read at the automatic login, before the window shows anything.
TEST_F (KeyStoreTest, AFifoInTheFilesPlaceReadsAsNoStoredLoginWithoutWaiting)
{
    // The read must return nothing, and wasNeeded must show that it never blocked on the fifo
    // waiting for a writer.
    testsupport::BlockingFifo fifo (AppPaths::keystoreFile(), goldenFile);
    ASSERT_TRUE (fifo.isReady());

    EXPECT_EQ (KeyStore().read(), nullptr);
    EXPECT_FALSE (fifo.wasNeeded()) << "the read waited for a writer";
}

// A write cut short between its temporary file and the rename leaves the
// temporary file, which holds a login as well.
TEST_F (KeyStoreTest, TemporaryFilesOfInterruptedWritesAreRemoved)
{
    const auto folder = AppPaths::keystoreFile().getParentDirectory();
    ASSERT_TRUE (folder.createDirectory());
    // A hidden temporary file named after the key file, as the framework makes for its own
    // replacing writes.
    const juce::TemporaryFile framework (AppPaths::keystoreFile(), juce::TemporaryFile::useHiddenFile);

    // Only the leftover temporary names are removed. A backup copy and a hidden file without a
    // temporary suffix must survive.
    const juce::File leftovers[] = { framework.getFile(), folder.getChildFile (".keystore_temp1a2b3c.pltk") };
    const juce::File others[] = { folder.getChildFile ("keystore.pltk.bak"), folder.getChildFile (".keystore_notes.pltk") };

    for (const auto& f : leftovers)
        ASSERT_TRUE (f.replaceWithText (goldenFile));

    for (const auto& f : others)
        ASSERT_TRUE (f.replaceWithText (goldenFile));

    // Making the store is enough to clear the leftovers; no read or write is needed.
    KeyStore store;

    for (const auto& f : leftovers)
        EXPECT_FALSE (f.exists()) << f.getFileName();

    for (const auto& f : others)
        EXPECT_TRUE (f.existsAsFile()) << f.getFileName();
}

TEST_F (KeyStoreTest, NoFileReadsAsNoStoredLogin)
{
    KeyStore store;
    EXPECT_FALSE (store.exists());
    EXPECT_EQ (store.read(), nullptr);
    // Removing a file that does not exist still succeeds.
    EXPECT_TRUE (store.remove());
}

TEST_F (KeyStoreTest, AFailedEncryptionKeepsThePreviousFile)
{
    KeyStore store;
    ASSERT_TRUE (store.storeUserData ("ada@example.com", "ada", "first"));
    const auto before = storedBytes();

    for (const auto* badKey : { "no comma here", "0,0", "," })
    {
        // Changing the key after the store is made takes effect on the next store call, so the key
        // is read at write time.
        environment.set ("QUILLET_KEYSTORE_WRITE_KEY", badKey);
        EXPECT_FALSE (store.storeUserData ("ada@example.com", "ada", "second")) << badKey;
        // A refused key leaves the earlier file byte for byte.
        EXPECT_EQ (storedBytes(), before) << badKey;
    }

    const auto element = store.read();
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("password"), "first");

    // Nothing half-written is left beside it.
    EXPECT_EQ (store.getFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (KeyStoreTest, RemoveDeletesTheStoredLogin)
{
    KeyStore store;
    ASSERT_TRUE (store.storeUserData ("ada@example.com", "ada", "secret"));
    // After removal, the store reports no file and reads nothing.
    EXPECT_TRUE (store.remove());
    EXPECT_FALSE (store.exists());
    EXPECT_EQ (store.read(), nullptr);
}
