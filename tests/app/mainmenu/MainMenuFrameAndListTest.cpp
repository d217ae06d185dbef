/*
 * Tests the main menu's frame and list: the header with title, Back and Done, the split between
 * header and page stack, list entries with tile, text, press state, posted actions and keyboard
 * handling, how the list stacks its entries, and replacing the root page slot. MainMenuFrameTest
 * builds a theme registry in isolated folders, the application's look-and-feel and a window. show
 * puts a component into that window and puts the window on the desktop; press, dragTo and release
 * drive a MouseDriver over it. A test must remove from the window every stack-allocated component
 * it shows before TearDown, which deletes all children still in the window.
 */
#include "CVQ_LookAndFeel.h"
#include "CVQ_MainMenu.h"
#include "CVQ_MainMenuRoot.h"
#include "CVQ_MenuList.h"
#include "CV_Constants.h"
#include "CV_Icons.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"
#include "MouseDriver.h"

namespace
{
    /** The theme registry on "Bright" under the application's look-and-feel,
        and a desktop window for the views that take clicks and keys.
    */
    class MainMenuFrameTest : public testsupport::IsolatedFolders
    {
    protected:
        // The registry is made before the look-and-feel because the look-and-feel is constructed
        // from it.
        void SetUp() override
        {
            IsolatedFolders::SetUp();
            // The theme cache and the Languages folder both live under the isolated home folder.
            themes = std::make_unique<CV_GraphicThemes> (home.getChildFile ("cache"), home.getChildFile ("Languages"));
            lookAndFeel = std::make_unique<CVQ_LookAndFeel> (*themes);
            window = std::make_unique<juce::Component> ("Test Window");
            window->setLookAndFeel (lookAndFeel.get());
            window->setBounds (30, 30, 600, 400);
        }

        // Teardown runs in reverse order. The window drops its look-and-feel before the
        // look-and-feel is reset, because JUCE asserts when a LookAndFeel is deleted while a
        // component still uses it.
        void TearDown() override
        {
            window->removeFromDesktop();
            // Any child still in the window is deleted here, which is why tests take their
            // stack-allocated entries out first.
            window->deleteAllChildren();
            window->setLookAndFeel (nullptr);
            window.reset();
            lookAndFeel.reset();
            themes.reset();
            IsolatedFolders::TearDown();
        }

        /** Puts the component into the window at (0, 0) and the window on the desktop. */
        void show (juce::Component& component, int width, int height)
        {
            window->addAndMakeVisible (component);
            component.setBounds (0, 0, width, height);

            // Only the first call puts the window on the desktop; later calls just add and size
            // the component.
            if (! window->isOnDesktop())
            {
                window->addToDesktop (0);
                window->setVisible (true);
            }
        }

        testsupport::MouseDriver& getMouse()
        {
            // The driver is created on first use and bound to the window.
            if (mouse == nullptr)
                mouse = std::make_unique<testsupport::MouseDriver> (*window);

            return *mouse;
        }

        // Points are given relative to the component and converted with inWindow. dragTo and
        // release first call wait on the driver.
        void press (juce::Component& c, juce::Point<int> p)      { getMouse().moveAndPress (getMouse().inWindow (c, p)); }
        void dragTo (juce::Component& c, juce::Point<int> p)     { getMouse().wait (20); getMouse().dragTo (getMouse().inWindow (c, p)); }
        void release (juce::Component& c, juce::Point<int> p)    { getMouse().wait (50); getMouse().release (getMouse().inWindow (c, p)); }

        std::unique_ptr<CV_GraphicThemes> themes;
        std::unique_ptr<CVQ_LookAndFeel> lookAndFeel;
        std::unique_ptr<juce::Component> window;
        std::unique_ptr<testsupport::MouseDriver> mouse;
    };

    // The (-1, -1, -1, -1) result tells a button that was taken off the header apart from one that
    // merely has zero size.
    juce::Rectangle<int> boundsIfChild (juce::Component& child, juce::Component& parent)
    {
        return child.getParentComponent() == &parent ? child.getBounds() : juce::Rectangle<int> (-1, -1, -1, -1);
    }
}

//==============================================================================
TEST_F (MainMenuFrameTest, AFreshFrameShowsTitleAndDoneOverAnEmptyStack)
{
    CVQ_MainMenu menu (*themes);
    menu.setSize (500, 700);

    EXPECT_EQ (menu.getName(), "Main Menu");
    EXPECT_EQ (menu.header.titleLabel.getText(), "Title");
    EXPECT_EQ (menu.header.doneButton.getParentComponent(), &menu.header);
    EXPECT_EQ (menu.header.backButton.getParentComponent(), nullptr);
    EXPECT_EQ (menu.stackPanel.carousel.getNumPages(), 0);
    EXPECT_TRUE (menu.getPages().empty());
    EXPECT_TRUE (menu.isKeyboardFocusContainer());

    // The title label takes the theme's main label colour.
    EXPECT_EQ (menu.header.titleLabel.findColour (juce::Label::textColourId), themes->getColour (ThemeIds::labelMainColour));

    // Setting the flag alone changes nothing; refresh is what adds the Back button to the header.
    menu.header.showBackButton = true;
    menu.header.refresh();

    auto& header = menu.header;
    ASSERT_EQ (header.backButton.getParentComponent(), &header);
    EXPECT_EQ (header.backButton.getBounds(), juce::Rectangle<int> (8, 8, 100, 64));
    // Both buttons must sit above the title in z-order, because the title spans the header's whole
    // width and would otherwise cover them.
    EXPECT_GT (header.getIndexOfChildComponent (&header.backButton), header.getIndexOfChildComponent (&header.titleLabel));
    EXPECT_GT (header.getIndexOfChildComponent (&header.doneButton), header.getIndexOfChildComponent (&header.titleLabel));

    header.showBackButton = false;
    header.refresh();
    EXPECT_EQ (header.backButton.getParentComponent(), nullptr);
}

TEST_F (MainMenuFrameTest, TheHeaderTakesAtMostEightyPixelsAndTheStackTheRest)
{
    struct Case { int height; juce::Rectangle<int> header, stack; };

    // The header takes min(height, 80) and the stack takes the rest: 81 leaves the stack 1 pixel,
    // 80 leaves 0, and at 50 the header shrinks to 50 with an empty stack at y 50.
    const Case cases[] =
    {
        { 700, { 0, 0, 500, 80 }, { 0, 80, 500, 620 } },
        { 81,  { 0, 0, 500, 80 }, { 0, 80, 500, 1 } },
        { 80,  { 0, 0, 500, 80 }, { 0, 80, 500, 0 } },
        { 50,  { 0, 0, 500, 50 }, { 0, 50, 500, 0 } },
        { 0,   { 0, 0, 500, 0 },  { 0, 0, 500, 0 } },
    };

    CVQ_MainMenu menu (*themes);

    for (const auto& c : cases)
    {
        menu.setSize (500, c.height);
        EXPECT_EQ (menu.header.getBounds(), c.header) << "height " << c.height;
        EXPECT_EQ (menu.stackPanel.getBounds(), c.stack) << "height " << c.height;
    }
}

TEST_F (MainMenuFrameTest, NarrowHeadersShareWhatRemainsBetweenBackAndDone)
{
    struct Case { int width; bool back; juce::Rectangle<int> backBounds, doneBounds; };

    const juce::Rectangle<int> none (-1, -1, -1, -1);
    // Back keeps 100 from x 8, and Done sits 8 from the right edge but not left of Back's end at
    // 108. At 216 Done starts at 216-8-100 = 108; at 180 it keeps 180-8-108 = 64; at 116 nothing
    // is left. At 60 Back itself shrinks to 60-16 = 44. Without Back, Done takes from 8 whatever
    // is left, up to 100: 100-16 = 84 at width 100.
    const Case cases[] =
    {
        { 500, true,  { 8, 8, 100, 64 }, { 392, 8, 100, 64 } },
        { 216, true,  { 8, 8, 100, 64 }, { 108, 8, 100, 64 } },
        { 180, true,  { 8, 8, 100, 64 }, { 108, 8, 64, 64 } },
        { 116, true,  { 8, 8, 100, 64 }, { 108, 8, 0, 64 } },
        { 60,  true,  { 8, 8, 44, 64 },  { 52, 8, 0, 64 } },
        { 10,  true,  { 8, 8, 0, 64 },   { 8, 8, 0, 64 } },
        { 500, false, none,              { 392, 8, 100, 64 } },
        { 100, false, none,              { 8, 8, 84, 64 } },
        { 10,  false, none,              { 8, 8, 0, 64 } },
    };

    for (const auto& c : cases)
    {
        CVQ_MenuHeader header (*themes);
        header.showBackButton = c.back;
        // refresh runs before setSize, so the layout in setSize already sees the chosen set of
        // buttons.
        header.refresh();
        header.setSize (c.width, 80);

        EXPECT_EQ (boundsIfChild (header.backButton, header), c.backBounds) << "width " << c.width;
        EXPECT_EQ (boundsIfChild (header.doneButton, header), c.doneBounds) << "width " << c.width;
        // The title always keeps 8 pixels on each side, clamped to 0 below a width of 16.
        EXPECT_EQ (header.titleLabel.getBounds(), juce::Rectangle<int> (8, 8, juce::jmax (0, c.width - 16), 64))
            << "width " << c.width;
    }
}

TEST_F (MainMenuFrameTest, TheHeaderIsUnderlinedInTheOutlineColour)
{
    CVQ_MenuHeader header (*themes);
    header.setSize (300, 80);
    const auto image = header.createComponentSnapshot (header.getLocalBounds());

    // The bottom pixel row is the underline, and a row near the top is plain background.
    EXPECT_EQ (image.getPixelAt (150, 79), themes->getColour (ThemeIds::windowOutlineColour));
    EXPECT_EQ (image.getPixelAt (150, 2), themes->getColour (ThemeIds::windowBackgroundColour));
}

TEST_F (MainMenuFrameTest, NarrowEntriesGiveTheTileTheirWidthAndTheTextWhatIsLeft)
{
    struct Case { int width, height; juce::Rectangle<int> tile, text; int titleHeight; };

    // The tile is a square as wide as the entry's height, or the whole width if that is less. The
    // text starts 8 to the right of the tile, inset 8 from the top, right and bottom. At 400 x 80
    // that is 400-88-8 = 304 wide and 80-16 = 64 high, and the title takes half the height, 32. At
    // 300 x 25 the text is 9 high and the title int (9 / 2) = 4.
    const Case cases[] =
    {
        { 400, 80, { 0, 0, 80, 80 }, { 88, 8, 304, 64 }, 32 },
        { 96,  80, { 0, 0, 80, 80 }, { 88, 8, 0, 64 },   32 },
        { 60,  80, { 0, 0, 60, 80 }, { 68, 8, 0, 64 },   32 },
        { 300, 10, { 0, 0, 10, 10 }, { 18, 8, 274, 0 },  0 },
        { 300, 25, { 0, 0, 25, 25 }, { 33, 8, 259, 9 },  4 },
    };

    for (const auto& c : cases)
    {
        CVQ_MenuList::Item entry ("General", "User Account & Settings", CV_Icons::createFolderIcon(), 0.4f, [] {}, *themes);
        entry.setSize (c.width, c.height);

        EXPECT_EQ (entry.iconComponent.getBounds(), c.tile) << c.width << " x " << c.height;
        EXPECT_EQ (entry.actionArea.getBounds(), c.text) << c.width << " x " << c.height;
        EXPECT_EQ (entry.actionArea.titleLabel.getHeight(), c.titleHeight) << c.width << " x " << c.height;
        // The description fills the text area below the title.
        EXPECT_EQ (entry.actionArea.descriptionLabel.getBounds(),
                   juce::Rectangle<int> (0, c.titleHeight, c.text.getWidth(), c.text.getHeight() - c.titleHeight));
    }
}

TEST_F (MainMenuFrameTest, EntriesDescribeThemselvesAndDimWithoutAnAction)
{
    CVQ_MenuList::Item entry ("General", "User Account & Settings", CV_Icons::createFolderIcon(), 0.4f, [] {}, *themes);
    CVQ_MenuList::Item dimmed ("Plugins, Formats & Path", "paths", CV_Icons::createFolderIcon(), 0.4f, nullptr, *themes);

    EXPECT_EQ (entry.getDescription(), "General.\nUser Account & Settings");
    EXPECT_FLOAT_EQ (entry.getAlpha(), 1.0f);
    // An entry without an action is drawn at 0.3 alpha, allowing one 8-bit step of rounding.
    EXPECT_NEAR (dimmed.getAlpha(), 0.3f, 1.0f / 255.0f);
    bool self = true, children = true;
    // The tile lets clicks through. The text area catches them itself, but its labels do not.
    entry.iconComponent.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    entry.actionArea.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
    EXPECT_FALSE (children);

    const auto handler = entry.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
}

TEST_F (MainMenuFrameTest, EntriesRunTheirActionOnReleaseWhereverThePointerIs)
{
    // Each gesture on the text or on the tile: whether the overlay shows
    // after the press and after the drag, and that the release runs the
    // action once, posted.
    struct Gesture { const char* name; bool onTile; std::optional<juce::Point<int>> dragTo; juce::Point<int> releaseAt; };

    // Each case presses on the text or on the tile, may drag, then releases. The release happens
    // inside the entry, outside it, or after a drag, and must run the action in every case.
    const Gesture gestures[] =
    {
        { "click on the text",           false, std::nullopt,     { 200, 40 } },
        { "click on the tile",           true,  std::nullopt,     { 40, 40 } },
        { "released outside",            false, std::nullopt,     { 560, 300 } },
        { "dragged, then released",      false, juce::Point<int> (210, 45), { 210, 45 } },
    };

    for (const auto& g : gestures)
    {
        int runs = 0;
        CVQ_MenuList::Item entry ("General", "User Account & Settings", CV_Icons::createFolderIcon(), 0.4f,
                                  [&runs] { ++runs; }, *themes);
        show (entry, 400, 80);

        const juce::Point<int> at (g.onTile ? 40 : 200, 40);
        press (entry, at);
        EXPECT_TRUE (entry.isPressed()) << g.name;

        if (g.dragTo.has_value())
        {
            dragTo (entry, *g.dragTo);
            // Dragging clears the pressed look, yet the release below still runs the action.
            EXPECT_FALSE (entry.isPressed()) << g.name;
        }

        release (entry, g.releaseAt);
        EXPECT_FALSE (entry.isPressed()) << g.name;
        EXPECT_EQ (runs, 0) << g.name << ": the action is posted, not run inside the click";

        // After the action runs once, the loop pumps further messages to make sure no second run
        // is queued.
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return runs == 1; })) << g.name;
        testsupport::pumpMessages (20);
        EXPECT_EQ (runs, 1) << g.name;

        // The entry lives on the stack, so it leaves the window before going out of scope and
        // before TearDown.
        window->removeChildComponent (&entry);
    }
}

TEST_F (MainMenuFrameTest, ADimmedEntryOnlyShowsThePressAndReturnRunsTheActionAtOnce)
{
    int runs = 0;
    CVQ_MenuList::Item active ("About", "info", CV_Icons::createFolderIcon(), 0.4f, [&runs] { ++runs; }, *themes);
    CVQ_MenuList::Item dimmed ("Paths", "none", CV_Icons::createFolderIcon(), 0.4f, nullptr, *themes);
    show (active, 400, 80);
    show (dimmed, 400, 80);
    // The dimmed entry is moved below the active one, so the two entries do not overlap and the
    // clicks reach the intended one.
    dimmed.setTopLeftPosition (0, 100);

    press (dimmed, { 200, 40 });
    EXPECT_TRUE (dimmed.isPressed());
    release (dimmed, { 200, 40 });
    EXPECT_FALSE (dimmed.isPressed());
    // Any posted action has time to run here, so the zero count checked below means the dimmed
    // press ran nothing.
    testsupport::pumpMessages (50);

    // Return is handled only with the keyboard focus, and used by both.
    const juce::KeyPress returnKey (juce::KeyPress::returnKey);
    EXPECT_FALSE (active.keyPressed (returnKey));
    EXPECT_EQ (runs, 0);

    // The window is brought to the front so that the entry can actually take keyboard focus.
    window->toFront (true);
    active.grabKeyboardFocus();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return active.hasKeyboardFocus (false); }));

    EXPECT_TRUE (active.keyPressed (returnKey));
    EXPECT_EQ (runs, 1) << "Return runs the action synchronously";
    EXPECT_FALSE (active.keyPressed (juce::KeyPress ('a')));
    // Only the focused entry consumes Return.
    EXPECT_FALSE (dimmed.keyPressed (returnKey)) << "not the focused entry";

    dimmed.grabKeyboardFocus();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return dimmed.hasKeyboardFocus (false); }));
    // The focused dimmed entry consumes Return, but it has no action, so the count stays at 1.
    EXPECT_TRUE (dimmed.keyPressed (returnKey));
    testsupport::pumpMessages (50);
    EXPECT_EQ (runs, 1);

    window->removeChildComponent (&active);
    window->removeChildComponent (&dimmed);
}

TEST_F (MainMenuFrameTest, TheListStacksEntriesOfEightyPixelsWithTheirMargins)
{
    CVQ_MenuList list (*themes);
    list.setSize (500, 600);

    for (int i = 0; i < 4; ++i)
        list.addItem ("Entry " + juce::String (i), "text", CV_Icons::createFolderIcon(), 0.4f, [] {});

    // Pending layout messages are handled, and then layoutItems (true) forces a layout pass before
    // the bounds are read.
    testsupport::pumpMessages (20);
    list.listPanel.layoutItems (true);

    const auto entries = list.getItems();
    ASSERT_EQ (entries.size(), 4);
    EXPECT_EQ (list.listPanel.getBounds(), list.getLocalBounds());

    for (int i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i]->getHeight(), 80) << i;
        EXPECT_EQ (entries[i]->iconComponent.getWidth(), 80) << i;
    }

    // Both areas are converted into the list's coordinates, since the entries are nested inside
    // the list panel.
    const auto first = list.getLocalArea (entries[0], entries[0]->getLocalBounds());
    const auto second = list.getLocalArea (entries[1], entries[1]->getLocalBounds());
    EXPECT_EQ (second.getY() - first.getBottom(), 16) << "8 px below one entry and 8 above the next";
}

TEST_F (MainMenuFrameTest, ReplacingASlotTakesItsOldPageOffTheStack)
{
    CVQ_MainMenu menu (*themes);
    menu.setSize (500, 700);

    menu.rootPage = std::make_unique<CVQ_MainMenuRoot> (*themes);
    auto* oldPage = menu.rootPage.get();
    // The page is put on the carousel by hand, so the test controls exactly what the stack holds.
    menu.stackPanel.carousel.addPage (oldPage);
    ASSERT_EQ (oldPage->getParentComponent(), &menu.stackPanel.carousel);

    // Assigning a new page to the slot must also take the old one off the carousel. The new page
    // is not added, so the carousel ends up empty with no current page.
    menu.rootPage = std::make_unique<CVQ_MainMenuRoot> (*themes);

    EXPECT_EQ (menu.stackPanel.carousel.getNumPages(), 0);
    EXPECT_EQ (menu.stackPanel.carousel.getIndexOfChildComponent (menu.rootPage.get()), -1);
    EXPECT_EQ (menu.stackPanel.carousel.getCurrentPage(), nullptr);
}
