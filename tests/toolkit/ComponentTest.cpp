/*
 * Tests the themed view base class and the cancellable delayed call. Each fixture test builds its
 * views on the registry that ThemedTest provides, and each view registers with that registry when
 * it is constructed. The tests then drive the registry's theme and scale and check what follows:
 * background painting, layouts, repaints on the desktop, and that a destroyed view is no longer
 * told of changes. Other tests cover adding and removing children as a batch, the accessibility
 * helpers and how focus follows the keyboard. The delayed-call tests pump the message loop,
 * because every call runs later from that loop and never inside callAfterDelay itself.
 */
#include "CV_Accessibility.h"
#include "CV_CancellableLambdaInvoker.h"
#include "CV_Component.h"
#include "CV_Constants.h"
#include "MessagePump.h"
#include "ToolkitTestSupport.h"

namespace
{
    /** Counts its layouts and remembers the theme it was last told of. */
    class CountingView : public CV_Component
    {
    public:
        using CV_Component::CV_Component;

        // Every layout that a theme or scale change causes passes through here, so the tests count
        // layouts by reading this counter.
        void resized() override                  { ++layouts; }

        // The theme is null when the registry's current name matches no theme it holds. The tests
        // expect the forwarded base call to lay the view out, which is why the counts of layouts
        // and theme calls can differ.
        void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* theme) override
        {
            lastTheme = theme;
            ++themeCalls;
            CV_Component::themeChanged (registry, theme);
        }

        // These stay public so that the tests can read them directly after each step.
        int layouts = 0, themeCalls = 0;
        CV_GraphicThemes::Theme* lastTheme = nullptr;
    };

    // The fixture supplies `registry`, which every view in these tests is constructed with.
    class ComponentTest : public toolkittest::ThemedTest {};
}

TEST_F (ComponentTest, PaintsTheWindowBackgroundOnlyUnderATheme)
{
    // The registry has no current theme at this point, so the view has nothing to paint.
    CountingView view ("View", *registry);
    view.setSize (8, 6);

    const auto blank = view.createComponentSnapshot (view.getLocalBounds());
    // The snapshot starts transparent and stays at ARGB 0 because no background was drawn.
    EXPECT_EQ (blank.getPixelAt (4, 3).getARGB(), 0u);

    registry->setTheme (ThemeIds::dark);
    EXPECT_EQ (view.createComponentSnapshot (view.getLocalBounds()).getPixelAt (4, 3),
               registry->getColour (ThemeIds::windowBackgroundColour));

    registry->setTheme (ThemeIds::bright);
    // The pixel (7, 5) is the last one of the 8 x 6 view, so this shows that the background fills
    // the whole bounds and not only the middle.
    EXPECT_EQ (view.createComponentSnapshot (view.getLocalBounds()).getPixelAt (7, 5),
               registry->getColour (ThemeIds::windowBackgroundColour));
}

TEST_F (ComponentTest, AThemeChangeLaysTheViewOutAgain)
{
    CountingView view ("View", *registry);
    EXPECT_EQ (view.getName(), "View");
    EXPECT_EQ (&view.getThemes(), registry.get());

    // Going from no theme to a held theme counts as a real change, so the registry tells the view
    // once and the view lays out once.
    registry->setTheme (ThemeIds::bright);
    EXPECT_EQ (view.layouts, 1);
    EXPECT_EQ (view.lastTheme, registry->getCurrentTheme());

    registry->setTheme (ThemeIds::bright);      // no change, no layout
    EXPECT_EQ (view.layouts, 1);

    // Called directly rather than through the registry; a scale change lays the view out even
    // though the theme is the same.
    view.scaleChanged (*registry, 1.5f);
    EXPECT_EQ (view.layouts, 2);

    // Applying the current theme behaves as a change would, also with none.
    view.applyCurrentTheme();
    // Two theme calls: one from setTheme (bright) and one from applyCurrentTheme. The scale change
    // above is not a theme call.
    EXPECT_EQ (view.themeCalls, 2);
    EXPECT_EQ (view.lastTheme, registry->getCurrentTheme());

    // An unknown name leaves the registry with no theme and tells nobody, so the count stays at 3
    // layouts. Only applyCurrentTheme then passes null and brings the count to 4.
    registry->setTheme ("Unknown");
    view.applyCurrentTheme();
    EXPECT_EQ (view.lastTheme, nullptr);
    EXPECT_EQ (view.layouts, 4);
}

TEST_F (ComponentTest, ViewsOnScreenRepaintInTheNewTheme)
{
    // Calls the base paint first, so the themed background is still drawn while the paints are
    // counted.
    struct PaintCounter : public CV_Component
    {
        using CV_Component::CV_Component;
        void paint (juce::Graphics& g) override   { CV_Component::paint (g); ++paints; }
        int paints = 0;
    };

    PaintCounter window ("Window", *registry);
    window.setBounds (30, 30, 120, 80);
    // The view is put on the desktop with no style flags. The first paint only comes through the
    // message loop, which is why the test pumps until it arrives.
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return window.paints > 0; }));

    // The registry starts with no theme, so each of these three names is a real change, and the
    // return to dark is a change as well.
    for (const auto& theme : { ThemeIds::dark, ThemeIds::bright, ThemeIds::dark })
    {
        // Only paints that come after this change count towards the wait.
        const auto before = window.paints;
        registry->setTheme (theme);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return window.paints > before; })) << theme;
    }

    window.removeFromDesktop();
}

TEST_F (ComponentTest, ADestroyedViewIsNoLongerTold)
{
    auto view = std::make_unique<CountingView> ("Gone", *registry);
    CountingView stays ("Stays", *registry);
    // The destroyed view has to have left the registry's listeners before the next theme change.
    view.reset();

    registry->setTheme (ThemeIds::dark);        // would reach freed memory if still listed
    // Only the surviving view is told of the change.
    EXPECT_EQ (stays.themeCalls, 1);
}

TEST_F (ComponentTest, SetComponentsVisibleAddsOnTopOrRemovesThenLaysOutOnce)
{
    CountingView view ("Parent", *registry);
    // These are plain framework components that the registry knows nothing about.
    juce::Component first, second, stranger, existing;
    view.addChildComponent (existing);

    // The null entry is skipped. `existing`, which is already a child, keeps index 0, and the new
    // components are appended in list order. The whole batch costs a single layout.
    view.setComponentsVisible (true, { &first, nullptr, &existing, &second });
    EXPECT_EQ (view.layouts, 1);
    ASSERT_EQ (view.getNumChildComponents(), 3);
    EXPECT_EQ (view.getChildComponent (0), &existing);   // a child already: stays where it was
    EXPECT_EQ (view.getChildComponent (1), &first);
    EXPECT_EQ (view.getChildComponent (2), &second);
    EXPECT_TRUE (first.isVisible() && second.isVisible() && existing.isVisible());

    // Hiding removes `second` from the parent. `stranger`, which was never a child, and the null
    // entry are ignored, and there is again only one layout.
    view.setComponentsVisible (false, { &second, &stranger, nullptr });
    EXPECT_EQ (view.layouts, 2);
    EXPECT_EQ (view.getNumChildComponents(), 2);
    EXPECT_EQ (second.getParentComponent(), nullptr);
    EXPECT_EQ (view.getIndexOfChildComponent (&stranger), -1);
}

TEST_F (ComponentTest, TheAccessibilityHelperSetsEveryPropertyTogether)
{
    struct Case { bool accessible; const char* description; };
    // The four cases cover every pairing of accessible or hidden with an empty or a set
    // description. They alternate, so each property must be switched both on and off.
    const Case cases[] = { { true, "Opens the main menu" }, { false, "" }, { true, "" }, { false, "Decoration" } };

    // On a window, so that the framework makes accessibility handlers.
    CountingView window ("Window", *registry);
    window.setBounds (0, 0, 100, 100);
    window.addToDesktop (0);

    // The name given here is what every case expects back as the title.
    juce::Component target ("Menu Button");
    window.addAndMakeVisible (target);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.accessible ? "accessible " : "hidden ") + c.description);
        CV_setAccessibility (target, c.accessible, c.description);

        EXPECT_EQ (target.getTitle(), "Menu Button");
        EXPECT_EQ (target.getDescription(), juce::String (c.description));
        EXPECT_EQ (target.isAccessible(), c.accessible);
        // Here a handler exists only for an accessible component that sits on a desktop window.
        EXPECT_EQ (target.getAccessibilityHandler() != nullptr, c.accessible);
        EXPECT_EQ (target.getWantsKeyboardFocus(), c.accessible);
        EXPECT_EQ (target.getMouseClickGrabsKeyboardFocus(), c.accessible);
        EXPECT_EQ (target.hasFocusOutline(), c.accessible);
    }

    // Like a hidden case, but with the description set to the given text.
    CV_disableAccessibility (target, "Badge");
    EXPECT_FALSE (target.isAccessible());
    EXPECT_EQ (target.getDescription(), "Badge");
    EXPECT_EQ (target.getTitle(), "Menu Button");

    window.removeFromDesktop();
}

TEST_F (ComponentTest, KeyboardFocusCarriesTheAccessibilityFocus)
{
    toolkittest::FocusWindow window (*registry);
    auto& field = window.field;
    auto& other = window.other;

    // The test is skipped rather than failed when the display refuses keyboard focus.
    if (! window.giveFocusTo (field))
        GTEST_SKIP() << "the display gives no keyboard focus";

    // With `false`, hasFocus asks whether this handler itself has the focus, ignoring children.
    EXPECT_TRUE (field.getAccessibilityHandler()->hasFocus (false));

    ASSERT_TRUE (window.giveFocusTo (other));
    // With `true`, a focused child would also count, so this shows that nothing under the field
    // kept the focus.
    EXPECT_FALSE (field.getAccessibilityHandler()->hasFocus (true));
    EXPECT_TRUE (other.getAccessibilityHandler()->hasFocus (false));
}

//==============================================================================
TEST (CancellableLambdaInvokerTest, RunsOnceAfterTheDelayAndThenIsGone)
{
    int runs = 0;
    // The returned handle stays non-null until the call has run. Even a delay of 0 defers the call
    // to the message loop.
    auto invoker = CV_CancellableLambdaInvoker::callAfterDelay (0, [&] { ++runs; });
    ASSERT_NE (invoker.get(), nullptr);
    EXPECT_EQ (runs, 0);                              // never within the call

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return runs > 0; }));
    EXPECT_EQ (invoker.get(), nullptr);

    // More pumping gives a repeat run the chance to show up if one were scheduled.
    testsupport::pumpMessages (30);
    EXPECT_EQ (runs, 1);

    CV_CancellableLambdaInvoker::cancel (invoker);    // after it ran: nothing
    EXPECT_EQ (runs, 1);
}

TEST (CancellableLambdaInvokerTest, ACancelledCallNeverRuns)
{
    int runs = 0;
    // The cancelled call is due after 10 ms, before the kept call at 20 ms. When `kept` has run,
    // the cancelled one would have had its chance, and runs == 1 shows that the 100 was never
    // added.
    auto cancelled = CV_CancellableLambdaInvoker::callAfterDelay (10, [&] { runs += 100; });
    auto kept = CV_CancellableLambdaInvoker::callAfterDelay (20, [&] { runs += 1; });

    CV_CancellableLambdaInvoker::cancel (cancelled);
    EXPECT_EQ (cancelled.get(), nullptr);

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return kept.get() == nullptr; }));
    testsupport::pumpMessages (30);
    EXPECT_EQ (runs, 1);
}

TEST (CancellableLambdaInvokerTest, AnEmptyFunctionSchedulesNothing)
{
    // An empty std::function gives a null handle, so there is nothing to cancel.
    auto invoker = CV_CancellableLambdaInvoker::callAfterDelay (1, {});
    EXPECT_EQ (invoker.get(), nullptr);
    testsupport::pumpMessages (20);                  // and nothing ends the process later
}

TEST (CancellableLambdaInvokerTest, TheFunctionMayScheduleTheNextCall)
{
    juce::StringArray order;
    // The handle is thrown away here, and the call still runs.
    CV_CancellableLambdaInvoker::callAfterDelay (1, [&]
    {
        order.add ("first");
        // A call scheduled from inside a running callback runs afterwards, so the journal ends up
        // in order.
        CV_CancellableLambdaInvoker::callAfterDelay (1, [&] { order.add ("second"); });
    });

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return order.size() == 2; }));
    EXPECT_EQ (order.joinIntoString (","), "first,second");
}
