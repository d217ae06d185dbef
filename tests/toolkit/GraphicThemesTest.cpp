/*
 * Tests the theme registry: when and in what order it tells listeners of changes, and what happens
 * when listeners join or leave during a notification. It also covers refused duplicate themes,
 * colours a theme lacks, and translation files chosen by the user's language. Each
 * RecordingListener appends "name:theme" to a shared journal, so a single string shows who was
 * told, with which theme and in what order. The fixture fixes the locale variables before each
 * test and builds registries on a cache folder and a languages folder inside its isolated roots.
 */
#include "BlockingFifo.h"
#include "CV_Constants.h"
#include "CV_GraphicThemes.h"
#include "IsolatedFolders.h"
#include "ToolkitTestSupport.h"

namespace
{
    /** Writes every notification it gets into a shared journal. */
    struct RecordingListener : public CV_GraphicThemes::Listener
    {
        // The journal is held by reference, so several listeners write into one ordered record.
        RecordingListener (juce::String listenerName, juce::StringArray& sharedJournal)
            : name (std::move (listenerName)), journal (sharedJournal) {}

        // A null theme is written as "none". onThemeChanged lets a test act from inside the
        // notification.
        void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* theme) override
        {
            lastRegistry = &registry;
            journal.add (name + ":" + (theme != nullptr ? theme->name : juce::String ("none")));

            if (onThemeChanged != nullptr)
                onThemeChanged();
        }

        // Scale changes are ignored; only theme changes are recorded.
        void scaleChanged (CV_GraphicThemes&, float) override {}

        juce::String name;
        juce::StringArray& journal;
        CV_GraphicThemes* lastRegistry = nullptr;
        std::function<void()> onThemeChanged;
    };

    class GraphicThemesTest : public testsupport::IsolatedFolders
    {
    protected:
        // LC_ALL and LC_MESSAGES take precedence over LANG under POSIX, so clearing them leaves
        // LANG alone deciding the language.
        void SetUp() override
        {
            IsolatedFolders::SetUp();
            environment.unset ("LC_ALL");
            environment.unset ("LC_MESSAGES");
            environment.set ("LANG", "en_GB.UTF-8");
        }

        // `languages` defaults to an empty File. A test assigns it before calling this when it
        // wants a languages folder.
        std::unique_ptr<CV_GraphicThemes> makeRegistry()
        {
            return toolkittest::makeRegistry (home.getChildFile ("cache"), languages);
        }

        juce::File languages { juce::File() };
    };
}

TEST_F (GraphicThemesTest, SetThemeTellsListenersOnlyOfRealChanges)
{
    languages = home.getChildFile ("Languages");
    auto registry = makeRegistry();
    juce::StringArray journal;
    RecordingListener listener ("L", journal);
    registry->addListener (&listener);

    // Each step gives the name passed, the expected current name, and the journal that change
    // should produce.
    struct Step { const char* name; const char* current; const char* told; };

    const Step steps[] =
    {
        { "Bright", "Bright", "L:Bright" },   // none to a held theme
        { "Bright", "Bright", "" },           // the same again
        { "Purple", "",       "" },           // unknown: no theme, nobody told
        { "",       "",       "" },           // empty: the same
        { "Dark",   "Dark",   "L:Dark" },     // none to a held theme again
        { "dark",   "",       "" },           // names are matched exactly
        { "Dark",   "Dark",   "L:Dark" },
        { "Bright", "Bright", "L:Bright" },   // one held theme to another
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        journal.clear();
        registry->setTheme (step.name);

        EXPECT_EQ (registry->getCurrentThemeName(), juce::String (step.current));
        // A current theme exists exactly when the current name is non-empty.
        EXPECT_EQ (registry->getCurrentTheme() != nullptr, juce::String (step.current).isNotEmpty());
        EXPECT_EQ (journal.joinIntoString (","), juce::String (step.told));
    }

    EXPECT_EQ (listener.lastRegistry, registry.get());
    registry->removeListener (&listener);
}

TEST_F (GraphicThemesTest, ListenersRunLastAddedFirstAndMayLeaveDuringTheCall)
{
    auto registry = makeRegistry();
    juce::StringArray journal;
    RecordingListener a ("A", journal), b ("B", journal), c ("C", journal);

    registry->addListener (&a);
    registry->addListener (&b);
    // Adding A again is ignored and does not move it, so the order stays C, B, A: the last added
    // is told first.
    registry->addListener (&a);       // held once
    registry->addListener (&c);

    registry->setTheme (ThemeIds::bright);
    EXPECT_EQ (journal.joinIntoString (","), "C:Bright,B:Bright,A:Bright");

    // C leaves during its own call and takes A with it: B still runs, A does not.
    journal.clear();
    // Listeners removed during a notification are skipped if they have not been told yet. A comes
    // after B in the order, so B still runs.
    c.onThemeChanged = [&] { registry->removeListener (&c); registry->removeListener (&a); };
    registry->setTheme (ThemeIds::dark);
    EXPECT_EQ (journal.joinIntoString (","), "C:Dark,B:Dark");

    journal.clear();
    registry->setTheme (ThemeIds::bright);
    EXPECT_EQ (journal.joinIntoString (","), "B:Bright");

    registry->removeListener (&b);
}

TEST_F (GraphicThemesTest, ManyListenersJoinAndLeaveAndKeepTheirOrder)
{
    // A long product list brings tens of thousands of themed views.
    auto registry = makeRegistry();
    juce::StringArray journal;
    std::vector<std::unique_ptr<RecordingListener>> listeners;

    for (int i = 0; i < 3000; ++i)
    {
        listeners.push_back (std::make_unique<RecordingListener> (juce::String (i), journal));
        registry->addListener (listeners.back().get());
    }

    // Every other one leaves, then one more joins; one that joins during a
    // change is told from the next change on.
    for (int i = 0; i < 3000; i += 2)
        registry->removeListener (listeners[(size_t) i].get());

    RecordingListener late ("late", journal), later ("later", journal);
    registry->addListener (&late);
    late.onThemeChanged = [&] { registry->addListener (&later); };

    registry->setTheme (ThemeIds::bright);
    // 1500 survivors plus `late`. `later`, added during this change, is not told until the next
    // one.
    ASSERT_EQ (journal.size(), 1501);
    EXPECT_EQ (journal[0], "late:Bright");
    // Newest first: after `late` comes 2999, and 1 is last.
    EXPECT_EQ (journal[1], "2999:Bright");
    EXPECT_EQ (journal[1500], "1:Bright");

    journal.clear();
    registry->setTheme (ThemeIds::dark);
    // `later` has joined, so the count rises to 1502, and as the newest it is told first.
    EXPECT_EQ (journal.size(), 1502);
    EXPECT_EQ (journal[0], "later:Dark");

    // This also removes the even-indexed listeners again, which have already left.
    for (auto& l : listeners)
        registry->removeListener (l.get());

    registry->removeListener (&late);
    registry->removeListener (&later);
    journal.clear();
    registry->setTheme (ThemeIds::bright);
    EXPECT_TRUE (journal.isEmpty());
}

TEST_F (GraphicThemesTest, ASecondThemeOfTheSameNameIsRefusedAndTheFirstKept)
{
    auto registry = makeRegistry();
    // A fresh registry holds exactly two themes.
    ASSERT_EQ (registry->getNumThemes(), 2);

    // A theme named like an existing one is refused, even with different colours.
    auto impostor = toolkittest::makeTheme (ThemeIds::dark, juce::Colours::red);
    EXPECT_FALSE (registry->addTheme (std::move (impostor)));
    // The raw-pointer overload refuses duplicates too, and a null theme is refused.
    EXPECT_FALSE (registry->addTheme (new CV_GraphicThemes::Theme (ThemeIds::bright)));
    EXPECT_FALSE (registry->addTheme (std::unique_ptr<CV_GraphicThemes::Theme>()));
    EXPECT_EQ (registry->getNumThemes(), 2);

    registry->setTheme (ThemeIds::dark);
    // The dark theme's colours are still the original ones, not the impostor's red.
    EXPECT_EQ (registry->getColour (ThemeIds::windowBackgroundColour),
               toolkittest::makeDarkTheme()->getColour (ThemeIds::windowBackgroundColour));

    // A new name is accepted and appended at index 2.
    EXPECT_TRUE (registry->addTheme (std::make_unique<CV_GraphicThemes::Theme> ("High Contrast")));
    EXPECT_EQ (registry->getNumThemes(), 3);
    EXPECT_EQ (registry->getTheme (2)->name, "High Contrast");
}

TEST_F (GraphicThemesTest, MissingColoursReadAsTransparentBlack)
{
    auto registry = makeRegistry();
    // Any colour that cannot be found reads as 0x00000000.
    const auto transparent = juce::Colour (0x00000000);

    // No current theme.
    EXPECT_EQ (registry->getColour (ThemeIds::labelMainColour), transparent);

    auto sparse = std::make_unique<CV_GraphicThemes::Theme> ("Sparse");
    sparse->setColour (ThemeIds::labelMainColour, juce::Colours::red);
    sparse->setColour (ThemeIds::labelMainColour, juce::Colours::blue);     // the first colour stays
    EXPECT_EQ (sparse->colours.size(), 1u);
    registry->addTheme (std::move (sparse));
    registry->setTheme ("Sparse");

    EXPECT_EQ (registry->getColour (ThemeIds::labelMainColour), juce::Colours::red);
    EXPECT_EQ (registry->getColour (ThemeIds::labelErrorColour), transparent);
    EXPECT_EQ (registry->getColour ("labelmaincolour"), transparent);        // ids are matched exactly

    // A default-constructed theme holds no colours at all.
    CV_GraphicThemes::Theme empty;
    EXPECT_EQ (empty.getColour (ThemeIds::windowBackgroundColour), transparent);
}

TEST_F (GraphicThemesTest, TranslationsComeFromTheUsersLanguageFile)
{
    languages = shared.getChildFile ("Languages");
    ASSERT_TRUE (languages.createDirectory());
    // The file is named by language code. Header lines come first, then "key" = "value" lines.
    languages.getChildFile ("de.txt").replaceWithText ("language: Deutsch\n"
                                                       "countries: de at ch\n"
                                                       "\n"
                                                       "\"Login\" = \"Anmelden\"\n"
                                                       "\"Forgot Password?\" = \"Passwort vergessen?\"\n",
                                                       false, false, "\n");

    struct Case { const char* lang; const char* text; const char* expected; };

    const Case cases[] =
    {
        { "de_DE.UTF-8", "Login",            "Anmelden" },
        { "de_DE.UTF-8", "LOGIN",            "Anmelden" },            // keys ignore letter case
        { "de_DE.UTF-8", "forgot password?", "Passwort vergessen?" },
        { "de_DE.UTF-8", "Logout",           "Logout" },              // no translation: the text
        { "fr_FR.UTF-8", "Login",            "Login" },               // no file for the language
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lang) + " " + c.text);
        environment.set ("LANG", c.lang);
        toolkittest::CapturingLogger log;
        // A fresh registry is built for each case after LANG is set, so every case loads its own
        // language.
        CV_GraphicThemes registry (home.getChildFile ("cache"), languages);

        EXPECT_EQ (registry.translate (c.text), juce::String (c.expected));

        if (juce::String (c.lang).startsWith ("de"))
        {
            EXPECT_TRUE (registry.hasTranslations());
            // The load is logged exactly once, with the file's full path.
            EXPECT_EQ (log.count ("Load language file: " + languages.getChildFile ("de.txt").getFullPathName()), 1);
        }
        else
        {
            EXPECT_FALSE (registry.hasTranslations());
            EXPECT_EQ (log.count ("The selected language file doesn't exist"), 1);
        }
    }
}

TEST_F (GraphicThemesTest, AMissingLanguagesFolderIsCreatedAndLeavesTextsAlone)
{
    // This folder does not exist yet; the registry creates it.
    languages = shared.getChildFile ("Corvane/Quillet/Languages");
    toolkittest::CapturingLogger log;
    CV_GraphicThemes registry (home.getChildFile ("cache"), languages);

    EXPECT_TRUE (languages.isDirectory());
    EXPECT_EQ (registry.translate ("Install All"), "Install All");
    EXPECT_EQ (log.count ("The selected language file doesn't exist"), 1);

    // No folder at all: nothing is created anywhere, nothing is translated.
    CV_GraphicThemes noFolder (home.getChildFile ("cache"), juce::File());
    EXPECT_EQ (noFolder.translate ("Install All"), "Install All");
    // Without a folder the same message is logged, which makes the second count.
    EXPECT_EQ (log.count ("The selected language file doesn't exist"), 2);
}

// The languages folder is shared: whatever another user left there is
// read only if it is a plain file of a sensible size, and never waited for.
TEST_F (GraphicThemesTest, ALanguageFileThatIsAFifoOrHugeIsNotReadAndHoldsNothingUp)
{
    languages = shared.getChildFile ("Languages");
    const auto file = languages.getChildFile ("en.txt");
    const juce::String translation ("\"Login\" = \"Entrar\"\n");

    {
        // The test expects the registry to skip this FIFO without opening it.
        testsupport::BlockingFifo fifo (file, translation);
        ASSERT_TRUE (fifo.isReady());
        toolkittest::CapturingLogger log;
        CV_GraphicThemes registry (home.getChildFile ("cache"), languages);

        EXPECT_FALSE (fifo.wasNeeded()) << "the start waited for a writer";
        EXPECT_FALSE (registry.hasTranslations());
        EXPECT_EQ (registry.translate ("Login"), "Login");
        EXPECT_EQ (log.count ("The selected language file cannot be read"), 1);
    }

    ASSERT_TRUE (file.deleteFile());
    // The '#' padding pushes the file past 1 MiB, so it is refused even though it starts with a
    // valid line.
    ASSERT_TRUE (file.replaceWithText (translation + juce::String::repeatedString ("#", 1024 * 1024), false, false, "\n"));
    CV_GraphicThemes registry (home.getChildFile ("cache"), languages);
    EXPECT_FALSE (registry.hasTranslations());

    // The same text in a file of its own size is read.
    ASSERT_TRUE (file.replaceWithText (translation, false, false, "\n"));
    CV_GraphicThemes reread (home.getChildFile ("cache"), languages);
    EXPECT_EQ (reread.translate ("Login"), "Entrar");
}
