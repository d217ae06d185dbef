/*
 * Checks the page frame: where the header, page, side panel and overlay sit for each width and
 * slide position; the eight-step slide, including one turned back part way; closing by a release
 * on the overlay; the page leaving accessibility while the panel is open; the later, queued
 * delivery of side-panel-hidden notices; and swapping pages. Most tests call the frame's
 * timerCallback directly through tick(), so each slide step happens exactly when the test asks.
 * The fixture places a 1024 by 600 frame filling a desktop window, holding three focusable parts
 * that the fixture owns.
 */
#include "CV_PageFrame.h"
#include "MessagePump.h"
#include "OverlayTestSupport.h"

using namespace toolkittest;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    /** A page, header or panel that can take the keyboard focus. */
    struct Part : public juce::Component
    {
        explicit Part (const juce::String& name) : juce::Component (name)
        {
            // Focusable, so the tests can see where the frame moves the keyboard focus.
            setWantsKeyboardFocus (true);
        }
    };

    // Adds its own name to a shared log, so the log shows which listeners were told and in what
    // order.
    struct HiddenRecorder : public CV_PageFrame::Listener
    {
        HiddenRecorder (juce::String n, juce::StringArray& l) : name (std::move (n)), log (l) {}
        void sidePanelHidden() override     { log.add (name); }

        juce::String name;
        juce::StringArray& log;
    };

    class PageFrameTest : public WidgetTest
    {
    protected:
        void SetUp() override
        {
            WidgetTest::SetUp();
            window = std::make_unique<OverlayWindow> (*registry, lookAndFeel.get(), 1024, 600);
            frame = std::make_unique<CV_PageFrame> (*registry);
            window->addAndMakeVisible (*frame);
            frame->setBounds (window->getLocalBounds());
            frame->setHeader (&header);
            frame->setContent (&content, false);
            frame->setSidePanel (&panel);
        }

        void TearDown() override
        {
            // The frame goes before the window, and both go before the member parts the frame
            // still refers to, because members are destroyed in reverse order and the parts are
            // declared first.
            frame.reset();
            window.reset();
            WidgetTest::TearDown();
        }

        /** Takes the timer's steps at once. */
        void tick (int steps)
        {
            // Calls the frame's timer step directly, so the slide advances exactly this many steps
            // without waiting on real time.
            for (int i = 0; i < steps; ++i)
                frame->timerCallback();
        }

        // True only when the component is a direct child of the frame.
        bool holds (const juce::Component& c) const     { return c.getParentComponent() == frame.get(); }

        Part header { "Header" }, content { "Content" }, panel { "Side Panel" };
        std::unique_ptr<OverlayWindow> window;
        std::unique_ptr<CV_PageFrame> frame;
    };
}

TEST_F (PageFrameTest, EveryPartHasItsPlaceForEachWidthAndOpening)
{
    struct Case { int width, steps; juce::Rectangle<int> overlay, panel; };
    // Each step moves the panel an eighth of its width. At 1024, 4 steps put it at 1024 - 250 =
    // 774 and 8 at 524; the panel is never wider than the frame, so 500 and 320 wide frames open
    // it to x = 0. The overlay covers everything left of the panel.
    const int h = 600;

    // Over 500 pixels the panel is 500 wide; below, as wide as the frame.
    for (const auto& c : { Case { 1024, 0, {},                { 1024, 0, 500, h } },
                           Case { 1024, 4, { 0, 0, 774, h },  { 774, 0, 500, h } },
                           Case { 1024, 8, { 0, 0, 524, h },  { 524, 0, 500, h } },
                           Case { 500,  0, {},                { 500, 0, 500, h } },
                           Case { 500,  4, { 0, 0, 250, h },  { 250, 0, 500, h } },
                           Case { 500,  8, { 0, 0, 0, h },    { 0, 0, 500, h } },
                           Case { 320,  0, {},                { 320, 0, 320, h } },
                           Case { 320,  4, { 0, 0, 160, h },  { 160, 0, 320, h } },
                           Case { 320,  8, { 0, 0, 0, h },    { 0, 0, 320, h } } })
    {
        SCOPED_TRACE (juce::String (c.width) + " px, " + juce::String (c.steps) + " steps");
        // A fresh frame for each case; resetting the old one removes it from the window, and the
        // parts are handed to the new frame.
        frame = std::make_unique<CV_PageFrame> (*registry);
        window->addAndMakeVisible (*frame);
        frame->setBounds (0, 0, c.width, h);
        frame->setHeader (&header);
        frame->setContent (&content, false);
        frame->setSidePanel (&panel);

        // With no steps the panel stays closed, parked just past the frame's right edge.
        if (c.steps > 0)
        {
            frame->showSidePanel();
            tick (c.steps);
        }

        // The header is always 80 tall, with the page taking the rest.
        EXPECT_EQ (header.getBounds(), juce::Rectangle<int> (0, 0, c.width, 80));
        EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 80, c.width, h - 80));
        EXPECT_EQ (panel.getBounds(), c.panel);
        // The overlay becomes a child only once the slide has moved.
        EXPECT_EQ (holds (frame->getOverlay()), c.steps > 0);

        if (c.steps > 0)
        {
            EXPECT_EQ (frame->getOverlay().getBounds(), c.overlay);
        }
    }

    // The overlay dims the page, black at alpha 0x66, and lies below the panel.
    EXPECT_EQ (frame->getOverlay().colour, juce::Colour (0x66000000));
    // The overlay is hidden from assistive tools; it sits above the page but below the panel in
    // z-order.
    EXPECT_FALSE (frame->getOverlay().isAccessible());
    EXPECT_LT (frame->getIndexOfChildComponent (&frame->getOverlay()), frame->getIndexOfChildComponent (&panel));
    EXPECT_LT (frame->getIndexOfChildComponent (&content), frame->getIndexOfChildComponent (&frame->getOverlay()));
}

TEST_F (PageFrameTest, ASlideTakesEightStepsAndEndsExactly)
{
    // Until the window itself has the focus, no component inside it can take the keyboard focus.
    ASSERT_TRUE (window->waitForDisplayFocus());
    content.grabKeyboardFocus();

    frame->showSidePanel();
    EXPECT_TRUE (frame->isSliding());
    EXPECT_FALSE (holds (frame->getOverlay()));

    // Each of the first seven steps adds exactly 0.125, and the slide still runs.
    for (int step = 1; step <= 7; ++step)
    {
        tick (1);
        EXPECT_EQ (frame->getSidePanelPosition(), 0.125f * (float) step);
        EXPECT_TRUE (holds (frame->getOverlay()));
        EXPECT_TRUE (frame->isSliding());
    }

    tick (1);
    EXPECT_EQ (frame->getSidePanelPosition(), 1.0f);
    EXPECT_FALSE (frame->isSliding());
    // At the end of the opening slide, the keyboard focus moves to the panel.
    EXPECT_TRUE (panel.hasKeyboardFocus (false));

    // Turned back half way: eight equal steps down from there.
    frame->hideSidePanel();
    // Four steps back from 1.0 reach 0.5. Turned forward there, the remaining 0.5 is split into
    // eight steps of 0.0625, so four of them reach 0.75.
    tick (4);
    frame->showSidePanel();
    tick (4);
    EXPECT_EQ (frame->getSidePanelPosition(), 0.75f);
    frame->hideSidePanel();

    for (int step = 1; step <= 8; ++step)
    {
        tick (1);
        // Closing from 0.75 takes eight steps of 0.75 / 8 = 0.09375; the final step lands exactly
        // on 0.
        EXPECT_FLOAT_EQ (frame->getSidePanelPosition(), 0.75f - 0.09375f * (float) step);
    }

    EXPECT_EQ (frame->getSidePanelPosition(), 0.0f);
    EXPECT_FALSE (frame->isSidePanelShown());
    EXPECT_FALSE (frame->isSliding());
    // Once fully closed, the overlay is no longer a child of the frame.
    EXPECT_FALSE (holds (frame->getOverlay()));

    // Its own timer takes the same course.
    frame->showSidePanel();
    // With no tick() calls, the frame's own timer runs the slide to the same end.
    EXPECT_TRUE (pumpUntil ([&] { return ! frame->isSliding(); }, 3000));
    EXPECT_EQ (frame->getSidePanelPosition(), 1.0f);
}

TEST_F (PageFrameTest, AnyReleaseOnTheOverlayClosesThePanel)
{
    struct Case { int pressMs; float distance; };

    // A quick tap, and a long press that moved.
    for (const auto& c : { Case { 50, 0.0f }, Case { 800, 40.0f } })
    {
        SCOPED_TRACE (c.pressMs);
        frame->showSidePanel();
        tick (8);

        auto& mouse = *window->mouse;
        // Puts a second between this press and the last event, so it is not read as part of a
        // double click.
        mouse.wait (1000);
        // At x = 100 the point lies left of the panel, which opens at 524, so the press lands on
        // the overlay.
        mouse.press ({ 100.0f, 300.0f });
        mouse.wait (c.pressMs);
        mouse.release ({ 100.0f + c.distance, 300.0f });

        // The release alone starts the closing slide, whether the press was short and still or
        // long and moved.
        EXPECT_TRUE (frame->isSliding());
        tick (8);
        EXPECT_FALSE (frame->isSidePanelShown());
    }

    // A click on the panel itself leaves it open.
    frame->showSidePanel();
    tick (8);
    window->click (panel);
    // A click on the panel starts no slide, and the panel stays fully open.
    EXPECT_FALSE (frame->isSliding());
    EXPECT_EQ (frame->getSidePanelPosition(), 1.0f);
}

TEST_F (PageFrameTest, ThePageLeavesAccessibilityWhileThePanelIsOpen)
{
    ASSERT_TRUE (window->waitForDisplayFocus());

    frame->showSidePanel();
    // The page and header leave accessibility as soon as the opening starts, before any step; the
    // panel stays in it.
    EXPECT_FALSE (content.isAccessible());
    EXPECT_FALSE (header.isAccessible());
    EXPECT_TRUE (panel.isAccessible());
    tick (8);
    EXPECT_FALSE (content.isAccessible());

    frame->hideSidePanel();
    // Hiding brings them back at once, and the keyboard focus goes to the page.
    EXPECT_TRUE (content.isAccessible());
    EXPECT_TRUE (header.isAccessible());
    EXPECT_TRUE (content.hasKeyboardFocus (false));
}

TEST_F (PageFrameTest, SidePanelHiddenArrivesLaterAlsoWhenClosedButNotOnceTheFrameIsGone)
{
    juce::StringArray log;
    HiddenRecorder first ("first", log), second ("second", log);
    frame->addListener (&first);
    frame->addListener (&second);
    // Adding the second listener twice and adding null still log each real listener once.
    frame->addListener (&second);
    frame->addListener (nullptr);

    ASSERT_FALSE (frame->isSidePanelShown());
    frame->hideSidePanel();
    // The notice comes even when the panel was already hidden, but only after messages are pumped,
    // not during the call.
    EXPECT_TRUE (log.isEmpty());
    pumpMessages (20);
    // The listener added last is told first.
    EXPECT_EQ (log, juce::StringArray ({ "second", "first" }));

    frame->removeListener (&second);
    frame->hideSidePanel();
    frame.reset();
    pumpMessages (20);
    // A notice still queued when the frame is destroyed is never delivered, so the log keeps its
    // two entries.
    EXPECT_EQ (log.size(), 2);
}

TEST_F (PageFrameTest, ANewPageReplacesTheOldAndMayHideTheHeader)
{
    Part login ("Login");

    // A null page changes nothing: the old page stays and the header is kept.
    frame->setContent (nullptr, true);
    EXPECT_TRUE (holds (header));
    EXPECT_EQ (frame->getContent(), &content);

    // true takes the header away and lets the new page fill the whole frame; the old page is
    // removed.
    frame->setContent (&login, true);
    EXPECT_FALSE (holds (content));
    EXPECT_FALSE (holds (header));
    EXPECT_EQ (login.getBounds(), frame->getLocalBounds());

    frame->setContent (&content, false);
    EXPECT_FALSE (holds (login));
    EXPECT_TRUE (holds (header));
    // With false, the header is back at 80 pixels, and the page fills the remaining 520.
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 80, 1024, 520));

    // A page shown while the panel is open stays below the overlay.
    frame->showSidePanel();
    tick (8);
    // A page set while the panel is open goes below the overlay, so the overlay still covers it.
    frame->setContent (&login, false);
    EXPECT_LT (frame->getIndexOfChildComponent (&login), frame->getIndexOfChildComponent (&frame->getOverlay()));

    // A header of a frame lower than 80 pixels takes the whole height.
    frame->setSize (1024, 50);
    // In a frame only 50 tall, the header takes the whole height and the page is left with none.
    EXPECT_EQ (header.getBounds(), juce::Rectangle<int> (0, 0, 1024, 50));
    EXPECT_EQ (login.getHeight(), 0);
    // The frame goes while the local login part still exists.
    frame.reset();
}
