#include "CV_Constants.h"
#include "FileIdentity.h"
#include "IsolatedFolders.h"
#include "Settings.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
    /** One user's running copy of the program. Its calls run with that
        user's HOME, as they would in that user's own process; the shared
        folder is the same for every user.
    */
    class UserCopy
    {
    public:
        /** The user's home is the folder of that name in `homes`, read when
            the copy is used.
        */
        UserCopy (const juce::File& homes, const char* userName, testsupport::ScopedEnvironment& env)
            : folderOfHomes (homes), name (userName), environment (env)
        {
        }

        void start()
        {
            useHome();
            settings = std::make_unique<Settings> (nullptr);
        }

        void run (const std::function<void (Settings&)>& action)
        {
            useHome();
            action (*settings);
        }

        /** What the program does at its end: folder changes still unapplied
            are taken back, then it saves.
        */
        void quit()
        {
            run ([] (Settings& s)
            {
                if (s.hasUnappliedChanges())
                    s.discardChanges();

                s.save();
            });

            settings.reset();
        }

    private:
        void useHome()
        {
            environment.set ("HOME", folderOfHomes.getChildFile (name).getFullPathName());
        }

        const juce::File& folderOfHomes;
        const char* name;
        testsupport::ScopedEnvironment& environment;
        std::unique_ptr<Settings> settings;
    };

    const juce::String bobsVst3Folder ("/home/bob/vst3");
}

/** Ada and Bob, each with a home of their own, share the shared folder. */
class SharedSettingsTest : public testsupport::IsolatedFolders
{
protected:
    void SetUp() override
    {
        IsolatedFolders::SetUp();
        startAfresh();
    }

    void startAfresh()
    {
        for (auto* name : { "ada", "bob", "carol" })
            ASSERT_TRUE (home.getChildFile (name).deleteRecursively() && home.getChildFile (name).createDirectory());

        ASSERT_TRUE (shared.deleteRecursively() && shared.createDirectory());
    }

    /** What a copy started afresh (by a third user) reads from the files. */
    template <typename Function>
    auto readAtTheNextStart (Function&& read)
    {
        UserCopy carol (home, "carol", environment);
        carol.start();

        using Result = decltype (read (std::declval<Settings&>()));
        Result result {};
        carol.run ([&] (Settings& s) { result = read (s); });
        return result;
    }

    UserCopy ada { home, "ada", environment };
    UserCopy bob { home, "bob", environment };
};

//==============================================================================
// While Ada's copy runs, Bob's saves a new VST3 folder and ends. Whatever
// Ada does before and after, neither her saves nor Bob's take the other's
// changes away.
TEST_F (SharedSettingsTest, WhatEachUserChangedStaysWhateverTheOtherSaves)
{
    using Action = std::function<void (Settings&)>;
    const Action nothing = [] (Settings&) {};

    struct Case
    {
        const char* what;
        Action beforeBobSaves, afterBobSaves;
        juce::String vstFolder;   // empty: the one of the first start
        bool installsVst3, rendersWithOpenGL;
    };

    const Case cases[] =
    {
        { "Ada changes nothing", nothing, nothing, {}, true, false },
        { "Ada turns OpenGL on", nothing, [] (Settings& s) { s.getOpenGLRenderValue() = true; }, {}, true, true },
        { "Ada turns VST3 off and applies before Bob saves",
          [] (Settings& s) { s.getVST3InstallValue() = false; s.applyChanges(); }, nothing, {}, false, false },
        { "Ada turns VST3 off before Bob saves and applies after",
          [] (Settings& s) { s.getVST3InstallValue() = false; }, [] (Settings& s) { s.applyChanges(); }, {}, false, false },
        { "Ada sets the VST folder and applies after Bob saves",
          [] (Settings& s) { s.getVSTPathValue() = "/home/ada/vst"; }, [] (Settings& s) { s.applyChanges(); },
          "/home/ada/vst", true, false },
        { "Ada sets a VST3 folder and never applies it",
          [] (Settings& s) { s.getVST3PathValue() = "/home/ada/vst3"; }, nothing, {}, true, false },
        { "Ada sets a VST3 folder and cancels it after Bob saves",
          [] (Settings& s) { s.getVST3PathValue() = "/home/ada/vst3"; }, [] (Settings& s) { s.discardChanges(); },
          {}, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startAfresh();
        const auto firstVstFolder = home.getChildFile ("ada/.vst").getFullPathName();

        ada.start();
        bob.start();

        ada.run (c.beforeBobSaves);
        bob.run ([] (Settings& s) { s.getVST3PathValue() = bobsVst3Folder; s.applyChanges(); });
        bob.quit();
        ada.run (c.afterBobSaves);
        ada.quit();

        EXPECT_EQ (readAtTheNextStart ([] (Settings& s) { return s.getVST3PathValue().toString(); }), bobsVst3Folder);
        EXPECT_EQ (readAtTheNextStart ([] (Settings& s) { return s.getVSTPathValue().toString(); }),
                   c.vstFolder.isNotEmpty() ? c.vstFolder : firstVstFolder);
        EXPECT_EQ (readAtTheNextStart ([] (Settings& s) { return (bool) s.getVST3InstallValue().getValue(); }), c.installsVst3);
        EXPECT_EQ (readAtTheNextStart ([] (Settings& s) { return (bool) s.getOpenGLRenderValue().getValue(); }), c.rendersWithOpenGL);
    }
}

// A copy that changed nothing, or took back what it changed, leaves every
// file as it found it: the same file, never written again.
TEST_F (SharedSettingsTest, ACopyWithNothingChangedLeavesTheFilesUntouched)
{
    using Action = std::function<void (Settings&)>;

    const std::pair<const char*, Action> cases[] =
    {
        { "nothing done",                   [] (Settings&) {} },
        { "OpenGL on and off again",        [] (Settings& s) { s.getOpenGLRenderValue() = true; s.getOpenGLRenderValue() = false; } },
        { "dark mode on and off again",     [] (Settings& s) { s.getDarkModeValue() = true; s.getDarkModeValue() = false; } },
        { "a folder set and cancelled",     [] (Settings& s) { s.getVSTPathValue() = "/elsewhere"; s.discardChanges(); } },
        { "a folder set and not applied",   [] (Settings& s) { s.getVST3PathValue() = "/elsewhere"; } },
        { "two formats switched off and cancelled",
          [] (Settings& s) { s.getVSTInstallValue() = false; s.getVST3InstallValue() = false; s.discardChanges(); } },
        { "a format switched off and on, and left",
          [] (Settings& s) { s.getVSTInstallValue() = false; s.getVSTInstallValue() = true; } },
        { "the folders reset to what they are", [] (Settings& s) { s.setDefaultPaths(); s.applyChanges(); } },
    };

    const juce::File files[] = { AppPaths::configFile(), AppPaths::commonSettingsFile(),
                                 home.getChildFile ("ada/.config/Corvane/Quillet/Settings.xml") };

    ada.start();
    ada.quit();

    for (const auto& [what, action] : cases)
    {
        SCOPED_TRACE (what);
        std::vector<platform::FileIdentity> before;

        for (const auto& file : files)
        {
            ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
            before.push_back (platform::FileIdentity::of (file));
        }

        ada.start();
        ada.run (action);
        ada.quit();

        for (size_t i = 0; i < std::size (files); ++i)
            EXPECT_TRUE (platform::FileIdentity::of (files[i]) == before[i]) << files[i].getFileName();
    }
}

// Settings.xml is the user's alone, but a hand edit or a dotfile manager
// may change it while the program runs: what the program did not change
// stays as they left it.
TEST_F (SharedSettingsTest, AnEditOfThePerUserFileWhileTheProgramRunsIsKept)
{
    const auto file = home.getChildFile ("ada/.config/Corvane/Quillet/Settings.xml");

    ada.start();
    ada.run ([] (Settings& s) { s.getDarkModeValue() = true; });
    ASSERT_TRUE (file.replaceWithText (file.loadFileAsString().replace ("outlineFocus=\"0\"", "outlineFocus=\"1\"")));
    ada.quit();

    ada.start();
    ada.run ([] (Settings& s)
    {
        EXPECT_TRUE ((bool) s.getDarkModeValue().getValue());
        EXPECT_TRUE ((bool) s.getOutlineFocusValue().getValue());
    });
}

// A shared file that another copy took away or left damaged while this one
// ran gets this copy's whole tree at its next save; damaged bytes are kept
// aside first, once however often they come back.
TEST_F (SharedSettingsTest, AFileGoneOrDamagedSinceTheStartGetsThisCopysWholeTree)
{
    const auto config = AppPaths::configFile();
    const auto keptAside = [&config]
    {
        return config.getParentDirectory().findChildFiles (juce::File::findFiles, false, "CV_Config.damaged-*.xml");
    };

    const std::pair<const char*, std::function<bool()>> cases[] =
    {
        { "gone",    [&config] { return config.deleteFile(); } },
        { "damaged", [&config] { return config.replaceWithText ("<CorvaneQuillet><VST3_path value=\"/cut"); } },
    };

    for (const auto& [what, spoil] : cases)
    {
        SCOPED_TRACE (what);
        startAfresh();
        ada.start();

        for (const auto* folder : { "/home/ada/vst", "/home/ada/other-vst" })
        {
            ASSERT_TRUE (spoil());
            ada.run ([folder] (Settings& s) { s.getVSTPathValue() = folder; s.applyChanges(); });

            EXPECT_EQ (readAtTheNextStart ([] (Settings& s) { return s.getVSTPathValue().toString(); }), folder);
            EXPECT_EQ (readAtTheNextStart ([] (Settings& s) { return s.getVST3PathValue().toString(); }),
                       home.getChildFile ("ada/.vst3").getFullPathName());

            const auto kept = keptAside();
            ASSERT_EQ (kept.size(), juce::String (what) == "damaged" ? 1 : 0);

            if (! kept.isEmpty())
            {
                EXPECT_EQ (kept[0].loadFileAsString(), "<CorvaneQuillet><VST3_path value=\"/cut");
            }
        }

        ada.quit();
    }
}

//==============================================================================
namespace
{
    /** What the configuration file says now, as another start would read it. */
    std::string configSays (const char* node, const char* attribute)
    {
        const auto xml = juce::parseXML (AppPaths::configFile());
        const auto* element = xml != nullptr ? xml->getChildByName (node) : nullptr;
        return (element != nullptr ? element->getStringAttribute (attribute, "(none)") : "(no node)").toStdString();
    }

    const auto bobTurnsVstOff    = [] (Settings& s) { s.getVSTInstallValue() = false; s.applyChanges(); };
    const auto bobTurnsVst3Off   = [] (Settings& s) { s.getVST3InstallValue() = false; s.applyChanges(); };
    const auto bobSetsVst3Folder = [] (Settings& s) { s.getVST3PathValue() = bobsVst3Folder; s.applyChanges(); };
    const auto bobTurnsOpenGLOn  = [] (Settings& s) { s.getOpenGLRenderValue() = true; s.save(); };
}

// Nothing unapplied ever goes into a file, so a cancel, or a quit that
// takes unapplied changes back, has nothing to put back there: what Bob
// saved meanwhile stays, and Ada's copy writes no shared file at all.
TEST_F (SharedSettingsTest, ACancelOrAQuitWithUnappliedChangesWritesNothingOverAnotherUsersSave)
{
    using Action = std::function<void (Settings&)>;

    struct Case
    {
        const char* what;
        Action adaBefore, bob, adaAfter;
        const char* vstInstall;
        const char* vst3Install;
    };

    const Case cases[] =
    {
        { "Ada switches VST and VST3 off, Bob saves VST off, Ada cancels",
          [] (Settings& s) { s.getVSTInstallValue() = false; s.getVST3InstallValue() = false; }, bobTurnsVstOff,
          [] (Settings& s) { s.discardChanges(); }, "0", "1" },
        { "Ada switches VST off and on, Bob saves VST off, Ada quits",
          [] (Settings& s) { s.getVSTInstallValue() = false; s.getVSTInstallValue() = true; }, bobTurnsVstOff,
          [] (Settings&) {}, "0", "1" },
        { "Ada switches VST3 off and VST off, Bob saves VST off, Ada quits",
          [] (Settings& s) { s.getVST3InstallValue() = false; s.getVSTInstallValue() = false; }, bobTurnsVstOff,
          [] (Settings&) {}, "0", "1" },
    };

    const juce::File sharedFiles[] = { AppPaths::configFile(), AppPaths::commonSettingsFile() };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startAfresh();

        ada.start();
        bob.start();
        ada.run (c.adaBefore);
        bob.run (c.bob);
        bob.quit();

        std::vector<platform::FileIdentity> afterBob;

        for (const auto& file : sharedFiles)
            afterBob.push_back (platform::FileIdentity::of (file));

        ada.run (c.adaAfter);
        ada.quit();

        EXPECT_EQ (configSays ("VST_path", "install"), std::string (c.vstInstall));
        EXPECT_EQ (configSays ("VST3_path", "install"), std::string (c.vst3Install));

        for (size_t i = 0; i < std::size (sharedFiles); ++i)
            EXPECT_TRUE (platform::FileIdentity::of (sharedFiles[i]) == afterBob[i]) << sharedFiles[i].getFileName() << " was written";
    }
}

// Ada's apply, or her save of a switch that takes effect at once, writes
// every value she set as her page shows it, also where that is what she
// read at her start and Bob has saved something else since. What she never
// set stays as Bob saved it.
TEST_F (SharedSettingsTest, WhatAUserSetGoesIntoTheFileAsTheirPageShowsIt)
{
    using Action = std::function<void (Settings&)>;

    struct Case
    {
        const char* what;
        Action adaBefore, bob, adaAfter;
        const char* node;
        const char* attribute;
        std::function<juce::String()> expected;
    };

    const auto adasDefault = [this] (const char* folder) { return [this, folder] { return home.getChildFile ("ada").getChildFile (folder).getFullPathName(); }; };
    const auto text = [] (const char* t) { return [t] { return juce::String (t); }; };

    const Case cases[] =
    {
        { "Ada switches VST3 off and on and applies, after Bob saved VST3 off",
          [] (Settings& s) { s.getVST3InstallValue() = false; s.getVST3InstallValue() = true; }, bobTurnsVst3Off,
          [] (Settings& s) { s.applyChanges(); }, "VST3_path", "install", text ("1") },
        { "Ada resets the folders and applies, after Bob saved a VST3 folder",
          [] (Settings& s) { s.setDefaultPaths(); }, bobSetsVst3Folder,
          [] (Settings& s) { s.applyChanges(); }, "VST3_path", "value", adasDefault (".vst3") },
        { "Ada resets the folders, Bob saves a VST3 folder, Ada applies",
          [] (Settings&) {}, bobSetsVst3Folder,
          [] (Settings& s) { s.setDefaultPaths(); s.applyChanges(); }, "VST3_path", "value", adasDefault (".vst3") },
        { "Ada switches VST3 off and on, Bob saves VST3 off, Ada applies a VST folder",
          [] (Settings& s) { s.getVST3InstallValue() = false; s.getVST3InstallValue() = true; }, bobTurnsVst3Off,
          [] (Settings& s) { s.getVSTPathValue() = "/home/ada/vst"; s.applyChanges(); }, "VST3_path", "install", text ("1") },
        { "Ada applies a VST folder she never changed VST3 in, after Bob saved VST3 off",
          [] (Settings&) {}, bobTurnsVst3Off,
          [] (Settings& s) { s.getVSTPathValue() = "/home/ada/vst"; s.applyChanges(); }, "VST3_path", "install", text ("0") },
        { "Ada cancels a reset, then applies a VST folder, after Bob saved a VST3 folder",
          [] (Settings& s) { s.setDefaultPaths(); s.discardChanges(); }, bobSetsVst3Folder,
          [] (Settings& s) { s.getVSTPathValue() = "/home/ada/vst"; s.applyChanges(); }, "VST3_path", "value", text ("/home/bob/vst3") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startAfresh();

        ada.start();
        bob.start();
        ada.run (c.adaBefore);
        bob.run (c.bob);
        bob.quit();
        ada.run (c.adaAfter);

        EXPECT_EQ (configSays (c.node, c.attribute), c.expected().toStdString());
        ada.quit();
        EXPECT_EQ (configSays (c.node, c.attribute), c.expected().toStdString()) << "after Ada's quit";
    }

    // The same for a setting that takes effect at once, saved at the quit.
    startAfresh();
    ada.start();
    bob.start();
    ada.run ([] (Settings& s) { s.getOpenGLRenderValue() = true; s.getOpenGLRenderValue() = false; });
    bob.run (bobTurnsOpenGLOn);
    bob.quit();
    ada.quit();

    EXPECT_FALSE (readAtTheNextStart ([] (Settings& s) { return (bool) s.getOpenGLRenderValue().getValue(); }));
}
