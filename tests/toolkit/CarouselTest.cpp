/*
 * Tests a carousel stack panel and the value animator that drives its slides. The fixture gives
 * each test a 300 by 200 stack whose carousel reports to a Recorder, so pushes, pops, deletions
 * and drags can be checked against the exact order of notifications, page bounds and page parents.
 * A test acts, drains the events with take(), then pumps messages until the slide ends before
 * checking the final state. PositionLog follows a single page through a slide to check that it
 * moves in one direction only. A final test checks the eased values and the end timing of
 * CV_ValueAnimator with an injected clock.
 */
#include "CV_CarouselStackPanel.h"
#include "CV_Constants.h"
#include "MessagePump.h"
#include "MouseDriver.h"
#include "ToolkitTestSupport.h"

namespace
{
    /** A page that counts the presses that reach it. */
    struct Page : public juce::Component
    {
        explicit Page (const juce::String& name) : juce::Component (name) {}
        // Counts presses so that a test can tell whether a click reached this page or was held
        // back by the carousel.
        void mouseDown (const juce::MouseEvent&) override   { ++presses; }
        int presses = 0;
    };

    /** Writes down every notification of a carousel, in order. */
    struct Recorder : public CV_CarouselPanel::Listener
    {
        void currentPageChanged (int newIndex, int oldIndex) override
        {
            // Written as "current new old"; the first page ever pushed gives "current 0 -1", so -1
            // stands for no page before it.
            events.add ("current " + juce::String (newIndex) + " " + juce::String (oldIndex));
        }

        void pagesChanged() override        { events.add ("pages"); }
        void animationStarted() override    { events.add ("started"); }
        void animationEnded() override      { events.add ("ended"); }

        /** The events since the last call. */
        juce::StringArray take()            { return std::exchange (events, {}); }

        juce::StringArray events;
    };

    /** Every x position a component takes, in order. */
    struct PositionLog : public juce::ComponentListener
    {
        // The component must outlive the log, since the destructor unregisters from it.
        explicit PositionLog (juce::Component& c) : component (c)   { component.addComponentListener (this); }
        ~PositionLog() override                                     { component.removeComponentListener (this); }

        // Every move or resize is logged, even one that leaves x unchanged, so the direction
        // checks use is_sorted, which lets equal neighbours pass.
        void componentMovedOrResized (juce::Component& c, bool, bool) override  { xs.push_back (c.getX()); }

        juce::Component& component;
        std::vector<int> xs;
    };

    constexpr int width = 300, height = 200;

    class CarouselTest : public toolkittest::ThemedTest
    {
    protected:
        void SetUp() override
        {
            ThemedTest::SetUp();
            // The theme is set before the stack is built, so the panel is created under the bright
            // theme.
            registry->setTheme (ThemeIds::bright);
            stack = std::make_unique<CV_CarouselStackPanel> (*registry);
            stack->setBounds (0, 0, width, height);
            // Registered before any push so the first page's "pages" and "current 0 -1" are
            // caught; recorder is declared before stack and so outlives it.
            stack->carousel.addListener (&recorder);
        }

        void TearDown() override
        {
            // The stack goes first, while the registry it was built with still exists.
            stack.reset();
            ThemedTest::TearDown();
        }

        CV_CarouselPanel& carousel()    { return stack->carousel; }

        // Returns false after 5000 ms without an end, which callers turn into a failed ASSERT.
        bool waitForSlideEnd()          { return testsupport::pumpUntil ([this] { return ! carousel().isAnimating(); }, 5000); }

        /** Pushes the page and lets its slide run to the end. */
        void pushAndSettle (juce::Component& page)
        {
            stack->pushPage (&page);
            ASSERT_TRUE (waitForSlideEnd());
        }

        bool isShown (juce::Component& page)
        {
            // A page counts as shown only when it is a child of the carousel and is also visible.
            return page.getParentComponent() == &carousel() && page.isVisible();
        }

        Recorder recorder;
        std::unique_ptr<CV_CarouselStackPanel> stack;
        Page a { "A" }, b { "B" }, c { "C" };
    };

    const juce::Rectangle<int> fullSize (0, 0, width, height);

    juce::StringArray events (std::initializer_list<juce::String> items)
    {
        // Lets expected event lists be written inline, as events ({ "pages", "started" }).
        return juce::StringArray (items.begin(), (int) items.size());
    }

    /** Whether the component takes clicks, for itself and for its children. */
    bool takesClicks (const juce::Component& component)
    {
        bool self = false, children = false;
        // Both flags are read, and the check expects them to agree, so a panel that blocks only
        // itself or only its children fails here instead of passing as one of the two.
        component.getInterceptsMouseClicks (self, children);
        EXPECT_EQ (self, children);
        return self && children;
    }
}

TEST_F (CarouselTest, PushThreePagesAndPopBackToTheFirst)
{
    // The first page shows at once, without a slide.
    stack->pushPage (&a);
    EXPECT_EQ (recorder.take(), events ({ "pages", "current 0 -1" }));
    EXPECT_FALSE (carousel().isAnimating());
    EXPECT_TRUE (isShown (a));
    EXPECT_EQ (a.getBounds(), fullSize);

    // Each further page slides in from the right, both pages moving together.
    for (auto* page : { &b, &c })
    {
        SCOPED_TRACE (page->getName());
        // The page just below the new one: A under B, B under C.
        auto* below = page == &b ? (juce::Component*) &a : &b;
        const int index = page == &b ? 1 : 2;
        PositionLog log (*page);

        stack->pushPage (page);
        EXPECT_EQ (recorder.take(), events ({ "pages", "started",
                                                         "current " + juce::String (index) + " " + juce::String (index - 1) }));
        EXPECT_TRUE (carousel().isAnimating());
        EXPECT_EQ (carousel().getCurrentPage(), page);
        EXPECT_TRUE (isShown (*page) && isShown (*below));
        // The new page starts one width (300 px) to the right, off screen, while the page below
        // still fills the panel.
        EXPECT_EQ (page->getBounds(), fullSize.withX (width));
        EXPECT_EQ (below->getBounds(), fullSize);

        ASSERT_TRUE (waitForSlideEnd());
        EXPECT_EQ (recorder.take(), events ({ "ended" }));
        EXPECT_EQ (page->getBounds(), fullSize);
        EXPECT_FALSE (below->isShowing());
        // Read in reverse, sorted means non-increasing: the page's x only falls from 300 to 0.
        EXPECT_TRUE (std::is_sorted (log.xs.rbegin(), log.xs.rend())) << "the page only moves left";
    }

    EXPECT_EQ (carousel().getNumPages(), 3);

    // Each pop slides back one page and removes the top one after the slide.
    for (auto* top : { &c, &b })
    {
        SCOPED_TRACE (top->getName());
        auto* below = top == &c ? (juce::Component*) &b : &a;
        const int index = top == &c ? 2 : 1;
        PositionLog log (*top);

        stack->popPage();
        EXPECT_EQ (recorder.take(), events ({ "started",
                                                         "current " + juce::String (index - 1) + " " + juce::String (index) }));
        // On a pop the lower page starts one width to the left, at -300, and slides right.
        EXPECT_EQ (below->getBounds(), fullSize.withX (-width));
        // The top page is still counted during the slide; it is only removed, with "pages", after
        // "ended".
        EXPECT_EQ (carousel().getNumPages(), index + 1);

        ASSERT_TRUE (waitForSlideEnd());
        EXPECT_EQ (recorder.take(), events ({ "ended", "pages" }));
        EXPECT_EQ (carousel().getNumPages(), index);
        EXPECT_EQ (carousel().getPages().getLast(), below);
        EXPECT_EQ (below->getBounds(), fullSize);
        EXPECT_EQ (top->getParentComponent(), nullptr);
        EXPECT_TRUE (std::is_sorted (log.xs.begin(), log.xs.end())) << "the page only moves right";
        // The popped page ends fully off screen at x 300.
        EXPECT_EQ (log.xs.back(), width);
    }

    EXPECT_EQ (carousel().getCurrentPage(), &a);
    EXPECT_EQ (carousel().getCurrentIndex(), 0);
}

TEST_F (CarouselTest, PopDoesNothingDuringASlideOrOnTheOnlyPage)
{
    stack->pushPage (&a);
    recorder.take();

    // The only page stays, now and after the next slide.
    stack->popPage();
    EXPECT_TRUE (recorder.take().isEmpty());
    EXPECT_FALSE (carousel().isAnimating());

    pushAndSettle (b);
    recorder.take();
    EXPECT_EQ (carousel().getPages(), juce::Array<juce::Component*> ({ &a, &b }));

    // A pop while the next push slides is ignored; so is a further push.
    stack->pushPage (&c);
    recorder.take();
    stack->popPage();
    // This push arrives during the slide as well and is ignored, so A is not added a second time.
    stack->pushPage (&a);
    EXPECT_TRUE (recorder.take().isEmpty());

    ASSERT_TRUE (waitForSlideEnd());
    EXPECT_EQ (recorder.take(), events ({ "ended" }));
    EXPECT_EQ (carousel().getPages(), juce::Array<juce::Component*> ({ &a, &b, &c }));
    EXPECT_EQ (carousel().getCurrentPage(), &c);
}

TEST_F (CarouselTest, DeletedPagesDropOutOfTheStack)
{
    auto middle = std::make_unique<Page> ("Middle");
    auto top = std::make_unique<Page> ("Top");

    stack->pushPage (&a);
    pushAndSettle (*middle);
    pushAndSettle (*top);
    recorder.take();

    // A page deleted by its owner is skipped by the count and the indexes.
    middle.reset();
    EXPECT_EQ (carousel().getNumPages(), 2);
    EXPECT_EQ (carousel().getPages(), juce::Array<juce::Component*> ({ &a, top.get() }));
    // With the middle page gone, the top page is at index 1 of 2.
    EXPECT_EQ (carousel().getCurrentIndex(), 1);

    stack->popPage();
    EXPECT_EQ (recorder.take(), events ({ "started", "current 0 1" }));
    ASSERT_TRUE (waitForSlideEnd());
    EXPECT_EQ (carousel().getPages(), juce::Array<juce::Component*> ({ &a }));

    // The page being slid in is deleted during its slide: the slide still ends, and
    // clicks come back.
    stack->pushPage (top.get());
    ASSERT_TRUE (carousel().isAnimating());
    testsupport::pumpMessages (100);
    top.reset();
    ASSERT_TRUE (waitForSlideEnd());
    EXPECT_TRUE (takesClicks (*stack));
    // The page being slid in was current, so once it is deleted the carousel has no current page,
    // while A still counts as one page.
    EXPECT_EQ (carousel().getCurrentPage(), nullptr);
    EXPECT_EQ (carousel().getCurrentIndex(), -1);
    EXPECT_EQ (carousel().getNumPages(), 1);

    // A page removed from the carousel, or outliving it, is no longer watched by it.
    Page outliving ("Outliving");
    carousel().addPage (&outliving);
    carousel().removePage (&a);
    stack.reset();

    testsupport::DesktopWindow window (width, height);
    // A takes the left half (0 to 150) and the outliving page the right half, so x 50 hits A and x
    // 200 hits the other.
    a.setBounds (0, 0, width / 2, height);
    outliving.setBounds (width / 2, 0, width / 2, height);
    window.addAndMakeVisible (a);
    window.addAndMakeVisible (outliving);
    testsupport::MouseDriver mouse (window);

    for (auto x : { 50.0f, 200.0f })
    {
        mouse.click ({ x, 50.0f });
        mouse.wait (1000);
        mouse.press ({ x, 50.0f });
        mouse.dragTo ({ x + 60.0f, 50.0f });
        mouse.release ({ x + 60.0f, 50.0f });
    }

    // Each page gets one click and one press-drag, so 2 presses show that nothing left over from
    // the carousel took them.
    EXPECT_EQ (a.presses, 2);
    EXPECT_EQ (outliving.presses, 2);
}

TEST_F (CarouselTest, NoClicksReachThePagesDuringASlide)
{
    testsupport::DesktopWindow window (width, height);
    window.addAndMakeVisible (*stack);
    testsupport::MouseDriver mouse (window);

    stack->pushPage (&a);
    mouse.click ({ 150.0f, 100.0f });
    EXPECT_EQ (a.presses, 1);

    // Wherever the pages are during the slide, a click reaches neither.
    stack->pushPage (&b);
    mouse.click ({ 150.0f, 100.0f });
    // Waits until B's left edge is past the middle, so the clicks at 10 and 290 land on pages that
    // have already moved.
    ASSERT_TRUE (testsupport::pumpUntil ([this] { return b.getX() < 150; }, 5000));
    mouse.click ({ 10.0f, 100.0f });
    mouse.click ({ 290.0f, 100.0f });

    EXPECT_TRUE (carousel().isAnimating()) << "the slide outlasted the clicks";
    // The one press is A's, from before the push; nothing that was clicked during the slide
    // arrived.
    EXPECT_EQ (a.presses + b.presses, 1);
    EXPECT_FALSE (takesClicks (*stack));

    ASSERT_TRUE (waitForSlideEnd());
    mouse.click ({ 150.0f, 100.0f });
    EXPECT_EQ (b.presses, 1);
    EXPECT_EQ (a.presses, 1);
}

TEST_F (CarouselTest, DragGesturesFinishOrUndoTheSlide)
{
    testsupport::DesktopWindow window (width, height);
    testsupport::MouseDriver mouse (window);

    struct Case
    {
        const char* what;
        std::vector<float> xs;          // the drag's positions after the press at 200
        bool forwardSwipeDisabled;
        bool startFromSecond;
        int expectedIndex;
    };

    // The press is at 200 in a 300 px panel: ending at 98 is 102 px, 34 %; ending at 110 is 90 px,
    // 30 %, which goes on only when the last step is fast (10 px against 2 px in the same 20 ms).
    const Case cases[] =
    {
        { "a click: two pixels",                { 199.0f, 198.0f },               false, false, 0 },
        { "34 % of the width, slowly",          { 190.0f, 160.0f, 130.0f, 98.0f }, false, false, 1 },
        { "30 % with a fast last step",         { 190.0f, 130.0f, 120.0f, 110.0f }, false, false, 1 },
        { "30 % slowly",                        { 190.0f, 130.0f, 115.0f, 112.0f, 110.0f }, false, false, 0 },
        { "forward swipe disabled",             { 190.0f, 100.0f, 50.0f },        true,  false, 0 },
        { "backward from the first page",       { 210.0f, 300.0f },               false, false, 0 },
        { "backward from the second page",      { 210.0f, 300.0f },               false, true,  0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CV_CarouselPanel panel (*registry, 0.03f);
        Page first ("First"), second ("Second");
        panel.setBounds (fullSize);
        window.addAndMakeVisible (panel);
        panel.setGesturesEnabled (true);
        panel.setForwardSwipeDisabled (c.forwardSwipeDisabled);
        panel.addPage (&first);
        panel.addPage (&second);

        if (c.startFromSecond)
            panel.setCurrentPage (&second, false);

        mouse.wait (1000);
        mouse.press ({ 200.0f, 100.0f });

        for (auto x : c.xs)
        {
            mouse.wait (20);
            mouse.dragTo ({ x, 100.0f });
        }

        mouse.release ({ c.xs.back(), 100.0f });

        // A finished slide makes its page current at the release already.
        EXPECT_EQ (panel.getCurrentIndex(), c.expectedIndex);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! panel.isAnimating(); }, 5000));
        EXPECT_EQ (panel.getCurrentIndex(), c.expectedIndex);
        EXPECT_EQ (panel.getCurrentPage()->getBounds(), fullSize);
        // The page that was not landed on is out of the panel once the slide is over.
        EXPECT_EQ ((c.expectedIndex == 0 ? second : first).getParentComponent(), nullptr);
    }
}

TEST (ValueAnimatorTest, EasesOutAlongACircleAndEndsOnTheFirstTickPastItsTime)
{
    struct Case { double from, to; juce::uint32 elapsed; double expected; };

    // Eases along a circle, sqrt(1 - (1 - t)^2): at 300 of 600 ms, t = 0.5 gives sqrt(0.75); at
    // 150 ms, t = 0.25 gives sqrt(1 - 0.75^2); from 1 to 0 this is mirrored; at or past 600 ms the
    // value is exactly the end value.
    for (const auto& c : { Case { 0.0, 1.0, 0,   0.0 },
                           Case { 0.0, 1.0, 300, std::sqrt (0.75) },
                           Case { 0.0, 1.0, 150, std::sqrt (1.0 - 0.75 * 0.75) },
                           Case { 1.0, 0.0, 300, 1.0 - std::sqrt (0.75) },
                           Case { 0.2, 1.0, 600, 1.0 },
                           Case { 0.2, 1.0, 900, 1.0 } })
        EXPECT_NEAR (CV_ValueAnimator::easedValue (c.from, c.to, c.elapsed, 600), c.expected, 1e-12) << c.elapsed;

    // The clock starts just before the millisecond counter wraps, so the run spans it.
    juce::uint32 now = 0xffffffffu - 100u;
    // The clock is injected and timerCallback is called directly, so the test sets time exactly
    // and no real timer is involved.
    CV_ValueAnimator animator ([&] { return now; });
    std::vector<double> values;
    int ends = 0;
    animator.onValue = [&] (double v) { values.push_back (v); };
    animator.onFinished = [&] { ++ends; EXPECT_FALSE (animator.isRunning()); };

    animator.start (0.0f, 1.0f, 600);
    EXPECT_TRUE (animator.isRunning());

    // The first 300 ms step wraps now past zero, and the halfway value still shows 300 ms elapsed.
    // The second step reaches exactly 600 ms, which gives the end value without finishing. The 1
    // ms step is the first tick past the time and ends the run, and the 16 ms tick after that
    // reports nothing.
    for (juce::uint32 step : { 300u, 300u, 1u, 16u })
    {
        now += step;
        animator.timerCallback();
    }

    ASSERT_EQ (values.size(), 3u);
    // start took floats, so the halfway value equals sqrt(0.75) after a round trip through float.
    EXPECT_EQ (values[0], (double) (float) std::sqrt (0.75));     // halfway: reported as a float
    EXPECT_EQ (values[1], 1.0);                                     // the end value, but not yet the end
    EXPECT_EQ (values[2], 1.0);
    // onFinished ran once, and it saw the animator already stopped.
    EXPECT_EQ (ends, 1);
    EXPECT_FALSE (animator.isRunning());
}
