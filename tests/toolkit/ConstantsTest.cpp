/*
 * Pins down constants that code and stored data rely on. These include the folder and file layout
 * under the user's configuration root and under the shared root, the exact key strings exchanged
 * with the backend, and how URLs and headers are joined, with and without environment overrides.
 * It also checks that the built-in keystore keys work together as an RSA pair. IsolatedFolders
 * supplies `home`, `shared` and `environment`, so every path and variable these constants read
 * resolves inside the test's own folders.
 */
#include "CV_Constants.h"
#include "IsolatedFolders.h"

#include <juce_cryptography/juce_cryptography.h>

class ConstantsTest : public testsupport::IsolatedFolders {};

TEST_F (ConstantsTest, DataLayoutUnderTheTwoRoots)
{
    // User-side paths are expected under home/.config, and common ones under `shared`.
    const auto user = home.getChildFile (".config");

    // Each pair holds the value the code gives and the path the test expects, compared by full
    // path name.
    const std::pair<juce::File, juce::File> layout[] =
    {
        { AppPaths::userCompanyFolder(),    user.getChildFile ("Corvane") },
        { AppPaths::userAppFolder(),        user.getChildFile ("Corvane/Quillet") },
        { AppPaths::userSettingsFile(),     user.getChildFile ("Corvane/Quillet/Settings.xml") },
        { AppPaths::keystoreFile(),         user.getChildFile ("Corvane/Quillet/keystore.pltk") },
        { AppPaths::imagesCacheFolder(),    user.getChildFile ("Corvane/Quillet/imagesCache") },
        { AppPaths::tempFolder(),           user.getChildFile ("Corvane/Quillet/temp") },
        { AppPaths::userDataFolder(),       user.getChildFile ("Corvane/UserData") },      // beside Quillet
        { AppPaths::commonCompanyFolder(),  shared.getChildFile ("Corvane") },
        { AppPaths::commonAppFolder(),      shared.getChildFile ("Corvane/Quillet") },
        { AppPaths::configFile(),           shared.getChildFile ("Corvane/Quillet/CV_Config.xml") },
        { AppPaths::commonSettingsFile(),   shared.getChildFile ("Corvane/Quillet/CV_CommonSettings.xml") },
        { AppPaths::languagesFolder(),      shared.getChildFile ("Corvane/Quillet/Languages") },
        { AppPaths::versionFolder(),        shared.getChildFile ("Corvane/Quillet/Version") },
    };

    // A structured binding splits each pair into the actual and the expected file.
    for (const auto& [actual, expected] : layout)
        EXPECT_EQ (actual.getFullPathName(), expected.getFullPathName());

    // Nothing is created on disk by naming it.
    EXPECT_FALSE (user.exists());
    // Only computing the paths must leave both roots untouched.
    EXPECT_FALSE (shared.getChildFile ("Corvane").exists());
}

TEST_F (ConstantsTest, WireKeysTheBackendDependsOn)
{
    // Each key is compared with its exact text, so renaming one in the code fails this test.
    EXPECT_EQ (ServerKeys::root, "peltanotification");
    EXPECT_EQ (ServerKeys::status, "status");
    EXPECT_EQ (ServerKeys::token, "token");
    EXPECT_EQ (ServerKeys::profileImage, "profileImage");
    EXPECT_EQ (ServerKeys::filename, "filename");
    EXPECT_EQ (ServerKeys::executable, "executable");
    EXPECT_EQ (ProductKeys::productCode, "ProductCode");
    EXPECT_EQ (ProductKeys::buildNumber, "build_number");
    EXPECT_EQ (ProductKeys::contextMenuItems, "context_menu_items");
    EXPECT_EQ (FamilyKeys::idFamily, "id_family");
    EXPECT_EQ (KeystoreIds::root.toString(), "peltakeystore");
    EXPECT_EQ (SettingsIds::root.toString(), "CorvaneQuillet");
    EXPECT_EQ (SettingsIds::excludeFreeProductsFromInstallAll.toString(), "excludeFreeProductsFromInstallAll");
    // These are C strings, so EXPECT_STREQ compares their characters; EXPECT_EQ would compare
    // pointers.
    EXPECT_STREQ (ApiPaths::connectionCheck, "activation/company/1");
    EXPECT_STREQ (ApiHeaders::authorization, "Authorization: ");
    EXPECT_STREQ (AppInfo::version, "1.0.11");
    // The installer arguments are checked as exactly two tokens, in this order.
    EXPECT_EQ (InstallerArgs::unattendedArguments(), juce::StringArray ({ "--mode", "unattended" }));

    // Every product code must be 4 characters long and use only upper-case letters and digits.
    for (const auto& code : ProductCodes::codes)
        EXPECT_TRUE (code.length() == 4 && code.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) << code;
}

TEST_F (ConstantsTest, AddressesJoinCleanly)
{
    // With the override removed, the built-in backend address is used.
    environment.unset ("QUILLET_BACKEND_URL");
    const auto tokenUrl = WebLinks::backendUrl() + "installer/token";
    EXPECT_TRUE (tokenUrl.startsWith ("https://"));
    EXPECT_TRUE (tokenUrl.endsWith ("/api/installer/token"));
    // Apart from the scheme, no double slash may appear. The base ends in one slash and the
    // appended path starts without one, so "…/api/" + "installer/token" joins cleanly.
    EXPECT_FALSE (tokenUrl.fromFirstOccurrenceOf ("://", false, false).contains ("//"));
    EXPECT_TRUE (juce::URL (tokenUrl).isWellFormed());

    const auto apiKey = ApiHeaders::apiKey();
    EXPECT_TRUE (apiKey.startsWith ("Api-Key: "));
    // substring (9) skips "Api-Key: ", which is 9 characters long. The rest must split on '-' into
    // five lower-case hex groups of 8, 4, 4, 4 and 12 characters.
    const auto groups = juce::StringArray::fromTokens (apiKey.substring (9), "-", {});
    ASSERT_EQ (groups.size(), 5);
    const int lengths[] = { 8, 4, 4, 4, 12 };
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (groups[i].length() == lengths[i] && groups[i].containsOnly ("0123456789abcdef")) << groups[i];

    // The placeholder image URL keeps its query string when it is built.
    EXPECT_TRUE (AccountPlaceholder::imageUrl().toString (true).endsWith ("/avatar/?s=200&d=mp"));

    // Each override is used exactly as given, as the joined results below show.
    environment.set ("QUILLET_BACKEND_URL", "http://127.0.0.1:9000/api/");
    environment.set ("QUILLET_AVATAR_URL", "http://127.0.0.1:9000/avatars");
    environment.set ("QUILLET_API_KEY", "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ (WebLinks::backendUrl() + "installer/token", "http://127.0.0.1:9000/api/installer/token");
    EXPECT_EQ (AccountPlaceholder::imageUrl().toString (true), "http://127.0.0.1:9000/avatars/avatar/?s=200&d=mp");
    EXPECT_EQ (ApiHeaders::apiKey(), "Api-Key: 00000000-0000-0000-0000-000000000000");
}

TEST_F (ConstantsTest, KeystoreKeysFormOneWorkingPair)
{
    // With both overrides removed, the built-in keys are the ones tested.
    environment.unset ("QUILLET_KEYSTORE_READ_KEY");
    environment.unset ("QUILLET_KEYSTORE_WRITE_KEY");

    const auto read = KeystoreKeys::readKey();
    const auto write = KeystoreKeys::writeKey();
    EXPECT_EQ (read.length(), 259);
    EXPECT_EQ (write.length(), 513);
    // RSAKey's text form is two comma-separated parts. The part after the comma, which is the
    // modulus, must be the same in both keys for them to form a pair.
    EXPECT_EQ (read.fromFirstOccurrenceOf (",", false, false), write.fromFirstOccurrenceOf (",", false, false));

    // The plain text includes escaped XML, so the bytes must come back exactly.
    const juce::String secret ("<peltakeystore username=\"anne\" password=\"p&amp;ss\"/>");
    juce::MemoryBlock block (secret.toRawUTF8(), secret.getNumBytesAsUTF8());
    juce::BigInteger value;
    // The UTF-8 bytes are loaded into one big integer so that the keys can be applied to them.
    value.loadFromMemoryBlock (block);

    // Applying the write key must change the value, and the read key must then restore the
    // original text. That shows the two keys undo each other.
    juce::RSAKey (write).applyToValue (value);
    EXPECT_NE (value.toMemoryBlock(), block);
    juce::RSAKey (read).applyToValue (value);
    EXPECT_EQ (value.toMemoryBlock().toString(), secret);
}
