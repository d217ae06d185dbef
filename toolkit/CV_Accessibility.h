/*
    One call that sets every accessibility and keyboard-focus property of a
    component together, so that what a screen reader announces, what takes
    the keyboard and what draws a focus outline never disagree.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Title from the component's name, the given description; accessible or not,
    and with it keyboard focus, focus on click and the focus outline.
*/
void CV_setAccessibility (juce::Component& component, bool accessible, const juce::String& description);

/** Hides a decorative component from accessibility and the keyboard. */
void CV_disableAccessibility (juce::Component& component, const juce::String& description = {});
