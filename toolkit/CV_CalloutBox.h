/*
    The framework's call-out box as the callout presenter uses it: Escape
    dismisses it only while dismissOnEscape is set, and a box that is not to
    be dismissed ignores every attempt, whatever the framework box would do
    by default. With dismissal clicks consumed, as the presenter sets them
    for a dismissable box, the framework lets Escape act only once the box
    has stood for 200 ms, so that the key that opened it cannot close it.

    The keys stay in the box while it is up: Tab and Shift+Tab go from the
    box itself to its first or last focusable component and round them from
    there, never to the parent's components behind the presenter's overlay,
    which the framework would otherwise take for the box's next ones.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CV_CalloutBox : public juce::CallOutBox
{
public:
    /** The content is not owned. With a parent the area is in its coordinates,
        without one the box goes on the desktop and the area is on the screen.
    */
    CV_CalloutBox (juce::Component& content, juce::Rectangle<int> areaToPointTo, juce::Component* parent);
    ~CV_CalloutBox() override;

    /** Escape dismisses the box while dismissOnEscape is set; other keys are never consumed. */
    bool keyPressed (const juce::KeyPress&) override;

    /** Does nothing unless dismissOnEscape is set. */
    void inputAttemptWhenModal() override;

    /** The framework's keyboard order, kept inside the box. */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    bool dismissOnEscape = true;

private:
    class KeysInside;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_CalloutBox)
};
