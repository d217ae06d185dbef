/*
    Simple message boxes that wait their turn on a callout presenter.

    A message is shown at once when the presenter shows nothing; otherwise
    it waits, behind those that came before it, until the presenter is free
    again: the user has closed the box, the call-out or the menu that was
    up. So none takes the place of what the user opened, and an open box is
    never replaced by the next one. A message that says exactly what this
    queue's box up now or one of its waiting messages says (title, text and
    button) is not queued again: it would tell nothing new, and a burst of
    the same failure would leave one box per failure to close. Any other
    message waits for its turn, however many wait; and once the user has
    closed a box, the same message may come again.

    Only the user ends a message (its button, a click beside its box or
    Escape), or the owner, once what the messages say no longer holds
    (clear()). A box that something else took the place of (another part of the
    program showing a call-out of its own), or that the program hid (a
    logout hides whatever is shown), was not read: it goes back ahead of the
    waiting messages and is shown again when its turn comes. The presenter
    says which of its call-outs was hidden and why, as decided when it
    happened, so what it shows by the time the queue hears of it does not
    matter.

    Several queues may share one presenter: each shows only while the
    presenter is free, so none replaces another's box.

    Message thread only. The presenter tells of a hidden call-out through a
    posted call, so the next box comes in a message of its own, after the
    event that closed the last one has returned.
*/
#pragma once

#include "CV_CalloutPresenter.h"

#include <deque>
#include <optional>

class CV_GraphicThemes;

class CV_MessageBoxQueue : private CV_CalloutPresenter::Listener
{
public:
    /** The presenter and the themes must outlive the queue. */
    CV_MessageBoxQueue (CV_CalloutPresenter& presenter, CV_GraphicThemes& themes);

    /** Messages still waiting are dropped; a box shown stays with the presenter. */
    ~CV_MessageBoxQueue() override;

    /** A simple message box with this title, message and button text,
        dismissable (its button, a click beside it or Escape closes it),
        shown now when the presenter is free, else when its turn comes;
        nothing when the same message is up or waits already.
    */
    void show (const juce::String& title, const juce::String& message, const juce::String& buttonText);

    /** Drops the messages waiting and takes this queue's box off the screen
        for good: what they say no longer holds (the page they speak of has
        gone).
    */
    void clear();

    /** The messages not shown yet. */
    int getNumWaiting() const noexcept              { return (int) waiting.size(); }

    /** The box of this queue that the presenter shows now, or nullptr. */
    juce::Component* getShownBox() const noexcept;

private:
    struct Message
    {
        juce::String title, text, buttonText;

        bool operator== (const Message& other) const
        {
            return title == other.title && text == other.text && buttonText == other.buttonText;
        }
    };

    // CV_CalloutPresenter::Listener: message thread, posted after a hide.
    void calloutHidden (CV_CalloutPresenter::CalloutId callout, CV_CalloutPresenter::HideReason reason) override;

    void showNextIfFree();
    bool isUpOrWaiting (const Message&) const;
    void removeWaiting (const Message&);

    CV_CalloutPresenter& presenter;
    CV_GraphicThemes& themes;
    std::deque<Message> waiting;

    // The message whose box the presenter was given last, until the
    // presenter has told how that call-out ended.
    std::optional<Message> shown;
    CV_CalloutPresenter::CalloutId shownCallout = 0;
    juce::Component::SafePointer<juce::Component> shownBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_MessageBoxQueue)
};
