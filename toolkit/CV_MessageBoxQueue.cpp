#include "CV_MessageBoxQueue.h"

#include "CV_SimpleMessageBox.h"

#include <algorithm>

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
    return shown.has_value() && presenter.getShownCalloutId() == shownCallout ? shownBox.getComponent() : nullptr;
}

void CV_MessageBoxQueue::show (const juce::String& title, const juce::String& message, const juce::String& buttonText)
{
    JUCE_ASSERT_MESSAGE_THREAD
    Message next { title, message, buttonText };

    if (isUpOrWaiting (next))
        return;

    waiting.push_back (std::move (next));
    showNextIfFree();
}

void CV_MessageBoxQueue::clear()
{
    JUCE_ASSERT_MESSAGE_THREAD
    waiting.clear();

    if (getShownBox() != nullptr)
        presenter.hideCurrentCallout();

    // Forgotten now, so that the notice of its hiding brings nothing back.
    shown.reset();
    shownCallout = 0;
    shownBox = nullptr;
}

bool CV_MessageBoxQueue::isUpOrWaiting (const Message& message) const
{
    // A box closed or taken away a moment ago is not up, whatever the notice
    // still on its way will say: the user may have read and closed it.
    return (getShownBox() != nullptr && *shown == message)
        || std::find (waiting.begin(), waiting.end(), message) != waiting.end();
}

void CV_MessageBoxQueue::removeWaiting (const Message& message)
{
    waiting.erase (std::remove (waiting.begin(), waiting.end(), message), waiting.end());
}

void CV_MessageBoxQueue::calloutHidden (CV_CalloutPresenter::CalloutId callout, CV_CalloutPresenter::HideReason reason)
{
    if (shown.has_value() && callout == shownCallout)
    {
        if (reason != CV_CalloutPresenter::HideReason::closedByUser)
        {
            // The same message may have come while its box was away: it
            // goes back once, ahead of the others.
            removeWaiting (*shown);
            waiting.push_front (*shown);
        }

        shown.reset();
        shownCallout = 0;
        shownBox = nullptr;
    }

    showNextIfFree();
}

void CV_MessageBoxQueue::showNextIfFree()
{
    // A box closed a moment ago counts as shown until the presenter's notice
    // says how it ended: a box of its own that comes back goes first.
    if (shown.has_value() || waiting.empty() || presenter.isShowingCallout())
        return;

    shown = waiting.front();
    waiting.pop_front();

    auto* box = new CV_SimpleMessageBox (shown->title, shown->text, shown->buttonText, themes);
    shownBox = box;
    presenter.showSimpleMessageBox (box, {}, true, false);
    shownCallout = presenter.getShownCalloutId();
}
