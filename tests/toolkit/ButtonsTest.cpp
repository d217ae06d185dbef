/*
 * Tests the toolkit's buttons in three ways. Each button is drawn in the bright and dark themes,
 * and chosen pixels are compared with the registry's colours within small tolerances. Each is also
 * driven through a real window with the mouse and keys. Finally, buttons are switched busy or idle
 * from worker threads, where the change has to reach the message loop before it shows.
 * RecordingListener counts what listeners hear, so the tests can show that busy and idle changes
 * notify nobody.
 */
#include "CV_ButtonBusyState.h"
#include "CV_Constants.h"
#include "CV_DownloadButton.h"
#include "CV_Fonts.h"
#include "CV_HyperLinkButton.h"
#include "CV_IconAndTextButton.h"
#include "CV_IconButton.h"
#include "CV_Icons.h"
#include "CV_ImageButton.h"
#include "CV_SwitchToggle.h"
#include "CV_TextButton.h"
#include "CV_ToggleButton.h"
#include "MessagePump.h"
#include "WidgetTestSupport.h"

#include <thread>

using namespace toolkittest;

namespace
{
    using Ids = CV_LookAndFeel::ColourIds;

    const auto transparent = juce::Colours::transparentBlack;
    // The hover and down veils are translucent black laid over the body; a pressed button gets the
    // denser one.
    const auto hoverVeil = juce::Colour (0x08000000);
    const auto downVeil = juce::Colour (0x1a000000);

    /** Counts a button's clicks, its state messages, and the changes of its
        toggle state that those messages bring.
    */
    struct RecordingListener : public juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { ++clicks; }

        // Every state message is counted. toggleChanges rises only when the toggle state differs
        // from the last one seen, so a state message that leaves the toggle alone is not counted.
        void buttonStateChanged (juce::Button* b) override
        {
            ++stateChanges;

            if (b->getToggleState() != lastToggleState)
            {
                lastToggleState = b->getToggleState();
                ++toggleChanges;
            }
        }

        int clicks = 0, stateChanges = 0, toggleChanges = 0;
        bool lastToggleState = false;
    };

    // Compares the pixels over a's extent first and then requires that both images have the same
    // bounds.
    bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return a.getBounds() == b.getBounds();
    }

    class ButtonsTest : public WidgetTest {};
}

//==============================================================================
TEST_F (ButtonsTest, TextButtonLooksInEachTheme)
{
    CV_TextButton button ("Login", "Login Button");
    EXPECT_EQ (button.getName(), "Login Button");
    EXPECT_EQ (button.getButtonText(), "Login");
    EXPECT_FALSE (button.invertedColours);
    // The font is bold at 20, and the text checks below assume it.
    EXPECT_EQ (button.getFont(), CV_Fonts::getFont (20.0f, CV_Fonts::bold));
    button.setLookAndFeel (lookAndFeel.get());
    button.setSize (160, 40);

    struct Case { const char* what; bool enabled; juce::Button::ButtonState state; bool inverted; };
    const Case cases[] =
    {
        { "at rest",          true,  juce::Button::buttonNormal, false },
        { "hovered",          true,  juce::Button::buttonOver,   false },
        { "pressed",          true,  juce::Button::buttonDown,   false },
        { "disabled pressed", false, juce::Button::buttonDown,   false },
        { "inverted hovered", true,  juce::Button::buttonOver,   true  },
    };

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        registry->setTheme (theme);
        const auto body = registry->getColour (ThemeIds::textButtonBackgroundColour);
        const auto text = registry->getColour (ThemeIds::textButtonTextColour);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (theme + " " + c.what);
            button.setEnabled (c.enabled);
            button.setState (c.state);
            button.invertedColours = c.inverted;

            // Inverted colours swap the body and text colours.
            auto fill = c.inverted ? text : body;
            auto letters = c.inverted ? body : text;
            // The veil follows the state: the denser one for down, the lighter one for over, and
            // none at rest.
            auto veil = c.state == juce::Button::buttonDown ? downVeil
                      : c.state == juce::Button::buttonOver ? hoverVeil : transparent;

            if (! c.enabled)
            {
                // 30 % of the alpha and no veil at all.
                fill = fill.withAlpha ((juce::uint8) 76);
                letters = letters.withAlpha ((juce::uint8) 76);
                veil = transparent;
            }

            const auto image = snapshot (button);
            // Pixel (8, 20) lies inside the body and left of the text, so it shows the fill with
            // the veil over it.
            EXPECT_PRED3 (near, image.getPixelAt (8, 20), composed (fill, veil), 3);
            // The caption area should hold more than 20 pixels of letter colour laid over the
            // veiled fill.
            EXPECT_GT (countNear (image, composed (composed (fill, veil), letters), { 50, 8, 60, 24 }, 3), 20);
            // The top-left pixel lies outside the rounded body, so it stays mostly transparent.
            EXPECT_LT (image.getPixelAt (1, 1).getAlpha(), 128) << "rounded corner";
        }
    }

    // A colour of its own for the body wins over the theme's.
    button.setEnabled (true);
    button.setState (juce::Button::buttonNormal);
    button.invertedColours = false;
    button.setColour (Ids::textButtonBackgroundColourId, juce::Colours::orange);
    // At rest there is no veil, so the body colour must come out exactly.
    EXPECT_EQ (snapshot (button).getPixelAt (8, 20), juce::Colours::orange);

    // setInverted() sets the same state.
    button.setInverted();
    EXPECT_TRUE (button.invertedColours);
    // Inverted, the body takes the theme's text colour.
    EXPECT_EQ (snapshot (button).getPixelAt (8, 20), registry->getColour (ThemeIds::textButtonTextColour));

    // Another look-and-feel draws the framework's button.
    juce::LookAndFeel_V4 framework;
    button.setLookAndFeel (&framework);
    button.removeColour (Ids::textButtonBackgroundColourId);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::purple);
    // The framework's drawing is expected to show buttonColourId with its saturation multiplied by
    // 0.9.
    EXPECT_PRED3 (near, snapshot (button).getPixelAt (8, 20), juce::Colours::purple.withMultipliedSaturation (0.9f), 3);
    // The look-and-feel is cleared before the local framework object is destroyed, so the button
    // never keeps a pointer to it.
    button.setLookAndFeel (nullptr);
}

//==============================================================================
TEST_F (ButtonsTest, EveryButtonAnswersTheMouseAndTheKeyboard)
{
    struct Case
    {
        const char* what;
        // A factory gives each case a fresh button with no earlier state.
        std::function<std::unique_ptr<juce::Button>()> make;
        bool clickToggles;
    };

    const Case cases[] =
    {
        { "text button",   [] { return std::make_unique<CV_TextButton> ("Retry", "Retry Button"); }, false },
        { "toggle button", [] { return std::make_unique<CV_ToggleButton> ("OPEN", "Open Button"); }, true },
        { "download",      [] { return std::make_unique<CV_DownloadButton> ("INSTALL", "Install Button"); }, false },
        { "hyperlink",     [] { return std::make_unique<CV_HyperLinkButton> ("Forgot Password?", juce::URL(), "Link"); }, false },
        { "switch",        [] { return std::make_unique<CV_SwitchToggle> ("OpenGL"); }, true },
        { "icon",          [] { return std::make_unique<CV_IconButton> (CV_Icons::createDotsIcon(), 0.4f, "Options Button"); }, false },
        { "icon and text", [] { return std::make_unique<CV_IconAndTextButton> ("Refresh", CV_Icons::createSpinnerIcon(), 0.5f, "Refresh Button"); }, false },
        { "image",         [] { return std::make_unique<CV_ImageButton> (juce::Image(), "Account Button"); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto button = c.make();
        button->setSize (120, 40);
        int clicks = 0;
        button->onClick = [&] { ++clicks; };

        WidgetWindow window (*button, lookAndFeel.get());
        // The at-rest image is taken before any hover, to compare with the hovered image.
        const auto atRest = snapshot (*button);

        window.hover (*button, { 60, 20 });
        EXPECT_TRUE (button->isOver());
        EXPECT_FALSE (sameImage (snapshot (*button), atRest)) << "the hover veil";

        window.click (*button);
        EXPECT_EQ (clicks, 1);
        // Only the toggle button and the switch change their toggle state on a click.
        EXPECT_EQ (button->getToggleState(), c.clickToggles);

        // A press that ends outside the button is no click.
        window.press (*button, { 60, 20 });
        // The release is at y 200, far below the 40-pixel button, so the count stays at 1.
        window.release (*button, { 60, 200 });
        EXPECT_EQ (clicks, 1);

        for (const auto key : { juce::KeyPress::returnKey, juce::KeyPress::spaceKey })
        {
            const auto before = clicks;
            ASSERT_TRUE (window.pressKey (*button, juce::KeyPress (key)));
            // The click from a key may arrive later through the message loop, so the test pumps
            // until the count rises.
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return clicks == before + 1; }, 2000)) << key;
        }

        // A disabled button takes neither.
        button->setEnabled (false);
        window.click (*button);
        // Casting to Component calls keyPressed through Component's public interface; the button's
        // override still runs.
        for (const auto key : { juce::KeyPress::returnKey, juce::KeyPress::spaceKey })
            static_cast<juce::Component&> (*button).keyPressed (juce::KeyPress (key));
        testsupport::pumpMessages (30);
        // One click and two keys came while the button was enabled; the disabled button added
        // none.
        EXPECT_EQ (clicks, 3);

        // The hover is ended before the window and the button go.
        window.leave();
    }
}

//==============================================================================
TEST_F (ButtonsTest, TogglePillFollowsItsState)
{
    CV_ToggleButton button ("OPEN", "Open Button");
    button.setLookAndFeel (lookAndFeel.get());
    button.setSize (160, 40);
    EXPECT_FLOAT_EQ (button.getFont().getHeight(), 16.0f);
    EXPECT_TRUE (button.getFont().isBold());

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        registry->setTheme (theme);

        for (const bool on : { false, true })
        {
            SCOPED_TRACE (theme + (on ? " on" : " off"));
            button.setToggleState (on, juce::dontSendNotification);
            const auto image = snapshot (button);

            const auto body = registry->getColour (on ? ThemeIds::toggleButtonOnBackgroundColour : ThemeIds::toggleButtonOffBackgroundColour);
            const auto text = registry->getColour (on ? ThemeIds::toggleButtonOnTextColour : ThemeIds::toggleButtonOffTextColour);

            // (20, 20) lies inside the pill's body and (2, 20) lies on its outline.
            EXPECT_PRED3 (near, image.getPixelAt (20, 20), body, 2);
            EXPECT_PRED3 (near, image.getPixelAt (2, 20), registry->getColour (ThemeIds::toggleButtonOutlineColour), 2);
            EXPECT_GT (countNear (image, text, { 50, 8, 60, 24 }), 20);
        }
    }

    button.setLookAndFeel (nullptr);
}

//==============================================================================
TEST_F (ButtonsTest, DownloadButtonCaptions)
{
    CV_DownloadButton button ("INSTALL", "Download And Install Product Button");
    // A fresh button is in state 0 with progress −1, and that caption reads "INSTALL".
    EXPECT_EQ (button.getDownloadState(), 0);
    EXPECT_FLOAT_EQ (button.getProgress(), -1.0f);

    struct Case { int state; float progress; const char* caption; };
    // Only state 2 with a usable progress shows a percentage. A negative or NaN progress falls
    // back to the word, and values above 1 are not clamped.
    const Case cases[] =
    {
        { 0, -1.0f,   "INSTALL" },
        { 1, -1.0f,   "WAITING" },
        { 2, -1.0f,   "DOWNLOADING" },
        { 2, 0.0f,    "0%" },
        { 2, 0.125f,  "12%" },          // halves round to even
        { 2, 0.135f,  "14%" },
        { 2, 0.499f,  "50%" },
        { 2, 1.5f,    "150%" },
        { 2, std::numeric_limits<float>::quiet_NaN(), "DOWNLOADING" },
        { 3, 0.7f,    "INSTALLING" },
        { 7, 0.7f,    "INSTALL" },      // unknown states read as idle
    };

    for (const auto& c : cases)
    {
        button.setDownloadState (c.state);
        button.setProgress (c.progress);
        EXPECT_EQ (button.getCaption(), juce::String (c.caption)) << c.state << " " << c.progress;
    }

    struct Contrast { juce::uint32 colour, expected; };
    // Each body colour maps to black or white for its caption. For example, the white body gets
    // black and the blue body gets white.
    for (const auto& c : { Contrast { 0xffffffff, 0xff000000 }, Contrast { 0xff1d2228, 0xffffffff },
                           Contrast { 0xff26b39c, 0xff000000 }, Contrast { 0xff0000ff, 0xffffffff } })
        EXPECT_EQ (CV_DownloadButton::getContrastingColour (juce::Colour (c.colour)), juce::Colour (c.expected));
}

TEST_F (ButtonsTest, DownloadButtonDrawsItsProgressBar)
{
    CV_DownloadButton button ("INSTALL", "Install Button");
    button.setLookAndFeel (lookAndFeel.get());
    button.setSize (162, 40);     // an inner width of 160

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        registry->setTheme (theme);
        const auto body = registry->getColour (ThemeIds::toggleButtonOffBackgroundColour);
        const auto text = registry->getColour (ThemeIds::toggleButtonOffTextColour);
        const auto contrast = CV_DownloadButton::getContrastingColour (text);
        // The caption lies in the middle of the pill, which is where the bar's leading edge passes
        // between 0.4 and 0.6.
        const juce::Rectangle<int> captionArea { 56, 10, 50, 20 };

        struct Case { float progress; bool barAtLeft, barAtRight, captionOnBar; };
        // At 0.4 the bar covers the left end but not the caption. At 0.6 it also covers the
        // caption. At 1.5 it reaches the right end as well.
        for (const auto& c : { Case { -1.0f, false, false, false }, Case { 0.4f, true, false, false },
                               Case { 0.6f, true, false, true }, Case { 1.5f, true, true, true } })
        {
            SCOPED_TRACE (theme + " " + juce::String (c.progress));
            button.setDownloadState (CV_DownloadButton::downloading);
            button.setProgress (c.progress);
            const auto image = snapshot (button);

            // The bar is drawn in the text colour; the rest of the pill keeps the body colour.
            EXPECT_PRED3 (near, image.getPixelAt (12, 20), c.barAtLeft ? text : body, 2);
            EXPECT_PRED3 (near, image.getPixelAt (150, 20), c.barAtRight ? text : body, 2);
            // A caption on the bar switches to the contrasting colour, so more than 10 such pixels
            // appear only when the bar covers it.
            EXPECT_EQ (countNear (image, contrast, captionArea) > 10, c.captionOnBar);
        }

        // Cut at the pill's edge: no bar beyond its right end.
        EXPECT_FALSE (near (snapshot (button).getPixelAt (161, 20), text, 30));
    }

    button.setLookAndFeel (nullptr);
}

TEST_F (ButtonsTest, DownloadStateFromAWorkerEnablesOnlyWhenIdle)
{
    CV_DownloadButton button ("INSTALL", "Install Button");
    RecordingListener listener;
    button.addListener (&listener);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    button.setSize (120, 40);

    // Clicking never toggles it.
    {
        WidgetWindow window (button, lookAndFeel.get());
        // One click counts once and never sets the toggle state.
        window.click (button);
        EXPECT_EQ (clicks, 1);
        EXPECT_FALSE (button.getToggleState());
        window.leave();
    }

    // The worker sets state and progress off the message thread. The button shows the change only
    // after the loop delivers it, so the test pumps until it is disabled.
    std::thread worker ([&] { button.setDownloadState (CV_DownloadButton::downloading); button.setProgress (0.5f); });
    worker.join();

    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! button.isEnabled(); }, 2000));
    // By then the progress has landed too, so the caption already reads as a percentage.
    EXPECT_EQ (button.getCaption(), "50%");

    std::thread idle ([&] { button.setDownloadState (CV_DownloadButton::idle); });
    idle.join();
    // Returning to idle enables the button again, again after the loop has run.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return button.isEnabled(); }, 2000));

    button.removeListener (&listener);
}

//==============================================================================
TEST_F (ButtonsTest, BusyAndIdleOnTheMessageThreadActAtOnceAndTellNobody)
{
    CV_DownloadButton button ("INSTALL", "Install Button");
    button.setLookAndFeel (lookAndFeel.get());
    button.setSize (160, 40);
    RecordingListener listener;
    button.addListener (&listener);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    // On the message thread the change is made at once. A busy button is disabled and toggled on,
    // and it draws the on-background colour.
    CV_setButtonBusy (button);
    EXPECT_FALSE (button.isEnabled());
    EXPECT_TRUE (button.getToggleState());
    EXPECT_PRED3 (near, snapshot (button).getPixelAt (20, 20), registry->getColour (ThemeIds::toggleButtonOnBackgroundColour), 2);

    CV_setButtonIdle (button);
    EXPECT_TRUE (button.isEnabled());
    EXPECT_FALSE (button.getToggleState());
    EXPECT_PRED3 (near, snapshot (button).getPixelAt (20, 20), registry->getColour (ThemeIds::toggleButtonOffBackgroundColour), 2);

    // Messages are pumped so that anything posted would arrive before the counters are checked.
    testsupport::pumpMessages (20);
    EXPECT_EQ (clicks, 0);
    EXPECT_EQ (listener.clicks, 0);
    EXPECT_EQ (listener.stateChanges, 0);

    button.removeListener (&listener);
    button.setLookAndFeel (nullptr);
}

TEST_F (ButtonsTest, BusyAndIdleFromAWorkerNeverWaitForTheMessageThread)
{
    CV_ToggleButton button ("OPEN", "Open Button");
    RecordingListener listener;
    button.addListener (&listener);

    /** Switches the button as a download thread would, then ends. */
    struct Worker : public juce::Thread
    {
        // The worker only makes the one call and then ends, so stopThread returns as soon as that
        // call comes back.
        Worker (juce::Button& b, bool busy) : juce::Thread ("Busy Worker"), button (b), makeBusy (busy) {}

        void run() override
        {
            if (makeBusy)
                CV_setButtonBusy (button);
            else
                CV_setButtonIdle (button);
        }

        juce::Button& button;
        bool makeBusy;
    };

    for (const bool busy : { true, false })
    {
        SCOPED_TRACE (busy ? "busy" : "idle");
        Worker worker (button, busy);

        // The message thread joins the worker at once, as a cancel or the exit does.
        worker.startThread();
        // The message thread is blocked inside stopThread. If the call waited for the message
        // thread, the five seconds would run out and this check would fail.
        EXPECT_TRUE (worker.stopThread (5000));

        // The change waits for the message loop...
        EXPECT_EQ (button.isEnabled(), busy);
        EXPECT_EQ (button.getToggleState(), ! busy);

        // ...and then lands, telling nobody.
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return button.getToggleState() == busy; }, 2000));
        EXPECT_EQ (button.isEnabled(), ! busy);
    }

    EXPECT_EQ (listener.clicks, 0);
    EXPECT_EQ (listener.stateChanges, 0);
    button.removeListener (&listener);
}

TEST_F (ButtonsTest, APostedBusyChangeSkipsADeletedButton)
{
    auto button = std::make_unique<CV_TextButton> ("Retry", "Retry Button");
    // The SafePointer becomes null when the button is deleted.
    juce::Component::SafePointer<juce::Button> watcher (button.get());

    // Both changes are posted while the button is still alive.
    std::thread worker ([b = button.get()] { CV_setButtonBusy (*b); CV_setButtonIdle (*b); });
    worker.join();

    button.reset();
    testsupport::pumpMessages (50);     // the posted changes run and find no button
    EXPECT_EQ (watcher.getComponent(), nullptr);

    // A button that survives gets both, in order.
    CV_TextButton survivor ("Retry", "Retry Button");
    // Three changes are posted, and the last one leaves the button busy.
    std::thread second ([&] { CV_setButtonBusy (survivor); CV_setButtonIdle (survivor); CV_setButtonBusy (survivor); });
    second.join();
    // Disabled and toggled on together show that the last posted change, busy, was applied after
    // the earlier ones.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! survivor.isEnabled(); }, 2000));
    EXPECT_TRUE (survivor.getToggleState());
}

//==============================================================================
namespace
{
    /** A recording xdg-open first on PATH: one line per call, the argument
        count and then each argument between bars.
    */
    class HyperLinkTest : public ButtonsTest
    {
    protected:
        void SetUp() override
        {
            ButtonsTest::SetUp();
            // record is the file that the recording opener appends its calls to.
            record = installRecordingOpener();
        }

        juce::StringArray calls() const
        {
            // Empty lines are dropped so that a trailing newline does not count as a call.
            auto lines = juce::StringArray::fromLines (record.loadFileAsString());
            lines.removeEmptyStrings();
            return lines;
        }

        juce::File record;
    };
}

TEST_F (HyperLinkTest, OpensWebAndMailLinksAsOneArgumentWithoutAShell)
{
    // The address carries a space, a $() and backticks, all of which would create files if a shell
    // ever read it.
    const juce::String address = "https://example.com/reset?user=a b&x=$(touch pwned);`touch pwned2`";
    CV_HyperLinkButton link ("Forgot Password?", juce::URL (address), "Forgot Password Link");
    link.setSize (200, 30);
    // The tooltip is the address without its query parameters.
    EXPECT_EQ (link.getTooltip(), juce::URL (address).toString (false));

    WidgetWindow window (link, lookAndFeel.get());
    window.click (link);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return calls().size() == 1; }, 5000));
    // The opener received exactly one argument: the whole address with its parameters.
    EXPECT_EQ (calls()[0], "1|" + juce::URL (address).toString (true) + "|");
    EXPECT_FALSE (home.getChildFile ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned2").exists());

    // Re-pointed, it opens the new address and shows it as its tooltip.
    link.setURL (juce::URL ("mailto:support@example.com"));
    EXPECT_EQ (link.getTooltip(), "mailto:support@example.com");
    // The return key activates the link as a click does.
    ASSERT_TRUE (window.pressKey (link, juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return calls().size() == 2; }, 5000));
    EXPECT_EQ (calls()[1], "1|mailto:support@example.com|");

    // Other schemes and an empty address open nothing.
    for (auto* refused : { "file:///etc/passwd", "javascript:alert(1)", "" })
    {
        link.setURL (juce::URL (refused));
        window.click (link);
    }

    // There is a pause so that any late call from the refused addresses would reach the record
    // before the count is checked.
    testsupport::pumpMessages (300);
    EXPECT_EQ (calls().size(), 2);
    window.leave();
}

TEST_F (HyperLinkTest, DrawsUnderlinedTextInTheLabelColour)
{
    CV_HyperLinkButton link ("Create New Account", juce::URL(), "Create New Account Link");
    link.setLookAndFeel (lookAndFeel.get());
    link.setSize (300, 30);

    EXPECT_FLOAT_EQ (link.getFont().getHeight(), 20.0f);
    EXPECT_TRUE (link.getFont().isUnderlined());
    EXPECT_EQ (link.getJustification(), juce::Justification::centred);

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        registry->setTheme (theme);
        const auto colour = registry->getColour (ThemeIds::labelMainColour);
        // The link's text colour follows the theme's label colour.
        EXPECT_EQ (link.getTextColour(), colour);
        EXPECT_GT (countNear (snapshot (link), colour), 40) << theme;
    }

    // A colour set for the framework's hyperlink text id wins.
    link.setColour (juce::HyperlinkButton::textColourId, juce::Colours::red);
    EXPECT_GT (countNear (snapshot (link), juce::Colours::red), 40);

    // The text moves with the justification; the underline spans it.
    link.setJustification (juce::Justification::left);
    // Each layout is measured by the bounds of its opaque pixels.
    const auto left = opaqueBounds (snapshot (link));
    link.setJustification (juce::Justification::right);
    const auto right = opaqueBounds (snapshot (link));
    EXPECT_LT (left.getX(), 5);
    EXPECT_GT (right.getRight(), 295);
    // Both layouts have the same width, so the underline moves with the text rather than staying
    // fixed.
    EXPECT_NEAR (left.getWidth(), right.getWidth(), 1);

    link.setFont (CV_Fonts::getFont (23.0f, CV_Fonts::bold));
    // A font set later is underlined as well.
    EXPECT_TRUE (link.getFont().isUnderlined());
    EXPECT_FLOAT_EQ (link.getFont().getHeight(), 23.0f);

    // Only transparent colours: drawn in the veil, invisible at rest.
    auto empty = std::make_unique<CV_GraphicThemes::Theme> ("Empty");
    registry->addTheme (std::move (empty));
    registry->setTheme ("Empty");
    link.removeColour (juce::HyperlinkButton::textColourId);
    // At rest nothing opaque is drawn, but the over state draws the veil, so something becomes
    // visible.
    EXPECT_TRUE (opaqueBounds (snapshot (link)).isEmpty());
    link.setState (juce::Button::buttonOver);
    EXPECT_FALSE (opaqueBounds (snapshot (link)).isEmpty());

    link.setLookAndFeel (nullptr);
}

//==============================================================================
TEST_F (ButtonsTest, SwitchAndItsBoundValueStayInStep)
{
    CV_SwitchToggle toggle ("Focus Outline Toggle");
    EXPECT_EQ (toggle.getName(), "Focus Outline Toggle");
    EXPECT_TRUE (toggle.getButtonText().isEmpty());
    toggle.setSize (42, 22);
    RecordingListener listener;
    toggle.addListener (&listener);

    juce::Value setting (false);
    // referTo binds the button's toggle state to the setting, both ways.
    toggle.getToggleStateValue().referTo (setting);

    // The setting moves the switch...
    setting = true;
    // The change in the Value reaches the button through the message loop.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return listener.toggleChanges == 1; }, 2000));
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! toggle.isSliding() && toggle.getKnobPosition() == 1.0f; }, 2000));
    EXPECT_FLOAT_EQ (toggle.getKnobPosition(), 1.0f);

    // ...and the switch moves the setting.
    WidgetWindow window (toggle, lookAndFeel.get());
    window.click (toggle);
    EXPECT_FALSE (toggle.getToggleState());
    // A click writes the setting at once.
    EXPECT_FALSE ((bool) setting.getValue());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! toggle.isSliding() && toggle.getKnobPosition() == 0.0f; }, 2000));
    EXPECT_EQ (listener.toggleChanges, 2);
    EXPECT_FALSE (listener.lastToggleState);

    toggle.setToggleState (true, juce::sendNotification);
    EXPECT_TRUE ((bool) setting.getValue());
    // setToggleState with a notification updates both the setting and the listener.
    EXPECT_EQ (listener.toggleChanges, 3);

    window.leave();
    toggle.removeListener (&listener);
}

TEST_F (ButtonsTest, SwitchKnobSlidesInFiveStepsAndStops)
{
    CV_SwitchToggle toggle ("OpenGL");
    toggle.setSize (42, 22);

    // Not on screen: the slide must end all the same.
    toggle.setToggleState (true, juce::dontSendNotification);
    // The toggle state changes at once, but the knob still starts at 0 and only the slide moves
    // it.
    EXPECT_FLOAT_EQ (toggle.getKnobPosition(), 0.0f);

    juce::Array<float> seen;
    // Each distinct knob position seen while pumping is recorded.
    testsupport::pumpUntil ([&]
    {
        seen.addIfNotAlreadyThere (toggle.getKnobPosition());
        return ! toggle.isSliding() && toggle.getKnobPosition() == 1.0f;
    }, 2000);

    EXPECT_FLOAT_EQ (toggle.getKnobPosition(), 1.0f);
    EXPECT_FALSE (toggle.isSliding());
    EXPECT_GT (seen.size(), 2);

    for (auto position : seen)
        EXPECT_NEAR (position * 5.0f, std::round (position * 5.0f), 1.0e-4f) << "a step of 0.2: " << position;

    // Reversed in mid-flight: back from where the knob is, in five equal steps.
    toggle.setToggleState (false, juce::dontSendNotification);
    // The slide is reversed once the knob has come back to 0.6 or below.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return toggle.getKnobPosition() <= 0.6f; }, 2000));
    const auto turn = toggle.getKnobPosition();
    toggle.setToggleState (true, juce::dontSendNotification);

    seen.clearQuick();
    testsupport::pumpUntil ([&]
    {
        seen.addIfNotAlreadyThere (toggle.getKnobPosition());
        return ! toggle.isSliding() && toggle.getKnobPosition() == 1.0f;
    }, 2000);

    EXPECT_FLOAT_EQ (toggle.getKnobPosition(), 1.0f);

    // The turn is where the knob was when the change arrived, one step lower
    // at most if a tick came first.
    const auto lowest = juce::findMinimum (seen.begin(), seen.size());
    EXPECT_GE (lowest, turn - 0.2f - 1.0e-4f);
    // Five equal steps lead from the turn to 1. For example, a turn at 0.4 gives steps of 0.12:
    // 0.52, 0.64 and so on.
    const auto step = (1.0f - lowest) / 5.0f;

    for (auto position : seen)
        EXPECT_NEAR ((position - lowest) / step, std::round ((position - lowest) / step), 1.0e-3f) << position;
}

TEST_F (ButtonsTest, SwitchTrackAndKnob)
{
    CV_SwitchToggle toggle ("OpenGL");
    toggle.setLookAndFeel (lookAndFeel.get());
    toggle.setSize (42, 22);
    const auto white = juce::Colours::white;

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        registry->setTheme (theme);
        const auto accent = registry->getColour (ThemeIds::textButtonBackgroundColour);

        for (const bool on : { false, true })
        {
            SCOPED_TRACE (theme + (on ? " on" : " off"));
            toggle.setToggleState (on, juce::dontSendNotification);
            // The test waits for the slide to end so the knob is at its end position.
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! toggle.isSliding() && toggle.getKnobPosition() == (on ? 1.0f : 0.0f); }, 2000));

            // Knob centre x 11 when off, 30 when on; the track shows at the other end.
            const auto image = snapshot (toggle);
            EXPECT_EQ (image.getPixelAt (on ? 30 : 11, 11), white);
            // The track shows the accent colour, fully opaque when on and at alpha 76 when off.
            EXPECT_PRED3 (near, image.getPixelAt (on ? 8 : 33, 11), accent.withAlpha ((juce::uint8) (on ? 255 : 76)), 3);
        }
    }

    // A colour of its own for the state's id: taken as it is, without fading.
    toggle.setColour (juce::TextButton::buttonColourId, juce::Colours::orange);
    toggle.setToggleState (false, juce::dontSendNotification);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! toggle.isSliding() && toggle.getKnobPosition() == 0.0f; }, 2000));
    // The colour set for the id is drawn as it is, with no alpha applied.
    EXPECT_EQ (snapshot (toggle).getPixelAt (33, 11), juce::Colours::orange);

    toggle.setLookAndFeel (nullptr);
}
