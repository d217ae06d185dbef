/*
 * Checks CV_PopupMenu inside a PresenterTest fixture. It covers how header, separator and entry
 * rows are built and themed, and the size the menu takes when shown as a call-out beside an
 * options button. It also covers the order in which choosing a row hides the call-out and runs its
 * action. Rows are reached by index through the menu's panel, clicks and key presses go through
 * the test window, and takeEvents returns the presenter's show and hide events logged since its
 * last call.
 */
#include "CV_Constants.h"
#include "CV_ListPanelItem.h"
#include "CV_PopupMenu.h"
#include "CV_RectangleComponent.h"
#include "CV_SimpleMessageBox.h"
#include "CV_TextButton.h"
#include "MessagePump.h"
#include "OverlayTestSupport.h"

using namespace toolkittest;
using testsupport::pumpMessages;

namespace
{
    // Adds an options button to the window as the anchor for every menu shown here.
    class PopupMenuTest : public PresenterTest
    {
    protected:
        void SetUp() override
        {
            PresenterTest::SetUp();
            window->addAndMakeVisible (optionsButton);
            optionsButton.setBounds (300, 40, 60, 40);
        }

        // The content row at index in the menu's panel, counting headers and separators.
        juce::Component& row (CV_PopupMenu& menu, int index)   { return *menu.panel.getItem (index); }

        /** A menu with an action on "Open" and "Uninstall" that logs their names. */
        CV_PopupMenu* makeProductMenu()
        {
            auto* menu = new CV_PopupMenu (*registry);
            menu->addHeader ("Alpha");
            // Logs whether the call-out is still showing when the action runs, so "Open hidden"
            // proves the hiding comes first.
            menu->addItem ("Open", [this] { log.add ("Open" + juce::String (presenter->isShowingCallout() ? " shown" : " hidden")); });
            menu->addSeparator();
            menu->addItemWithColour ("Uninstall", juce::Colours::red, [this] { log.add ("Uninstall"); });
            // An entry with an empty action: drawn dimmed, and it leaves the menu open when
            // clicked.
            menu->addItem ("Manual", {});
            return menu;
        }

        CV_TextButton optionsButton { "...", "Options Button" };
        juce::StringArray log;
    };
}

TEST_F (PopupMenuTest, HeadersSeparatorsAndEntriesEachLookTheirPart)
{
    // This menu is never shown, so the test owns it; menus handed to showMenuList are not deleted
    // here.
    std::unique_ptr<CV_PopupMenu> menu (makeProductMenu());
    const auto& items = menu->panel.getItems();
    // Five calls give six rows. A separator is expected at index 1 after the header, as well as
    // the one added at index 3.
    ASSERT_EQ (items.size(), 6);

    auto* header = dynamic_cast<CV_Label*> (items[0]->getContent());
    ASSERT_NE (header, nullptr);
    EXPECT_EQ (header->getName(), "Alpha Menu Header");
    EXPECT_EQ (header->getJustificationType(), juce::Justification::centred);
    EXPECT_TRUE (header->getFont().isBold());
    EXPECT_FALSE (header->isAccessible());
    bool takesClicks = true, childrenTakeClicks = true;
    header->getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
    // Neither the header nor its children take clicks.
    EXPECT_FALSE (takesClicks || childrenTakeClicks);

    for (int separator : { 1, 3 })
    {
        auto* line = dynamic_cast<CV_RectangleComponent*> (items[separator]->getContent());
        ASSERT_NE (line, nullptr);
        EXPECT_EQ (line->colour, registry->getColour (ThemeIds::calloutBoxOutlineColour));
        EXPECT_FALSE (line->isAccessible());
    }

    auto* open = dynamic_cast<CV_PopupMenuItem*> (items[2]->getContent());
    auto* uninstall = dynamic_cast<CV_PopupMenuItem*> (items[4]->getContent());
    auto* manual = dynamic_cast<CV_PopupMenuItem*> (items[5]->getContent());
    ASSERT_TRUE (open != nullptr && uninstall != nullptr && manual != nullptr);

    EXPECT_EQ (open->getText(), "Open");
    EXPECT_EQ (open->getTextColour(), registry->getColour (ThemeIds::labelMainColour));
    EXPECT_FALSE (open->hasCustomColour());
    EXPECT_EQ (uninstall->getTextColour(), juce::Colours::red);
    EXPECT_EQ (open->getAlpha(), 1.0f);
    // The entry without an action is drawn at about 30% opacity.
    EXPECT_NEAR (manual->getAlpha(), 0.3f, 0.002f);
    EXPECT_EQ (open->getDescription(), "Open");
    EXPECT_TRUE (open->isAccessible());

    // A new theme recolours the entries; header and separators keep their colours.
    const auto brightMain = registry->getColour (ThemeIds::labelMainColour);
    const auto brightOutline = registry->getColour (ThemeIds::calloutBoxOutlineColour);
    registry->setTheme (ThemeIds::dark);
    EXPECT_EQ (open->getTextColour(), registry->getColour (ThemeIds::labelMainColour));
    EXPECT_EQ (uninstall->getTextColour(), juce::Colours::red);
    EXPECT_EQ (header->findColour (juce::Label::textColourId), brightMain);
    EXPECT_EQ (dynamic_cast<CV_RectangleComponent*> (items[1]->getContent())->colour, brightOutline);
}

TEST_F (PopupMenuTest, ShownAsACalloutItIs250WideAndAsHighAsItsRows)
{
    struct Case { std::function<void (CV_PopupMenu&)> fill; int height; };

    // The first case expects 4 × 40 + 8 × 8 = 224; the second expects 129. Either way the first
    // row sits 8 px in and is 250 − 2 × 8 = 234 wide.
    for (const auto& c : { Case { [] (CV_PopupMenu& m) { for (auto* t : { "A", "B", "C", "D" }) m.addItem (t, [] {}); }, 4 * 40 + 8 * 8 },
                           Case { [] (CV_PopupMenu& m) { m.addItem ("Open", [] {}); m.addSeparator(); m.addItem ("Uninstall", [] {}); }, 129 } })
    {
        SCOPED_TRACE (c.height);
        auto* menu = new CV_PopupMenu (*registry);
        c.fill (*menu);
        presenter->showMenuList (optionsButton, menu);

        EXPECT_EQ (presenter->getContent(), menu);
        EXPECT_EQ (menu->getBounds().withZeroOrigin(), juce::Rectangle<int> (250, c.height));
        EXPECT_EQ (row (*menu, 0).getBounds(), juce::Rectangle<int> (8, 8, 234, 40));
        // The call-out box is centred on the button horizontally, within one pixel.
        EXPECT_NEAR (box().getBounds().getCentreX(), optionsButton.getBounds().getCentreX(), 1);
    }
}

TEST_F (PopupMenuTest, ChoosingARowHidesTheMenuBeforeItsActionRuns)
{
    auto* menu = makeProductMenu();
    presenter->showMenuList (optionsButton, menu);
    // Drops the show event so the next checks see only what the clicks cause.
    takeEvents();

    // Header, separator and an entry without action: the menu stays.
    for (int index : { 0, 1, 5 })
        window->click (row (*menu, index));

    EXPECT_TRUE (presenter->isShowingCallout());
    EXPECT_TRUE (log.isEmpty());
    EXPECT_EQ (takeEvents(), "");

    window->click (row (*menu, 2));
    EXPECT_EQ (log, juce::StringArray ("Open hidden"));
    EXPECT_FALSE (presenter->isShowingCallout());
    EXPECT_EQ (takeEvents(), "hidden");

    // From the keyboard: Return on an entry with the focus.
    menu = makeProductMenu();
    presenter->showMenuList (optionsButton, menu);
    // Row 4 is Uninstall. The log keeps the earlier entry, and Return both runs the action and
    // hides the menu.
    ASSERT_TRUE (window->pressKey (*menu->panel.getItem (4)->getContent(), juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (log, juce::StringArray ({ "Open hidden", "Uninstall" }));
    EXPECT_FALSE (presenter->isShowingCallout());
}

TEST_F (PopupMenuTest, AnActionThatShowsAMessageBoxLeavesItShown)
{
    // As a product row's "Reinstall" that finds no download link.
    auto* menu = new CV_PopupMenu (*registry);
    menu->addItem ("Reinstall", [this]
    {
        presenter->showSimpleMessageBox (new CV_SimpleMessageBox ("Ops..", "The download link is not valid.", "Ok", *registry), {});
    });

    // Turns null once the menu component is deleted, showing it is released rather than kept
    // behind the message box.
    const juce::Component::SafePointer<juce::Component> shownMenu (menu);
    presenter->showMenuList (optionsButton, menu);
    window->click (row (*menu, 0));

    auto* box = dynamic_cast<CV_SimpleMessageBox*> (presenter->getContent());
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (presenter->isShowingCallout());
    // Runs queued messages so any deletion posted for the menu can happen.
    pumpMessages (20);
    EXPECT_EQ (shownMenu, nullptr);
    // Menu shown, menu hidden on choosing, then the message box shown by the action.
    EXPECT_EQ (takeEvents(), "shown hidden shown");

    window->click (box->confirmButton);
    EXPECT_FALSE (presenter->isShowingCallout());
}
