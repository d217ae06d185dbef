#include "CV_CalloutPresenter.h"
#include "CV_Constants.h"
#include "CV_ListPanelItem.h"
#include "CV_PopupMenu.h"
#include "CV_SimpleMessageBox.h"
#include "CV_TextButton.h"
#include "CV_TwoOptionMessageBox.h"
#include "CV_WaitingMessageBox.h"
#include "MessagePump.h"
#include "OverlayTestSupport.h"

#include <set>

using namespace toolkittest;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    /** A call-out content with one button, as the account call-out has its
        "Log Out". Its handler runs the action and then counts the press in
        the content, which must still exist by then.
    */
    class ButtonContent : public juce::Component
    {
    public:
        explicit ButtonContent (std::function<void()> actionToRun)
            : juce::Component ("Button Content"), action (std::move (actionToRun))
        {
            button.onClick = [this] { action(); ++presses; };
            addAndMakeVisible (button);
            button.setBounds (20, 20, 160, 40);
            setSize (200, 80);
        }

        std::function<void()> action;
        CV_TextButton button { "Log Out", "Log Out Button" };
        int presses = 0;
    };

    class CalloutPresenterTest : public PresenterTest
    {
    protected:
        /** Shows a content of the size without a target and returns it. */
        juce::Component* show (int width, int height, bool dismissable = true)
        {
            auto* content = makeContent (width, height).release();
            presenter->showCallout (content, nullptr, dismissable);
            return content;
        }

        /** Escape, sent to the shown box. */
        bool pressEscape()                  { return window->pressKey (box(), juce::KeyPress (juce::KeyPress::escapeKey)); }

        /** Lets the framework box's grace time for Escape run out. */
        static void outlastEscapeGrace()    { pumpMessages (260); }
    };
}

TEST_F (CalloutPresenterTest, AContentIsLimitedToTheParentLessFortyPixelsAndSitsCentred)
{
    struct Case { int w, h, expectedW, expectedH; };

    for (const auto& c : { Case { 1000, 100, 760, 100 }, Case { 100, 900, 100, 560 },
                           Case { 300, 200, 300, 200 }, Case { 760, 560, 760, 560 } })
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        auto* content = show (c.w, c.h);

        EXPECT_EQ (content->getWidth(), c.expectedW);
        EXPECT_EQ (content->getHeight(), c.expectedH);
        EXPECT_EQ (box().getParentComponent(), window.get());
        EXPECT_EQ (content->getParentComponent(), &box());
        EXPECT_NEAR (box().getBounds().getCentreX(), window->getWidth() / 2, 1);
        EXPECT_NEAR (box().getBounds().getCentreY(), window->getHeight() / 2, 1);
    }
}

TEST_F (CalloutPresenterTest, TheOverlayDimsTheWholeParentBelowTheBox)
{
    show (300, 200);
    auto& overlay = presenter->getOverlay();

    ASSERT_EQ (overlay.getParentComponent(), window.get());
    EXPECT_EQ (overlay.colour, juce::Colour (0x4c000000));
    EXPECT_EQ (overlay.getBounds(), window->getLocalBounds());
    EXPECT_LT (window->getIndexOfChildComponent (&overlay), window->getIndexOfChildComponent (&box()));
    EXPECT_FALSE (overlay.isAccessible());

    const auto image = snapshot (*window);
    const auto dimmed = composed (registry->getColour (ThemeIds::windowBackgroundColour), juce::Colour (0x4c000000));
    EXPECT_TRUE (near (image.getPixelAt (5, 5), dimmed)) << image.getPixelAt (5, 5).toDisplayString (true);
    EXPECT_TRUE (near (image.getPixelAt (window->getWidth() - 5, window->getHeight() - 5), dimmed));
    EXPECT_TRUE (near (image.getPixelAt (window->getWidth() / 2, window->getHeight() / 2),
                       registry->getColour (ThemeIds::calloutBoxBackgroundColour)));

    // It follows the parent's size while shown, and goes with the box.
    window->setSize (640, 480);
    EXPECT_EQ (overlay.getBounds(), window->getLocalBounds());
    EXPECT_NEAR (box().getBounds().getCentreX(), 320, 1);

    EXPECT_TRUE (presenter->hideCurrentCallout());
    EXPECT_EQ (overlay.getParentComponent(), nullptr);
    EXPECT_FALSE (presenter->isShowingCallout());
}

TEST_F (CalloutPresenterTest, AClickOnTheOverlayHidesADismissableBoxOnly)
{
    show (300, 200);
    EXPECT_EQ (takeEvents(), "shown");

    window->clickAt ({ 5, 5 });
    EXPECT_FALSE (presenter->isShowingCallout());
    EXPECT_EQ (takeEvents(), "hidden");

    // A click inside the box is the box's own.
    show (300, 200);
    window->click (*presenter->getContent());
    EXPECT_TRUE (presenter->isShowingCallout());

    presenter->showTwoOptionMessageBox (new CV_TwoOptionMessageBox ("Reinstall", "Sure?", "Apply", "Cancel", *registry), {}, {});
    takeEvents();
    window->clickAt ({ 5, 5 });
    EXPECT_TRUE (presenter->isShowingCallout());
    EXPECT_EQ (takeEvents(), "");
}

TEST_F (CalloutPresenterTest, EscapeIsSwallowedAtFirstAndThenDismissesTheBox)
{
    show (300, 200);
    const juce::Component::SafePointer<juce::Component> shownBox (&box());
    EXPECT_TRUE (box().hasKeyboardFocus (true));

    // Within its first 200 ms the box keeps the key and stays.
    ASSERT_TRUE (pressEscape());
    EXPECT_EQ (takeEvents(), "shown");
    EXPECT_TRUE (presenter->isShowingCallout());
    EXPECT_TRUE (window->keysReached.isEmpty());

    outlastEscapeGrace();
    ASSERT_TRUE (pressEscape());
    ASSERT_TRUE (pumpUntil ([&] { return ! presenter->isShowingCallout(); }, 2000));
    EXPECT_TRUE (window->keysReached.isEmpty());

    // Dismissed counts as hidden: told once, overlay gone, box deleted later.
    EXPECT_EQ (takeEvents(), "hidden");
    EXPECT_EQ (presenter->getOverlay().getParentComponent(), nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return shownBox == nullptr; }, 1000));
    EXPECT_FALSE (presenter->hideCurrentCallout());
    EXPECT_EQ (takeEvents(), "");
}

TEST_F (CalloutPresenterTest, ABoxThatIsNotDismissableSurvivesEscapeAndOutsideClicks)
{
    const std::function<void()> shows[] =
    {
        [&] { show (300, 200, false); },
        [&] { presenter->showWaitingMessageBox (new CV_WaitingMessageBox ("Update Available", "Updating", *registry)); },
        [&] { presenter->showTwoOptionMessageBox (new CV_TwoOptionMessageBox ("Reinstall", "Sure?", "Apply", "Cancel", *registry), {}, {}); },
    };

    for (size_t i = 0; i < std::size (shows); ++i)
    {
        SCOPED_TRACE ((int) i);
        shows[i]();
        EXPECT_TRUE (box().hasKeyboardFocus (true));
        outlastEscapeGrace();
        window->keysReached.clear();

        // Escape passes on to the window, as a key the box does not use.
        ASSERT_TRUE (pressEscape());
        window->clickAt ({ 5, 5 });
        dynamic_cast<CV_CalloutBox&> (box()).inputAttemptWhenModal();
        pumpMessages (50);

        EXPECT_TRUE (presenter->isShowingCallout());
        EXPECT_TRUE (box().isVisible());
        EXPECT_EQ (window->keysReached, juce::StringArray ("escape"));
    }
}

TEST_F (CalloutPresenterTest, NotificationsArriveLaterAndInOrder)
{
    EXPECT_FALSE (presenter->hideCurrentCallout());
    EXPECT_EQ (takeEvents(), "");

    // Nothing arrives inside the calls themselves.
    show (100, 100);
    EXPECT_TRUE (recorder.events.isEmpty());
    EXPECT_EQ (takeEvents(), "shown");

    // A new call-out hides the old one first.
    show (100, 100);
    presenter->hideCurrentCallout();
    show (100, 100);
    EXPECT_EQ (takeEvents(), "hidden shown hidden shown");

    // A listener added twice hears once; one removed hears nothing more.
    PresenterRecorder other;
    presenter->addListener (&other);
    presenter->addListener (&other);
    presenter->hideCurrentCallout();
    presenter->removeListener (&recorder);
    pumpMessages (20);
    EXPECT_EQ (other.events, juce::StringArray ("hidden"));
    EXPECT_TRUE (recorder.events.isEmpty());
    presenter->removeListener (&other);

    // Calls still posted when the presenter goes do nothing.
    presenter->addListener (&recorder);
    show (100, 100);
    presenter.reset();
    EXPECT_EQ (takeEvents(), "");
}

// Each call-out has a number of its own, and its hide tells which it was and
// why, as it was when it happened: whoever hears of it later may find
// something else shown by then.
TEST_F (CalloutPresenterTest, AHideTellsWhichCallOutWentAndWhy)
{
    using Reason = CV_CalloutPresenter::HideReason;

    juce::Component target;
    target.setBounds (100, 60, 40, 40);
    window->addAndMakeVisible (target);

    struct Case { const char* name; std::function<void()> show, end; Reason reason; };

    CV_SimpleMessageBox* simple = nullptr;
    CV_TwoOptionMessageBox* twoOptions = nullptr;
    CV_PopupMenu* menu = nullptr;

    const Case cases[] =
    {
        { "its button",
          [&] { presenter->showSimpleMessageBox (simple = new CV_SimpleMessageBox ("Ops..", "Failed.", "Ok", *registry), {}); },
          [&] { window->click (simple->confirmButton); },
          Reason::closedByUser },
        { "a click beside it", [&] { show (300, 200); }, [&] { window->clickAt ({ 5, 5 }); }, Reason::closedByUser },
        { "Escape",
          [&] { show (300, 200); },
          [&] { outlastEscapeGrace(); pressEscape(); pumpUntil ([&] { return ! presenter->isShowingCallout(); }, 2000); },
          Reason::closedByUser },
        { "a menu row",
          [&] { menu = new CV_PopupMenu (*registry); menu->addItem ("Open", [] {}); presenter->showMenuList (target, menu); },
          [&] { window->click (*menu->panel.getItem (0)); },
          Reason::closedByUser },
        { "an option of a two-option box",
          [&] { presenter->showTwoOptionMessageBox (twoOptions = new CV_TwoOptionMessageBox ("Reinstall", "Sure?", "Apply", "Cancel", *registry), {}, {}); },
          [&] { window->click (twoOptions->option2Button); },
          Reason::closedByUser },
        { "another call-out", [&] { show (300, 200); }, [&] { show (100, 100); }, Reason::replaced },
        { "hideCurrentCallout", [&] { show (300, 200); }, [&] { presenter->hideCurrentCallout(); }, Reason::hiddenByProgram },
    };

    std::set<CV_CalloutPresenter::CalloutId> seen { 0 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.show();
        const auto id = presenter->getShownCalloutId();
        EXPECT_TRUE (seen.insert (id).second) << "a number given twice, or 0";
        takeEvents();
        recorder.hides.clear();

        c.end();
        pumpMessages (50);
        ASSERT_FALSE (recorder.hides.empty()) << "no hide told";
        EXPECT_EQ (recorder.hides.front().callout, id);
        EXPECT_EQ ((int) recorder.hides.front().reason, (int) c.reason);

        presenter->hideCurrentCallout();
        EXPECT_EQ (presenter->getShownCalloutId(), 0u);
        pumpMessages (20);
    }

    window->removeChildComponent (&target);
}

TEST_F (CalloutPresenterTest, ABoxPointsAtItsTargetAndFollowsIt)
{
    juce::Component target;
    target.setBounds (100, 60, 40, 40);
    window->addAndMakeVisible (target);

    presenter->showCallout (makeContent (200, 100).release(), &target);

    // Below the target, its arrow reaching up into it.
    EXPECT_NEAR (box().getBounds().getCentreX(), target.getBounds().getCentreX(), 1);
    EXPECT_NEAR (box().getY(), target.getBottom(), 5);

    target.setBounds (500, 300, 40, 40);
    EXPECT_NEAR (box().getBounds().getCentreX(), target.getBounds().getCentreX(), 1);
    EXPECT_NEAR (box().getY(), target.getBottom(), 5);

    // The target is not watched after the box has gone.
    const auto lastBounds = box().getBounds();
    const juce::Component::SafePointer<juce::Component> oldBox (&box());
    presenter->hideCurrentCallout();
    target.setBounds (20, 20, 40, 40);
    EXPECT_EQ (oldBox->getBounds(), lastBounds);
    window->removeChildComponent (&target);
}

TEST_F (CalloutPresenterTest, HandingOverTheContentShownKeepsIt)
{
    auto* content = show (300, 200);
    const juce::Component::SafePointer<juce::Component> kept (content), firstBox (&box());

    presenter->showCallout (content, nullptr);
    pumpMessages (20);

    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (presenter->getContent(), content);
    EXPECT_EQ (content->getParentComponent(), &box());
    EXPECT_EQ (firstBox, nullptr);

    // A new content replaces it: the old one is deleted once the event has passed.
    show (100, 100);
    EXPECT_NE (kept, nullptr);
    pumpMessages (20);
    EXPECT_EQ (kept, nullptr);
}

TEST_F (CalloutPresenterTest, ABoxReplacedFromItsOwnButtonLivesUntilTheClickIsOver)
{
    // A content's button shows a message box in its place, as the account
    // call-out's "Log Out" does while a download runs.
    bool confirmedWhileHidden = false;

    auto* content = new ButtonContent ([&]
    {
        auto* refusal = new CV_SimpleMessageBox ("Log Out", "There are actions in progress.", "Got it!", *registry);
        presenter->showSimpleMessageBox (refusal, [&]
        {
            // Hidden before the action runs, so that it may show the next box.
            confirmedWhileHidden = ! presenter->isShowingCallout();
            presenter->showSimpleMessageBox (new CV_SimpleMessageBox ("Next", "Shown from the confirm action.", "Ok", *registry), {});
        });
    });
    const juce::Component::SafePointer<ButtonContent> oldContent (content);

    presenter->showCallout (content, nullptr);

    // Clicked without delivering messages afterwards, so that what the click
    // left to the message loop has not happened yet.
    window->mouse->click (window->getLocalPoint (&content->button, content->button.getLocalBounds().getCentre()).toFloat());

    auto* refusal = dynamic_cast<CV_SimpleMessageBox*> (presenter->getContent());
    ASSERT_NE (refusal, nullptr);
    EXPECT_TRUE (presenter->isShowingCallout());
    ASSERT_NE (oldContent, nullptr);
    EXPECT_EQ (oldContent->presses, 1);
    pumpMessages (20);
    EXPECT_EQ (oldContent, nullptr);

    window->click (refusal->confirmButton);
    EXPECT_TRUE (confirmedWhileHidden);
    auto* next = dynamic_cast<CV_SimpleMessageBox*> (presenter->getContent());
    ASSERT_NE (next, nullptr);
    EXPECT_EQ (next->getTitleText(), "Next");
    EXPECT_TRUE (presenter->isShowingCallout());
    EXPECT_EQ (takeEvents(), "shown hidden shown hidden shown");

    // A button without an action simply hides its box.
    window->click (next->confirmButton);
    EXPECT_FALSE (presenter->isShowingCallout());
    EXPECT_EQ (takeEvents(), "hidden");
}

TEST_F (CalloutPresenterTest, ATwoOptionBoxRunsTheActionThenHidesUnlessTheActionShowedAnother)
{
    juce::StringArray ran;

    auto* box = new CV_TwoOptionMessageBox ("Reinstall", "Sure?", "Apply", "Cancel", *registry);
    presenter->showTwoOptionMessageBox (box, [&]
    {
        ran.add ("apply");
        EXPECT_TRUE (presenter->isShowingCallout());
        presenter->showSimpleMessageBox (new CV_SimpleMessageBox ("Ops..", "The link is not valid.", "Ok", *registry), {});
    },
    [&] { ran.add ("cancel"); });

    window->click (box->option1Button);
    EXPECT_EQ (ran, juce::StringArray ("apply"));
    ASSERT_TRUE (presenter->isShowingCallout());
    EXPECT_NE (dynamic_cast<CV_SimpleMessageBox*> (presenter->getContent()), nullptr);

    box = new CV_TwoOptionMessageBox ("Reinstall", "Sure?", "Apply", "Cancel", *registry);
    presenter->showTwoOptionMessageBox (box, [&] { ran.add ("apply"); }, [&] { ran.add ("cancel"); });
    window->click (box->option2Button);
    EXPECT_EQ (ran, juce::StringArray ({ "apply", "cancel" }));
    EXPECT_FALSE (presenter->isShowingCallout());
}

TEST_F (CalloutPresenterTest, OnTheDesktopOverlayAndBoxAreWindowsOverTheParent)
{
    presenter->showCallout (makeContent (300, 200).release(), nullptr, true, true);
    auto& overlay = presenter->getOverlay();

    EXPECT_TRUE (overlay.isOnDesktop());
    EXPECT_EQ (overlay.getScreenBounds(), window->getScreenBounds());
    EXPECT_TRUE (box().isOnDesktop());
    EXPECT_NEAR (box().getScreenBounds().getCentreX(), window->getScreenBounds().getCentreX(), 1);
    EXPECT_NEAR (box().getScreenBounds().getCentreY(), window->getScreenBounds().getCentreY(), 1);

    presenter->hideCurrentCallout();
    EXPECT_FALSE (overlay.isOnDesktop());

    // The next call-out inside the parent finds the overlay there again.
    show (300, 200);
    EXPECT_EQ (overlay.getParentComponent(), window.get());
    EXPECT_FALSE (box().isOnDesktop());
}
