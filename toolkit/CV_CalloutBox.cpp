#include "CV_CalloutBox.h"

CV_CalloutBox::CV_CalloutBox (juce::Component& content, juce::Rectangle<int> areaToPointTo, juce::Component* parent)
    : juce::CallOutBox (content, areaToPointTo, parent)
{
}

CV_CalloutBox::~CV_CalloutBox() = default;

bool CV_CalloutBox::keyPressed (const juce::KeyPress& key)
{
    if (! dismissOnEscape || ! key.isKeyCode (juce::KeyPress::escapeKey))
        return false;

    inputAttemptWhenModal();
    return true;
}

void CV_CalloutBox::inputAttemptWhenModal()
{
    // The framework box hides itself at once on an attempt outside its target
    // area unless clicks are consumed: a box that must stay open never lets
    // it get that far.
    if (dismissOnEscape)
        juce::CallOutBox::inputAttemptWhenModal();
}
