#include "CV_CalloutPresenter.h"

#include "CV_Accessibility.h"
#include "CV_ListPanelItem.h"
#include "CV_PopupMenu.h"
#include "CV_SimpleMessageBox.h"
#include "CV_TwoOptionMessageBox.h"
#include "CV_WaitingMessageBox.h"

const juce::Colour CV_CalloutPresenter::overlayColour (0x4c000000);

CV_CalloutPresenter::CV_CalloutPresenter (juce::Component& parentComponent)
    : parent (parentComponent),
      overlay (overlayColour)
{
    CV_disableAccessibility (overlay);
    overlay.addMouseListener (this, false);
}

CV_CalloutPresenter::~CV_CalloutPresenter()
{
    JUCE_ASSERT_MESSAGE_THREAD
    hideCurrentCallout();
    stopAwaitingKeys();
    cancelPendingUpdate();
    retired.clear();
    content.reset();
    overlay.removeMouseListener (this);
}

void CV_CalloutPresenter::addListener (Listener* listener)
{
    listeners.add (listener);
}

void CV_CalloutPresenter::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
void CV_CalloutPresenter::showCallout (juce::Component* newContent, juce::Component* newTarget,
                                       bool dismissable, bool shouldBeOnDesktop)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (newContent == nullptr)
        return;

    hide (HideReason::replaced);

    if (newContent != content.get())
    {
        retire (std::move (content));
        content.reset (newContent);
    }

    onDesktop = shouldBeOnDesktop;
    stayOpen = ! dismissable;
    target = newTarget;

    content->setSize (juce::jlimit (0, juce::jmax (0, parent.getWidth() - parentMargin), content->getWidth()),
                      juce::jlimit (0, juce::jmax (0, parent.getHeight() - parentMargin), content->getHeight()));

    if (newTarget != nullptr)
        newTarget->addComponentListener (this);

    calloutBox = std::make_unique<CV_CalloutBox> (*content, getAreaToPointTo(), onDesktop ? nullptr : &parent);
    ++shownId;
    calloutBox->setAlwaysOnTop (true);
    calloutBox->setDismissalMouseClicksAreAlwaysConsumed (dismissable);
    calloutBox->dismissOnEscape = dismissable;
    calloutBox->setArrowSize (newTarget != nullptr ? arrowSize : 0.0f);
    pointBoxAtTarget();
    calloutBox->setName ("CalloutBox");
    calloutBox->addComponentListener (this);

    showOverlay();

    calloutBox->setHasFocusOutline (true);
    calloutBox->setWantsKeyboardFocus (true);
    calloutBox->setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    calloutBox->addKeyListener (this);
    calloutBox->grabKeyboardFocus();
    awaitKeysForShownBox();

    post ([] (Listener& l) { l.calloutShown(); });
}

void CV_CalloutPresenter::showWaitingMessageBox (CV_WaitingMessageBox* box, bool shouldBeOnDesktop)
{
    showCallout (box, nullptr, false, shouldBeOnDesktop);
}

void CV_CalloutPresenter::showSimpleMessageBox (CV_SimpleMessageBox* box, std::function<void()> onConfirm,
                                                bool dismissable, bool shouldBeOnDesktop)
{
    if (box == nullptr)
        return;

    // Hidden first, so that a confirm action may show the next call-out.
    box->confirmButton.onClick = [this, onConfirm = std::move (onConfirm)]
    {
        const auto confirm = onConfirm;
        hide (HideReason::closedByUser);

        if (confirm)
            confirm();
    };

    showCallout (box, nullptr, dismissable, shouldBeOnDesktop);
}

void CV_CalloutPresenter::showTwoOptionMessageBox (CV_TwoOptionMessageBox* box, std::function<void()> onFirst,
                                                   std::function<void()> onSecond, bool shouldBeOnDesktop)
{
    if (box == nullptr)
        return;

    auto makeChoice = [this] (std::function<void()> action)
    {
        return [this, action = std::move (action)]
        {
            const juce::Component::SafePointer<juce::Component> shownBox (calloutBox.get());
            const auto run = action;

            if (run)
                run();

            hideIfStillShown (shownBox);
        };
    };

    box->option1Button.onClick = makeChoice (std::move (onFirst));
    box->option2Button.onClick = makeChoice (std::move (onSecond));

    showCallout (box, nullptr, false, shouldBeOnDesktop);
}

void CV_CalloutPresenter::showMenuList (juce::Component& target, CV_PopupMenu* menu)
{
    if (menu == nullptr)
        return;

    menu->setRowHeight (menuRowHeight);
    menu->selectionCallback = [this] (CV_ListPanel&, CV_ListPanel::Item&) { hide (HideReason::closedByUser); };
    menu->resized();
    menu->setSize (menuWidth, (int) menu->getContentHeight());

    showCallout (menu, &target, true, false);
}

void CV_CalloutPresenter::hideIfStillShown (const juce::Component::SafePointer<juce::Component>& box)
{
    if (box != nullptr && box.getComponent() == calloutBox.get())
        hide (HideReason::closedByUser);
}

bool CV_CalloutPresenter::hideCurrentCallout()
{
    return hide (HideReason::hiddenByProgram);
}

bool CV_CalloutPresenter::hide (HideReason reason)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (calloutBox == nullptr)
        return false;

    // Forgotten first: its own hiding below must not look like a dismissal,
    // and the keys must not go to it any more.
    stopAwaitingKeys();
    auto box = std::move (calloutBox);
    box->removeComponentListener (this);
    box->removeKeyListener (this);

    if (auto* oldTarget = target.get())
        oldTarget->removeComponentListener (this);

    target = nullptr;
    stayOpen = false;

    box->setVisible (false);
    hideOverlay();
    retire (std::move (box));

    post ([callout = shownId, reason] (Listener& l) { l.calloutHidden (callout, reason); });
    return true;
}

//==============================================================================
void CV_CalloutPresenter::awaitKeysForShownBox()
{
    // The box has just taken the focus, yet it may still lose it: the
    // framework lets a component take the focus as soon as the display says
    // that the window has it, but hands the keys out only when the display's
    // own notice of that arrives, which may come later (when the window has
    // just been shown, or the box's grab is what gave the window the keys),
    // or never, until the user picks the window. That notice gives them to
    // the window, or to whatever had them when the window last lost them.
    awaitingKeys = true;
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

void CV_CalloutPresenter::stopAwaitingKeys()
{
    awaitingKeys = false;
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

bool CV_CalloutPresenter::keyPressed (const juce::KeyPress&, juce::Component*)
{
    // A key that reaches the box came after the window's notice of getting
    // the keys (the display sends them in order): the box has them, and
    // wherever the user moves the focus from now on is the user's choice.
    stopAwaitingKeys();
    return false;
}

void CV_CalloutPresenter::globalFocusChanged (juce::Component*)
{
    if (! awaitingKeys || calloutBox == nullptr)
        return;

    // While the box holds the focus the window's notice may still be on its
    // way; while the window lacks the keys there is nothing to hand over yet.
    auto* peer = calloutBox->getPeer();

    if (calloutBox->hasKeyboardFocus (true) || ! calloutBox->isShowing() || peer == nullptr || ! peer->isFocused())
        return;

    // Once only: later moves of the focus are the user's.
    stopAwaitingKeys();
    calloutBox->grabKeyboardFocus();
}

//==============================================================================
juce::Rectangle<int> CV_CalloutPresenter::getAvailableArea() const
{
    return onDesktop ? parent.getScreenBounds() : parent.getLocalBounds();
}

juce::Rectangle<int> CV_CalloutPresenter::getAreaToPointTo() const
{
    if (auto* t = target.get())
        return onDesktop ? t->getScreenBounds() : parent.getLocalArea (t, t->getLocalBounds());

    // A point just above the middle, so that the box hanging below it sits centred.
    const auto area = getAvailableArea();
    return { area.getX() + (area.getWidth() - 1) / 2,
             area.getY() + (area.getHeight() - 1) / 2 - content->getHeight() / 2,
             1, 1 };
}

void CV_CalloutPresenter::pointBoxAtTarget()
{
    if (calloutBox != nullptr)
        calloutBox->updatePosition (getAreaToPointTo(), getAvailableArea());
}

void CV_CalloutPresenter::showOverlay()
{
    if (onDesktop)
    {
        overlay.addToDesktop (0);
        overlay.setVisible (true);
    }
    else
    {
        parent.addAndMakeVisible (overlay);
    }

    overlay.setBounds (getAvailableArea());
    parent.addComponentListener (this);

    // The box is always on top: above the overlay, inside the parent or on the desktop.
    if (onDesktop && calloutBox != nullptr)
        calloutBox->toFront (false);
}

void CV_CalloutPresenter::hideOverlay()
{
    parent.removeComponentListener (this);
    overlay.setVisible (false);

    if (overlay.isOnDesktop())
        overlay.removeFromDesktop();
    else
        parent.removeChildComponent (&overlay);
}

void CV_CalloutPresenter::retire (std::unique_ptr<juce::Component> component)
{
    if (component == nullptr)
        return;

    retired.add (component.release());
    triggerAsyncUpdate();
}

void CV_CalloutPresenter::handleAsyncUpdate()
{
    // Taken out first: a destructor that retires more schedules another round.
    juce::OwnedArray<juce::Component> toDelete;
    toDelete.swapWith (retired);
}

void CV_CalloutPresenter::post (std::function<void (Listener&)> call)
{
    juce::MessageManager::callAsync ([presenter = juce::WeakReference<CV_CalloutPresenter> (this), call = std::move (call)]
    {
        if (auto* p = presenter.get())
            p->listeners.call (call);
    });
}

//==============================================================================
void CV_CalloutPresenter::componentMovedOrResized (juce::Component& component, bool, bool)
{
    if (calloutBox == nullptr)
        return;

    if (&component == &parent)
    {
        overlay.setBounds (getAvailableArea());

        // A centred box stays centred; one that points follows its target.
        pointBoxAtTarget();
    }
    else if (&component == target.get())
    {
        pointBoxAtTarget();
    }
}

void CV_CalloutPresenter::componentVisibilityChanged (juce::Component& component)
{
    // The box hides itself when Escape dismisses it: that ends the call-out as
    // hideCurrentCallout() does, and the box is deleted once its handler is done.
    if (&component == calloutBox.get() && ! component.isVisible())
        hide (HideReason::closedByUser);
}

void CV_CalloutPresenter::mouseDown (const juce::MouseEvent& e)
{
    if (e.originalComponent == &overlay && calloutBox != nullptr && ! stayOpen)
        hide (HideReason::closedByUser);
}
