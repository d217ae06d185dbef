#include "CV_ListPanel.h"
#include "ListPanelTestSupport.h"
#include "MessagePump.h"

namespace
{
    struct MoveRecorder : public CV_ListPanel::ReorderListener
    {
        void dragStarted (CV_ListPanel&, CV_ListPanel::Item& item) override
        {
            events.add ("start " + item.content->getName());
        }

        void itemMoved (CV_ListPanel&, CV_ListPanel::Item& item, int from, int to) override
        {
            events.add ("move " + item.content->getName() + " " + juce::String (from) + " to " + juce::String (to));
        }

        juce::StringArray take()    { auto e = events; events.clear(); return e; }

        juce::StringArray events;
    };

    /** Rows 40 high in a window 300 by 400 that hosts the drags. */
    struct ListPanelReorderTest : public ::testing::Test
    {
        ListPanelReorderTest() : window (300, 400), pointer (window)
        {
            window.panel.reorderEnabled = true;
            window.panel.setDragContainer (&window);
            window.panel.addReorderListener (&recorder);
        }

        /** Every item in view shown, every item opaque: no trace of a drag left. */
        void expectSettled()
        {
            EXPECT_FALSE (window.panel.isReordering());
            EXPECT_EQ (window.panel.getDropIndex(), -1);
            const auto view = window.panel.getViewport().getViewArea();

            for (auto* item : window.panel.getItems())
            {
                if (view.intersects (item->getBounds()))
                {
                    EXPECT_TRUE (item->isVisible()) << item->content->getName();
                }

                EXPECT_EQ (item->getAlpha(), 1.0f) << item->content->getName();
            }
        }

        listtest::ListWindow window;
        listtest::Pointer pointer;
        MoveRecorder recorder;
    };
}

TEST_F (ListPanelReorderTest, ADragAcrossThreeRowsReportsOneMove)
{
    window.addRows (10);
    auto& dragged = window.item (1);

    // Five pixels are not yet a drag, six are.
    pointer.press ({ 150.0f, 60.0f });
    pointer.moveTo ({ 150.0f, 65.0f });
    EXPECT_FALSE (window.panel.isReordering());
    pointer.moveTo ({ 150.0f, 66.0f });
    ASSERT_TRUE (window.panel.isReordering());
    EXPECT_EQ (recorder.take(), listtest::strings ({ "start Row 1" }));

    EXPECT_FALSE (dragged.isVisible());
    EXPECT_EQ (window.panel.getDraggedItem(), &dragged);

    // Nothing moves before the pointer does: the dragged row's room stays.
    EXPECT_EQ (window.item (2).getY(), 80);
    EXPECT_NEAR (window.item (0).getAlpha(), 229.0f / 255.0f, 0.005f);
    EXPECT_FALSE (window.panel.getInertiaHandler()->isEnabled());

    // Below rows 2, 3 and 4: the gap opens before row 5, pushing it down.
    pointer.moveTo ({ 150.0f, 185.0f }, 10.0f);
    EXPECT_EQ (window.panel.getDropIndex(), 4);
    EXPECT_EQ (window.item (4).getY(), 120);
    EXPECT_EQ (window.item (5).getY(), 200);

    pointer.release();
    EXPECT_EQ (recorder.take(), listtest::strings ({ "move Row 1 1 to 4" }));
    expectSettled();
    EXPECT_TRUE (window.panel.getInertiaHandler()->isEnabled());

    // The panel leaves the order to its owner.
    EXPECT_EQ (window.panel.indexOf (&dragged), 1);
    EXPECT_EQ (dragged.getY(), 40);

    // Dropped below the middle of the last row: after all the others.
    testsupport::pumpUntil ([&] { return window.getNumChildComponents() == 1; }, 2000);
    pointer.press (window.centreOf (3));
    pointer.moveTo ({ 150.0f, 395.0f }, 10.0f);
    pointer.release();
    EXPECT_EQ (recorder.take(), listtest::strings ({ "start Row 3", "move Row 3 3 to 9" }));
    expectSettled();
}

TEST_F (ListPanelReorderTest, DraggingNearTheEdgeScrollsTheList)
{
    window.addRows (30);

    pointer.press (window.centreOf (0));
    pointer.moveTo ({ 150.0f, 390.0f }, 10.0f);
    ASSERT_TRUE (window.panel.isReordering());

    // Every move inside the edge's band scrolls, by 15 pixels at most. (The
    // framework repeats the last move while the display's own pointer button
    // is down, which a test's pointer cannot hold.)
    auto previous = window.panel.getScrollPosition();
    EXPECT_GT (previous, 0);
    EXPECT_LE (previous, 15 * 5);

    for (int i = 0; i < 100 && window.panel.getScrollPosition() < 30 * 40 - 400; ++i)
    {
        pointer.moveTo ({ 150.0f, i % 2 == 0 ? 391.0f : 390.0f });
        const auto now = window.panel.getScrollPosition();
        ASSERT_GT (now, previous);
        ASSERT_LE (now - previous, 15);
        previous = now;
    }

    EXPECT_EQ (window.panel.getScrollPosition(), 30 * 40 - 400);
    pointer.moveTo ({ 150.0f, 395.0f });
    pointer.release();
    EXPECT_EQ (recorder.take(), listtest::strings ({ "start Row 0", "move Row 0 0 to 29" }));
    expectSettled();
}

TEST_F (ListPanelReorderTest, ASecondDragWhileOneIsOpenEndsTheFirstWithoutAMove)
{
    window.addRows (10);

    // Released outside the list: the drag stays open until the framework
    // reports its end, a moment later.
    pointer.press (window.centreOf (1));
    pointer.moveTo ({ 150.0f, 100.0f }, 10.0f);
    pointer.moveTo ({ 150.0f, 500.0f }, 50.0f);
    pointer.release();
    ASSERT_TRUE (window.panel.isReordering());

    // A pen drags row 5 before that end arrives.
    listtest::Pointer pen (window, juce::MouseInputSource::InputSourceType::pen);
    pen.press (window.centreOf (5));
    pen.moveTo (window.centreOf (5) + juce::Point<float> (0.0f, 10.0f));
    ASSERT_TRUE (window.panel.isReordering());
    EXPECT_EQ (window.panel.getDraggedItem(), &window.item (5));
    EXPECT_TRUE (window.item (1).isVisible());
    EXPECT_EQ (recorder.take(), listtest::strings ({ "start Row 1", "start Row 5" }));

    // The first drag's end, reported now, leaves the second running.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! window.isDragging (&window.item (1)); }, 3000));
    EXPECT_TRUE (window.panel.isReordering());

    pen.moveTo ({ 150.0f, 5.0f }, 10.0f);
    pen.release();
    EXPECT_EQ (recorder.take(), listtest::strings ({ "move Row 5 5 to 0" }));
    expectSettled();
}

TEST_F (ListPanelReorderTest, ClearingOrDeletingItemsDuringADragLeavesNoStaleOrder)
{
    struct Case
    {
        const char* name;
        std::function<void (CV_ListPanel&)> action;
        int itemsLeft;
        juce::StringArray events;
    };

    const Case cases[] =
    {
        { "clear",                   [] (CV_ListPanel& p) { p.clear(); },          0, listtest::strings ({ "start Row 2" }) },
        { "delete the dragged item", [] (CV_ListPanel& p) { p.removeItem (2); }, 7, listtest::strings ({ "start Row 2" }) },
        { "delete another item",     [] (CV_ListPanel& p) { p.removeItem (5); }, 7, listtest::strings ({ "start Row 2", "move Row 2 2 to 6" }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        window.panel.clear();
        window.addRows (8);

        pointer.press (window.centreOf (2));
        pointer.moveTo (window.centreOf (2) + juce::Point<float> (0.0f, 30.0f), 10.0f);
        ASSERT_TRUE (window.panel.isReordering());

        c.action (window.panel);
        EXPECT_EQ (window.panel.getNumItems(), c.itemsLeft);

        // What is laid out from now on are the items still there, in their
        // order, with the gap where the dragged row would land.
        window.panel.resized();
        int y = 0, place = 0;

        for (auto* item : window.panel.getItems())
        {
            if (item == window.panel.getDraggedItem())
                continue;

            if (place++ == window.panel.getDropIndex())
                y += 40;

            EXPECT_EQ (item->getY(), y) << item->content->getName();
            y += 40;
        }

        pointer.moveTo ({ 150.0f, 270.0f }, 10.0f);
        pointer.release();
        EXPECT_EQ (recorder.take(), c.events);
        expectSettled();

        ASSERT_TRUE (testsupport::pumpUntil ([&] { return window.getNumChildComponents() == 1; }, 2000));
    }
}
