/*
 * Checks that gestures begun on a list row or on its button give no click unless the pointer stays
 * on, or comes back to, a button that nothing moved under. ButtonList builds a 300 by 400 window
 * of thirty ButtonRows and sends both button clicks and the panel's item clicks into one shared
 * record. Each case builds a fresh ButtonList, plays a gesture through the MouseDriver, pumps
 * messages, then compares the record, the scroll position and the buttons' down state. The second
 * and third tests do the same with the panel's inertia handler listening, and with reordering
 * turned on.
 */
#include "CV_ListPanel.h"
#include "ListPanelTestSupport.h"
#include "MessagePump.h"
#include "MouseDriver.h"

namespace
{
    // The list's row height. With the 0 spacing given to flexList, row i starts at y 100 * i
    // before any scrolling.
    constexpr int rowHeight = 100;

    /** A row with a button on its right, as a product row has; the row passes
        clicks on itself to its item.
    */
    class ButtonRow : public juce::Component
    {
    public:
        ButtonRow (int index, juce::StringArray& record)
            : juce::Component ("Row " + juce::String (index)), button ("INSTALL")
        {
            // The row itself takes no clicks but its children do, so a press on the row's empty
            // part reaches the panel's item, and a press on the button reaches the button.
            setInterceptsMouseClicks (false, true);
            // The lambda holds a reference to the record, so every click on row i's button adds
            // "button i" to the record its ButtonList owns.
            button.onClick = [&record, index] { record.add ("button " + juce::String (index)); };
            addAndMakeVisible (button);
        }

        // The button sits 10 in from the row's right edge and 30 down, 100 by 40, so in row 2 it
        // covers y 230 to 270.
        void resized() override     { button.setBounds (getWidth() - 110, 30, 100, 40); }

        juce::TextButton button;
    };

    /** Thirty such rows in a window 300 by 400, and a mouse. */
    struct ButtonList : public CV_ListPanel::Listener
    {
        // window is declared before mouse, so it is built first and can be handed to the mouse
        // driver.
        ButtonList() : window (300, 400, CV_ListPanel::flexList (rowHeight, 0.0f)), mouse (window)
        {
            mouse.moveTheDisplayPointer();

            for (int i = 0; i < 30; ++i)
                window.panel.addOwnedItem (new ButtonRow (i, record), true);

            // Lays the rows out at once, so the buttons have bounds before any gesture asks for
            // their centres.
            window.panel.resized();
            // Registered last, and removed in the destructor, so itemClicked only runs while this
            // object is alive.
            window.panel.addListener (this);
        }

        ~ButtonList() override      { window.panel.removeListener (this); }

        void itemClicked (CV_ListPanel&, CV_ListPanel::Item& item) override
        {
            // Item clicks are written as "item " plus the row's name, e.g. "item Row 2", so they
            // can be told apart from button clicks.
            record.add ("item " + item.content->getName());
        }

        // Every item was added as a ButtonRow in the constructor, so the dynamic_cast finds one
        // for any index from 0 to 29.
        juce::TextButton& button (int index)     { return dynamic_cast<ButtonRow*> (window.item (index).content)->button; }
        int position()                          { return window.panel.getScrollPosition(); }

        /** Drags straight up by that many pixels, ten at a time. */
        void dragUp (juce::Point<float> start, int distance)
        {
            // dy rises by 10 up to distance, and the last step is clamped to it. A distance of 200
            // gives 20 drags, and a distance of 3 gives a single drag of 3.
            for (int dy = 0; dy < distance;)
            {
                dy = juce::jmin (distance, dy + 10);
                mouse.dragTo (start - juce::Point<float> (0.0f, (float) dy));
            }
        }

        void wheel (juce::Point<float> at, float deltaY)
        {
            // The fields in order are deltaX, deltaY, isReversed, isSmooth and isInertial. Only
            // the vertical delta is set.
            juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
            // Sends the wheel straight to the window's peer, so a press the mouse driver holds
            // stays down while the wheel turns.
            window.getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at,
                                                juce::Time::currentTimeMillis(), details);
        }

        listtest::ListWindow window;
        testsupport::MouseDriver mouse;
        juce::StringArray record;
    };
}

TEST (ListPanelDragTest, ADragNeverClicksWhatItStartedOn)
{
    struct Gesture
    {
        const char* name;
        // Runs the gesture on a freshly built list.
        std::function<void (ButtonList&)> perform;
        int position;                       // the list's view afterwards
        // The exact record expected, in order. An empty list means no click of any kind.
        std::initializer_list<const char*> heard;
    };

    // Row 2's button lies at y 230 to 270 of the window, with nothing scrolled.
    const Gesture gestures[] =
    {
        { "a click on the button", [] (ButtonList& t)
          {
              t.mouse.moveAndClick (t.mouse.centreOf (t.button (2)));
          }, 0, { "button 2" } },

        { "a drag up from the button: the list stays, the pointer leaves the button", [] (ButtonList& t)
          {
              const auto start = t.mouse.centreOf (t.button (2));
              // The press lands on the button. The drag then takes the pointer 200 up, over row 0,
              // before the release.
              t.mouse.moveAndPress (start);
              t.dragUp (start, 200);
              t.mouse.release (start - juce::Point<float> (0.0f, 200.0f));
          }, 0, {} },

        { "a drag from the row: no item click", [] (ButtonList& t)
          {
              // 100 pixels left of the row's centre, clear of the button, so the press goes to the
              // row's item and not to the button.
              const auto start = t.window.centreOf (2).translated (-100.0f, 0.0f);
              t.mouse.moveAndPress (start);
              t.dragUp (start, 200);
              t.mouse.release (start - juce::Point<float> (0.0f, 200.0f));
          }, 0, {} },

        { "the wheel turned while the button is held", [] (ButtonList& t)
          {
              const auto start = t.mouse.centreOf (t.button (2));
              t.mouse.moveAndPress (start);
              // A negative deltaY must scroll the list forwards, which is why this case expects a
              // position above 0.
              t.wheel (start, -0.5f);
              t.mouse.release (start);
          }, -1, {} },

        { "away and back onto the button, nothing moved under it: the framework's click", [] (ButtonList& t)
          {
              const auto start = t.mouse.centreOf (t.button (2));
              t.mouse.moveAndPress (start);
              t.dragUp (start, 200);
              // Back on the button's centre, which has not moved because the list did not scroll,
              // so the button's own click fires on release.
              t.mouse.dragTo (start);
              t.mouse.release (start);
          }, 0, { "button 2" } },
    };

    for (const auto& g : gestures)
    {
        SCOPED_TRACE (g.name);
        // A new list for each gesture, so the record starts empty and the scroll position at 0.
        ButtonList t;
        g.perform (t);
        // Lets queued messages run before the record and the buttons are checked.
        testsupport::pumpMessages (20);

        juce::StringArray heard;
        for (auto* text : g.heard)
            heard.add (text);

        EXPECT_EQ (t.record, heard);

        // A position of -1 in the table means "scrolled by some amount".
        if (g.position >= 0)
            EXPECT_EQ (t.position(), g.position);
        else
            EXPECT_GT (t.position(), 0);

        // Every button is back at rest.
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE (! t.button (i).isDown()) << i;
    }
}

TEST (ListPanelDragTest, AnOwnersMomentumScrollerCarriesThePressAwayWithoutAClick)
{
    // An owner may let drags scroll the list; the view then follows the
    // pointer, so the button stays under it to the release.
    struct Gesture
    {
        const char* name;
        bool onButton;
        int distance;
    };

    const Gesture gestures[] =
    {
        { "200 px from the button", true, 200 },
        { "3 px from the button", true, 3 },
        { "10 px from the row", false, 10 },
    };

    for (const auto& g : gestures)
    {
        SCOPED_TRACE (g.name);
        ButtonList t;
        auto* handler = t.window.panel.getInertiaHandler();
        // The handler listens to the panel and to all its children, so drags that begin on a
        // button or on a row feed it.
        t.window.panel.addMouseListener (handler, true);

        // Either the centre of row 2's button, or a point on row 2 left of the button, as in the
        // first test.
        const auto start = g.onButton ? t.mouse.centreOf (t.button (2)) : t.window.centreOf (2).translated (-100.0f, 0.0f);
        t.mouse.moveAndPress (start);

        // The same 10 pixel steps as dragUp, with the last step clamped to the distance.
        for (int dy = 0; dy < g.distance;)
        {
            dy = juce::jmin (g.distance, dy + 10);
            t.mouse.dragTo (start - juce::Point<float> (0.0f, (float) dy));
        }

        // The view follows the pointer one to one, even for a drag of 3.
        EXPECT_EQ (t.position(), g.distance);
        t.mouse.release (start - juce::Point<float> (0.0f, (float) g.distance));
        // Waits up to 5000 ms for the handler's timer, the momentum after the release, to stop.
        testsupport::pumpUntil ([&] { return ! handler->isTimerRunning(); }, 5000);

        EXPECT_TRUE (t.record.isEmpty()) << t.record.joinIntoString (", ");
        EXPECT_FALSE (t.button (2).isDown());

        // The next press, where nothing moves, is a click again.
        t.record.clear();
        // Row 3's button is found where it now lies after the scroll, and this press, with no
        // movement, must click.
        t.mouse.moveAndClick (t.mouse.centreOf (t.button (3)));
        EXPECT_EQ (t.record, juce::StringArray ("button 3"));

        // Removed before t goes out of scope, since the panel was given the handler as a mouse
        // listener.
        t.window.panel.removeMouseListener (handler);
    }
}

TEST (ListPanelDragTest, AReorderDragFromAButtonMovesTheRowWithoutAClick)
{
    ButtonList t;
    t.window.panel.reorderEnabled = true;
    // The window serves as the panel's drag container for this reorder drag.
    t.window.panel.setDragContainer (&t.window);

    struct Moves : public CV_ListPanel::ReorderListener
    {
        void itemMoved (CV_ListPanel&, CV_ListPanel::Item& item, int from, int to) override
        {
            moves.add (item.content->getName() + " " + juce::String (from) + " to " + juce::String (to));
        }

        juce::StringArray moves;
    } moves;

    t.window.panel.addReorderListener (&moves);

    // From row 0's button down over two rows.
    const auto start = t.mouse.centreOf (t.button (0));
    t.mouse.moveAndPress (start);

    // 22 steps of 10 pixels, so the pointer ends 220 below row 0's button, past the next two rows.
    for (int dy = 10; dy <= 220; dy += 10)
        t.mouse.dragTo (start + juce::Point<float> (0.0f, (float) dy));

    t.mouse.release (start + juce::Point<float> (0.0f, 220.0f));
    testsupport::pumpMessages (20);

    ASSERT_EQ (moves.moves.size(), 1);
    // Only the source, row 0 at index 0, is checked. The target index is not pinned.
    EXPECT_TRUE (moves.moves[0].startsWith ("Row 0 0 to ")) << moves.moves[0];
    EXPECT_TRUE (t.record.isEmpty()) << t.record.joinIntoString (", ");
    // A reorder drag must not scroll the list.
    EXPECT_EQ (t.position(), 0);
    t.window.panel.removeReorderListener (&moves);
}
