/*
 * Checks where the platform folders resolve and what the platform settings read, using the home
 * and environment members the fixture gives. The first test sets or clears QUILLET_SHARED_DIR and
 * XDG_DATA_HOME for each row and expects the shared folder and the default resources folder to be
 * the same folder each time. It then checks the folders that follow home alone. The second test
 * clears the settings' variables to read the built-in defaults, then sets them to read the
 * overrides and how their trailing slashes are normalised.
 */
#include "IsolatedFolders.h"
#include "PlatformFolders.h"
#include "PlatformSettings.h"

using namespace platform;

class PlatformFoldersTest : public testsupport::IsolatedFolders {};

TEST_F (PlatformFoldersTest, FoldersFollowHomeAndTheSharedSettings)
{
    struct Case
    {
        const char* sharedDir;
        const char* dataHome;
        juce::String expectedShared;   // relative to HOME
    };

    // Both variables are set or cleared afresh for every row, so no row depends on what the one
    // before left behind.
    const Case cases[] =
    {
        { "shared", nullptr,      "shared" },           // QUILLET_SHARED_DIR wins
        { "shared", "xdg",        "shared" },
        { nullptr,  "xdg",        "xdg" },              // then XDG_DATA_HOME
        { nullptr,  nullptr,      ".local/share" },     // then the default
        { nullptr,  "relative",   ".local/share" },     // a relative XDG value is ignored
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sharedDir ? c.sharedDir : "-") + " / " + (c.dataHome ? c.dataHome : "-"));

        if (c.sharedDir != nullptr)  environment.set ("QUILLET_SHARED_DIR", home.getChildFile (c.sharedDir).getFullPathName());
        else                         environment.unset ("QUILLET_SHARED_DIR");

        // "relative" is set as the bare word, not as a path under home, so that row checks that a
        // relative XDG_DATA_HOME falls back to .local/share.
        if (c.dataHome == nullptr)                      environment.unset ("XDG_DATA_HOME");
        else if (juce::String (c.dataHome) == "relative") environment.set ("XDG_DATA_HOME", "relative");
        else                                            environment.set ("XDG_DATA_HOME", home.getChildFile (c.dataHome).getFullPathName());

        EXPECT_EQ (PlatformFolders::getSharedFolder(), home.getChildFile (c.expectedShared));
        // The default resources folder is expected to follow exactly the same order as the shared
        // folder.
        EXPECT_EQ (PlatformFolders::getDefaultResourcesFolder(), home.getChildFile (c.expectedShared));
    }

    // These four do not depend on either variable, so they are checked once, with whatever the
    // last row left set.
    EXPECT_EQ (PlatformFolders::getUserDataFolder(), home.getChildFile (".config"));
    EXPECT_EQ (PlatformFolders::getDefaultApplicationFolder(), home.getChildFile (".local/opt"));
    EXPECT_EQ (PlatformFolders::getDefaultVstFolder(), home.getChildFile (".vst"));
    EXPECT_EQ (PlatformFolders::getDefaultVst3Folder(), home.getChildFile (".vst3"));
}

TEST_F (PlatformFoldersTest, SettingsHaveDefaultsAndHonourOverrides)
{
    // All six are cleared so that the defaults are read, whatever environment the tests were
    // started with.
    for (auto* name : { "QUILLET_BACKEND_URL", "QUILLET_PORTAL_URL", "QUILLET_AVATAR_URL",
                        "QUILLET_API_KEY", "QUILLET_KEYSTORE_READ_KEY", "QUILLET_KEYSTORE_WRITE_KEY" })
        environment.unset (name);

    EXPECT_TRUE (PlatformSettings::getBackendUrl().startsWith ("https://"));
    EXPECT_TRUE (PlatformSettings::getBackendUrl().endsWith ("/api/"));
    EXPECT_TRUE (PlatformSettings::getPortalUrl().startsWith ("https://"));
    EXPECT_FALSE (PlatformSettings::getPortalUrl().endsWithChar ('/'));
    // Only the lengths of the built-in keys are checked, never their values.
    EXPECT_EQ (PlatformSettings::getApiKey().length(), 36);
    EXPECT_EQ (PlatformSettings::getKeystoreReadKey().length(), 259);
    EXPECT_EQ (PlatformSettings::getKeystoreWriteKey().length(), 513);

    environment.set ("QUILLET_BACKEND_URL", "http://127.0.0.1:8080/api");
    environment.set ("QUILLET_PORTAL_URL", "http://127.0.0.1:8081/");
    environment.set ("QUILLET_API_KEY", "test-key");

    // The two URLs are normalised in opposite ways: ".../api" reads back as ".../api/", while
    // "...:8081/" loses its slash.
    EXPECT_EQ (PlatformSettings::getBackendUrl(), "http://127.0.0.1:8080/api/");
    EXPECT_EQ (PlatformSettings::getPortalUrl(), "http://127.0.0.1:8081");
    EXPECT_EQ (PlatformSettings::getApiKey(), "test-key");

    environment.set ("QUILLET_API_KEY", "");   // empty means "not set"
    EXPECT_EQ (PlatformSettings::getApiKey().length(), 36);
}
