#include "CV_TouchEventBroadcaster.h"
#include "MouseDriver.h"

#include <gtest/gtest.h>

namespace
{
    /** Writes down every notification with its listener's name. */
    struct Recorder : public CV_TouchEventBroadcaster::Listener
    {
        Recorder (juce::String n, juce::StringArray& l) : name (std::move (n)), log (l) {}

        void touchTap (const juce::MouseEvent&) override        { log.add (name + " tap");    if (onTap) onTap(); }
        void touchDoubleTap (const juce::MouseEvent&) override  { log.add (name + " double"); }
        void touchDown (const juce::MouseEvent&) override       { log.add (name + " down"); }
        void touchUp (const juce::MouseEvent&) override         { log.add (name + " up"); }

        juce::String name;
        juce::StringArray& log;
        std::function<void()> onTap;
    };

    /** A window on the desktop whose one child is watched. */
    class TouchEventBroadcasterTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            watched->setBounds (0, 0, 200, 200);
            window.addAndMakeVisible (*watched);
        }

        void TearDown() override
        {
            broadcaster.reset();
        }

        testsupport::DesktopWindow window { 200, 200 };
        std::unique_ptr<juce::Component> watched = std::make_unique<juce::Component>();
        std::unique_ptr<CV_TouchEventBroadcaster> broadcaster = std::make_unique<CV_TouchEventBroadcaster> (*watched);
        testsupport::MouseDriver mouse { window };
        juce::StringArray log;
    };

    juce::StringArray events (std::initializer_list<juce::String> items)
    {
        return juce::StringArray (items.begin(), (int) items.size());
    }
}

TEST_F (TouchEventBroadcasterTest, AShortPressThatHardlyMovedIsATap)
{
    Recorder first ("first", log), second ("second", log);
    broadcaster->addListener (&first);
    broadcaster->addListener (&second);
    broadcaster->addListener (&second);

    struct Case { int durationMs; float distance; bool tap; };

    for (const auto& c : { Case { 499, 3.0f, true },  Case { 500, 0.0f, false },
                           Case { 0,   4.5f, true },  Case { 0,   5.0f, false },
                           Case { 0,   4.6f, false }, Case { 100, 0.0f, true } })
    {
        SCOPED_TRACE (juce::String (c.durationMs) + " ms, " + juce::String (c.distance) + " px");
        log.clear();

        // Diagonal, so that the distance is not merely a difference of one coordinate.
        const juce::Point<float> from (50.0f, 50.0f);
        const auto to = from + juce::Point<float> (c.distance * 0.6f, c.distance * 0.8f);

        mouse.wait (1000);
        mouse.press (from);
        mouse.wait (c.durationMs);
        mouse.release (to);

        // The last listener added hears first; a listener added twice hears once.
        auto expected = events ({ "second down", "first down" });
        if (c.tap)
            expected.addArray (events ({ "second tap", "first tap" }));
        expected.addArray (events ({ "second up", "first up" }));
        EXPECT_EQ (log, expected);
    }

    // Two quick clicks in one place are a double tap as well.
    log.clear();
    mouse.wait (1000);
    mouse.press ({ 50.0f, 50.0f });
    mouse.release ({ 50.0f, 50.0f });
    mouse.wait (100);
    mouse.press ({ 50.0f, 50.0f });
    mouse.release ({ 50.0f, 50.0f });
    EXPECT_EQ (log.indexOf ("second double"), log.size() - 2);
    EXPECT_EQ (log.indexOf ("first double"), log.size() - 1);

    // A removed listener hears nothing more; children of the watched component are not watched.
    broadcaster->removeListener (&second);
    juce::Component child;
    child.setBounds (100, 100, 50, 50);
    watched->addAndMakeVisible (child);
    log.clear();
    mouse.click ({ 20.0f, 20.0f });
    mouse.click ({ 120.0f, 120.0f });
    EXPECT_EQ (log, events ({ "first down", "first tap", "first up" }));
}

TEST_F (TouchEventBroadcasterTest, AListenerThatDeletesTheWatchedComponentEndsTheNotice)
{
    Recorder first ("first", log), second ("second", log);
    broadcaster->addListener (&first);
    broadcaster->addListener (&second);

    // The owner of the component and the broadcaster drops both on a tap.
    second.onTap = [this] { watched.reset(); broadcaster.reset(); };

    mouse.click ({ 50.0f, 50.0f });
    EXPECT_EQ (log, events ({ "second down", "first down", "second tap" }));
    EXPECT_EQ (watched, nullptr);

    // A broadcaster that outlives its component leaves quietly.
    auto other = std::make_unique<juce::Component>();
    CV_TouchEventBroadcaster lonely (*other);
    other.reset();
    EXPECT_EQ (lonely.getComponent(), nullptr);
}
