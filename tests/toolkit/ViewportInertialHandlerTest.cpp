#include "CV_ListPanel.h"
#include "CV_ViewportInertialHandler.h"
#include "ListPanelTestSupport.h"
#include "MessagePump.h"

namespace
{
    /** Every view position the list scrolls through. */
    struct PositionRecorder : public CV_ListPanel::ScrollListener
    {
        void visibleAreaChanged (CV_ListPanel&, const juce::Rectangle<int>& area) override   { positions.add (area.getY()); }
        juce::Array<int> positions;
    };

    /** A window of 100 rows, 40 high, in a view 400 high, the mouse over it,
        and the list's momentum scroller registered for the drags on it, as
        an owner that wants drags to scroll the list registers it.
    */
    struct ScrollingList
    {
        ScrollingList() : window (300, 400), pointer (window)
        {
            window.addRows (100);
            window.panel.addScrollListener (&recorder);
            window.panel.addMouseListener (&handler(), true);
        }

        ~ScrollingList()
        {
            window.panel.removeMouseListener (&handler());
        }

        CV_ViewportInertialHandler& handler()   { return *window.panel.getInertiaHandler(); }
        int position()                           { return window.panel.getScrollPosition(); }
        bool coasting()                          { return handler().isTimerRunning(); }

        /** Drags up from the middle of the view through the offsets, leaving the pointer down. */
        void dragUpThrough (std::initializer_list<float> offsets)
        {
            pointer.press ({ 150.0f, 300.0f });

            for (auto offset : offsets)
                pointer.moveTo ({ 150.0f, 300.0f - offset });
        }

        listtest::ListWindow window;
        listtest::Pointer pointer;
        PositionRecorder recorder;
    };

    struct InertiaTest : public ::testing::Test,
                         public ScrollingList
    {
    };
}

TEST_F (InertiaTest, TheViewFollowsADragAndCoastsOnAfterTheRelease)
{
    dragUpThrough ({ 20.0f, 50.0f });
    EXPECT_EQ (position(), 50);
    EXPECT_FALSE (coasting());

    recorder.positions.clear();
    pointer.release();
    EXPECT_FLOAT_EQ (handler().getVelocity(), 30.0f);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! coasting(); }, 5000));

    // Each step is the speed of the last drag step, 30, times 0.95 once more,
    // cut to whole pixels, until the speed is below a pixel per step.
    juce::Array<int> expected;
    int last = 50;

    for (auto v = 30.0f * CV_ViewportInertialHandler::friction; ; v *= CV_ViewportInertialHandler::friction)
    {
        if ((int) v != 0)
            expected.add (last += (int) v);

        if (v < 1.0f)
            break;
    }

    EXPECT_EQ (recorder.positions, expected);
    EXPECT_EQ (recorder.positions.getFirst(), 50 + 28);
    EXPECT_EQ (recorder.positions[3], 50 + 28 + 27 + 25 + 24);
    EXPECT_EQ (position(), expected.getLast());
}

TEST_F (InertiaTest, ANewDragOrDisablingStopsTheMomentum)
{
    // A second drag holds the view where the pointer holds it.
    dragUpThrough ({ 20.0f, 60.0f });
    pointer.release();
    testsupport::pumpMessages (60);
    ASSERT_TRUE (coasting());

    dragUpThrough ({ 1.0f });
    const auto held = position();
    testsupport::pumpMessages (100);
    EXPECT_EQ (position(), held);

    // Its release starts from its own last step, under a pixel: no movement.
    pointer.release();
    testsupport::pumpUntil ([&] { return ! coasting(); }, 1000);
    EXPECT_EQ (position(), held);

    // Disabling stops a running momentum on the spot.
    dragUpThrough ({ 20.0f, 60.0f });
    pointer.release();
    testsupport::pumpMessages (60);
    ASSERT_TRUE (coasting());

    handler().setEnabled (false);
    EXPECT_FALSE (coasting());
    const auto stopped = position();
    testsupport::pumpMessages (100);
    EXPECT_EQ (position(), stopped);

    // While disabled, drags do nothing; enabled again, they scroll.
    dragUpThrough ({ 30.0f });
    pointer.release();
    EXPECT_EQ (position(), stopped);

    handler().setEnabled (true);
    dragUpThrough ({ 30.0f });
    EXPECT_EQ (position(), stopped + 30);
    pointer.release();
}

TEST_F (InertiaTest, TheFirstSpeedSampleOfADragStartsWhereTheViewWas)
{
    window.panel.setScrollPosition (2000);

    dragUpThrough ({ 10.0f });
    pointer.release();
    EXPECT_FLOAT_EQ (handler().getVelocity(), 10.0f);

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! coasting(); }, 5000));
    EXPECT_GT (position(), 2010);
    EXPECT_LT (position(), 2010 + 200);
}

TEST (InertiaTableTest, DragsThatMustNotScrollLeaveTheViewAlone)
{
    struct Case
    {
        const char* name;
        std::function<void (ScrollingList&)> setUp;
    };

    const Case cases[] =
    {
        { "an item that ignores viewport drags", [] (ScrollingList& t) { t.window.item (7).setViewportIgnoreDragFlag (true); } },
        { "a viewport that never scrolls on drag", [] (ScrollingList& t) { t.window.panel.getViewport().setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never); } },
        { "a list as built, where nobody registered the scroller", [] (ScrollingList& t) { t.window.panel.removeMouseListener (&t.handler()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScrollingList t;
        c.setUp (t);

        // Row 7 lies under the middle of the view.
        t.dragUpThrough ({ 20.0f, 50.0f });
        EXPECT_EQ (t.position(), 0);
        t.pointer.release();
        EXPECT_EQ (t.handler().getVelocity(), 0.0f);
        testsupport::pumpMessages (50);
        EXPECT_EQ (t.position(), 0);
    }
}
