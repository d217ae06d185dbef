/*
 * Tests a settings object that, as soon as it is constructed, reads, repairs or creates three XML
 * files: a per-user settings file under the fixture's `home`, and a common settings file and a
 * configuration file of install folders under its `shared` folder. Folder edits made through the
 * returned `juce::Value`s notify listeners with "changed" and stay pending. `applyChanges` writes
 * them and reports "applied" or "failed", and `discardChanges` takes them back. Most checks
 * compare whole file texts with the default strings below, so any change in attribute order, line
 * ends or indentation shows up. Further tests use POSIX calls to inspect file modes and inodes,
 * and switch a thread's file-system user to act as another user. The remaining tests cover
 * damaged, re-encoded, linked, unreadable and left-over files.
 */
#include "ApiManager.h"
#include "CV_Constants.h"
#include "CV_ImagesCache.h"
#include "FileModes.h"
#include "IsolatedFolders.h"
#include "KeyStore.h"
#include "Settings.h"
#include "Trash.h"

#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

namespace
{
    // Every default text below begins with this declaration and a blank line, written with CRLF
    // line ends, so a file matches only if the save writes exactly this.
    const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n");

    // Exact text a first start writes to the per-user file; the comparisons are textual, so the
    // attribute order here is the order the file must have.
    const juce::String defaultUserFile = header
        + "<Settings darkMode=\"0\" outlineFocus=\"0\" showWelcomePage=\"1\" excludeFreeProductsFromInstallAll=\"1\"/>\r\n";

    // The common settings file starts with only `openGLRender`, switched off.
    const juce::String defaultCommonFile = header + "<Settings openGLRender=\"0\"/>\r\n";

    // Creates the parent folder, then overwrites the file. An ASSERT in a void helper returns only
    // from the helper, so the calling test goes on after a failure here.
    void writeFile (const juce::File& file, const juce::String& text)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // The text is written as UTF-8 with no byte-order mark and with "\n" line ends, so any
        // file the program rewrites is told apart by its CRLF.
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
    }

    // Records each callback's name in the order it arrives, so a test can compare the whole
    // sequence of events at once.
    struct RecordingListener : public Settings::Listener
    {
        void settingsChanged() override    { events.add ("changed"); }
        // The hook runs after "applied" is recorded, so a test can inspect the settings at the
        // moment each apply is announced.
        void settingsApplied() override    { events.add ("applied"); if (onApplied) onApplied(); }
        void settingsApplyFailed() override { events.add ("failed"); }

        juce::StringArray events;
        // Empty unless a test sets it; only the discard test uses it.
        std::function<void()> onApplied;
    };

    // While it exists it is the process-wide JUCE logger, so messages written through
    // `juce::Logger` are collected here; the destructor only clears the logger and restores no
    // earlier one.
    struct CapturingLogger : public juce::Logger
    {
        CapturingLogger()   { juce::Logger::setCurrentLogger (this); }
        ~CapturingLogger() override   { juce::Logger::setCurrentLogger (nullptr); }

        // Called by `juce::Logger::writeToLog` for each message while this object is the current
        // logger.
        void logMessage (const juce::String& message) override   { lines.add (message); }

        juce::StringArray lines;
    };
}

// `home` and `shared` come from `IsolatedFolders`; each expected path and the expected
// configuration text are derived from them.
class SettingsTest : public testsupport::IsolatedFolders
{
protected:
    // Absolute path of a location under the test's home; default folders such as ".vst" are
    // expected here.
    juce::String path (const juce::String& relative) const     { return home.getChildFile (relative).getFullPathName(); }

    // Expected configuration text after a first start: the resources path is the shared folder
    // itself, the application and VST folders sit under home with install on, and AU and AAX are
    // empty with install off. The fixture folders are spliced in, which is why the first test
    // bounds their length.
    juce::String defaultConfigFile() const
    {
        return header
            + "<CorvaneQuillet>\r\n"
              "  <Resources_path value=\"" + shared.getFullPathName() + "\"/>\r\n"
              "  <Application_path value=\"" + path (".local/opt") + "\"/>\r\n"
              "  <AU_path value=\"\" install=\"0\"/>\r\n"
              "  <VST_path value=\"" + path (".vst") + "\" install=\"1\"/>\r\n"
              "  <VST3_path value=\"" + path (".vst3") + "\" install=\"1\"/>\r\n"
              "  <AAX_path value=\"\" install=\"0\"/>\r\n"
              "</CorvaneQuillet>\r\n";
    }

    // `loadFileAsString` gives an empty string for a missing file, so a file that was never
    // written compares as "".
    static juce::String read (const juce::File& file)   { return file.loadFileAsString(); }

    // Byte-for-byte check of all three files against the first-start texts; tests use it to show
    // that a discard, a failure or a plain value change wrote nothing.
    void expectDefaultFiles() const
    {
        EXPECT_EQ (read (AppPaths::userSettingsFile()), defaultUserFile);
        EXPECT_EQ (read (AppPaths::commonSettingsFile()), defaultCommonFile);
        EXPECT_EQ (read (AppPaths::configFile()), defaultConfigFile());
    }

    // An undo manager owned by the test; the first test checks that a first start leaves nothing
    // on it to undo.
    juce::UndoManager ownerUndoManager;
};

//==============================================================================
TEST_F (SettingsTest, FirstStartWritesTheThreeFilesWithLinuxDefaults)
{
    // The folders used here are short enough that no attribute line wraps.
    ASSERT_LT (path (".local/opt").length(), 45);

    // Construction alone creates all three files.
    Settings settings (&ownerUndoManager);

    // The per-user file ends up under home and the configuration file under the shared folder, so
    // each test touches only its own isolated roots.
    EXPECT_EQ (AppPaths::userSettingsFile(), home.getChildFile (".config/Corvane/Quillet/Settings.xml"));
    EXPECT_EQ (AppPaths::configFile(), shared.getChildFile ("Corvane/Quillet/CV_Config.xml"));
    expectDefaultFiles();

    // Writing the defaults is not a pending edit, and nothing is put on the owner's undo manager.
    EXPECT_FALSE (settings.hasUnappliedChanges());
    EXPECT_FALSE (ownerUndoManager.canUndo());
    EXPECT_FALSE (settings.getDarkModeValue().getValue());
    EXPECT_TRUE (settings.getShowWelcomePageValue().getValue());
    EXPECT_TRUE (settings.getExcludeFreeProductsFromInstallAllValue().getValue());
    EXPECT_FALSE (settings.getOpenGLRenderValue().getValue());
    EXPECT_EQ (settings.getVSTPathValue().toString(), path (".vst"));
    EXPECT_TRUE (settings.getVST3InstallValue().getValue());
    EXPECT_FALSE (settings.getAAXInstallValue().getValue());
    EXPECT_FALSE (settings.getAUInstallValue().getValue());
}

TEST_F (SettingsTest, DiscardRightAfterFirstStartEnds)
{
    Settings settings (nullptr);
    RecordingListener listener;
    settings.addListener (&listener);

    // With no edits pending, a discard must send no callback and write no file.
    settings.discardChanges();

    EXPECT_TRUE (listener.events.isEmpty());
    EXPECT_FALSE (settings.hasUnappliedChanges());
    expectDefaultFiles();
    settings.removeListener (&listener);
}

TEST_F (SettingsTest, UnreadableFilesAreReplacedByDefaults)
{
    // Each text is unusable as a configuration file: a different root, the expected root in
    // another letter case (so the root name is compared case-sensitively), no XML at all, or
    // nothing.
    const juce::String brokenConfigs[] =
    {
        "<?xml version=\"1.0\"?>\n<Settings openGLRender=\"1\"/>\n",   // another root
        "<corvanequillet><VST_path value=\"/x\"/></corvanequillet>",   // root in other case
        "not xml at all",
        "",
    };

    for (auto& text : brokenConfigs)
    {
        writeFile (AppPaths::configFile(), text);
        // The common file is given the configuration file's root instead of Settings, so it is
        // rejected too.
        writeFile (AppPaths::commonSettingsFile(), "<CorvaneQuillet openGLRender=\"1\"/>");
        // The per-user file is not XML at all.
        writeFile (AppPaths::userSettingsFile(), "darkMode=1");

        // Each start replaces all three files with the defaults, and that replacement does not
        // count as an unapplied change.
        Settings settings (nullptr);
        expectDefaultFiles();
        // The streamed text names the failing input in the test output.
        EXPECT_FALSE (settings.hasUnappliedChanges()) << text;
    }
}

TEST_F (SettingsTest, PathNodeWithoutValueIsRepairedAndTheRestKept)
{
    // A configuration file with LF line ends, an extra `build` attribute, a `VST_path` node with
    // no `value`, and an unknown child that holds both text and an element.
    writeFile (AppPaths::configFile(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<CorvaneQuillet build=\"7\">\n"
               "  <Application_path value=\"/opt/audio\"/>\n"
               "  <Resources_path value=\"/srv/res\"/>\n"
               "  <VST_path install=\"0\"/>\n"
               "  <VST3_path value=\"/v3\"/>\n"
               "  <Extra colour=\"red\">text is dropped<Inner/></Extra>\n"
               "  <AU_path value=\"\" install=\"0\"/>\n"
               "  <AAX_path value=\"/aax\" install=\"1\"/>\n"
               "</CorvaneQuillet>\n");
    // A per-user file with a custom attribute and without most of the defaults.
    writeFile (AppPaths::userSettingsFile(), "<Settings darkMode=\"1\" custom=\"kept\"/>");

    Settings settings (nullptr);
    RecordingListener listener;
    settings.addListener (&listener);

    // Only the `VST_path` node is repaired. Its existing `install` attribute takes the default "1"
    // in place, and `value` is appended after it. The unknown child keeps its element but loses
    // its text, `build` stays, and the whole file is rewritten with CRLF and two-space
    // indentation.
    EXPECT_EQ (read (AppPaths::configFile()),
               header
               + "<CorvaneQuillet build=\"7\">\r\n"
                 "  <Application_path value=\"/opt/audio\"/>\r\n"
                 "  <Resources_path value=\"/srv/res\"/>\r\n"
                 "  <VST_path install=\"1\" value=\"" + path (".vst") + "\"/>\r\n"
                 "  <VST3_path value=\"/v3\"/>\r\n"
                 "  <Extra colour=\"red\">\r\n"
                 "    <Inner/>\r\n"
                 "  </Extra>\r\n"
                 "  <AU_path value=\"\" install=\"0\"/>\r\n"
                 "  <AAX_path value=\"/aax\" install=\"1\"/>\r\n"
                 "</CorvaneQuillet>\r\n");

    // The per-user file is taken as it is: nothing missing is filled in, and
    // with nothing changed in it, it is not written.
    EXPECT_EQ (read (AppPaths::userSettingsFile()), "<Settings darkMode=\"1\" custom=\"kept\"/>");
    // The per-user value is read from the file as it stands.
    EXPECT_TRUE (settings.getDarkModeValue().getValue());
    // `showWelcomePage` is absent, so its Value holds an empty var, which reads as false rather
    // than as the default true.
    EXPECT_FALSE (settings.getShowWelcomePageValue().getValue());
    // Confirms the property is absent rather than written as false.
    EXPECT_FALSE (settings.getUserSettings().hasProperty (SettingsIds::showWelcomePage));

    // The repair is not a change of the user's: nothing to apply or discard.
    EXPECT_FALSE (settings.hasUnappliedChanges());
    // The repair is neither pending nor reverted, so the discard sends no event.
    settings.discardChanges();
    EXPECT_TRUE (listener.events.isEmpty());
    // The product folder is the kept `Application_path`, then a fixed company folder, then the
    // product name.
    EXPECT_EQ (settings.getProductFolder ("Alpha"), juce::File ("/opt/audio/Corvane/Alpha"));
    settings.removeListener (&listener);
}

//==============================================================================
TEST_F (SettingsTest, FolderChangeNotifiesOnceAndWritesNothing)
{
    Settings settings (nullptr);
    RecordingListener listener;
    settings.addListener (&listener);
    // Adding the same listener twice still yields a single "changed" per edit below.
    settings.addListener (&listener);   // a listener is held once

    // The returned `juce::Value` refers to the property in the settings tree, so assigning to it
    // changes the setting.
    auto vst = settings.getVSTPathValue();
    // A folder edit sends "changed" at once, but reaches no file before an apply.
    vst = path ("plugins");

    EXPECT_EQ (listener.events, juce::StringArray ("changed"));
    EXPECT_TRUE (settings.hasUnappliedChanges());
    expectDefaultFiles();

    // Assigning the same text is not a property change, so no listener is called.
    vst = path ("plugins");   // the same text changes nothing
    EXPECT_EQ (listener.events.size(), 1);

    // Per-user and shared settings are not folder changes.
    settings.getDarkModeValue() = true;
    settings.getOpenGLRenderValue() = true;
    // Edits to per-user or common settings send no "changed" and, as the next line shows, write no
    // file; only folder properties count as unapplied.
    EXPECT_EQ (listener.events.size(), 1);
    expectDefaultFiles();
    settings.removeListener (&listener);
}

TEST_F (SettingsTest, ApplySavesAndNotifies)
{
    Settings settings (nullptr);
    RecordingListener listener;
    settings.addListener (&listener);

    // Turning VST3 install off is a folder edit; the apply writes it and then sends "applied".
    settings.getVST3InstallValue() = false;
    settings.applyChanges();

    EXPECT_EQ (listener.events, juce::StringArray ({ "changed", "applied" }));
    EXPECT_FALSE (settings.hasUnappliedChanges());
    // The flag is written as "0" in the same attribute order as the defaults.
    EXPECT_TRUE (read (AppPaths::configFile()).contains ("<VST3_path value=\"" + path (".vst3") + "\" install=\"0\"/>"));

    // Nothing left to discard after an apply.
    settings.discardChanges();
    // The apply left nothing to discard, so the event count stays at two and the value stays
    // false.
    EXPECT_EQ (listener.events.size(), 2);
    EXPECT_FALSE (settings.getVST3InstallValue().getValue());

    // Applying with nothing changed still saves and notifies.
    ASSERT_TRUE (AppPaths::userSettingsFile().deleteFile());
    // Even with nothing pending, an apply saves all files, recreating the deleted per-user file,
    // and sends "applied".
    settings.applyChanges();
    EXPECT_EQ (listener.events.size(), 3);
    // The recreated per-user file matches the first-start text exactly.
    EXPECT_EQ (read (AppPaths::userSettingsFile()), defaultUserFile);
    settings.removeListener (&listener);
}

// A folder that is not empty where the configuration file belongs stands
// for a disk that refuses the write (tests run as root, whom file modes do
// not stop).
TEST_F (SettingsTest, AnApplyThatCannotSaveIsReportedAndKeepsTheChanges)
{
    // Failures leave the settings in memory unchanged; the listener sees "failed" instead of
    // "applied".
    Settings settings (nullptr);
    RecordingListener listener;
    settings.addListener (&listener);
    // Installed so that the failed saves below log to it instead of to any other logger.
    CapturingLogger logger;
    const auto config = AppPaths::configFile();
    // Replaces the configuration file with a folder that holds a file. Writing the configuration
    // file then fails even for root, and the lambda returns true only if both steps worked.
    const auto blockConfig = [&config] { return config.deleteFile() && config.getChildFile ("in the way").create().wasOk(); };

    // Failed, then taken back: the undo steps are still there.
    settings.getVSTPathValue() = "/first";
    ASSERT_TRUE (blockConfig());
    // The failed write keeps `/first` as a pending edit, so it can still be retried or discarded.
    settings.applyChanges();

    // "failed" takes the place of "applied"; no other event follows the "changed" of the edit.
    EXPECT_EQ (listener.events, juce::StringArray ({ "changed", "failed" }));
    EXPECT_TRUE (settings.hasUnappliedChanges());
    EXPECT_EQ (settings.getVSTPathValue().toString(), "/first");

    // With the blocking folder gone the discard could write, but it must not.
    ASSERT_TRUE (config.deleteRecursively());
    settings.discardChanges();
    EXPECT_EQ (settings.getVSTPathValue().toString(), path (".vst"));
    EXPECT_FALSE (settings.hasUnappliedChanges());
    // A discard takes the edit back in memory only, so the file stays missing.
    EXPECT_FALSE (config.exists()) << "a discard writes nothing";

    // The next save finds the file gone and writes the folders as applied.
    EXPECT_TRUE (settings.save());
    // A plain save writes the folders as last applied, which are still the defaults because
    // `/first` never reached the disk.
    EXPECT_EQ (read (config), defaultConfigFile());

    // Failed, then tried again once the file can be written.
    listener.events.clear();
    // Second round: the apply fails again, then succeeds once the blocking folder is removed.
    settings.getVSTPathValue() = "/second";
    ASSERT_TRUE (blockConfig());
    settings.applyChanges();
    ASSERT_TRUE (config.deleteRecursively());
    // The retry writes the pending `/second` and sends "applied".
    settings.applyChanges();

    // One "changed" for the edit, one "failed", then one "applied" for the successful retry.
    EXPECT_EQ (listener.events, juce::StringArray ({ "changed", "failed", "applied" }));
    EXPECT_FALSE (settings.hasUnappliedChanges());
    EXPECT_TRUE (read (config).contains ("<VST_path value=\"/second\" install=\"1\"/>"));

    // A per-user file that cannot be written says nothing of the folders:
    // once the configuration file holds them they are applied, and no
    // cancel can leave them there unseen.
    listener.events.clear();
    const auto user = AppPaths::userSettingsFile();
    // The per-user file is blocked the same way as the configuration file was above.
    ASSERT_TRUE (user.deleteFile() && user.getChildFile ("in the way").create().wasOk());
    settings.getDarkModeValue() = true;
    settings.getVSTPathValue() = "/third";
    // The folder edit reaches the configuration file while the dark-mode change cannot be saved.
    settings.applyChanges();

    // The apply counts as successful because the configuration file was written; the per-user
    // failure does not turn it into "failed".
    EXPECT_EQ (listener.events, juce::StringArray ({ "changed", "applied" }));
    EXPECT_FALSE (settings.hasUnappliedChanges());
    EXPECT_TRUE (read (config).contains ("<VST_path value=\"/third\" install=\"1\"/>"));
    // `save` reports false while any file it must write cannot be written.
    EXPECT_FALSE (settings.save()) << "the per-user file is still in the way";

    // Once the per-user file can be written, the next save writes the pending dark-mode value.
    ASSERT_TRUE (user.deleteRecursively());
    EXPECT_TRUE (settings.save());
    EXPECT_TRUE (read (user).contains ("darkMode=\"1\""));
    settings.removeListener (&listener);
}

// Nothing unapplied was ever written, so the steps that take the edits
// back write nothing either: no file ever holds a value being cancelled.
TEST_F (SettingsTest, DiscardRevertsEditsNewestFirstAndWritesNoFile)
{
    Settings settings (nullptr);
    // Applying first gives the configuration file a settled inode and modification time to compare
    // against.
    settings.applyChanges();
    RecordingListener listener;
    settings.addListener (&listener);

    // Inode plus modification time to the nanosecond: both an in-place rewrite and a
    // replace-by-rename change this string.
    const auto fileInPlace = []
    {
        // Zero-initialised, so a file that cannot be stat'ed yields "0:0.0".
        struct stat info {};
        ::stat (AppPaths::configFile().getFullPathName().toRawUTF8(), &info);
        return juce::String ((juce::int64) info.st_ino) + ":" + juce::String ((juce::int64) info.st_mtim.tv_sec)
                 + "." + juce::String ((juce::int64) info.st_mtim.tv_nsec);
    };

    const auto before = fileInPlace();
    juce::StringArray states;
    // Runs at each "applied": checks that nothing is pending and records the VST path, the AAX
    // path and whether the file changed.
    listener.onApplied = [&]
    {
        EXPECT_FALSE (settings.hasUnappliedChanges());
        states.add (settings.getVSTPathValue().toString() + "|" + settings.getAAXPathValue().toString()
                      + "|" + (fileInPlace() == before ? "same file" : "written"));
    };

    // Two folder edits, each sending its own "changed", and nothing applied.
    settings.getVSTPathValue() = "/first";
    settings.getAAXPathValue() = "/second";
    ASSERT_EQ (listener.events, juce::StringArray ({ "changed", "changed" }));

    // Reverts the AAX edit first and then the VST edit; each step sends "changed" and then
    // "applied".
    settings.discardChanges();

    // Two "changed" from the edits, then a "changed" and "applied" pair for each revert step.
    EXPECT_EQ (listener.events, juce::StringArray ({ "changed", "changed", "changed", "applied", "changed", "applied" }));
    // After the first step VST is still `/first` while AAX is back to empty; after the second step
    // VST is back to the default. Both entries say "same file".
    EXPECT_EQ (states, juce::StringArray (juce::String ("/first||same file"), path (".vst") + "||same file"));
    EXPECT_FALSE (settings.hasUnappliedChanges());
    // The configuration file's inode and timestamp are unchanged after the whole discard.
    EXPECT_EQ (fileInPlace(), before);
    expectDefaultFiles();
    settings.removeListener (&listener);
}

TEST_F (SettingsTest, DiscardOfDefaultPathsResetEnds)
{
    Settings settings (nullptr);
    // Applies a non-default application path and VST install off, so two folder properties differ
    // from the defaults.
    settings.getApplicationPathValue() = "/opt/audio";
    settings.getVSTInstallValue() = false;
    settings.applyChanges();
    const auto applied = read (AppPaths::configFile());

    RecordingListener listener;
    settings.addListener (&listener);
    // Resets every folder property to its default as pending edits; only properties whose value
    // actually changes send "changed".
    settings.setDefaultPaths();
    EXPECT_TRUE (settings.hasUnappliedChanges());
    EXPECT_EQ (settings.getApplicationPathValue().toString(), path (".local/opt"));
    // Two events: only the application path and VST install differed from their defaults.
    EXPECT_EQ (listener.events.size(), 2);   // only the two properties that differed

    // The reset was never applied, so a discard restores the applied values without touching the
    // file.
    settings.discardChanges();
    // The file keeps the applied text written before the reset.
    EXPECT_EQ (read (AppPaths::configFile()), applied);
    EXPECT_EQ (settings.getApplicationPathValue().toString(), "/opt/audio");
    EXPECT_FALSE (settings.hasUnappliedChanges());
    settings.removeListener (&listener);
}

//==============================================================================
TEST_F (SettingsTest, ProductFolderStaysInsideTheApplicationFolder)
{
    Settings settings (nullptr);
    // The default parent of product folders: the default application folder plus the company
    // folder.
    const auto base = home.getChildFile (".local/opt/Corvane");

    EXPECT_EQ (settings.getProductFolder ("Alpha"), base.getChildFile ("Alpha"));
    EXPECT_EQ (settings.getProductFolder ("Alpha Synth 2"), base.getChildFile ("Alpha Synth 2"));

    // A name that holds a separator, is a dot segment, is empty, or holds a backslash or a newline
    // yields an empty `juce::File`.
    for (auto* name : { "../x", "/abs", "a/b", "..", ".", "", "a\\b", "x\ny" })
        EXPECT_EQ (settings.getProductFolder (name), juce::File()) << name;

    // The lookup uses the current, still unapplied application path.
    settings.getApplicationPathValue() = "/srv/apps";
    EXPECT_EQ (settings.getProductFolder ("Alpha"), juce::File ("/srv/apps/Corvane/Alpha"));

    // An empty or relative application path also yields an empty `juce::File`.
    for (auto* folder : { "", "relative/apps" })
    {
        settings.getApplicationPathValue() = folder;
        EXPECT_EQ (settings.getProductFolder ("Alpha"), juce::File()) << folder;
    }

    // After the discard, product folders come from the applied default path again.
    settings.discardChanges();
    EXPECT_EQ (settings.getProductFolder ("Alpha"), base.getChildFile ("Alpha"));
}

TEST_F (SettingsTest, ProductFolderCanBeReadFromAWorkerWhileFoldersChange)
{
    Settings settings (nullptr);
    const auto first = home.getChildFile (".local/opt/Corvane/Alpha");
    const juce::File second ("/srv/apps/Corvane/Alpha");

    // The folder changes until the worker has read it many times. The two
    // sides see each other only through relaxed counts, which order nothing,
    // so that reads and changes truly overlap for a race checker.
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 }, unexpected { 0 };
    // Each read must give one of the two complete folders, never a mixed or empty path.
    std::thread worker ([&]
    {
        while (! done)
        {
            // Runs on the worker thread while the main thread keeps changing the application path
            // below.
            const auto folder = settings.getProductFolder ("Alpha");

            if (folder != first && folder != second)
                ++unexpected;

            reads.fetch_add (1, std::memory_order_relaxed);
        }
    });

    auto value = settings.getApplicationPathValue();

    // Makes at least 200 changes and goes on until the worker has read 100 times. Even steps set
    // `/srv/apps`, and odd steps set the grandparent of `first`, which is the default application
    // folder.
    for (int i = 0; i < 200 || reads.load (std::memory_order_relaxed) < 100; ++i)
        value = (i % 2 == 0) ? "/srv/apps" : first.getParentDirectory().getParentDirectory().getFullPathName();

    // The worker stops and is joined before the count is checked, so no read can still be under
    // way.
    done = true;
    worker.join();
    EXPECT_EQ (unexpected.load(), 0);
}

//==============================================================================
TEST_F (SettingsTest, SettingsSurviveARestartExactlyAsSet)
{
    juce::StringArray filesAfterApply;

    {
        // Edits across all three files, with XML special characters and non-ASCII text, then one
        // apply.
        Settings settings (&ownerUndoManager);
        settings.getDarkModeValue() = true;
        settings.getShowWelcomePageValue() = false;
        settings.getOpenGLRenderValue() = true;
        settings.getVSTPathValue() = "/plug ins/VST & co <2>";
        settings.getAAXInstallValue() = true;
        // A non-ASCII folder name, given as explicit UTF-8 bytes, so any decoding error would show
        // in the product folder after the restart.
        settings.getApplicationPathValue() = juce::String (juce::CharPointer_UTF8 ("/opt/\xc3\xa9t\xc3\xa9"));
        settings.applyChanges();

        // The files are snapshotted right after the apply; the object is destroyed at the end of
        // the block before the restart reads them.
        for (auto& f : { AppPaths::userSettingsFile(), AppPaths::commonSettingsFile(), AppPaths::configFile() })
            filesAfterApply.add (read (f));
    }

    // A fresh instance reads the values back from disk alone.
    Settings restarted (nullptr);

    EXPECT_TRUE (restarted.getDarkModeValue().getValue());
    EXPECT_FALSE (restarted.getShowWelcomePageValue().getValue());
    EXPECT_TRUE (restarted.getOpenGLRenderValue().getValue());
    EXPECT_EQ (restarted.getVSTPathValue().toString(), "/plug ins/VST & co <2>");
    EXPECT_TRUE (restarted.getAAXInstallValue().getValue());
    EXPECT_EQ (restarted.getProductFolder ("A"), juce::File (juce::CharPointer_UTF8 ("/opt/\xc3\xa9t\xc3\xa9/Corvane/A")));
    EXPECT_FALSE (restarted.hasUnappliedChanges());

    int i = 0;
    // The restart must leave all three files byte-identical to the snapshot.
    for (auto& f : { AppPaths::userSettingsFile(), AppPaths::commonSettingsFile(), AppPaths::configFile() })
        EXPECT_EQ (read (f), filesAfterApply[i++]) << f.getFullPathName();

    // The per-user file keeps its default attribute order with the new values in place.
    EXPECT_EQ (filesAfterApply[0], header + "<Settings darkMode=\"1\" outlineFocus=\"0\" showWelcomePage=\"0\" excludeFreeProductsFromInstallAll=\"1\"/>\r\n");
    // `&`, `<` and `>` in a folder path are written as entities.
    EXPECT_TRUE (filesAfterApply[2].contains ("<VST_path value=\"/plug ins/VST &amp; co &lt;2&gt;\" install=\"1\"/>"));
}

// Whatever a value holds, the framework's writer escapes it and the file
// reads back exactly as it was written.
TEST_F (SettingsTest, EveryFileReadsBackExactlyWhatItsValuesHeld)
{
    // A value with line ends, a tab, both quote kinds, markup, non-ASCII characters and trailing
    // spaces, long enough to wrap its attribute line.
    const auto awkward = juce::String::fromUTF8 ("line one\nline two\r\n\ttabbed \"quoted\" 'single' <tag/> & more, "
                                                 "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80, and long enough to wrap its line   ");
    juce::ValueTree user, common;

    {
        Settings settings (nullptr);
        // One more attribute after the long one, so that the line wraps.
        for (auto tree : { settings.getUserSettings(), settings.getCommonSettings() })
        {
            tree.setProperty ("note", awkward, nullptr);
            tree.setProperty ("after", 1, nullptr);
        }

        // The config file gets the same text in two folders, one of them with a prefix.
        settings.getVSTPathValue() = "/plug-ins/" + awkward;
        settings.getAUPathValue() = awkward;
        settings.applyChanges();

        // Deep copies, so the comparison after the restart does not depend on the destroyed
        // object.
        user = settings.getUserSettings().createCopy();
        common = settings.getCommonSettings().createCopy();
    }

    // Newline, carriage return and tab must be written as numeric character references, so that
    // XML attribute normalisation cannot turn them into spaces on reading. Each file must also
    // hold a wrapped attribute line (a quote, CRLF, then a space).
    for (const auto& file : { AppPaths::userSettingsFile(), AppPaths::commonSettingsFile(), AppPaths::configFile() })
        EXPECT_TRUE (read (file).contains ("line one&#10;line two&#13;&#10;&#9;tabbed") && read (file).contains ("\"\r\n ")) << read (file);

    Settings restarted (nullptr);
    // The restarted trees must match the copies taken before shutdown.
    EXPECT_TRUE (restarted.getUserSettings().isEquivalentTo (user));
    EXPECT_TRUE (restarted.getCommonSettings().isEquivalentTo (common));
    EXPECT_EQ (restarted.getVSTPathValue().toString(), "/plug-ins/" + awkward);
    EXPECT_EQ (restarted.getAUPathValue().toString(), awkward);
    // Nothing was found damaged, so nothing is reported.
    EXPECT_TRUE (restarted.getLoadReport().isEmpty());
}

TEST_F (SettingsTest, LongAttributeLinesWrapAfterSixtyCharacters)
{
    // Long enough that the `VST_path` line wraps before `install`.
    const juce::String longFolder ("/media/a-rather-long-volume-name/with/plug-ins/for/the/studio/vst");

    {
        Settings settings (nullptr);
        settings.getVSTPathValue() = longFolder;
        settings.applyChanges();
    }

    const auto config = read (AppPaths::configFile());
    // The continuation is indented 12 columns, which is the width of two spaces, `<VST_path` and a
    // space, so `install` lines up under `value`.
    EXPECT_TRUE (config.contains ("  <VST_path value=\"" + longFolder + "\"\r\n"
                                  "            install=\"1\"/>\r\n")) << config;

    Settings restarted (nullptr);
    EXPECT_EQ (restarted.getVSTPathValue().toString(), longFolder);
}

//==============================================================================
TEST_F (SettingsTest, ReadOnlyCompanyFileIsMovedToTheTrash)
{
    // A read-only regular file stands where the company folder must be created in the shared
    // folder.
    const auto company = shared.getChildFile ("Corvane");
    ASSERT_TRUE (company.replaceWithText ("stale"));
    ASSERT_TRUE (company.setReadOnly (true));

    Settings settings (nullptr);

    // At start the file is moved away and a folder is created in its place.
    EXPECT_TRUE (company.isDirectory());   // the shared folder could be created
    EXPECT_EQ (read (AppPaths::configFile()), defaultConfigFile());

    // The file lands in the platform trash with its content kept.
    const auto trashed = platform::Trash::getTrashFolder().getChildFile ("files/Corvane");
    EXPECT_TRUE (trashed.existsAsFile());
    EXPECT_EQ (read (trashed), "stale");
}

TEST_F (SettingsTest, CompanyFolderOrWritableFileIsLeftAndAFailedSaveIsLogged)
{
    const auto company = shared.getChildFile ("Corvane");

    {
        // An existing company folder is kept even when it is read-only; root can still write
        // inside it.
        ASSERT_TRUE (company.createDirectory());
        ASSERT_TRUE (company.setReadOnly (true));
        // No file lies in the folder's way, so nothing is moved to the trash.
        Settings settings (nullptr);
        EXPECT_TRUE (company.isDirectory());
        EXPECT_FALSE (platform::Trash::getTrashFolder().getChildFile ("files/Corvane").exists());
        // Restores the write bit so the folder can be removed recursively.
        company.setReadOnly (false);
        ASSERT_TRUE (company.deleteRecursively());
    }

    // A writable regular file in the folder's place is left alone.
    ASSERT_TRUE (company.replaceWithText ("mine"));
    CapturingLogger logger;
    Settings settings (nullptr);

    EXPECT_EQ (read (company), "mine");
    // With the company folder blocked, no configuration file can be created.
    EXPECT_FALSE (AppPaths::configFile().exists());
    // The per-user file is written anyway.
    EXPECT_EQ (read (AppPaths::userSettingsFile()), defaultUserFile);   // the per-user file is still written
    // One logged failure for the common settings file and one for the configuration file.
    EXPECT_EQ (logger.lines.size(), 2) << logger.lines.joinIntoString ("\n");   // shared settings and config
    EXPECT_TRUE (logger.lines.joinIntoString ("\n").contains (AppPaths::commonAppFolder().getFullPathName()));
}

//==============================================================================
namespace
{
    // Builds the root element with `openGLRender` on and `levels` nested empty `<a>` elements; for
    // levels 2 the text is `<root openGLRender="1"><a><a></a></a></root>`.
    juce::String nestedSettings (const juce::String& root, int levels)
    {
        std::string s ("<" + root.toStdString() + " openGLRender=\"1\">");

        for (int i = 0; i < levels; ++i)  s += "<a>";
        for (int i = 0; i < levels; ++i)  s += "</a>";

        return juce::String::fromUTF8 (s.data(), (int) s.size()) + "</" + root + ">";
    }

    // The bytes as a `std::string`, so gtest compares them including zero bytes; an empty block
    // gives an empty string.
    std::string bytesOf (const juce::MemoryBlock& block)
    {
        return block.isEmpty() ? std::string() : std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    /** The files kept aside beside a settings file. */
    juce::Array<juce::File> keptAside (const juce::File& file)
    {
        // Non-recursive search beside the file; for `Settings.xml` the pattern is
        // `Settings.damaged-*.xml`.
        return file.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                         file.getFileNameWithoutExtension() + ".damaged-*" + file.getFileExtension());
    }
}

// Whatever the user had set in a file that cannot be read stays on disk,
// beside the defaults that replace it, and the load report says where.
TEST_F (SettingsTest, DamagedFilesAreKeptAsideBeforeTheDefaultsAreWritten)
{
    // A byte string with an embedded zero byte, so its length is passed explicitly.
    juce::MemoryBlock binary;
    binary.append ("\x00\xff\xfe<Settings\x01", 12);

    // A valid configuration with a recognisable VST folder, so losing the user's value would be
    // visible in the kept copy.
    const auto config = defaultConfigFile().replace (path (".vst"), "/my/vst/folder");

    struct Case { const char* what; juce::MemoryBlock bytes; };

    // `text` gives a string's UTF-8 bytes, while `raw` keeps the bytes exactly as given, invalid
    // UTF-8 included.
    const auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    const auto raw = [] (std::string_view s) { return juce::MemoryBlock (s.data(), s.size()); };
    const std::string written (config.toRawUTF8());

    // Every case is applied to each of the three files. The padding case adds 70000 copies of a
    // 16-character comment, 1 120 000 bytes on top of the configuration. The two "cut inside"
    // cases end with an incomplete UTF-8 sequence.
    const Case cases[] =
    {
        { "cut short",                          text (config.substring (0, config.length() / 2)) },
        { "empty",                              {} },
        { "garbage",                            text ("this is not a settings file") },
        { "binary",                             binary },
        { "over the size limit",                text (config + juce::String::repeatedString ("<!-- padding -->", 70000)) },
        { "another root",                       text ("<Other openGLRender=\"1\"/>") },
        { "nested over the bound",              text (nestedSettings ("CorvaneQuillet", 300)) },
        { "nested 50 000 deep",                 text (nestedSettings ("Settings", 50000)) },
        { "entities in a document type",        text ("<!DOCTYPE Settings [<!ENTITY on \"1\">]><Settings openGLRender=\"&on;\"/>") },
        { "cut inside a character of a value",  raw (written.substr (0, written.find ("/my/vst/") + 8) + "caf\xc3") },
        { "cut inside a character of a text",   raw ("<Settings openGLRender=\"1\">caf\xc3") },
        { "not UTF-8",                          raw ("<Settings openGLRender=\"1\" note=\"caf\xe9\"/>") },
    };

    for (const auto& file : { AppPaths::configFile(), AppPaths::commonSettingsFile(), AppPaths::userSettingsFile() })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (file.getFileName() + ", " + c.what);

            // Earlier kept copies are deleted, so each case expects exactly one new copy.
            for (const auto& old : keptAside (file))
                ASSERT_TRUE (old.deleteFile());

            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            // The file is recreated empty and the bytes appended as they are, with no line-end
            // conversion.
            ASSERT_TRUE (file.deleteFile() && file.create());
            ASSERT_TRUE (file.appendData (c.bytes.getData(), c.bytes.getSize()));

            // The start replaces the damaged file with the defaults; the other two files already
            // hold defaults from earlier starts.
            Settings settings (nullptr);
            expectDefaultFiles();

            const auto kept = keptAside (file);
            // Exactly one copy is kept per damaged file.
            ASSERT_EQ (kept.size(), 1);
            // <name>.damaged-<yyyymmdd>-<hhmmss><extension>
            const auto stamp = kept[0].getFileName().fromFirstOccurrenceOf (".damaged-", false, false)
                                                    .upToLastOccurrenceOf (file.getFileExtension(), false, false);
            EXPECT_TRUE (kept[0].getFileName().startsWith (file.getFileNameWithoutExtension() + ".damaged-"));
            // The stamp has 15 characters: 8 digits, a dash, then 6 digits.
            EXPECT_TRUE (stamp.length() == 15 && stamp[8] == '-' && stamp.removeCharacters ("-").containsOnly ("0123456789")) << stamp;

            juce::MemoryBlock keptBytes;
            ASSERT_TRUE (kept[0].loadFileAsData (keptBytes));
            // The kept copy holds the damaged bytes unchanged.
            EXPECT_EQ (bytesOf (keptBytes), bytesOf (c.bytes));

            // A single report line that names both the damaged file and its kept copy.
            ASSERT_EQ (settings.getLoadReport().size(), 1);
            EXPECT_TRUE (settings.getLoadReport()[0].contains (file.getFullPathName()));
            EXPECT_TRUE (settings.getLoadReport()[0].contains (kept[0].getFileName()));
        }
    }
}

TEST_F (SettingsTest, MissingFilesOrAFolderInAFilesPlaceKeepNothingAside)
{
    {
        // Files that are missing are created with no report.
        Settings settings (nullptr);
        EXPECT_TRUE (settings.getLoadReport().isEmpty());
    }

    // Read back as written: nothing to report.
    Settings again (nullptr);
    // Files read back as they were written produce no report either.
    EXPECT_TRUE (again.getLoadReport().isEmpty());

    ASSERT_TRUE (AppPaths::configFile().deleteFile());
    // A folder with content now stands in the configuration file's place.
    ASSERT_TRUE (AppPaths::configFile().getChildFile ("inside").create());
    Settings blocked (nullptr);

    // Reported once; the folder and its content stay, and nothing is kept aside because nothing
    // was read.
    EXPECT_EQ (blocked.getLoadReport().size(), 1);
    EXPECT_TRUE (AppPaths::configFile().getChildFile ("inside").existsAsFile());
    EXPECT_TRUE (keptAside (AppPaths::configFile()).isEmpty());
}

// A save interrupted between writing its temporary file and moving it
// over the settings file leaves the temporary file behind.
TEST_F (SettingsTest, TemporaryFilesOfInterruptedSavesAreRemovedAtStart)
{
    // Names of the form `<stem>_temp<suffix>.xml`, each beside its own settings file, backdated
    // below.
    const juce::File leftovers[] =
    {
        AppPaths::configFile().getSiblingFile ("CV_Config_temp1a2b3c4d.xml"),
        AppPaths::configFile().getSiblingFile ("CV_Config_tempab12_2.xml"),
        AppPaths::commonSettingsFile().getSiblingFile ("CV_CommonSettings_temp5f.xml"),
        AppPaths::userSettingsFile().getSiblingFile ("Settings_tempdeadbeef.xml"),
    };

    // Names that do not fit their folder's pattern, or (the last one) a temporary file too recent
    // to count as left over.
    const juce::File others[] =
    {
        AppPaths::configFile().getSiblingFile ("CV_Config_notes.xml"),
        AppPaths::configFile().getSiblingFile ("Settings_temp12.xml"),            // the per-user file's name, in the shared folder
        AppPaths::userSettingsFile().getSiblingFile ("keystore_temp12.xml"),
        AppPaths::userSettingsFile().getSiblingFile ("Settings.damaged-20250101-120000.xml"),
        AppPaths::configFile().getSiblingFile ("CV_Config_temp77.xml"),           // another user's save under way
    };

    // Only the left-over files get this old modification time, so age is what sets them apart from
    // a save that is still under way.
    const auto twoMinutesAgo = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (2);

    for (const auto& f : leftovers)
    {
        ASSERT_TRUE (f.getParentDirectory().createDirectory() && f.replaceWithText ("<CorvaneQuillet"));
        // Set after writing, since writing the text would reset the time.
        ASSERT_TRUE (f.setLastModificationTime (twoMinutesAgo));
    }

    for (const auto& f : others)
        ASSERT_TRUE (f.getParentDirectory().createDirectory() && f.replaceWithText ("keep"));

    Settings settings (nullptr);

    for (const auto& f : leftovers)
        EXPECT_FALSE (f.exists()) << f.getFullPathName();

    for (const auto& f : others)
        EXPECT_TRUE (f.existsAsFile()) << f.getFullPathName();

    expectDefaultFiles();
}

// Tests run as root, whom modes do not stop: what is checked is the mode
// the per-user folder is left with.
TEST_F (SettingsTest, ThePerUserFolderIsMadeOwnerOnlyAndAReadOnlyOneIsLeftSo)
{
    const auto folder = AppPaths::userAppFolder();

    {
        Settings settings (nullptr);
        // A first start creates the per-user folder and its parent with owner-only mode 0700.
        EXPECT_EQ (platform::FileModes::getPermissions (folder), 0700);
        EXPECT_EQ (platform::FileModes::getPermissions (folder.getParentDirectory()), 0700);
    }

    // Its owner made it read-only: everything that writes there at start
    // and at a login leaves it so.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);

    {
        // Each component that writes into the per-user folder at start or at a login runs in turn,
        // ending with a settings save.
        Settings settings (nullptr);
        ApiManager api;
        api.writeToLog ("a line");
        KeyStore store;
        store.storeUserData ("ada@example.com", "ada", "secret");
        CV_ImagesCache cache;
        cache.setFolder (AppPaths::imagesCacheFolder());
        settings.save();
    }

    // None of them forced the read-only folder back to 0700.
    EXPECT_EQ (platform::FileModes::getPermissions (folder), 0555);
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
}

//==============================================================================
namespace
{
    void writeBytes (const juce::File& file, const std::string& bytes)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // Writes the bytes as they are, with no text conversion.
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    /** The text in UTF-16 of either byte order, with its byte-order mark. */
    std::string utf16 (const juce::String& text, bool bigEndian)
    {
        // The byte-order mark in the chosen order.
        std::string bytes (bigEndian ? "\xfe\xff" : "\xff\xfe");

        // Each character becomes one 16-bit unit; for `A` that is 00 41 with the big end first and
        // 41 00 with the little end first.
        for (auto c : text)
        {
            // The unit's high and low bytes, ordered on the next line as the chosen byte order
            // requires.
            const auto high = (char) ((c >> 8) & 0xff), low = (char) (c & 0xff);
            bytes += bigEndian ? std::string { high, low } : std::string { low, high };
        }

        return bytes;
    }

    /** Runs the function on a thread of its own whose file accesses are
        checked as those of the user "nobody": another user of the shared
        folder. (Tests run as root, whom file modes do not stop; the file
        system user is the thread's own.)
    */
    void asAnotherUser (const std::function<void()>& function)
    {
        // Looks up the account and falls back to fixed ids if it is absent.
        const auto* nobody = ::getpwnam ("nobody");
        const auto uid = nobody != nullptr ? nobody->pw_uid : 65534;
        const auto gid = nobody != nullptr ? nobody->pw_gid : 65534;

        // A thread of its own, so the switched file-system ids end with the thread and never reach
        // the test's main thread.
        std::thread thread ([&]
        {
            ::setfsgid (gid);
            ::setfsuid (uid);
            // Passing an invalid id changes nothing and returns the current file-system uid, which
            // shows the switch took effect.
            ASSERT_EQ ((uid_t) ::setfsuid ((uid_t) -1), uid);
            function();
        });

        // The function's work, failures included, finishes before the caller goes on.
        thread.join();
    }
}

// Windows editors write a byte-order mark, and some write UTF-16.
TEST_F (SettingsTest, FilesWithAByteOrderMarkOrInUtf16AreReadAsTheFrameworkLoadsThem)
{
    // A folder with a non-ASCII character, so a wrong decoding would show in the value read back.
    const juce::String folder (juce::CharPointer_UTF8 ("/my/vst/caf\xc3\xa9"));
    const auto config = defaultConfigFile().replace (path (".vst"), folder);
    // Dark mode on, so reading the per-user file has a visible effect.
    const auto user = defaultUserFile.replace ("darkMode=\"0\"", "darkMode=\"1\"");
    // The only "0" in the common default is `openGLRender`, so this turns it on.
    const auto common = defaultCommonFile.replace ("\"0\"", "\"1\"");

    // The UTF-16 encodings also rename the declared encoding, so the declaration agrees with the
    // bytes.
    const std::pair<const char*, std::function<std::string (const juce::String&)>> encodings[] =
    {
        { "UTF-8 with its mark", [] (const juce::String& s) { return "\xef\xbb\xbf" + s.toStdString(); } },
        { "UTF-16, little end first", [] (const juce::String& s) { return utf16 (s.replace ("UTF-8", "UTF-16"), false); } },
        { "UTF-16, big end first", [] (const juce::String& s) { return utf16 (s.replace ("UTF-8", "UTF-16"), true); } },
    };

    for (const auto& [name, encode] : encodings)
    {
        SCOPED_TRACE (name);
        // The same text in each file, now in the chosen encoding.
        writeBytes (AppPaths::configFile(), encode (config));
        writeBytes (AppPaths::userSettingsFile(), encode (user));
        writeBytes (AppPaths::commonSettingsFile(), encode (common));

        Settings settings (nullptr);

        EXPECT_EQ (settings.getVSTPathValue().toString(), folder);
        EXPECT_TRUE (settings.getDarkModeValue().getValue());
        EXPECT_TRUE (settings.getOpenGLRenderValue().getValue());
        // A readable encoding is not damage: nothing is reported, and the check below finds no
        // kept copies.
        EXPECT_TRUE (settings.getLoadReport().isEmpty()) << settings.getLoadReport().joinIntoString ("\n");

        for (const auto& file : { AppPaths::configFile(), AppPaths::userSettingsFile(), AppPaths::commonSettingsFile() })
            EXPECT_TRUE (keptAside (file).isEmpty()) << file.getFileName();
    }
}

// Dotfile managers keep the per-user file as a link into a folder of theirs.
TEST_F (SettingsTest, APerUserFileThatIsALinkIsReadThroughAndSavedIntoItsTarget)
{
    // The link's target lies under home, outside the application folders.
    const auto target = home.getChildFile ("dotfiles/quillet/Settings.xml");
    writeFile (target, defaultUserFile.replace ("darkMode=\"0\"", "darkMode=\"1\""));

    const auto link = AppPaths::userSettingsFile();
    ASSERT_TRUE (link.getParentDirectory().createDirectory());
    // From the link's folder, three levels up (`.config` and two nested folders) lead back to
    // home.
    ASSERT_EQ (::symlink ("../../../dotfiles/quillet/Settings.xml", link.getFullPathName().toRawUTF8()), 0);

    {
        Settings settings (nullptr);
        EXPECT_TRUE (settings.getDarkModeValue().getValue());
        EXPECT_TRUE (settings.getLoadReport().isEmpty());

        settings.getOutlineFocusValue() = true;
        // Saving must write through the link into its target.
        EXPECT_TRUE (settings.save());
    }

    // The link itself survives the save.
    EXPECT_TRUE (link.isSymbolicLink());
    // The target now holds both the dark mode it had and the new outline-focus value.
    EXPECT_EQ (read (target), defaultUserFile.replace ("darkMode=\"0\" outlineFocus=\"0\"", "darkMode=\"1\" outlineFocus=\"1\""));
    EXPECT_TRUE (keptAside (link).isEmpty());
    EXPECT_TRUE (keptAside (target).isEmpty());

    Settings restarted (nullptr);
    EXPECT_TRUE (restarted.getOutlineFocusValue().getValue());
}

// In the folder every user may write to, a link is read through to a
// regular file, but a save never writes through it: it replaces the link.
TEST_F (SettingsTest, ASharedFileThatIsALinkIsReadThroughAndReplacedWhenSaved)
{
    const auto elsewhere = home.getChildFile ("elsewhere/CV_Config.xml");
    const auto config = defaultConfigFile().replace (path (".vst"), "/my/vst");
    // The real file lies under home; the shared folder holds only a link to it.
    writeBytes (elsewhere, config.toStdString());

    const auto link = AppPaths::configFile();
    ASSERT_TRUE (link.getParentDirectory().createDirectory());
    // Replaces anything already at the configuration path with the link.
    ASSERT_TRUE (elsewhere.createSymbolicLink (link, true));

    Settings settings (nullptr);

    EXPECT_EQ (settings.getVSTPathValue().toString(), "/my/vst");
    EXPECT_TRUE (settings.getLoadReport().isEmpty());
    // The start reads through the link and writes nothing over it.
    EXPECT_EQ (read (link), config);

    settings.getVSTPathValue() = "/other/vst";
    // The apply is the first write that reaches the link.
    settings.applyChanges();
    // The link is replaced by a regular file instead of being written through.
    EXPECT_FALSE (link.isSymbolicLink());
    EXPECT_TRUE (read (link).contains ("/other/vst"));
    // The link's old target keeps its content.
    EXPECT_EQ (read (elsewhere), config);
}

// What exists but cannot be read is no damage: it stays as it is, nothing
// is written over it in this run, and the load report says why.
TEST_F (SettingsTest, FilesThatCannotBeReadAreLeftAsTheyAreForThisRun)
{
    // Each maker puts a kind of entry that is not a readable regular file at the settings path and
    // returns true on success.
    const auto fifo = [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0644) == 0; };
    const auto folder = [] (const juce::File& f) { return f.getChildFile ("inside").create().wasOk(); };
    // A link to its own name, which the system cannot resolve.
    const auto loop = [] (const juce::File& f) { return ::symlink (f.getFileName().toRawUTF8(), f.getFullPathName().toRawUTF8()) == 0; };
    // The FIFO lies under home and is reached through a link at the settings path.
    const auto linkToFifo = [this, fifo] (const juce::File& f)
    {
        const auto target = home.getChildFile ("fifo-" + f.getFileName());
        return fifo (target) && target.createSymbolicLink (f, true);
    };

    // Each kind pairs its maker with text the load report must contain; the third is the system's
    // message for a link loop.
    const std::tuple<const char*, std::function<bool (const juce::File&)>, const char*> kinds[] =
    {
        { "a FIFO",               fifo,       "not a regular file" },
        { "a folder",             folder,     "not a regular file" },
        { "a link to itself",     loop,       "Too many levels of symbolic links" },
        { "a link to a FIFO",     linkToFifo, "not a regular file" },
    };

    for (const auto& file : { AppPaths::configFile(), AppPaths::commonSettingsFile(), AppPaths::userSettingsFile() })
    {
        for (const auto& [what, make, why] : kinds)
        {
            SCOPED_TRACE (file.getFileName() + ", " + what);
            // Both roots are wiped so each case starts from nothing.
            ASSERT_TRUE (home.getChildFile (".config").deleteRecursively() && shared.deleteRecursively());
            // `deleteFile` also returns true when the file does not exist, so this holds on the
            // first pass.
            ASSERT_TRUE (home.getChildFile ("fifo-" + file.getFileName()).deleteFile());
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            // Only the file under test is made unreadable; the other two do not exist yet.
            ASSERT_TRUE (make (file));

            // `lstat` reports the entry itself, so a link is seen as a link; -1 means the entry is
            // gone.
            const auto kind = [&file] { struct stat info {}; return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & S_IFMT) : -1; };
            const auto before = kind();

            // A full cycle: start, folder edit, apply, save.
            Settings settings (nullptr);
            settings.getVSTPathValue() = "/my/vst";
            settings.applyChanges();
            settings.save();

            // The entry at the path keeps its kind; none of the steps replaced it.
            EXPECT_EQ (kind(), before);
            EXPECT_TRUE (keptAside (file).isEmpty());
            ASSERT_EQ (settings.getLoadReport().size(), 1);
            EXPECT_TRUE (settings.getLoadReport()[0].contains (file.getFullPathName()));
            EXPECT_TRUE (settings.getLoadReport()[0].contains (why)) << settings.getLoadReport()[0];

            // The defaults stand in for this run; the other files are written.
            EXPECT_FALSE (settings.getDarkModeValue().getValue());
            EXPECT_FALSE (settings.getOpenGLRenderValue().getValue());
            // Only when the configuration file cannot be written does the folder edit stay
            // pending, because its apply failed.
            EXPECT_EQ (settings.hasUnappliedChanges(), file == AppPaths::configFile());

            // The other two files are written normally.
            for (const auto& other : { AppPaths::configFile(), AppPaths::commonSettingsFile(), AppPaths::userSettingsFile() })
            {
                if (other != file)
                {
                    EXPECT_TRUE (other.existsAsFile() && read (other).startsWith (header)) << other.getFileName();
                }
            }
        }
    }
}

// User A saved the shared folders with umask 077, so that user B cannot read
// the file: B's starts leave it as it is, and keep no copies of it.
TEST_F (SettingsTest, AFileAnotherUserCannotReadIsLeftAsItIsAndNoCopiesPileUp)
{
    // The configuration file as a first user left it, readable by its owner only.
    const auto config = defaultConfigFile().replace (path (".vst"), "/home/a/vst");
    writeBytes (AppPaths::configFile(), config.toStdString());
    // 0600 makes the file unreadable to the other user the loop below acts as.
    ASSERT_EQ (::chmod (AppPaths::configFile().getFullPathName().toRawUTF8(), 0600), 0);

    // The shared folder is one both may write to.
    for (auto f = AppPaths::configFile().getParentDirectory(); f != home; f = f.getParentDirectory())
        ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), 0777), 0);

    // Two starts, to show that repeated starts do not pile up copies.
    for (int start = 0; start < 2; ++start)
    {
        asAnotherUser ([&]
        {
            // The other user gets the default folders and a single "Permission denied" report.
            Settings settings (nullptr);
            EXPECT_EQ (settings.getVSTPathValue().toString(), path (".vst"));
            ASSERT_EQ (settings.getLoadReport().size(), 1);
            EXPECT_TRUE (settings.getLoadReport()[0].contains (AppPaths::configFile().getFullPathName()));
            EXPECT_TRUE (settings.getLoadReport()[0].contains ("Permission denied")) << settings.getLoadReport()[0];
            // The save must not replace the unreadable file.
            settings.save();
        });
    }

    // The file keeps both its content and its mode.
    EXPECT_EQ (read (AppPaths::configFile()), config);
    EXPECT_EQ (platform::FileModes::getPermissions (AppPaths::configFile()), 0600);
    EXPECT_TRUE (keptAside (AppPaths::configFile()).isEmpty());

    // What B could write, A can read whatever B's umask.
    EXPECT_EQ (platform::FileModes::getPermissions (AppPaths::commonSettingsFile()), 0644);
}

// The shared folder exists to be shared: what the program writes there is
// readable by every user, whatever the umask.
TEST_F (SettingsTest, FilesInTheSharedFolderAreReadableByEveryUserWhateverTheUmask)
{
    // A restrictive umask, restored right after the block.
    const auto previous = ::umask (077);

    {
        // The apply writes all three files while the umask is 077.
        Settings settings (nullptr);
        settings.getVSTPathValue() = "/my/vst";
        settings.applyChanges();
    }

    ::umask (previous);

    // The files in the shared folder are given 0644 whatever the umask.
    EXPECT_EQ (platform::FileModes::getPermissions (AppPaths::configFile()), 0644);
    EXPECT_EQ (platform::FileModes::getPermissions (AppPaths::commonSettingsFile()), 0644);
    // The shared application folder is given 0755.
    EXPECT_EQ (platform::FileModes::getPermissions (AppPaths::commonAppFolder()), 0755);
    // The per-user file stays readable by its owner only.
    EXPECT_EQ (platform::FileModes::getPermissions (AppPaths::userSettingsFile()), 0600);

    // The other user's own per-user folder is another; this one is not theirs to read.
    asAnotherUser ([]
    {
        // As another user: the shared folders are read from the configuration file as applied
        // above.
        Settings settings (nullptr);
        EXPECT_EQ (settings.getVSTPathValue().toString(), "/my/vst");
        // The report does not mention the shared folder, so reading it caused no error for that
        // user.
        EXPECT_FALSE (settings.getLoadReport().joinIntoString ("\n").contains (AppPaths::commonAppFolder().getFullPathName()));
    });
}

// Whatever brings the same damaged file back at each start (a backup, a
// dotfile manager), its bytes are kept aside once.
TEST_F (SettingsTest, ADamagedFileIsKeptAsideOnceWhateverBringsItBack)
{
    const auto file = AppPaths::configFile();
    // A configuration file cut off inside an element.
    const std::string damaged ("<CorvaneQuillet><VST_path value=\"/mine\"");

    // Three starts, with the same damaged bytes restored before each one.
    for (int start = 0; start < 3; ++start)
    {
        writeBytes (file, damaged);
        // Each start keeps the damaged bytes aside and then writes the defaults.
        Settings settings (nullptr);

        const auto kept = keptAside (file);
        ASSERT_EQ (kept.size(), 1);
        // Still a single copy, holding the damaged bytes.
        EXPECT_EQ (read (kept[0]), juce::String (damaged));
        ASSERT_EQ (settings.getLoadReport().size(), 1);
        EXPECT_TRUE (settings.getLoadReport()[0].contains (kept[0].getFileName()));
        EXPECT_EQ (read (file), defaultConfigFile());
    }

    // Other damaged bytes are kept beside them.
    writeBytes (file, damaged + "/>");
    // Different damaged bytes are kept as a second copy.
    Settings settings (nullptr);
    EXPECT_EQ (keptAside (file).size(), 2);
}

// A file in UTF-16 whose surrogates make no character, or that ends inside
// a unit, is damaged: kept aside, never read with a character it does not hold.
TEST_F (SettingsTest, AUtf16FileWithASurrogateOutOfItsPairIsKeptAsideAsDamaged)
{
    const auto file = AppPaths::configFile();
    // The default configuration with its declaration renamed to UTF-16.
    const auto config = defaultConfigFile().replace ("UTF-8", "UTF-16");
    // The position just after the default VST path, inside its attribute value.
    const auto valueEnd = config.indexOf (path (".vst") + "\"") + path (".vst").length();

    // Units inserted at that position. An empty list instead adds one odd byte at the end (see
    // below).
    const std::pair<const char*, std::vector<juce::uint16>> cases[] =
    {
        { "a high surrogate before U+E000", { 0xd800, 0xe000 } },
        { "a low surrogate alone",          { 0xdc00 } },
        { "an odd byte at the end",         {} },
    };

    for (const auto bigEndian : { false, true })
    {
        for (const auto& [name, units] : cases)
        {
            SCOPED_TRACE (juce::String (name) + (bigEndian ? ", big end first" : ", little end first"));

            // Earlier kept copies are removed so that exactly one new copy is expected.
            for (const auto& old : keptAside (file))
                ASSERT_TRUE (old.deleteFile());

            // The first part of the text, with its byte-order mark.
            auto bytes = utf16 (config.substring (0, valueEnd), bigEndian);

            for (const auto unit : units)
            {
                // Each inserted unit is split into bytes in the same order as the surrounding
                // text.
                const auto high = (char) (unit >> 8), low = (char) (unit & 0xff);
                bytes += bigEndian ? std::string { high, low } : std::string { low, high };
            }

            // The rest of the text, with its second byte-order mark cut off; with no units, a
            // single "\n" byte makes the length odd.
            bytes += utf16 (config.substring (valueEnd), bigEndian).substr (2) + (units.empty() ? "\n" : "");
            writeBytes (file, bytes);

            Settings settings (nullptr);
            // The path reads as the default, never as the damaged value.
            EXPECT_EQ (settings.getVSTPathValue().toString(), path (".vst"));

            const auto kept = keptAside (file);
            ASSERT_EQ (kept.size(), 1);
            juce::MemoryBlock keptBytes;
            ASSERT_TRUE (kept[0].loadFileAsData (keptBytes));
            // The kept copy holds the damaged bytes exactly as written.
            EXPECT_EQ (bytesOf (keptBytes), bytes);
            EXPECT_EQ (read (file), defaultConfigFile());
        }
    }
}
