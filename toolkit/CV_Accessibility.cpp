/*
 * Applies one accessible flag to screen-reader visibility, keyboard focus, focus on click and the
 * focus outline alike, and titles the component with its current name.
 */
#include "CV_Accessibility.h"

void CV_setAccessibility (juce::Component& component, bool accessible, const juce::String& description)
{
    component.setAccessible (accessible);
    // The name is copied once here, so renaming the component later leaves the title unchanged.
    component.setTitle (component.getName());
    component.setDescription (description);
    component.setWantsKeyboardFocus (accessible);
    component.setMouseClickGrabsKeyboardFocus (accessible);
    component.setHasFocusOutline (accessible);
}

void CV_disableAccessibility (juce::Component& component, const juce::String& description)
{
    CV_setAccessibility (component, false, description);
}
