/*
    The formats page of one user's copy while another user's copy of the
    program, with a home of its own, saves into the same shared folder.
*/
#include "MenuControllerFixture.h"

#include "CVQ_MainMenuInstallationPaths.h"
#include "CV_Constants.h"
#include "FileIdentity.h"
#include "PlatformFolders.h"

#include <functional>
#include <stdexcept>
#include <string>

using menutest::MenuControllerTest;
using FormatItem = CVQ_MainMenuInstallationPaths::FormatItem;

namespace
{
    /** What the configuration file says now, as the next start reads it. */
    std::string configSays (const char* node, const char* attribute)
    {
        const auto xml = juce::parseXML (AppPaths::configFile());
        const auto* element = xml != nullptr ? xml->getChildByName (node) : nullptr;
        return (element != nullptr ? element->getStringAttribute (attribute, "(none)") : "(no node)").toStdString();
    }

    /** Notes, at each step a cancel tells, whether the file is still the one it was. */
    class CancelSteps : public Settings::Listener
    {
    public:
        explicit CancelSteps (const juce::File& fileToWatch)
            : file (fileToWatch), before (platform::FileIdentity::of (fileToWatch))
        {
        }

        // Called on the message thread, by the step.
        void settingsApplied() override
        {
            ++steps;

            if (! (platform::FileIdentity::of (file) == before))
                ++stepsAfterAWrite;
        }

        const juce::File file;
        const platform::FileIdentity before;
        int steps = 0, stepsAfterAWrite = 0;
    };

    const juce::String bobsVst3Folder ("/home/bob/vst3");

    /** Ada's copy is the menu under test; Bob's is a second copy of the
        settings, used with Bob's home set, as in his own process.
    */
    class FormatsAndFoldersSharedTest : public MenuControllerTest
    {
    protected:
        void SetUp() override
        {
            MenuControllerTest::SetUp();
            createApplication();

            getSettings().getShowWelcomePageValue().setValue (false);
            getSettings().save();

            ASSERT_TRUE (bobsHome.createDirectory());
            bobDoes ([] (Settings&) {});
        }

        void TearDown() override
        {
            bob.reset();
            MenuControllerTest::TearDown();
        }

        /** Starts Bob's copy the first time. */
        void bobDoes (const std::function<void (Settings&)>& action)
        {
            environment.set ("HOME", bobsHome.getFullPathName());

            if (bob == nullptr)
                bob = std::make_unique<Settings> (nullptr);

            action (*bob);
            environment.set ("HOME", home.getFullPathName());
        }

        void clickSwitch (const juce::String& rowName)     { click (row (rowName).installToggle); }

        bool waitUntilNothingIsUnapplied()
        {
            return testsupport::pumpUntil ([&] { return ! getSettings().hasUnappliedChanges(); });
        }

        CV_TwoOptionMessageBox* waitForQuestion()
        {
            testsupport::pumpUntil ([&] { return controller->getReinstallQuestion() != nullptr
                                                  && controller->getReinstallQuestion()->isShowing(); });
            return controller->getReinstallQuestion();
        }

        const juce::File bobsHome { home.getChildFile ("bob") };
        std::unique_ptr<Settings> bob;
    };

    const auto bobTurnsVstOff = [] (Settings& s) { s.getVSTInstallValue() = false; s.applyChanges(); };
}

//==============================================================================
// Ada switched VST and VST3 off and has not applied them; Bob saves VST off.
// However Ada takes her changes back, Bob's VST stays off and no shared file
// is written: nothing unapplied was ever in it.
TEST_F (FormatsAndFoldersSharedTest, CancellingKeepsWhatAnotherUserSavedAndWritesNoFile)
{
    struct Case { const char* what; std::function<void()> cancel; };

    const Case cases[] =
    {
        { "the page's Cancel", [this] { click (mainMenu->installationPathsPage->cancelButton); } },
        { "Cancel in the question on leaving", [this]
          {
              click (mainMenu->header.doneButton);
              auto* question = waitForQuestion();
              ASSERT_NE (question, nullptr);
              click (question->option2Button);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        bobDoes ([] (Settings& s) { s.getVSTInstallValue() = true; s.applyChanges(); });
        ASSERT_EQ (configSays ("VST_path", "install"), "1");

        openPathsPage();
        clickSwitch ("VST (NKS included)");
        clickSwitch ("VST3");
        ASSERT_TRUE (getSettings().hasUnappliedChanges());

        bobDoes (bobTurnsVstOff);
        const auto afterBob = platform::FileIdentity::of (AppPaths::configFile());

        c.cancel();
        ASSERT_TRUE (waitUntilNothingIsUnapplied());
        testsupport::pumpMessages (100);

        EXPECT_TRUE (row ("VST (NKS included)").installToggle.getToggleState());
        EXPECT_TRUE (row ("VST3").installToggle.getToggleState());
        EXPECT_EQ (configSays ("VST_path", "install"), "0") << "Bob's save stays";
        EXPECT_EQ (configSays ("VST3_path", "install"), "1");
        EXPECT_TRUE (platform::FileIdentity::of (AppPaths::configFile()) == afterBob) << "the file was written";

        pageFrame->hideSidePanel();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! pageFrame->isSidePanelShown(); }));
    }
}

// One copy alone: each step of the cancel is told, and none of them writes.
TEST_F (FormatsAndFoldersSharedTest, ACancelOfTwoChangesWritesTheFileZeroTimes)
{
    auto& page = openPathsPage();
    clickSwitch ("VST (NKS included)");
    clickSwitch ("VST3");

    CancelSteps steps (AppPaths::configFile());
    getSettings().addListener (&steps);

    click (page.cancelButton);
    EXPECT_TRUE (waitUntilNothingIsUnapplied());
    getSettings().removeListener (&steps);

    EXPECT_EQ (steps.steps, 2);
    EXPECT_EQ (steps.stepsAfterAWrite, 0);
    EXPECT_TRUE (platform::FileIdentity::of (AppPaths::configFile()) == steps.before);
    EXPECT_EQ (configSays ("VST_path", "install"), "1");
    EXPECT_EQ (configSays ("VST3_path", "install"), "1");
}

// The program's end takes unapplied changes back and saves: neither puts
// anything over Bob's save.
TEST_F (FormatsAndFoldersSharedTest, QuittingAfterASwitchWentOffAndOnKeepsWhatAnotherUserSaved)
{
    openPathsPage();
    clickSwitch ("VST (NKS included)");
    clickSwitch ("VST (NKS included)");
    ASSERT_TRUE (getSettings().hasUnappliedChanges());

    bobDoes (bobTurnsVstOff);
    const auto afterBob = platform::FileIdentity::of (AppPaths::configFile());

    destroyApplication();

    EXPECT_EQ (configSays ("VST_path", "install"), "0");
    EXPECT_TRUE (platform::FileIdentity::of (AppPaths::configFile()) == afterBob) << "the file was written";
}

// Apply writes every value Ada set on the page since her last apply as her
// page shows it, also where that equals what she read at her start and Bob
// has saved something else since.
TEST_F (FormatsAndFoldersSharedTest, ApplyWritesEveryValueSetAsThePageShowsIt)
{
    const auto adasVst = platform::PlatformFolders::getDefaultVstFolder().getFullPathName();
    const auto adasVst3 = platform::PlatformFolders::getDefaultVst3Folder().getFullPathName();
    ASSERT_TRUE (adasVst3.startsWith (home.getFullPathName()));

    struct Case
    {
        const char* what;
        std::function<void()> adaBefore;
        std::function<void (Settings&)> bobSaves;
        std::function<void()> adaOnThePage;
        std::function<void()> check;
    };

    const Case cases[] =
    {
        { "VST3 switched off and on, after Bob saved VST3 off",
          [] {},
          [] (Settings& s) { s.getVST3InstallValue() = false; s.applyChanges(); },
          [this] { clickSwitch ("VST3"); clickSwitch ("VST3"); },
          [this]
          {
              EXPECT_TRUE (row ("VST3").installToggle.getToggleState());
              EXPECT_EQ (configSays ("VST3_path", "install"), "1");
          } },
        { "Reset to default, after Bob saved a VST3 folder",
          [this] { getSettings().getVSTPathValue() = home.getChildFile ("custom VST").getFullPathName(); getSettings().applyChanges(); },
          [] (Settings& s) { s.getVST3PathValue() = bobsVst3Folder; s.applyChanges(); },
          [this] { click (mainMenu->installationPathsPage->resetButton); },
          [&, this]
          {
              EXPECT_EQ (row ("VST3").pathEditor.getText(), adasVst3);
              EXPECT_EQ (configSays ("VST3_path", "value"), adasVst3.toStdString());
              EXPECT_EQ (configSays ("VST_path", "value"), adasVst.toStdString());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.adaBefore();
        bobDoes (c.bobSaves);

        auto& page = openPathsPage();
        c.adaOnThePage();
        ASSERT_TRUE (getSettings().hasUnappliedChanges());

        click (page.applyButton);
        auto* question = waitForQuestion();
        ASSERT_NE (question, nullptr);
        click (question->option1Button);
        ASSERT_TRUE (waitUntilNothingIsUnapplied());
        testsupport::pumpMessages (100);

        c.check();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! pageFrame->isSidePanelShown(); }));
    }
}
