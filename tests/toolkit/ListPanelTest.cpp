/*
 * Drives a list panel inside a real on-screen window and checks its layout, clicks, keys and
 * listener calls. Each test builds a listtest::ListWindow and fills it with rows. It then acts
 * either by calling the panel directly or by sending pointer and key events through the window's
 * peer, so that hit testing and event routing take part. The Recorder below is registered as any
 * of the three listener kinds and turns each call into a short string, so that whole sequences of
 * calls can be compared; take() empties the record between steps. Several checks pump the message
 * loop first, because the panel lays out and ends press feedback from it.
 */
#include "CV_CancellableLambdaInvoker.h"
#include "CV_ListPanel.h"
#include "CV_ListPanelHeaderSection.h"
#include "ListPanelTestSupport.h"
#include "MessagePump.h"
#include "ToolkitTestSupport.h"

namespace
{
    /** Writes down what the panel tells its listeners. */
    struct Recorder : public CV_ListPanel::Listener,
                      public CV_ListPanel::ContentListener,
                      public CV_ListPanel::ScrollListener
    {
        void highlightChanged (CV_ListPanel&) override                      { events.add ("highlight"); }
        // Logs the click before running onClick, so that a hook may act on the item, even remove
        // it, after the event is already recorded.
        void itemClicked (CV_ListPanel&, CV_ListPanel::Item& i) override     { events.add ("click " + i.content->getName()); if (onClick) onClick (i); }
        void itemDoubleClicked (CV_ListPanel&, CV_ListPanel::Item& i) override { events.add ("double " + i.content->getName()); }
        void navigationRequested (CV_ListPanel&, CV_ListPanel::Item* target) override
        {
            // A null target is logged as "none", so a request with no item to go to still shows in
            // the sequence.
            events.add ("navigate " + (target != nullptr ? target->content->getName() : juce::String ("none")));

            if (onNavigate)
                onNavigate (target);
        }

        void itemAdded (CV_ListPanel&, CV_ListPanel::Item& i) override       { events.add ("added " + i.content->getName()); }
        void cleared (CV_ListPanel&) override                                { events.add ("cleared"); }
        void contentChanged (CV_ListPanel&) override                         { events.add ("changed"); }
        // Only the visible area's top edge is logged, which is enough for the vertical lists that
        // register this listener.
        void visibleAreaChanged (CV_ListPanel&, const juce::Rectangle<int>& a) override { events.add ("view " + juce::String (a.getY())); }

        // Returns everything logged so far and empties the log, so that each check sees only the
        // events since the previous take().
        juce::StringArray take()    { auto e = events; events.clear(); return e; }

        juce::StringArray events;
        std::function<void (CV_ListPanel::Item&)> onClick;
        std::function<void (CV_ListPanel::Item*)> onNavigate;
    };
}

//==============================================================================
TEST (ListPanelLayoutTest, ItemsKeepTheirSizeAndTheContentOverflowsOnlyWhenLonger)
{
    struct Case
    {
        const char* name;
        int items, itemSize;
        // expectedLength is the item count times the item size plus a margin on each side, e.g. 10
        // × (60 + 2 × 4) = 680.
        float margin, expectedLength;
    };

    // The panel is 300 wide and 400 high.
    const Case cases[] =
    {
        { "empty",                                 0,    60, 4.0f,     0.0f },
        { "ten rows overflow",                     10,   60, 4.0f,   680.0f },
        { "exactly the panel's height",            5,    72, 4.0f,   400.0f },
        { "longer than the long layout area",      1000, 60, 4.0f, 68000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        listtest::ListWindow window (300, 400, CV_ListPanel::flexList (c.itemSize, c.margin));
        window.addRows (c.items);
        auto& panel = window.panel;
        // Only content longer than the 400-pixel view scrolls; five 72-pixel rows with 4-pixel
        // margins make exactly 400 and must not.
        const auto overflows = c.expectedLength > 400.0f;

        EXPECT_FLOAT_EQ (panel.getContentLength(), c.expectedLength);
        // layoutItems returns the same length that getContentLength reports.
        EXPECT_FLOAT_EQ (panel.layoutItems (true), c.expectedLength);

        auto* content = panel.getViewport().getViewedComponent();
        EXPECT_EQ (content->getHeight(), (int) c.expectedLength);
        // When the content overflows, the vertical scroll bar takes its thickness plus 3 pixels
        // from the content's width.
        EXPECT_EQ (content->getWidth(), overflows ? 300 - (panel.getViewport().getScrollBarThickness() + 3) : 300);

        for (int i = 0; i < c.items; ++i)
        {
            const auto bounds = window.item (i).getBounds();
            ASSERT_EQ (bounds.getHeight(), c.itemSize) << "item " << i;
            // Each item starts one margin in and then advances by its size plus both margins: with
            // 60-pixel rows and a margin of 4, item 2 sits at 4 + 2 × 68 = 140.
            ASSERT_EQ (bounds.getY(), (int) c.margin + i * (c.itemSize + 2 * (int) c.margin)) << "item " << i;
        }

        // The wheel scrolls exactly when there is more to see.
        listtest::Pointer pointer (window);
        // A negative deltaY turns the wheel towards the end of the list; a list that fits has
        // nowhere to move.
        pointer.wheel ({ 150.0f, 200.0f }, -1.0f);
        EXPECT_EQ (panel.getScrollPosition() > 0, overflows);
    }
}

TEST (ListPanelLayoutTest, AddingLaysOutOnceAndTheOwnersMovesAreLaidOut)
{
    listtest::ListWindow window (300, 400, CV_ListPanel::flexList (50, 0.0f));
    auto& panel = window.panel;

    for (int i = 0; i < 3; ++i)
        panel.addOwnedItem (new listtest::Row ("Row " + juce::String (i)), true);

    // Nothing is laid out until the message loop runs.
    EXPECT_EQ (window.item (2).getHeight(), 0);
    // Pumping runs the deferred layout. Item 2 then sits below two 50-pixel rows at y 100, and it
    // is full width because 150 pixels of content fit the 400-pixel view.
    testsupport::pumpMessages (20);
    EXPECT_EQ (window.item (2).getBounds(), juce::Rectangle<int> (0, 100, 300, 50));

    // The owner swaps the first and the last; the layout follows.
    panel.moveItem (2, 0);
    // moveItem (2, 0) gives the order 2, 0, 1, and moveItem (1, 2) then gives 2, 1, 0, so the ends
    // swap and the middle row stays.
    panel.moveItem (1, 2);
    testsupport::pumpMessages (20);
    EXPECT_EQ (window.item (0).content->getName(), "Row 2");
    EXPECT_EQ (window.item (2).content->getName(), "Row 0");
    EXPECT_EQ (window.item (0).getY(), 0);
    EXPECT_EQ (window.item (2).getY(), 100);

    // An item's border insets its content.
    window.item (1).setBorder ({ 2.0f, 10.0f, 4.0f, 6.0f });
    // The expected bounds read the border as top 2, left 10, bottom 4, right 6: width 300 − 10 − 6
    // = 284 and height 50 − 2 − 4 = 44, placed at (10, 2).
    EXPECT_EQ (window.item (1).content->getBounds(), juce::Rectangle<int> (10, 2, 284, 44));

    // A scroll position set right after adding reaches the new rows.
    for (int i = 0; i < 20; ++i)
        panel.addOwnedItem (new listtest::Row ("More " + juce::String (i)), true);

    // 23 rows of 50 make 1150 pixels, so the maximum is 750. 600 is reachable only if the new rows
    // already count, though the deferred layout has not run yet.
    panel.setScrollPosition (600);
    EXPECT_EQ (panel.getScrollPosition(), 600);
}

TEST (ListPanelLayoutTest, ItemsFarFromTheViewStayHiddenButTheFocusedOneAndTabWalksTheList)
{
    listtest::ListWindow window (300, 400);
    window.addRows (100);
    auto& panel = window.panel;

    // Indexes of the items whose components are visible, in list order.
    const auto shown = [&]
    {
        juce::Array<int> indexes;

        for (int i = 0; i < panel.getNumItems(); ++i)
            if (window.item (i).isVisible())
                indexes.add (i);

        return indexes;
    };

    // Within a view's height of the view: rows 0 to 19 of 40-pixel rows.
    EXPECT_EQ (shown().getFirst(), 0);
    EXPECT_EQ (shown().getLast(), 19);
    EXPECT_EQ (shown().size(), 20);

    // Hidden rows are in place all the same.
    EXPECT_EQ (window.item (99).getBounds(), juce::Rectangle<int> (0, 99 * 40, 289, 40));

    // The view spans 2000 to 2400. Rows within 400 pixels on either side, 1600 to 2800, are rows
    // 40 to 69.
    panel.setScrollPosition (2000);
    EXPECT_EQ (shown().getFirst(), 40);
    EXPECT_EQ (shown().getLast(), 69);

    // The keyboard moves down the list with the Tab key, the view following.
    panel.setScrollPosition (0);

    // Rows take part in Tab's focus order only when they want keyboard focus.
    for (auto* item : panel.getItems())
        item->content->setWantsKeyboardFocus (true);

    // Focus starts on row 0, so 30 Tab presses end on row 30.
    ASSERT_TRUE (toolkittest::FocusWindow::giveFocusTo (*window.item (0).content));

    for (int i = 0; i < 30; ++i)
        window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));

    EXPECT_TRUE (window.item (30).content->hasKeyboardFocus (false));
    // Row 30 spans 1200 to 1240; the view scrolls just far enough to show its bottom: 1240 − 400 =
    // 840.
    EXPECT_EQ (panel.getScrollPosition(), 31 * 40 - 400);

    // Scrolled far away, the focused row stays shown and keeps the focus.
    panel.setScrollPosition (3000);
    // At 3000 the shown band is rows 65 to 94. Row 30 stays visible only because it holds the
    // focus; its neighbour 29 is hidden.
    EXPECT_TRUE (window.item (30).isVisible());
    EXPECT_FALSE (window.item (29).isVisible());
    EXPECT_TRUE (window.item (30).content->hasKeyboardFocus (false));
}

TEST (ListPanelLayoutTest, GridAndHorizontalListsScrollAlongTheirMainAxis)
{
    // A grid of two 100-wide columns, rows 30 high.
    const auto grid = CV_ListPanel::LayoutDescriptor::grid (
        [] (juce::Rectangle<float>)
        {
            juce::Grid g;
            g.templateColumns = { juce::Grid::TrackInfo (juce::Grid::Px (100)), juce::Grid::TrackInfo (juce::Grid::Px (100)) };
            g.autoRows = juce::Grid::TrackInfo (juce::Grid::Px (30));
            return g;
        },
        [] (CV_ListPanel::Item& item, juce::Rectangle<float>) { return juce::GridItem (item); });

    listtest::ListWindow gridWindow (300, 100, grid);
    gridWindow.addRows (9);
    // Nine items in two columns fill five rows of 30, giving a length of 150.
    EXPECT_FLOAT_EQ (gridWindow.panel.getContentLength(), 150.0f);
    // Item 3 is the second cell of row 1: x 100, y 30.
    EXPECT_EQ (gridWindow.item (3).getBounds(), juce::Rectangle<int> (100, 30, 100, 30));

    listtest::ListWindow rowWindow (300, 100, CV_ListPanel::flexList (juce::FlexBox::Direction::row, 80, 0.0f));
    auto& panel = rowWindow.panel;
    // The orientation makes the panel scroll along x, matching the flex row of 80-wide items.
    panel.setOrientation (CV_ListPanel::horizontal);
    rowWindow.addRows (6);

    // Six items of 80 make 480, and item 5 starts at 5 × 80 = 400.
    EXPECT_FLOAT_EQ (panel.getContentLength(), 480.0f);
    EXPECT_EQ (rowWindow.item (5).getX(), 400);
    EXPECT_EQ (panel.getViewport().getViewedComponent()->getWidth(), 480);

    panel.scrollToItem (2);
    // The scroll position is item 2's start, 2 × 80 = 160, taken along x while the vertical view
    // position stays 0.
    EXPECT_EQ (panel.getScrollPosition(), 160);
    EXPECT_EQ (panel.getViewport().getViewPositionY(), 0);
}

//==============================================================================
TEST (ListPanelClickTest, APressThatTravels20PixelsIsNoClick)
{
    struct Case
    {
        float dx, dy;
        bool isClick;
    };

    // Travel is a straight-line distance compared with 20: (12, 15) travels about 19.2 and still
    // clicks, while (12, 16) travels exactly 20 and does not.
    const Case cases[] = { { 19, 0, true }, { 20, 0, false }, { 12, 15, true }, { 12, 16, false } };

    listtest::ListWindow window (300, 400);
    window.addRows (5);
    Recorder recorder;
    window.panel.addListener (&recorder);
    int callbacks = 0;
    // onItemClicked is called once per click, alongside the listeners.
    window.panel.onItemClicked = [&] (CV_ListPanel&, CV_ListPanel::Item&) { ++callbacks; };
    listtest::Pointer pointer (window);

    // Each press on another row, so that no two make a double click.
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (juce::String (c.dx) + ", " + juce::String (c.dy));
        callbacks = 0;
        const auto start = window.centreOf (i);
        pointer.press (start);
        pointer.moveTo (start + juce::Point<float> (c.dx, c.dy));
        pointer.release();

        // A press that travelled too far tells listeners nothing at all.
        EXPECT_EQ (recorder.take(), c.isClick ? juce::StringArray ("click Row " + juce::String (i)) : juce::StringArray());
        EXPECT_EQ (callbacks, c.isClick ? 1 : 0);
    }

    // A double click is told after its second click.
    pointer.click (window.centreOf (4));
    pointer.click (window.centreOf (4));
    // Each click of the pair is told on its own, and the double click follows the second.
    EXPECT_EQ (recorder.take(), listtest::strings ({ "click Row 4", "click Row 4", "double Row 4" }));
}

TEST (ListPanelClickTest, AListenerThatDeletesTheClickedItemStopsTheOthers)
{
    listtest::ListWindow window (300, 400);
    window.addRows (5);
    auto& panel = window.panel;

    Recorder first, deleter, last;
    // Removing the clicked item from inside the callback must end the dispatch, so first is never
    // called and neither is onItemClicked.
    deleter.onClick = [&] (CV_ListPanel::Item& item) { panel.removeItem (panel.indexOf (&item)); };
    int callbacks = 0;
    panel.onItemClicked = [&] (CV_ListPanel&, CV_ListPanel::Item&) { ++callbacks; };

    panel.addListener (&first);
    panel.addListener (&deleter);
    panel.addListener (&last);
    // last is added twice yet is called once, so adding a listener again does not duplicate it.
    panel.addListener (&last);

    listtest::Pointer (window).click (window.centreOf (2));

    // Called from the last registered to the first, each once.
    EXPECT_EQ (last.take(), listtest::strings ({ "click Row 2" }));
    EXPECT_EQ (deleter.take(), listtest::strings ({ "click Row 2" }));
    EXPECT_TRUE (first.events.isEmpty());
    EXPECT_EQ (callbacks, 0);
    EXPECT_EQ (panel.getNumItems(), 4);
}

TEST (ListPanelClickTest, OnlyEnabledSelectableItemsTakeTheHighlight)
{
    listtest::ListWindow window (300, 400);
    auto& panel = window.panel;
    // With highlightOnClick, a click on a selectable item highlights it before the click is told.
    panel.highlightOnClick = true;
    window.addRows (3);
    // The header becomes item 3, after the three rows, with 7 as its sort key.
    panel.addHeader ("Family", juce::Colours::white, juce::Colours::black, 7);
    // Lays the header out too, so that its centre can be clicked.
    panel.resized();
    window.item (1).setEnabled (false);

    Recorder recorder;
    panel.addListener (&recorder);
    listtest::Pointer pointer (window);

    // A disabled item and a header row: neither a click nor a highlight.
    pointer.click (window.centreOf (1));
    pointer.click (window.centreOf (3));

    EXPECT_TRUE (recorder.take().isEmpty());
    EXPECT_EQ (panel.getHighlightedItem(), nullptr);

    pointer.click (window.centreOf (0));
    pointer.click (window.centreOf (2));
    // For each row the highlight change is told before the click.
    EXPECT_EQ (recorder.take(), listtest::strings ({ "highlight", "click Row 0", "highlight", "click Row 2" }));
    EXPECT_EQ (panel.getHighlightedIndex(), 2);

    auto& row0 = *dynamic_cast<listtest::Row*> (window.item (0).content);
    auto& row2 = *dynamic_cast<listtest::Row*> (window.item (2).content);
    // The panel passes the highlight to the Selectable row and clears it on the row that lost it.
    EXPECT_FALSE (row0.selected);
    EXPECT_TRUE (row2.selected);

    // The highlighted item paints its highlight colour.
    window.item (2).setHighlightColour (juce::Colours::red);
    // The row fills its whole item, so the item's highlight colour shows only once the row is
    // hidden.
    EXPECT_EQ (window.item (2).createComponentSnapshot ({ 0, 0, 300, 40 }, true).getPixelAt (150, 20), row2.colour);
    window.item (2).content->setVisible (false);
    EXPECT_EQ (window.item (2).createComponentSnapshot ({ 0, 0, 300, 40 }, true).getPixelAt (150, 20), juce::Colour (juce::Colours::red));

    // Deleting the highlighted item leaves none highlighted.
    panel.removeItem (2);
    EXPECT_EQ (panel.getHighlightedItem(), nullptr);

    // The header keeps what the owner reads back.
    auto* header = dynamic_cast<CV_ListPanel::HeaderSection*> (panel.getItem (panel.getNumItems() - 1)->content);
    ASSERT_NE (header, nullptr);
    EXPECT_EQ (header->getSortKey(), 7);
    EXPECT_EQ (header->getText(), "Family");
    EXPECT_EQ (header->getTextColour(), juce::Colour (juce::Colours::white));
    EXPECT_EQ (header->getBackgroundColour(), juce::Colour (juce::Colours::black));
    EXPECT_EQ (header->getTitle(), "Family");
    // The header's label takes a fifth of the header's width, truncated to whole pixels.
    EXPECT_EQ (header->label.getWidth(), (int) (0.2 * header->getWidth()));
}

TEST (ListPanelClickTest, ANewPressRestartsThePressFeedback)
{
    listtest::ListWindow window (300, 400);
    window.addRows (2);
    // With pressFeedback, a click leaves its item pressed until the feedback duration has run out.
    window.panel.pressFeedback = true;
    auto& item = window.item (0);
    listtest::Pointer pointer (window);

    pointer.click (window.centreOf (0));
    EXPECT_TRUE (item.isPressed());
    testsupport::pumpMessages (150);

    // The first press's end, due 100 ms from now, must not cut this one short.
    // Taken before the click, which pumps messages itself. The framework's
    // timer thread counts a new timer down from its own last pass, so on a
    // loaded machine the second end may come some tens of milliseconds
    // early: the bound lies between the first press's end and the second's.
    const auto secondPress = juce::Time::getMillisecondCounter();
    pointer.click (window.centreOf (0));
    ASSERT_TRUE (item.isPressed());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! item.isPressed(); }, 2000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - secondPress, (juce::uint32) CV_ListPanel::Item::pressFeedbackDuration - 100);
}

//==============================================================================
TEST (ListPanelKeyTest, UpAndDownScrollByATenthOfTheViewAndStopAtTheEnds)
{
    listtest::ListWindow window (300, 400);
    window.addRows (20);
    auto& panel = window.panel;
    const auto down = juce::KeyPress (juce::KeyPress::downKey), up = juce::KeyPress (juce::KeyPress::upKey);

    // Up at the top still counts as handled, though the position stays 0.
    EXPECT_TRUE (panel.keyPressed (up));
    EXPECT_EQ (panel.getScrollPosition(), 0);
    EXPECT_TRUE (panel.keyPressed (down));
    // One step is a tenth of the 400-pixel view: 40.
    EXPECT_EQ (panel.getScrollPosition(), 40);
    EXPECT_TRUE (panel.keyPressed (up));
    EXPECT_EQ (panel.getScrollPosition(), 0);

    panel.setScrollPosition (790);
    // Twenty 40-pixel rows make 800, so the position clamps to 800 − 400 = 400.
    EXPECT_EQ (panel.getScrollPosition(), 400);
    EXPECT_TRUE (panel.keyPressed (down));
    EXPECT_EQ (panel.getScrollPosition(), 400);

    // Keys the panel does not use return false, leaving them to other handlers.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
}

TEST (ListPanelKeyTest, NavigationSkipsHeadersStopsAtTheEndsAndKeepsTheTargetInView)
{
    listtest::ListWindow window (300, 400);
    auto& panel = window.panel;
    panel.navigationMode = true;
    window.addRows (3);
    panel.addHeader ("Family", juce::Colours::white, juce::Colours::black, 1);
    // The header is item 3, so these rows are items 4 to 19, and addRows names them Row 4 to Row
    // 19 from the item count.
    window.addRows (16);

    Recorder recorder;
    // The panel only requests navigation. The highlight moves because this hook sets it, which is
    // why each request is followed by "highlight".
    recorder.onNavigate = [&] (CV_ListPanel::Item* target) { panel.setHighlightedItem (target); };
    panel.addListener (&recorder);
    const auto down = juce::KeyPress (juce::KeyPress::downKey), up = juce::KeyPress (juce::KeyPress::upKey);

    // Up with nothing highlighted, and Down, both start at the first item.
    EXPECT_TRUE (panel.keyPressed (up));
    EXPECT_EQ (recorder.take(), listtest::strings ({ "navigate Row 0", "highlight" }));
    EXPECT_TRUE (panel.keyPressed (up));
    // Already at the first item, Up sends no request.
    EXPECT_TRUE (recorder.take().isEmpty());

    panel.keyPressed (down);
    panel.keyPressed (down);
    panel.keyPressed (down);
    // Down skips the header at index 3, going from Row 2 to Row 4.
    EXPECT_EQ (recorder.take(), listtest::strings ({ "navigate Row 1", "highlight", "navigate Row 2", "highlight", "navigate Row 4", "highlight" }));
    EXPECT_EQ (panel.getHighlightedIndex(), 4);
    // Item 4 ends at 200, inside the view, so nothing scrolls.
    EXPECT_EQ (panel.getScrollPosition(), 0);

    // Going down past the view scrolls just enough to show the item whole.
    for (int i = 0; i < 6; ++i)
        panel.keyPressed (down);

    EXPECT_EQ (panel.getHighlightedIndex(), 10);
    // Item 10 ends at 440, so the view moves by 440 − 400 = 40.
    EXPECT_EQ (panel.getScrollPosition(), 11 * 40 - 400);

    while (panel.getHighlightedIndex() < panel.getNumItems() - 1)
        panel.keyPressed (down);

    recorder.take();
    // At the last item Down is still handled but requests nothing.
    EXPECT_TRUE (panel.keyPressed (down));
    EXPECT_TRUE (recorder.take().isEmpty());
    // The last item ends at 800 and stays flush with the view's bottom: 400.
    EXPECT_EQ (panel.getScrollPosition(), 20 * 40 - 400);

    // Back to the top, where Up sends nothing more.
    panel.setHighlightedItem (&window.item (1));
    panel.keyPressed (up);
    EXPECT_EQ (panel.getHighlightedIndex(), 0);
    EXPECT_EQ (panel.getScrollPosition(), 0);
    recorder.take();
    panel.keyPressed (up);
    EXPECT_TRUE (recorder.take().isEmpty());

    // Left and Right are not navigation keys.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
}

//==============================================================================
TEST (ListPanelObserverTest, ObserversHearOfChangesAndDeletedOnesAreSkipped)
{
    listtest::ListWindow window (300, 200);
    auto& panel = window.panel;
    Recorder contentRecorder, scrollRecorder;
    panel.addContentListener (&contentRecorder);

    auto gone = std::make_unique<Recorder>();
    panel.addContentListener (gone.get());
    panel.addListener (gone.get());
    panel.addScrollListener (gone.get());
    // The destroyed recorder is still registered in all three lists, so every later call must pass
    // over it.
    gone.reset();

    // Clearing an empty list tells content listeners nothing.
    panel.clear();
    EXPECT_TRUE (contentRecorder.take().isEmpty());

    window.addRows (2);
    window.addRows (4);
    // Each added item is told as "added" followed by "changed".
    EXPECT_EQ (contentRecorder.take(), listtest::strings ({ "added Row 0", "changed", "added Row 1", "changed", "added Row 2", "changed",
                                                  "added Row 3", "changed", "added Row 4", "changed", "added Row 5", "changed" }));

    panel.addScrollListener (&scrollRecorder);
    panel.setScrollPosition (25);
    listtest::Pointer (window).click (window.centreOf (1));
    // Only the position change is told; the click does not scroll.
    EXPECT_EQ (scrollRecorder.take(), listtest::strings ({ "view 25" }));

    // A listener may take itself off the list from inside a call.
    struct Leaver : public CV_ListPanel::ContentListener
    {
        // Removing itself inside the call must not disturb the walk over the other listeners.
        void contentChanged (CV_ListPanel& p) override  { ++calls; p.removeContentListener (this); }
        int calls = 0;
    } leaver;

    panel.addContentListener (&leaver);
    panel.clear();
    window.addRows (1);
    // Called once: its removal takes effect before the later changes from clear() and addRows().
    EXPECT_EQ (leaver.calls, 1);
    EXPECT_EQ (contentRecorder.take(), listtest::strings ({ "cleared", "changed", "added Row 0", "changed" }));
}
