/*
    Shows one call-out at a time over a parent component: a content in a
    call-out box that points at a target component or sits centred, over a
    translucent black overlay that covers the whole parent. Every call-out,
    popup menu and message box of the application goes through the one
    presenter, which owns what it is handed.

    A box takes the keyboard focus when it is shown. When the window has not
    yet got the keys from the display by then, the framework hands them, once
    they come, to the window or to what had them before, not to the box: the
    presenter then gives them to the box, once, if it is still shown.

    Buttons inside a call-out often replace the very call-out they sit in.
    So a box, or a content, that is hidden or replaced is taken off the
    screen at once but deleted only later, from the message loop, once the
    event that replaced it has returned: no handler ever runs on in a
    deleted object.

    Message thread only.
*/
#pragma once

#include "CV_CalloutBox.h"
#include "CV_RectangleComponent.h"

class CV_PopupMenu;
class CV_SimpleMessageBox;
class CV_TwoOptionMessageBox;
class CV_WaitingMessageBox;

class CV_CalloutPresenter : private juce::ComponentListener,
                            private juce::MouseListener,
                            private juce::KeyListener,
                            private juce::FocusChangeListener,
                            private juce::AsyncUpdater
{
public:
    /** The overlay's colour: black at alpha 0x4c. */
    static const juce::Colour overlayColour;

    /** A content keeps at least this much of the parent's width and height free. */
    static constexpr int parentMargin = 40;

    /** The arrow of a box that points at a target. */
    static constexpr float arrowSize = 15.0f;

    /** The width of a popup menu shown by showMenuList(). */
    static constexpr int menuWidth = 250;

    /** The row height of a popup menu shown by showMenuList(). */
    static constexpr float menuRowHeight = 40.0f;

    //==============================================================================
    /** Tells the call-outs apart: each one shown gets a number of its own, never 0. */
    using CalloutId = juce::uint64;

    /** Why a call-out was hidden. Decided when it happens, since by the time
        the listeners hear of it something else may be shown.
    */
    enum class HideReason
    {
        closedByUser,       // its button, a menu row, a click beside it, Escape
        replaced,           // another call-out took its place
        hiddenByProgram     // hideCurrentCallout()
    };

    /** Told through calls posted to the message thread, last added first, so
        that a listener never runs inside a show or a hide. A hide followed by
        a show arrives in that order.
    */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void calloutShown() {}

        /** The call-out that was hidden, as getShownCalloutId() named it
            while it was shown, and why.
        */
        virtual void calloutHidden (CalloutId, HideReason) {}
    };

    //==============================================================================
    /** The parent must outlive the presenter. */
    explicit CV_CalloutPresenter (juce::Component& parent);

    /** Hides what is shown and deletes everything the presenter owns. */
    ~CV_CalloutPresenter() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    /** Hides the current call-out, takes ownership of the content and shows it.

        The content's size is limited to the parent's less 40 pixels each way.
        With a target the box points at it and follows it when it moves;
        without one it sits centred over the parent. A dismissable box closes
        on a click on the overlay and on Escape (not within its first 200 ms);
        one that is not closes only through hideCurrentCallout() or a new
        call-out. On the desktop, overlay and box are windows of their own
        over the parent's screen area instead of its children.

        The content replaced by this one is deleted later; handing over the
        content already shown keeps it. A null content shows nothing.
    */
    void showCallout (juce::Component* content, juce::Component* target,
                      bool dismissable = true, bool onDesktop = false);

    /** Shows the box centred; only its owner hides it. */
    void showWaitingMessageBox (CV_WaitingMessageBox* box, bool onDesktop = false);

    /** Shows the box centred. Its button hides the box and then runs onConfirm,
        which may show another call-out.
    */
    void showSimpleMessageBox (CV_SimpleMessageBox* box, std::function<void()> onConfirm,
                               bool dismissable = true, bool onDesktop = false);

    /** Shows the box centred, never dismissed from outside. Each button runs its
        action and then hides the box, unless the action has shown another
        call-out in its place.
    */
    void showTwoOptionMessageBox (CV_TwoOptionMessageBox* box, std::function<void()> onFirst,
                                  std::function<void()> onSecond, bool onDesktop = false);

    /** Lays the menu out in rows of 40 pixels, 250 pixels wide and as high as
        its rows, and shows it pointing at the target, dismissable. Choosing a
        row hides the menu before the row's action runs.
    */
    void showMenuList (juce::Component& target, CV_PopupMenu* menu);

    /** Takes the current box and the overlay off the screen and tells the
        listeners that the program hid it; the box is deleted later. The
        content stays owned until the next call-out replaces it. False when
        nothing was shown.
    */
    bool hideCurrentCallout();

    //==============================================================================
    /** The box shown, or nullptr. */
    juce::Component* getShownComponent() const noexcept         { return calloutBox.get(); }

    bool isShowingCallout() const noexcept                      { return calloutBox != nullptr; }

    /** The number of the call-out shown, or 0. */
    CalloutId getShownCalloutId() const noexcept                { return calloutBox != nullptr ? shownId : 0; }

    /** The content of the last call-out, shown or not, or nullptr. */
    juce::Component* getContent() const noexcept                { return content.get(); }

    const CV_RectangleComponent& getOverlay() const noexcept    { return overlay; }

private:
    // juce::ComponentListener: message thread, for the parent, the target and the box.
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component&) override;

    // juce::MouseListener: message thread, for the overlay.
    void mouseDown (const juce::MouseEvent&) override;

    // juce::KeyListener: message thread, for keys that reach the box.
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;

    // juce::FocusChangeListener: message thread, after the keyboard focus moved
    // while a box waits for the window to get the keys.
    void globalFocusChanged (juce::Component* focusedComponent) override;

    // juce::AsyncUpdater: message thread, after the event that retired something.
    void handleAsyncUpdate() override;

    juce::Rectangle<int> getAvailableArea() const;
    juce::Rectangle<int> getAreaToPointTo() const;
    void pointBoxAtTarget();

    void showOverlay();
    void hideOverlay();

    /** The box shown waits for the window's keys until they have reached it. */
    void awaitKeysForShownBox();
    void stopAwaitingKeys();

    /** Hides the box shown, if any, and tells the listeners why. */
    bool hide (HideReason reason);

    /** Hides the box, closed by the user, when it is still the one shown. */
    void hideIfStillShown (const juce::Component::SafePointer<juce::Component>& box);

    /** Deletes the component later, from the message loop. */
    void retire (std::unique_ptr<juce::Component> component);

    void post (std::function<void (Listener&)> call);

    juce::Component& parent;
    CV_RectangleComponent overlay;
    juce::WeakReference<juce::Component> target;
    std::unique_ptr<CV_CalloutBox> calloutBox;
    std::unique_ptr<juce::Component> content;
    juce::OwnedArray<juce::Component> retired;
    bool stayOpen = false;
    bool onDesktop = false;
    bool awaitingKeys = false;  // the box shown, until the window's keys are known to have reached it
    CalloutId shownId = 0;      // the last one shown
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CV_CalloutPresenter)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_CalloutPresenter)
};
