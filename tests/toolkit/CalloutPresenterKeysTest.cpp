/*
    Which component has the keys while a call-out is up. When the window got
    them from the display only after the box was shown: the box takes the
    focus when it is shown, and the display's notice that the window has the
    keys comes later. The framework hands the keys, on that notice, to the
    window or to what had them before, so the box must get them back, once.
    And once the box has them, Tab keeps them inside it.
*/
#include "CV_CalloutPresenter.h"
#include "CV_PopupMenu.h"
#include "CV_SimpleMessageBox.h"
#include "CV_TwoOptionMessageBox.h"
#include "DisplayEvents.h"
#include "MessagePump.h"
#include "OverlayTestSupport.h"

using namespace toolkittest;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    class CalloutPresenterKeysTest : public PresenterTest
    {
    protected:
        void SetUp() override
        {
            PresenterTest::SetUp();
            ASSERT_FALSE (HasFatalFailure());

            behind.setWantsKeyboardFocus (true);
            behind.setBounds (20, 20, 120, 40);
            window->addAndMakeVisible (behind);

            // What the display said of the window's focus so far is handled:
            // from here on the window takes in each of its notices.
            ASSERT_TRUE (handleDisplayEvents (*window));
        }

        void TearDown() override
        {
            other.reset();
            window->removeChildComponent (&behind);
            PresenterTest::TearDown();
        }

        /** Another window takes the keys from the display; the window's
            notice of losing them has been handled. The control behind the
            overlay had the focus then when asked.
        */
        void takeTheKeysAway (bool controlBehindHadThem)
        {
            if (controlBehindHadThem)
            {
                behind.grabKeyboardFocus();
                ASSERT_TRUE (behind.hasKeyboardFocus (false));
            }

            other = std::make_unique<testsupport::DesktopWindow> (100, 50);
            other->setTopLeftPosition (window->getScreenBounds().getBottomRight().translated (10, 10));
            ASSERT_NE (other->getPeer(), nullptr);
            other->getPeer()->grabFocus();
            ASSERT_TRUE (handleDisplayEvents (*window));
            ASSERT_FALSE (window->getPeer()->isFocused());
        }

        /** A dismissable simple message box, as the message queue shows them. */
        CV_SimpleMessageBox* showMessage()
        {
            auto* box = new CV_SimpleMessageBox ("Ops..", "The product list could not be refreshed in full.", "Ok", *registry);
            presenter->showSimpleMessageBox (box, {});
            return box;
        }

        /** The key through the window, to whatever has the focus now. */
        void press (int keyCode, juce::ModifierKeys modifiers = {})
        {
            window->getPeer()->handleKeyPress (juce::KeyPress (keyCode, modifiers, 0));
            pumpMessages (20);
        }

        static juce::String nameOfFocused()
        {
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            return focused != nullptr ? focused->getName() : juce::String ("nobody");
        }

        bool boxHasTheKeys() const      { return presenter->isShowingCallout() && box().hasKeyboardFocus (true); }

        juce::TextButton behind { "Behind" };
        std::unique_ptr<testsupport::DesktopWindow> other;
    };
}

// The box's grab itself gives the window the keys on a display without a
// window manager, as the window's own grab when it is first shown does; the
// notice of it comes later, and takes them to the window or to the control
// that had them when the window lost them. Then Escape closes the box, and
// the keys after it reach the window again.
TEST_F (CalloutPresenterKeysTest, ABoxShownBeforeTheWindowHasTheKeysGetsThemWhenItDoes)
{
    for (const auto controlBehindHadThem : { false, true })
    {
        SCOPED_TRACE (controlBehindHadThem ? "a control had the keys before" : "the window had the keys before");
        takeTheKeysAway (controlBehindHadThem);
        ASSERT_FALSE (HasFatalFailure());

        showMessage();
        ASSERT_TRUE (boxHasTheKeys()) << "the box takes the focus when shown";

        ASSERT_TRUE (handleDisplayEvents (*window));
        ASSERT_TRUE (window->getPeer()->isFocused());
        EXPECT_TRUE (pumpUntil ([&] { return boxHasTheKeys(); }, 2000))
            << "the keys are with " << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                                            ? juce::Component::getCurrentlyFocusedComponent()->getName() : juce::String ("nobody"));

        // Escape closes the box (once its first 200 ms are over), and does not
        // reach the window; the next key does.
        pumpMessages (260);
        window->keysReached.clear();
        press (juce::KeyPress::escapeKey);
        EXPECT_TRUE (pumpUntil ([&] { return ! presenter->isShowingCallout(); }, 2000));
        EXPECT_EQ (window->keysReached.joinIntoString (" ").toStdString(), "");

        press ('r');
        EXPECT_EQ (window->keysReached.joinIntoString (" ").toStdString(), "R");
        window->keysReached.clear();
        other.reset();
    }
}

// Only the box shown when the window gets the keys is given them: not one
// closed or replaced meanwhile.
TEST_F (CalloutPresenterKeysTest, ABoxClosedOrReplacedBeforeTheWindowHasTheKeysIsNotGivenThem)
{
    takeTheKeysAway (false);
    ASSERT_FALSE (HasFatalFailure());

    auto* closed = showMessage();
    const juce::Component::SafePointer<juce::Component> closedBox (&box());
    window->click (closed->confirmButton);
    ASSERT_FALSE (presenter->isShowingCallout());

    showMessage();
    const juce::Component::SafePointer<juce::Component> replacedBox (&box());
    showMessage();
    const juce::Component::SafePointer<juce::Component> shownBox (&box());

    ASSERT_TRUE (handleDisplayEvents (*window));
    EXPECT_TRUE (pumpUntil ([&] { return boxHasTheKeys(); }, 2000));
    EXPECT_EQ (&box(), shownBox.getComponent());

    for (auto* gone : { closedBox.getComponent(), replacedBox.getComponent() })
        EXPECT_TRUE (gone == nullptr || ! gone->hasKeyboardFocus (true));
}

// The box is given the keys once, when the window gets them: wherever the
// focus goes afterwards, by a key or by the program, it is left there, also
// when the window loses the keys and gets them back.
TEST_F (CalloutPresenterKeysTest, WhereTheFocusGoesAfterTheBoxGotTheKeysIsLeftAlone)
{
    struct Case { const char* name; bool keyReachedTheBoxFirst; };

    for (const auto& c : { Case { "given to the box when the window got the keys", false },
                           Case { "the box had them already, as a key showed", true } })
    {
        SCOPED_TRACE (c.name);

        if (c.keyReachedTheBoxFirst)
        {
            window->grabKeyboardFocus();
            ASSERT_TRUE (handleDisplayEvents (*window));
            showMessage();
            press (juce::KeyPress::homeKey);
        }
        else
        {
            takeTheKeysAway (false);
            ASSERT_FALSE (HasFatalFailure());
            showMessage();
            ASSERT_TRUE (handleDisplayEvents (*window));
        }

        ASSERT_TRUE (pumpUntil ([&] { return boxHasTheKeys(); }, 2000));

        behind.grabKeyboardFocus();
        pumpMessages (50);
        EXPECT_TRUE (behind.hasKeyboardFocus (false));

        // Away to another window and back: the framework gives the keys back
        // to the control that had them, and so they stay.
        takeTheKeysAway (false);
        ASSERT_FALSE (HasFatalFailure());
        window->getPeer()->grabFocus();
        ASSERT_TRUE (handleDisplayEvents (*window));
        pumpMessages (50);
        EXPECT_TRUE (behind.hasKeyboardFocus (false));
        EXPECT_TRUE (presenter->isShowingCallout());

        presenter->hideCurrentCallout();
        other.reset();
    }
}

// While a call-out is up the keys stay in it: Tab and Shift+Tab go round the
// box's own focusable components, from the box itself into them and on,
// never to the control behind the overlay; and Escape still closes a
// dismissable box after them.
TEST_F (CalloutPresenterKeysTest, TabAndShiftTabGoRoundTheBoxNeverBehindIt)
{
    // Each with a component that the keys must reach in it.
    struct Case { const char* name; std::function<void()> show; bool dismissable; juce::String reached; };

    const Case cases[] =
    {
        { "a simple message box", [&] { showMessage(); }, true, "Confirm Button" },
        { "a two-option box",
          [&] { presenter->showTwoOptionMessageBox (new CV_TwoOptionMessageBox ("Reinstall", "Sure?", "Apply", "Cancel", *registry), {}, {}); },
          false, "Option 2 Button" },
        { "a popup menu",
          [&]
          {
              auto* menu = new CV_PopupMenu (*registry);
              menu->addItem ("Open", [] {});
              menu->addItem ("Uninstall", [] {});
              presenter->showMenuList (behind, menu);
          },
          true, "Menu Item" },
        { "a call-out with nothing to focus in it",
          [&] { presenter->showCallout (makeContent (200, 100).release(), nullptr); }, true, "CalloutBox" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        window->grabKeyboardFocus();
        ASSERT_TRUE (handleDisplayEvents (*window));
        c.show();
        ASSERT_TRUE (pumpUntil ([&] { return boxHasTheKeys(); }, 2000)) << "the keys are with " << nameOfFocused();

        // The framework's own order of the box's focusable components; none
        // at all leaves the keys with the box.
        const auto inside = juce::KeyboardFocusTraverser().getAllComponents (&box());
        const auto n = inside.size();
        juce::StringArray reached;

        for (const auto forwards : { true, false })
        {
            SCOPED_TRACE (forwards ? "Tab" : "Shift+Tab");
            box().grabKeyboardFocus();
            ASSERT_TRUE (box().hasKeyboardFocus (false));

            for (size_t i = 0; i < 2 * n + 2; ++i)
            {
                press (juce::KeyPress::tabKey, forwards ? juce::ModifierKeys() : juce::ModifierKeys (juce::ModifierKeys::shiftModifier));

                if (! boxHasTheKeys())
                {
                    ADD_FAILURE() << "key " << i + 1 << " took the keys to " << nameOfFocused();
                    break;
                }

                const auto* expected = n == 0 ? &box() : inside[forwards ? i % n : n - 1 - i % n];
                EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), expected)
                    << "key " << i + 1 << " went to " << nameOfFocused() << ", not " << expected->getName();
                reached.addIfNotAlreadyThere (nameOfFocused());
            }
        }

        EXPECT_TRUE (reached.contains (c.reached)) << reached.joinIntoString (", ");

        // After the keys have gone round, Escape still reaches the box.
        pumpMessages (260);
        window->keysReached.clear();
        press (juce::KeyPress::escapeKey);

        if (c.dismissable)
        {
            EXPECT_TRUE (pumpUntil ([&] { return ! presenter->isShowingCallout(); }, 2000));
            EXPECT_TRUE (window->keysReached.isEmpty()) << window->keysReached.joinIntoString (" ");
        }
        else
        {
            pumpMessages (50);
            EXPECT_TRUE (presenter->isShowingCallout());
        }

        presenter->hideCurrentCallout();
        pumpMessages (20);
    }
}
