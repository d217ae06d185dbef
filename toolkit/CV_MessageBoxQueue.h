/*
    Simple message boxes that wait their turn on a callout presenter.

    A message is shown at once when the presenter shows nothing; otherwise
    it waits, behind those that came before it, until the presenter is free
    again: the user has closed the box, the call-out or the menu that was
    up. So no message is dropped, none takes the place of what the user
    opened, and an open box is never replaced by the next one. Each message
    is shown as it came, also when it says the same as another.

    A box of the queue that something else has taken the place of before
    the user closed it (another part of the program showing a call-out of
    its own) is shown again once the presenter is free.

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
        shown now when the presenter is free, else when its turn comes.
    */
    void show (const juce::String& title, const juce::String& message, const juce::String& buttonText);

    /** The messages not shown yet. */
    int getNumWaiting() const noexcept              { return (int) waiting.size(); }

    /** The box of this queue that the presenter shows now, or nullptr. */
    juce::Component* getShownBox() const noexcept;

private:
    struct Message
    {
        juce::String title, text, buttonText;
    };

    // CV_CalloutPresenter::Listener: message thread, posted after a hide.
    void calloutHidden() override;

    /** Forgets the box last shown once it is off the screen: closed by the
        user, or put back at the front of the queue when something else took
        its place.
    */
    void settleShownBox();
    void showNextIfFree();

    CV_CalloutPresenter& presenter;
    CV_GraphicThemes& themes;
    std::deque<Message> waiting;

    // The message whose box the presenter was given last, until it is settled.
    std::optional<Message> shown;
    juce::Component::SafePointer<juce::Component> shownBox;
    bool confirmed = false;     // its button was pressed

    JUCE_DECLARE_WEAK_REFERENCEABLE (CV_MessageBoxQueue)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_MessageBoxQueue)
};
