/*
    Follows each press on a list panel's content. Once the view moves under
    a pointer that is down, what lies under it is no longer what was
    pressed: the press is called off, so that its release clicks neither its
    item nor the button it was made on. The framework's button still hears
    the release; it is kept out of its pressed state, which is what makes a
    release a click.

    Private to the panel. Mouse events and view moves come on the message
    thread.
*/
#pragma once

#include "CV_ListPanel.h"

class CV_ListPanel::PressWatch : public juce::MouseListener
{
public:
    explicit PressWatch (CV_ListPanel& owner);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** The view moved: calls off the press that is down, if any. */
    void viewMoved();

    /** True from the view's move to the release of the press it called off. */
    bool isCalledOff() const noexcept                { return calledOff; }

private:
    void callOff();

    CV_ListPanel& owner;
    bool down = false;
    bool calledOff = false;
    juce::Point<int> viewAtPress;
    juce::WeakReference<juce::Component> pressed;

    JUCE_DECLARE_NON_COPYABLE (PressWatch)
};
