#include "CV_ListPanelPressWatch.h"

CV_ListPanel::PressWatch::PressWatch (CV_ListPanel& ownerPanel) : owner (ownerPanel) {}

void CV_ListPanel::PressWatch::mouseDown (const juce::MouseEvent& e)
{
    down = true;
    calledOff = false;
    viewAtPress = owner.getViewport().getViewPosition();
    pressed = e.originalComponent;
}

void CV_ListPanel::PressWatch::mouseDrag (const juce::MouseEvent&)
{
    // The button has just taken its pressed state back for the pointer over it.
    if (calledOff)
        callOff();
}

void CV_ListPanel::PressWatch::mouseUp (const juce::MouseEvent&)
{
    // Heard after the pressed component and its item have handled the release.
    down = false;
    calledOff = false;
    pressed = nullptr;
}

void CV_ListPanel::PressWatch::viewMoved()
{
    if (down && owner.getViewport().getViewPosition() != viewAtPress)
        callOff();
}

void CV_ListPanel::PressWatch::callOff()
{
    calledOff = true;

    if (auto* button = dynamic_cast<juce::Button*> (pressed.get()))
        button->setState (juce::Button::buttonNormal);
}
