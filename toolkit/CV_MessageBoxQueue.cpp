#include "CV_MessageBoxQueue.h"

#include "CV_SimpleMessageBox.h"

CV_MessageBoxQueue::CV_MessageBoxQueue (CV_CalloutPresenter& p, CV_GraphicThemes& t)
    : presenter (p), themes (t)
{
    presenter.addListener (this);
}

CV_MessageBoxQueue::~CV_MessageBoxQueue()
{
    JUCE_ASSERT_MESSAGE_THREAD
    presenter.removeListener (this);
}

juce::Component* CV_MessageBoxQueue::getShownBox() const noexcept
{
    auto* box = shownBox.getComponent();
    return box != nullptr && presenter.isShowingCallout() && presenter.getContent() == box ? box : nullptr;
}

void CV_MessageBoxQueue::show (const juce::String& title, const juce::String& message, const juce::String& buttonText)
{
    JUCE_ASSERT_MESSAGE_THREAD
    waiting.push_back ({ title, message, buttonText });

    // The presenter may have become free since the last notice: what was
    // shown is settled before the turn is given.
    settleShownBox();
    showNextIfFree();
}

void CV_MessageBoxQueue::calloutHidden()
{
    settleShownBox();
    showNextIfFree();
}

void CV_MessageBoxQueue::settleShownBox()
{
    if (! shown.has_value() || getShownBox() != nullptr)
        return;

    // The presenter keeps the content of the last call-out after hiding it,
    // and lets it go only for the next one. A box still held was closed by
    // the user (a click beside it, Escape); one let go was replaced, unless
    // its button had been pressed before.
    auto* box = shownBox.getComponent();
    const bool closed = confirmed || (box != nullptr && presenter.getContent() == box);

    if (! closed)
        waiting.push_front (*shown);

    shown.reset();
    shownBox = nullptr;
    confirmed = false;
}

void CV_MessageBoxQueue::showNextIfFree()
{
    if (shown.has_value() || waiting.empty() || presenter.isShowingCallout())
        return;

    shown = waiting.front();
    waiting.pop_front();

    auto* box = new CV_SimpleMessageBox (shown->title, shown->text, shown->buttonText, themes);
    shownBox = box;
    confirmed = false;

    // The presenter, which owns the box, may outlive this queue.
    presenter.showSimpleMessageBox (box, [weak = juce::WeakReference<CV_MessageBoxQueue> (this),
                                          pressed = juce::Component::SafePointer<juce::Component> (box)]
    {
        if (auto* queue = weak.get(); queue != nullptr && pressed != nullptr && queue->shownBox.getComponent() == pressed.getComponent())
            queue->confirmed = true;
    }, true, false);
}
