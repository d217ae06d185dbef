/*
 * Tests the installation-paths menu page on its own, without the controller: button texts, names
 * and colours, page and row layouts at given sizes, and how each format row follows its bound
 * values. The fixture builds rows the way a controller would, tying each row's install toggle and
 * folder field to juce::Value members. A test can therefore change a setting from outside and
 * watch the row follow, or click and watch the Value change. showPageWithRows puts a freshly
 * populated page in a PageHost of a given size. Tests that only read names or colours build an
 * unhosted Page instead.
 */
#include "CVQ_MainMenuInstallationPaths.h"
#include "CV_ListPanelItem.h"
#include "MenuPagesFixture.h"

using namespace menupagestest;

namespace
{
    using Page = CVQ_MainMenuInstallationPaths;
    using Row = CVQ_MainMenuInstallationPaths::FormatItem;

    class MainMenuInstallationPathsTest : public MenuPageTest
    {
    protected:
        // The host is built on a reference to the page, so it is released before the page and
        // before the base fixture tears down.
        void TearDown() override
        {
            shownHost.reset();
            shownPage.reset();
            MenuPageTest::TearDown();
        }

        /** A new page with the four rows, in a host window of that size, laid
            out; it replaces the one shown before.
        */
        Page& showPageWithRows (int width, int height)
        {
            // The old host holds a reference to the old page, so it must go before that page is
            // replaced.
            shownHost.reset();
            shownPage = std::make_unique<Page> (*registry);
            addLinuxRows (*shownPage);
            shownHost = std::make_unique<PageHost> (*shownPage, *lookAndFeel, width, height);
            // Lets pending messages run so that layout and bound values have settled before the
            // page is handed back.
            testsupport::pumpMessages (50);
            return *shownPage;
        }

        /** A row bound as the controller binds it: install flag, folder, description, maybe a folder action. */
        Row* addBoundRow (Page& page, const juce::String& name, bool showInstallToggle, bool selectable,
                          juce::Value install, juce::Value folder, const juce::String& text)
        {
            auto* row = page.addFormatItem (name, showInstallToggle);
            // referTo shares the Value itself, so a click writes the fixture's flag and a later
            // assignment to the flag moves the toggle.
            row->installToggle.getToggleStateValue().referTo (install);
            row->pathEditor.getTextValue().referTo (folder);
            row->description.setText ({ CV_FormattedText::TextInfo (text, registry->getColour (ThemeIds::labelMainColour),
                                                                    CV_Fonts::getFont (16.0f, CV_Fonts::regular)) });
            // Only selectable rows get a folder action; the callback captures the fixture, which
            // outlives the page because shownPage is one of its members.
            if (selectable)
                row->pathEditor.setActionCallback ([this, name] { folderRequests.add (name); });

            row->refresh();
            return row;
        }

        /** The four formats as the program shows them on Linux. */
        void addLinuxRows (Page& page)
        {
            // Standalone is added without an install toggle; AAX is the only row added without a
            // folder action, and it starts with install off and an empty folder.
            addBoundRow (page, "Standalone", false, true, appInstall, appFolder,
                         "Select the location of Standalone versions. Click on pencil icon to select the desired folder. "
                         "The default path is recommended if you don't have specific needs.");
            addBoundRow (page, "VST (NKS included)", true, true, vstInstall, vstFolder, "Turn on to install the VST Plugin format.");
            addBoundRow (page, "VST3", true, true, vst3Install, vst3Folder, "Turn on to install the VST3 Plugin format.");
            addBoundRow (page, "AAX", true, false, aaxInstall, aaxFolder, "Turn on to install the Avid's AAX Plugin format.");
        }

        /** The height the list gives the row's item. */
        static int itemHeight (Page& page, Row& row)
        {
            // Walks the list's items to find the one wrapping this row; -1 means the row is not in
            // the list, which then fails any height check.
            for (auto* item : page.list.getItems())
                if (item->getContent() == &row)
                    return item->getHeight();

            return -1;
        }

        // appInstall is left as a void var; RowsTable expects Standalone's toggle to read off.
        juce::Value appInstall, appFolder { juce::var ("/home/user/.local/opt") };
        juce::Value vstInstall { juce::var (true) }, vstFolder { juce::var ("/home/user/.vst") };
        juce::Value vst3Install { juce::var (true) }, vst3Folder { juce::var ("/home/user/.vst3") };
        juce::Value aaxInstall { juce::var (false) }, aaxFolder { juce::var ("") };
        // Names of the rows whose pencil was clicked, in click order.
        juce::StringArray folderRequests;

        std::unique_ptr<Page> shownPage;
        std::unique_ptr<PageHost> shownHost;
    };
}

TEST_F (MainMenuInstallationPathsTest, ButtonsTextsNamesAccessibilityAndEnablement)
{
    Page page (*registry);
    EXPECT_EQ (page.getName(), "Main Menu Plugins Formats Paths");

    const std::vector<std::tuple<CV_TextButton*, juce::String, juce::String>> rows
    {
        { &page.cancelButton, "Cancel",           "Cancel Button" },
        { &page.applyButton,  "Apply",            "Apply Button" },
        { &page.resetButton,  "Reset to default", "Reset to default Button" },
    };

    for (const auto& [button, text, name] : rows)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (button->getButtonText(), text);
        EXPECT_EQ (button->getName(), name);
        EXPECT_TRUE (button->isAccessible());
        EXPECT_EQ (button->getDescription(), text);
        EXPECT_TRUE (button->isEnabled());
        EXPECT_TRUE (isChildOf (*button, page));
    }

    // Cancel and Reset to default are drawn in the error colour, Reset inverted.
    const auto error = registry->getColour (ThemeIds::labelErrorColour);
    EXPECT_EQ (page.cancelButton.findColour (CV_LookAndFeel::textButtonBackgroundColourId), error);
    EXPECT_EQ (page.resetButton.findColour (CV_LookAndFeel::textButtonBackgroundColourId), error);
    EXPECT_TRUE (page.resetButton.invertedColours);
    // Apply keeps the look-and-feel background, since no colour is set on it.
    EXPECT_FALSE (page.applyButton.isColourSpecified (CV_LookAndFeel::textButtonBackgroundColourId));

    // Only the controller disables them; the page keeps what it is given.
    page.cancelButton.setEnabled (false);
    // A refresh must leave a button disabled if the controller disabled it.
    page.refresh();
    EXPECT_FALSE (page.cancelButton.isEnabled());
}

// At 400 x 600 the content is 400 - 2 x 16 = 368 wide. Reset takes the bottom 50 px, ending at 600
// - 8 = 592. Cancel and Apply sit 4 px above it at 488, and the list runs from 8 down to 480, 8 px
// above them, so it is 472 high.
TEST_F (MainMenuInstallationPathsTest, LayoutTable)
{
    Page page (*registry);
    PageHost host (page, *lookAndFeel, 400, 600);

    struct Case { int width, height; juce::Rectangle<int> list, cancel, apply, reset; };

    // Odd case traced: 369 / 2 = 184, less 2 gives Cancel 182; Apply is 369 - 184 - 2 = 183 and
    // starts at 16 + 182 + 4 = 202. Low case: Reset keeps its 50 px from 32 to 82, which leaves 32
    // - 4 - 8 = 20 px for the button row at y 8 and nothing for the list.
    const std::vector<Case> cases
    {
        { 400, 600, { 16, 8, 368, 472 }, { 16, 488, 182, 50 }, { 202, 488, 182, 50 }, { 16, 542, 368, 50 } },
        // An odd button row: Cancel int (369 / 2) - 2, Apply the rest less 2, 4 px between them.
        { 401, 600, { 16, 8, 369, 472 }, { 16, 488, 182, 50 }, { 202, 488, 183, 50 }, { 16, 542, 369, 50 } },
        // Too low for both button rows: Reset first, then what remains.
        { 300, 90,  { 16, 8, 268, 0 },   { 16, 8, 132, 20 },   { 152, 8, 132, 20 },   { 16, 32, 268, 50 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        host.setPageSize (c.width, c.height);
        EXPECT_EQ (page.list.getBounds(), c.list);
        EXPECT_EQ (page.cancelButton.getBounds(), c.cancel);
        EXPECT_EQ (page.applyButton.getBounds(), c.apply);
        EXPECT_EQ (page.resetButton.getBounds(), c.reset);
    }
}

// Shrinks a populated page down to 0 x 0, below any margin, and after each layout checks that no
// descendant has a negative size or lies outside its parent.
TEST_F (MainMenuInstallationPathsTest, NoNegativeSizesAtAnySize)
{
    auto& page = showPageWithRows (400, 600);

    for (auto [width, height] : std::vector<std::pair<int, int>> { { 800, 900 }, { 240, 300 }, { 60, 60 }, { 31, 15 }, { 1, 1 }, { 0, 0 } })
    {
        SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
        shownHost->setPageSize (width, height);
        testsupport::pumpMessages (20);
        EXPECT_TRUE (findNegativeSizes (page).isEmpty()) << findNegativeSizes (page).joinIntoString (", ");
        EXPECT_TRUE (findChildrenOutside (page).isEmpty()) << findChildrenOutside (page).joinIntoString (", ");
    }
}

// Checks every row against a table: the names of its parts, accessible descriptions, which parts
// are attached, the bound values shown and the heights.
TEST_F (MainMenuInstallationPathsTest, RowsTable)
{
    auto& page = showPageWithRows (420, 900);

    struct Expected
    {
        juce::String name;
        // hasSwitch and showsFolder test whether the part is a child of the row; hasPencil tests
        // for a folder action.
        bool hasSwitch, switchOn, showsFolder, hasPencil;
        juce::String folder;
        int height;
    };

    // AAX does not exist on Linux: its row stays, with no folder and install off.
    const std::vector<Expected> table
    {
        { "Standalone",         false, false, true,  true,  "/home/user/.local/opt", 150 },
        { "VST (NKS included)", true,  true,  true,  true,  "/home/user/.vst",       150 },
        { "VST3",               true,  true,  true,  true,  "/home/user/.vst3",      150 },
        { "AAX",                true,  false, false, false, "",                      100 },
    };

    // ASSERT stops the test here so the loop never indexes past the rows when the count differs.
    ASSERT_EQ (page.getFormatItems().size(), (int) table.size());

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& e = table[i];
        SCOPED_TRACE (e.name);
        auto* row = page.getFormatItems()[(int) i];
        // findFormatItem must return the same object that the list order gives.
        ASSERT_EQ (row, page.findFormatItem (e.name));

        EXPECT_EQ (row->getName(), e.name + " Item");
        EXPECT_EQ (row->nameLabel.getName(), e.name + " Label");
        EXPECT_EQ (row->nameLabel.getText(), e.name);
        EXPECT_EQ (row->pathEditor.getName(), e.name + "  Editor");
        EXPECT_EQ (row->pathEditor.getPlaceholderText(), e.name + " Path");
        EXPECT_EQ (row->installToggle.getName(), e.name + " Install Toggle");
        EXPECT_EQ (row->description.getName(), "Description");

        EXPECT_FALSE (row->nameLabel.isAccessible());
        EXPECT_EQ (row->pathEditor.getDescription(), "Path for " + e.name);
        EXPECT_EQ (row->installToggle.getDescription(), "Install " + e.name);
        EXPECT_TRUE (row->description.isAccessible());

        EXPECT_EQ (isChildOf (row->installToggle, *row), e.hasSwitch);
        EXPECT_EQ (row->installToggle.getToggleState(), e.switchOn);
        EXPECT_EQ (isChildOf (row->pathEditor, *row), e.showsFolder);
        EXPECT_EQ (row->pathEditor.hasActionCallback(), e.hasPencil);
        EXPECT_EQ (row->pathEditor.getText(), e.folder);
        // The field is read-only in every row, selectable or not.
        EXPECT_TRUE (row->pathEditor.isReadOnly());
        // Without a width the height is standard: 50 for the name strip, 50 for the folder, then 8
        // of gap and 42 of description, 150 in all, or 100 when the folder is hidden.
        EXPECT_EQ (row->getPreferredHeight(), e.height);
        // The list sizes each item with the width-dependent height, which can exceed the standard
        // one when an explanation wraps.
        EXPECT_EQ (itemHeight (page, *row), row->getPreferredHeight (row->getWidth()));
        EXPECT_GE (itemHeight (page, *row), e.height);

        EXPECT_TRUE (findNegativeSizes (*row).isEmpty());
        EXPECT_TRUE (findChildrenOutside (*row).isEmpty()) << findChildrenOutside (*row).joinIntoString (", ");
    }

    // The short explanations fit the standard heights.
    for (auto* name : { "VST (NKS included)", "VST3", "AAX" })
        EXPECT_EQ (itemHeight (page, *page.findFormatItem (name)), page.findFormatItem (name)->getPreferredHeight()) << name;

    // Row layout: the name strip with the switch centred in its right-hand square, the folder below.
    auto* vst3 = page.findFormatItem ("VST3");
    const int w = vst3->getWidth();
    // The toggle fills the right-hand 50 px of the 50 px name strip and is 30 high, so y 10
    // centres it; the description starts 8 px under the folder and ends at the row's 150.
    EXPECT_EQ (vst3->installToggle.getBounds(), juce::Rectangle<int> (w - 50, 10, 50, 30));
    EXPECT_EQ (vst3->nameLabel.getBounds(), juce::Rectangle<int> (0, 0, w - 50, 50));
    EXPECT_EQ (vst3->pathEditor.getBounds(), juce::Rectangle<int> (0, 50, w, 50));
    EXPECT_EQ (vst3->description.getBounds(), juce::Rectangle<int> (0, 108, w, 42));
    auto* standalone = page.findFormatItem ("Standalone");
    // With no toggle the name label takes the full width.
    EXPECT_EQ (standalone->nameLabel.getBounds(), juce::Rectangle<int> (0, 0, w, 50));

    // The pencil asks for a folder; nothing is typed into the field.
    standalone->pathEditor.getActionButton().triggerClick();
    // triggerClick is asynchronous, so the test waits for the request rather than reading it at
    // once.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return folderRequests.size() == 1; }));
    EXPECT_EQ (folderRequests[0], "Standalone");
}

// At 1000 px the Standalone explanation fits in at least 150; at 260 px it wraps onto more lines,
// so the item must grow.
TEST_F (MainMenuInstallationPathsTest, ANarrowRowGrowsSoThatItsExplanationIsNotCutOff)
{
    auto& page = showPageWithRows (1000, 900);
    auto* standalone = page.findFormatItem ("Standalone");
    const int wide = itemHeight (page, *standalone);
    EXPECT_GE (wide, 150);

    shownHost->setPageSize (260, 900);
    testsupport::pumpMessages (50);
    const int narrow = itemHeight (page, *standalone);
    EXPECT_GT (narrow, wide);

    // Lays out the description again at its own width to prove that the grown height holds all of
    // its text.
    juce::TextLayout text;
    text.createLayout (standalone->description.attributedText, (float) standalone->description.getWidth());
    EXPECT_LE (text.getHeight(), (float) standalone->description.getHeight());
}

TEST_F (MainMenuInstallationPathsTest, TheInstallSwitchShowsOrHidesTheFolderAtOnce)
{
    auto& page = showPageWithRows (420, 900);
    auto* vst = page.findFormatItem ("VST (NKS included)");

    // By a click, which writes the install flag...
    vst->installToggle.triggerClick();
    // The click is delivered asynchronously, so the test waits on the bound flag before checking
    // the row.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! (bool) vstInstall.getValue(); }));
    EXPECT_FALSE (isChildOf (vst->pathEditor, *vst));
    // Hiding the folder drops the row from 150 to 100.
    EXPECT_EQ (itemHeight (page, *vst), 100);

    vst->installToggle.triggerClick();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return (bool) vstInstall.getValue(); }));
    EXPECT_TRUE (isChildOf (vst->pathEditor, *vst));
    EXPECT_EQ (itemHeight (page, *vst), 150);

    // ... and by a change of the setting made elsewhere (a reset, an undo).
    vstInstall = false;
    // An assignment to the Value, with no click, must still hide the folder and shrink the item.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return itemHeight (page, *vst) == 100; }));
    EXPECT_FALSE (isChildOf (vst->pathEditor, *vst));
    vstInstall = true;
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return itemHeight (page, *vst) == 150; }));

    // A new folder reaches the field through its binding.
    vst3Folder = "/srv/plugins/vst3";
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return page.findFormatItem ("VST3")->pathEditor.getText() == "/srv/plugins/vst3"; }));
}

TEST_F (MainMenuInstallationPathsTest, TypingIntoAFolderChangesNothing)
{
    auto& page = showPageWithRows (420, 900);
    auto* vst3 = page.findFormatItem ("VST3");

    // Puts text on the clipboard so that the Ctrl+V press would have something to paste.
    juce::SystemClipboard::copyTextToClipboard ("pasted");

    for (auto key : { juce::KeyPress ('x'), juce::KeyPress (juce::KeyPress::backspaceKey),
                      juce::KeyPress (juce::KeyPress::deleteKey), juce::KeyPress ('v', juce::ModifierKeys::ctrlModifier, 0) })
        vst3->pathEditor.keyPressed (key);
    testsupport::pumpMessages (50);
    // Both the field and its bound Value keep the original folder after all four keys.
    EXPECT_EQ (vst3->pathEditor.getText(), "/home/user/.vst3");
    EXPECT_EQ (vst3Folder.toString(), "/home/user/.vst3");
}

TEST_F (MainMenuInstallationPathsTest, ARefusedFolderIsExplainedUnderTheField)
{
    auto& page = showPageWithRows (420, 900);
    auto* vst3 = page.findFormatItem ("VST3");

    const juce::String message ("The folder /srv/readonly cannot be written to.");
    // A problem message adds a label right under the folder field; 170 is 20 px more than the 150
    // of a row that shows a folder.
    vst3->setFolderProblem (message);
    EXPECT_EQ (vst3->getFolderProblem(), message);
    // The list takes item heights when it lays out, so it is laid out again before the item's
    // height is read.
    page.list.resized();
    EXPECT_EQ (vst3->getPreferredHeight(), 170);
    EXPECT_EQ (itemHeight (page, *vst3), 170);

    juce::Component* shown = nullptr;
    // The problem label is looked up among the row's children by its component name.
    for (auto* child : vst3->getChildren())
        if (child->getName() == "Folder Problem Label")
            shown = child;

    ASSERT_NE (shown, nullptr);
    EXPECT_TRUE (shown->isAccessible());
    EXPECT_EQ (shown->getDescription(), message);
    EXPECT_EQ (shown->getY(), vst3->pathEditor.getBottom());
    EXPECT_TRUE (findChildrenOutside (*vst3).isEmpty()) << findChildrenOutside (*vst3).joinIntoString (", ");
    EXPECT_EQ (vst3->pathEditor.getText(), "/home/user/.vst3");

    // An empty message takes the label off the row and brings the item back to 150.
    vst3->setFolderProblem ({});
    page.list.resized();
    EXPECT_FALSE (shown->getParentComponent() == vst3);
    EXPECT_EQ (itemHeight (page, *vst3), 150);
}

// Uses no host: each theme switch must reach the name label's text run and the folder field's text
// colour in all four rows.
TEST_F (MainMenuInstallationPathsTest, ThemeChangesRecolourTheRows)
{
    Page page (*registry);
    addLinuxRows (page);

    for (auto theme : { ThemeIds::dark, ThemeIds::bright })
    {
        SCOPED_TRACE (theme);
        registry->setTheme (theme);

        for (auto* row : page.getFormatItems())
        {
            EXPECT_EQ (row->nameLabel.attributedText.getAttribute (0).colour, registry->getColour (ThemeIds::labelMainColour));
            EXPECT_EQ (row->pathEditor.findColour (juce::TextEditor::textColourId), registry->getColour (ThemeIds::textEditorTextColour));
        }
    }
}

TEST_F (MainMenuInstallationPathsTest, ScreenshotsInBothThemes)
{
    for (auto theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        registry->setTheme (theme);
        // A new page for each theme, built after the theme is set.
        auto& page = showPageWithRows (420, 760);
        // Disabled buttons and a folder problem are set so that the image shows those states too.
        page.cancelButton.setEnabled (false);
        page.applyButton.setEnabled (false);
        page.findFormatItem ("VST3")->setFolderProblem ("The folder /srv/readonly cannot be written to.");
        testsupport::pumpMessages (300);

        const auto image = snapshot (*shownHost);
        writeScreenshot (image, "mainmenu-installation-paths-" + theme.toLowerCase());
        // A corner pixel must match the theme's window background.
        EXPECT_EQ (image.getPixelAt (2, 2), registry->getColour (ThemeIds::windowBackgroundColour));
        // More than 100 pixels near the error colour inside Reset's bounds show that the button
        // was drawn in that colour.
        EXPECT_GT (countNear (image, registry->getColour (ThemeIds::labelErrorColour), page.resetButton.getBounds()), 100);
    }
}
