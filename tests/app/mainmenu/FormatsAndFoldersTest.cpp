/*
 * Drives the main menu's "Plugins, Formats & Path" page through a fixture with a fake backend, a
 * scripted folder dialog and real settings files. It checks that format switches, folder choices
 * and Reset become unapplied changes that the page's Cancel takes back. Applying, or leaving with
 * changes, raises a reinstall question: accepting it saves the files and requests links for
 * installed products, while declining restores the settings and the files byte for byte. A second
 * fixture drives the folder chooser alone against the framework's own file dialog, including a
 * second request that replaces the first.
 */
#include "MenuControllerFixture.h"

#include "CVQ_MainMenuInstallationPaths.h"
#include "CVQ_MainMenuWelcome.h"
#include "CV_Constants.h"
#include "PlatformFolders.h"

#include <stdexcept>
#include <sys/stat.h>

using menutest::MenuControllerTest;
using FormatItem = CVQ_MainMenuInstallationPaths::FormatItem;

namespace
{
    /** The three settings files, byte for byte. */
    struct SettingsFiles
    {
        // Raw file contents, so MemoryBlock equality catches any byte that differs, not just a
        // changed setting.
        juce::MemoryBlock config, common, user;

        // Takes a snapshot at the moment of the call; tests compare one taken before a change with
        // one taken after.
        static SettingsFiles read()
        {
            SettingsFiles files;
            AppPaths::configFile().loadFileAsData (files.config);
            AppPaths::commonSettingsFile().loadFileAsData (files.common);
            AppPaths::userSettingsFile().loadFileAsData (files.user);
            return files;
        }

        // Equal only when all three files match.
        bool operator== (const SettingsFiles& other) const
        {
            return config == other.config && common == other.common && user == other.user;
        }
    };

    /** The logged-in demo account with three installed products, the
        Welcome page already passed, and the link requests answered with an
        error, so that a reinstall asks for its links and goes no further.
    */
    class FormatsAndFoldersTest : public MenuControllerTest
    {
    protected:
        // The order matters: the fault is set before the products and application exist, so every
        // link request fails. The Welcome page is switched off and saved so that opening the
        // section lands on the paths page. Requests are cleared last so that counts in a test body
        // start at zero.
        void SetUp() override
        {
            MenuControllerTest::SetUp();
            backend->setFault ("installer/download", fakebackend::Fault::httpStatus (500));

            installDemoProducts();
            createApplication();
            logIn();

            getSettings().getShowWelcomePageValue().setValue (false);
            getSettings().save();
            backend->clearRequests();
        }

        // Apply and Cancel are enabled together; the expectation checks that, and the return
        // reports Apply's state for both.
        bool canApplyOrCancel()
        {
            auto& page = *mainMenu->installationPathsPage;
            EXPECT_EQ (page.applyButton.isEnabled(), page.cancelButton.isEnabled());
            return page.applyButton.isEnabled();
        }

        /** Clicks the row's pencil, which asks the test's folder dialog. */
        void chooseFolder (const juce::String& rowName, const juce::File& answer)
        {
            // The row is scrolled into view and 20 messages are pumped so it is laid out before
            // its pencil is clicked.
            auto& item = row (rowName);
            mainMenu->installationPathsPage->list.scrollToContent (&item);
            testsupport::pumpMessages (20);
            // Set before the click, since the dialog answers with it; an empty File stands for
            // closing without a choice, as the Standalone case shows.
            folderChooser->answer = answer;
            click (item.pathEditor.getActionButton());
        }

        /** Values reach their editors through posted notices: waits for the text. */
        bool editorShows (const juce::String& rowName, const juce::String& text)
        {
            // pumpUntil polls for the text; the expectation after it reports the actual text if
            // the wait timed out.
            const bool shown = testsupport::pumpUntil ([&] { return row (rowName).pathEditor.getText() == text; });
            EXPECT_EQ (row (rowName).pathEditor.getText(), text);
            return shown;
        }

        CV_TwoOptionMessageBox* waitForQuestion()
        {
            // The question must both exist and be showing; the result may still be null, so
            // callers assert on it.
            testsupport::pumpUntil ([&] { return controller->getReinstallQuestion() != nullptr
                                                  && controller->getReinstallQuestion()->isShowing(); });
            return controller->getReinstallQuestion();
        }

        juce::File makeFolder (const juce::String& name)
        {
            // Folders are made under the test's home; createDirectory also succeeds when the
            // folder already exists.
            auto folder = home.getChildFile (name);
            EXPECT_TRUE (folder.createDirectory());
            return folder;
        }
    };
}

//==============================================================================
TEST_F (FormatsAndFoldersTest, TheWelcomePageComesFirstAndItsNextIsSavedAtOnce)
{
    // Turned back on and saved, so this test alone sees the Welcome page before the section.
    getSettings().getShowWelcomePageValue().setValue (true);
    getSettings().save();

    openMenuAt (MainMenuCaptions::pluginsFormatsAndPath);
    ASSERT_NE (mainMenu->welcomePage, nullptr);
    EXPECT_EQ (getCurrentPage(), mainMenu->welcomePage.get());
    // The paths page is not built while the Welcome page is in front.
    EXPECT_EQ (mainMenu->installationPathsPage, nullptr);

    click (mainMenu->welcomePage->nextButton);
    // Settings built with nullptr reads the files anew, so this proves the value was written on
    // Next, before the menu moves on.
    EXPECT_FALSE (Settings (nullptr).getShowWelcomePageValue().getValue()) << "a fresh read of the file";

    waitForStack (2);
    EXPECT_EQ (getCurrentPage(), mainMenu->installationPathsPage.get());
    EXPECT_EQ (getTitle(), "Plugins, Formats & Path");
    // Passing the Welcome page starts no reinstall.
    EXPECT_EQ (backend->countRequests ("installer/download"), 0);
}

TEST_F (FormatsAndFoldersTest, RowsShowTheFormatsWithTheirFoldersSwitchesAndPencils)
{
    // pencil is whether the editor has an action callback, toggle whether the switch is parented
    // to the row, folder the setting the editor mirrors, and install the switch's expected state.
    struct Case { juce::String name; bool pencil, toggle; juce::Value folder; bool install; };

    auto& s = getSettings();
    const Case cases[] =
    {
        { "Standalone",         true,  false, s.getApplicationPathValue(), false },
        { "VST (NKS included)", true,  true,  s.getVSTPathValue(),         true },
        { "VST3",               true,  true,  s.getVST3PathValue(),        true },
        { "AAX",                false, true,  s.getAAXPathValue(),         false },
    };

    auto& page = openPathsPage();
    const auto rows = page.getFormatItems();
    ASSERT_EQ (rows.size(), 4);

    // Rows come in this order: Standalone, VST, VST3, AAX; Standalone has no switch and AAX has no
    // pencil.
    for (int i = 0; i < 4; ++i)
    {
        const auto& c = cases[i];
        auto& item = *rows[i];
        EXPECT_EQ (item.getFormatName(), c.name);
        EXPECT_EQ (item.pathEditor.hasActionCallback(), c.pencil) << c.name;
        EXPECT_EQ (item.installToggle.getParentComponent() == &item, c.toggle) << c.name;
        EXPECT_EQ (item.pathEditor.getText(), c.folder.toString()) << c.name;

        // The switch state is checked only on rows that show a switch.
        if (c.toggle)
        {
            EXPECT_EQ (item.installToggle.getToggleState(), c.install) << c.name;
        }
    }

    // On this system AAX has no folder and is not installed.
    EXPECT_TRUE (s.getAAXPathValue().toString().isEmpty());
    // A freshly opened page has nothing to apply.
    EXPECT_FALSE (canApplyOrCancel());
}

TEST_F (FormatsAndFoldersTest, TheAAXSwitchStaysOffAndNothingFollowsFromIt)
{
    // AAX plug-ins do not exist on Linux. Its setting as a new file has it,
    // and as a file from elsewhere might.
    struct Case { const char* what; bool installInFile; };
    const Case cases[] = { { "new settings", false }, { "a file with AAX on", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Applied before the page opens, so the file's value counts as the baseline rather than as
        // a change.
        getSettings().getAAXInstallValue().setValue (c.installInFile);
        getSettings().applyChanges();
        backend->clearRequests();

        openPathsPage();
        auto& aax = row ("AAX");
        mainMenu->installationPathsPage->list.scrollToContent (&aax);
        testsupport::pumpMessages (20);

        EXPECT_FALSE (aax.installToggle.isEnabled());
        // Disabled and translucent.
        EXPECT_LT (aax.installToggle.getAlpha(), 1.0f) << "it looks out of reach";

        // Every way a person works a switch: the mouse, the space bar, the
        // press of assistive technology.
        click (aax.installToggle);
        aax.installToggle.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey));

        // The handler can be null, so the press through assistive technology is tried only when
        // one exists.
        if (auto* handler = aax.installToggle.getAccessibilityHandler())
            handler->getActions().invoke (juce::AccessibilityActionType::press);

        // 200 messages give any posted reaction to the three attempts time to land.
        testsupport::pumpMessages (200);

        EXPECT_FALSE (aax.installToggle.getToggleState());
        EXPECT_NE (aax.pathEditor.getParentComponent(), &aax) << "no folder is shown";

        // Even turned on by force (the framework's own accessibility toggle
        // does not look at enablement), the switch moves no setting.
        aax.installToggle.setToggleState (true, juce::sendNotification);
        testsupport::pumpMessages (100);

        // The setting keeps what the file had in both cases, true or false.
        EXPECT_EQ ((bool) getSettings().getAAXInstallValue().getValue(), c.installInFile);
        EXPECT_FALSE (getSettings().hasUnappliedChanges());
        EXPECT_FALSE (canApplyOrCancel());

        // Leaving asks nothing and reinstalls nothing.
        click (mainMenu->header.doneButton);
        // Done closes the side panel; the extra 200 messages let a late question or request appear
        // before the checks.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! pageFrame->isSidePanelShown(); }));
        testsupport::pumpMessages (200);
        EXPECT_EQ (controller->getReinstallQuestion(), nullptr);
        EXPECT_EQ (backend->countRequests ("installer/download"), 0);
    }
}

TEST_F (FormatsAndFoldersTest, AFolderChosenInTheDialogGoesIntoTheRowAsAnUnappliedChange)
{
    // The row's current folder is created so the dialog has an existing place to start.
    const auto vst3 = juce::File (getSettings().getVST3PathValue().toString());
    ASSERT_TRUE (vst3.createDirectory());
    const auto chosen = makeFolder ("My VST3");

    openPathsPage();
    chooseFolder ("VST3", chosen);

    EXPECT_EQ (folderChooser->numRequests, 1);
    EXPECT_EQ (folderChooser->lastTitle, "Select Directory for VST3 Plugins");
    EXPECT_EQ (folderChooser->lastStartFolder, vst3) << "the dialog starts at the row's folder";

    // The choice is written straight into the setting as an unapplied change, and the editor
    // follows through posted notices.
    EXPECT_EQ (getSettings().getVST3PathValue().toString(), chosen.getFullPathName());
    EXPECT_TRUE (editorShows ("VST3", chosen.getFullPathName()));
    EXPECT_TRUE (row ("VST3").getFolderProblem().isEmpty());
    EXPECT_TRUE (getSettings().hasUnappliedChanges());
    EXPECT_TRUE (canApplyOrCancel());

    // With no folder set the dialog starts in the shared folder.
    getSettings().getApplicationPathValue().setValue (juce::String());
    // An empty answer means the dialog closed without a choice.
    chooseFolder ("Standalone", {});
    EXPECT_EQ (folderChooser->lastTitle, "Select Directory for Standalone applications");
    EXPECT_EQ (folderChooser->lastStartFolder, platform::PlatformFolders::getSharedFolder());
    EXPECT_TRUE (getSettings().getApplicationPathValue().toString().isEmpty()) << "closed without a choice";
}

TEST_F (FormatsAndFoldersTest, AFolderThatIsMissingOrNotWritableIsRefusedWithTheReason)
{
    struct Case { const char* what; juce::File folder; juce::String reason; };

    auto readOnly = makeFolder ("read-only");
    // Mode 0555 gives read and execute to everyone and write to no one.
    ASSERT_EQ (::chmod (readOnly.getFullPathName().toRawUTF8(), 0555), 0);

    // A missing path and a plain file give the same reason, since neither is an existing folder.
    const Case cases[] =
    {
        { "not writable", readOnly,                        "cannot be written to" },
        { "missing",      home.getChildFile ("no-such"),   "does not exist" },
        { "a file",       home.getChildFile ("a-file.txt"), "does not exist" },
    };

    // Case holds only paths, so the file can be created after the table, as long as it exists
    // before the first choice.
    ASSERT_TRUE (home.getChildFile ("a-file.txt").replaceWithText ("x"));

    openPathsPage();
    // Taken after the page opens, so each refusal can be checked against the value the row started
    // with.
    const auto before = getSettings().getVSTPathValue().toString();

    for (const auto& c : cases)
    {
        chooseFolder ("VST (NKS included)", c.folder);

        // A refused folder changes neither the setting nor the editor and leaves nothing to apply.
        EXPECT_EQ (getSettings().getVSTPathValue().toString(), before) << c.what;
        EXPECT_TRUE (editorShows ("VST (NKS included)", before)) << c.what;
        EXPECT_TRUE (row ("VST (NKS included)").getFolderProblem().contains (c.reason))
            << c.what << ": " << row ("VST (NKS included)").getFolderProblem();
        EXPECT_FALSE (getSettings().hasUnappliedChanges()) << c.what;
    }

    // A good folder takes the reason away.
    chooseFolder ("VST (NKS included)", makeFolder ("good"));
    EXPECT_TRUE (row ("VST (NKS included)").getFolderProblem().isEmpty());
    EXPECT_EQ (getSettings().getVSTPathValue().toString(), home.getChildFile ("good").getFullPathName());

    ::chmod (readOnly.getFullPathName().toRawUTF8(), 0755);
}

TEST_F (FormatsAndFoldersTest, AFormatSwitchIsAnUnappliedChangeThatThePagesCancelTakesBack)
{
    openPathsPage();
    auto& vst = row ("VST (NKS included)");
    ASSERT_TRUE (vst.installToggle.getToggleState());

    click (vst.installToggle);
    // The switch writes the setting at once, as an unapplied change.
    EXPECT_FALSE ((bool) getSettings().getVSTInstallValue().getValue());
    EXPECT_TRUE (canApplyOrCancel());

    // The page's Cancel restores both the setting and the switch, and asks nothing.
    click (mainMenu->installationPathsPage->cancelButton);
    EXPECT_TRUE ((bool) getSettings().getVSTInstallValue().getValue());
    EXPECT_TRUE (row ("VST (NKS included)").installToggle.getToggleState());
    EXPECT_FALSE (canApplyOrCancel());
    EXPECT_FALSE (getSettings().hasUnappliedChanges());
}

TEST_F (FormatsAndFoldersTest, ResetToDefaultCanBeCancelled)
{
    const auto custom = makeFolder ("custom VST");
    // Applied first, so the custom folder is the baseline that Cancel returns to.
    getSettings().getVSTPathValue().setValue (custom.getFullPathName());
    getSettings().applyChanges();
    ASSERT_FALSE (getSettings().hasUnappliedChanges());

    openPathsPage();
    EXPECT_FALSE (canApplyOrCancel());

    click (mainMenu->installationPathsPage->resetButton);
    // Reset puts the platform's default VST folder in place as an unapplied change.
    EXPECT_EQ (getSettings().getVSTPathValue().toString(), platform::PlatformFolders::getDefaultVstFolder().getFullPathName());
    EXPECT_TRUE (editorShows ("VST (NKS included)", platform::PlatformFolders::getDefaultVstFolder().getFullPathName()));
    EXPECT_TRUE (canApplyOrCancel());

    click (mainMenu->installationPathsPage->cancelButton);
    EXPECT_EQ (getSettings().getVSTPathValue().toString(), custom.getFullPathName());
    EXPECT_TRUE (editorShows ("VST (NKS included)", custom.getFullPathName()));
    EXPECT_FALSE (canApplyOrCancel());
}

TEST_F (FormatsAndFoldersTest, ApplyReinstallsExactlyTheInstalledProductsAndClosesTheMenu)
{
    // Moved folders concern every installed product: free ones too, whether
    // or not Install All leaves them out.
    struct Case { bool excludeFree; juce::StringArray ids; };

    const Case cases[] =
    {
        { true,  { "101", "102", "201" } },
        { false, { "101", "102", "201" } },
    };

    for (const auto& c : cases)
    {
        // Left unapplied; only the folder change below drives the question.
        getSettings().getExcludeFreeProductsFromInstallAllValue().setValue (c.excludeFree);
        backend->clearRequests();

        auto& page = openPathsPage();
        // (int) true gives "apps 1" in the first round and "apps 0" in the second, so each round
        // picks a folder other than the one the previous round applied.
        const auto chosen = makeFolder ("apps " + juce::String ((int) c.excludeFree));
        chooseFolder ("Standalone", chosen);
        click (page.applyButton);

        auto* question = waitForQuestion();
        ASSERT_NE (question, nullptr);
        // The count comes from the expected ids: 3 here, giving "You are about to reinstall 3
        // instruments!".
        EXPECT_EQ (question->getTitleText(), "You are about to reinstall " + juce::String (c.ids.size()) + " instruments!");
        EXPECT_TRUE (question->getMessageText().startsWith ("Path and Formats modification will perform a full"));
        // The declining option is drawn in the theme's error colour.
        EXPECT_EQ (question->option2Button.findColour (CV_LookAndFeel::textButtonBackgroundColourId),
                   themes->getColour (ThemeIds::labelErrorColour));

        click (question->option1Button);

        // Waits up to 20 s for the link requests; the 300 extra messages let any surplus request
        // arrive so the equality below would catch it.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return getLinkRequests().size() >= c.ids.size(); }, 20000));
        testsupport::pumpMessages (300);

        auto requested = getLinkRequests();
        // sort(false) sorts case-sensitively in ascending order, so the order in which requests
        // arrived does not matter.
        requested.sort (false);
        EXPECT_EQ (requested, c.ids);

        EXPECT_FALSE (getSettings().hasUnappliedChanges());
        // A fresh read from the files shows the new folder was saved before reinstalling.
        EXPECT_TRUE (Settings (nullptr).getApplicationPathValue().toString() == chosen.getFullPathName())
            << "the files hold the new folder";
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! pageFrame->isSidePanelShown(); }));

        // The failed link requests end their downloads before the next round.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return controller->getProductsToReinstall().size() == c.ids.size(); }));
    }
}

TEST_F (FormatsAndFoldersTest, AProductWithADownloadUnderWayIsNeitherCountedNorQueuedAgain)
{
    // Link requests now take a while to fail: the piano's download is under way.
    auto slow = fakebackend::Fault::httpStatus (500);
    // Each failing link request now trickles for 8 s, so the first one stays pending while the
    // rest of the test runs.
    slow.trickleMs = 8000;
    backend->setFault ("installer/download", slow);

    manager->downloadAndInstallProduct (findProduct ("Quillet Piano"));
    // Waits up to 10 s for the request to reach the backend, then until the installer manager
    // reports a running job.
    ASSERT_TRUE (backend->waitForRequest ("installer/download", 10000).has_value());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return manager->getProductsInstallerManager().getNumRunning() > 0; }));

    // While it runs, the root page offers no way to the folders.
    openMenuAt ("Root");
    auto* entry = findRootEntry (MainMenuCaptions::pluginsFormatsAndPath);
    ASSERT_NE (entry, nullptr);
    // The root entry has no action and is drawn below half opacity.
    EXPECT_FALSE (entry->hasAction());
    EXPECT_LT (entry->getAlpha(), 0.5f);

    // The section opened directly still works.
    auto& page = openPathsPage();
    click (row ("VST3").installToggle);
    click (page.applyButton);

    auto* question = waitForQuestion();
    ASSERT_NE (question, nullptr);
    // The product being downloaded is left out of the count.
    EXPECT_EQ (question->getTitleText(), "You are about to reinstall 2 instruments!");   // the other two installed, the free one too
    click (question->option1Button);

    // Three requests in all: the one already under way and two new ones, with none sent twice.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return getLinkRequests().size() >= 3; }, 20000));
    testsupport::pumpMessages (300);
    EXPECT_EQ (getLinkRequests(), juce::StringArray ("101", "102", "201"));
}

TEST_F (FormatsAndFoldersTest, CancelInTheQuestionRestoresEveryChangeAndLeavesTheFilesAsTheyWere)
{
    // Snapshot of the files and the two folders, taken before any change.
    const auto before = SettingsFiles::read();
    const auto folders = juce::StringArray (getSettings().getApplicationPathValue().toString(),
                                            getSettings().getVST3PathValue().toString());

    openPathsPage();
    chooseFolder ("Standalone", makeFolder ("other apps"));
    chooseFolder ("VST3", makeFolder ("other vst3"));
    // Three changes at once: two folders and one switch.
    click (row ("VST (NKS included)").installToggle);
    ASSERT_TRUE (getSettings().hasUnappliedChanges());

    // Leaving the page asks.
    click (mainMenu->header.doneButton);
    auto* question = waitForQuestion();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getTitleText(), "You are about to reinstall 3 instruments!");   // every installed one, the free one too

    // Declining undoes every change, writes nothing and starts no download.
    click (question->option2Button);
    testsupport::pumpMessages (200);

    EXPECT_FALSE (getSettings().hasUnappliedChanges());
    EXPECT_EQ (getSettings().getApplicationPathValue().toString(), folders[0]);
    EXPECT_EQ (getSettings().getVST3PathValue().toString(), folders[1]);
    EXPECT_TRUE ((bool) getSettings().getVSTInstallValue().getValue());
    // Byte-for-byte equality shows that declining neither saved nor rewrote any file.
    EXPECT_TRUE (SettingsFiles::read() == before) << "the settings files are byte for byte as before";
    EXPECT_EQ (backend->countRequests ("installer/download"), 0);
    EXPECT_EQ (controller->getReinstallQuestion(), nullptr);
}

TEST_F (FormatsAndFoldersTest, ChangesThatCannotBeSavedAreNotAppliedAndNothingIsReinstalled)
{
    auto& page = openPathsPage();
    click (row ("VST3").installToggle);

    // A folder where the file should be: the files cannot be written.
    const auto config = AppPaths::configFile();
    ASSERT_TRUE (config.deleteFile());
    ASSERT_TRUE (config.createDirectory());
    ASSERT_TRUE (config.getChildFile ("keep").replaceWithText ("x"));

    click (page.applyButton);
    auto* question = waitForQuestion();
    ASSERT_NE (question, nullptr);
    // Accepting tries to save; the failure shows a "Changes Not Applied" callout instead of
    // reinstalling.
    click (question->option1Button);

    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        auto* box = dynamic_cast<CV_MessageBox*> (presenter->getContent());
        return box != nullptr && box->getTitleText() == "Changes Not Applied" && presenter->isShowingCallout();
    }));

    testsupport::pumpMessages (300);
    // The changes stay pending, Apply and Cancel stay enabled, and the side panel stays open.
    EXPECT_TRUE (getSettings().hasUnappliedChanges());
    EXPECT_TRUE (canApplyOrCancel());
    EXPECT_EQ (backend->countRequests ("installer/download"), 0);
    EXPECT_TRUE (pageFrame->isSidePanelShown());

    // Removes the directory and its file, leaving the config path free.
    config.deleteRecursively();
}

TEST_F (FormatsAndFoldersTest, EveryWayOfLeavingWithChangesAsks)
{
    struct Case { const char* name; std::function<void()> leave; };

    // Four ways to leave: the header's Back, a jump to another section, Done, and the page's
    // Apply.
    const Case cases[] =
    {
        { "Back",          [this] { click (mainMenu->header.backButton); } },
        { "another page",  [this] { controller->jumpToSection (MainMenuCaptions::about); } },
        { "Done",          [this] { click (mainMenu->header.doneButton); } },
        { "Apply",         [this] { click (mainMenu->installationPathsPage->applyButton); } },
    };

    for (const auto& c : cases)
    {
        // Each round enters through the root entry, so the stack holds the root and the paths page
        // before the change.
        openMenuAt ("Root");
        click (*findRootEntry (MainMenuCaptions::pluginsFormatsAndPath));
        waitForStack (2);

        click (row ("VST3").installToggle);
        ASSERT_TRUE (getSettings().hasUnappliedChanges()) << c.name;

        c.leave();
        auto* question = waitForQuestion();
        ASSERT_NE (question, nullptr) << c.name;

        click (question->option2Button);
        // Declining closes the callout and leaves no unapplied change behind.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! presenter->isShowingCallout(); })) << c.name;
        EXPECT_FALSE (getSettings().hasUnappliedChanges()) << c.name;
        EXPECT_EQ (backend->countRequests ("installer/download"), 0) << c.name;
    }
}

TEST_F (FormatsAndFoldersTest, WithoutChangesNothingIsAsked)
{
    openMenuAt ("Root");
    auto* entry = findRootEntry (MainMenuCaptions::pluginsFormatsAndPath);
    ASSERT_NE (entry, nullptr);
    click (*entry);
    waitForStack (2);

    // Back returns to the root, leaving a stack of one, before Done closes the menu.
    click (mainMenu->header.backButton);
    waitForStack (1);
    click (mainMenu->header.doneButton);
    testsupport::pumpMessages (200);

    EXPECT_EQ (controller->getReinstallQuestion(), nullptr);
    EXPECT_FALSE (presenter->isShowingCallout());
}

//==============================================================================
namespace
{
    // Depth-first and pre-order: each child is tested, then searched inside, before its next
    // sibling; the first match wins and null means none.
    template <typename Type>
    Type* findChildOfType (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* found = dynamic_cast<Type*> (child))
                return found;

            if (auto* found = findChildOfType<Type> (*child))
                return found;
        }

        return nullptr;
    }

    // Needs only isolated folders, not the menu fixture.
    class FolderDialogTest : public testsupport::IsolatedFolders
    {
    protected:
        /** The dialog on top once it shows, with that title when one is given. */
        juce::FileChooserDialogBox* waitForDialog (const juce::String& title = {})
        {
            juce::FileChooserDialogBox* dialog = nullptr;

            testsupport::pumpUntil ([&]
            {
                // Index 0 is the topmost modal component; an empty title accepts any dialog.
                auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
                dialog = dynamic_cast<juce::FileChooserDialogBox*> (modal);
                return dialog != nullptr && dialog->isShowing() && (title.isEmpty() || dialog->getName() == title);
            });

            return dialog;
        }
    };
}

TEST_F (FolderDialogTest, TheFrameworksOwnFolderDialogOpensAtTheFolderAndAnswersOnce)
{
    // Each way the dialog closes: with the folder shown (OK) or without a choice.
    struct Case { const char* name; int result; bool choosesFolder; };
    // Result 1 is OK with the folder shown; 0 closes without a choice and answers with an empty
    // File.
    const Case cases[] = { { "ok", 1, true }, { "cancelled", 0, false } };

    const auto start = home.getChildFile ("plugins");
    ASSERT_TRUE (start.createDirectory());

    for (const auto& c : cases)
    {
        CVQ_FolderChooser chooser;
        int answers = 0;
        // Starts as a path that is neither expected answer, so the check proves the callback wrote
        // it, even for the empty case.
        juce::File answer ("/not/yet");

        chooser.chooseFolder ("Select Directory for VST3 Plugins", start, [&] (const juce::File& f) { ++answers; answer = f; });

        auto* dialog = waitForDialog();
        ASSERT_NE (dialog, nullptr) << c.name;
        EXPECT_EQ (dialog->getName(), "Select Directory for VST3 Plugins") << c.name;

        auto* browser = findChildOfType<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr) << c.name;
        // The browser opens at the given folder, picks rather than saves, and accepts that folder
        // as a directory.
        EXPECT_EQ (browser->getRoot(), start) << c.name;
        EXPECT_FALSE (browser->isSaveMode()) << c.name;
        EXPECT_TRUE (browser->isDirectorySuitable (start)) << c.name;

        dialog->exitModalState (c.result);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return answers > 0; })) << c.name;
        // 50 more messages give a second call the chance to show up, which would make answers 2.
        testsupport::pumpMessages (50);

        EXPECT_EQ (answers, 1) << c.name;
        EXPECT_EQ (answer, c.choosesFolder ? start : juce::File()) << c.name;
    }
}

TEST_F (FolderDialogTest, ASecondRequestClosesTheFirstDialogWhoseCallbackNeverRuns)
{
    const auto first = home.getChildFile ("first");
    const auto second = home.getChildFile ("second");
    ASSERT_TRUE (first.createDirectory());
    ASSERT_TRUE (second.createDirectory());

    CVQ_FolderChooser chooser;
    int firstAnswers = 0, secondAnswers = 0;
    juce::File answer;

    chooser.chooseFolder ("First", first, [&] (const juce::File&) { ++firstAnswers; });
    auto* firstDialog = waitForDialog ("First");
    ASSERT_NE (firstDialog, nullptr);
    // A SafePointer becomes null once its component is deleted, which shows whether the first
    // dialog was closed.
    const juce::Component::SafePointer<juce::Component> firstShown (firstDialog);

    chooser.chooseFolder ("Second", second, [&] (const juce::File& f) { ++secondAnswers; answer = f; });
    auto* secondDialog = waitForDialog ("Second");
    ASSERT_NE (secondDialog, nullptr);
    EXPECT_TRUE (firstShown == nullptr) << "the first dialog is closed";

    secondDialog->exitModalState (1);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return secondAnswers > 0; }));
    testsupport::pumpMessages (100);

    // The first callback never runs; only the second answers, once, with its own folder.
    EXPECT_EQ (firstAnswers, 0);
    EXPECT_EQ (secondAnswers, 1);
    EXPECT_EQ (answer, second);
}
