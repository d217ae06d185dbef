/*
    Helpers for the tests of the overlays (call-outs, menus, message boxes,
    the page frame): a themed window on the desktop that overlays are shown
    over, clicked with the mouse and typed into through its peer, and a
    recorder of the callout presenter's notifications.
*/
#pragma once

#include "CV_CalloutPresenter.h"
#include "MouseDriver.h"
#include "WidgetTestSupport.h"

namespace toolkittest
{

/** A themed window on the desktop under the given look-and-feel. Keys that
    nothing inside it consumed end up in keysReached; all but Tab stop there.
*/
class OverlayWindow : public CV_Component
{
public:
    OverlayWindow (CV_GraphicThemes& registry, juce::LookAndFeel* lookAndFeel, int width = 800, int height = 600);
    ~OverlayWindow() override;

    bool keyPressed (const juce::KeyPress& key) override;

    /** Waits until the display has given the window the keyboard focus;
        until then no component inside it can take the focus.
    */
    bool waitForDisplayFocus();

    /** Clicks the component (at its centre unless a point is given, in its own
        coordinates) through the window, as a user would.
    */
    void click (juce::Component& component, std::optional<juce::Point<int>> position = {});

    /** Moves the pointer over the component's centre, no button held. */
    void hover (juce::Component& component);

    /** Clicks the window at a point of its own. */
    void clickAt (juce::Point<int> position);

    /** Gives the component the keyboard focus and sends it the key through
        the window; false when it cannot take the focus.
    */
    bool pressKey (juce::Component& component, const juce::KeyPress& key);

    juce::StringArray keysReached;
    std::unique_ptr<testsupport::MouseDriver> mouse;
};

/** Writes down the presenter's notifications as "shown" and "hidden", and
    which call-out each hide was of and why.
*/
struct PresenterRecorder : public CV_CalloutPresenter::Listener
{
    struct Hide { CV_CalloutPresenter::CalloutId callout; CV_CalloutPresenter::HideReason reason; };

    void calloutShown() override    { events.add ("shown"); }

    void calloutHidden (CV_CalloutPresenter::CalloutId callout, CV_CalloutPresenter::HideReason reason) override
    {
        events.add ("hidden");
        hides.push_back ({ callout, reason });
    }

    juce::StringArray events;
    std::vector<Hide> hides;
};

/** A presenter over an overlay window, with the window focused on the display
    and a recorder listening.
*/
class PresenterTest : public WidgetTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** The box shown; there must be one. */
    juce::Component& box() const        { return *presenter->getShownComponent(); }

    /** Delivers the posted notifications and returns them, then forgets them. */
    juce::String takeEvents();

    PresenterRecorder recorder;
    std::unique_ptr<OverlayWindow> window;
    std::unique_ptr<CV_CalloutPresenter> presenter;
};

/** A component of the given size that stands for a call-out's content. */
std::unique_ptr<juce::Component> makeContent (int width, int height, const juce::String& name = "Content");

} // namespace toolkittest
