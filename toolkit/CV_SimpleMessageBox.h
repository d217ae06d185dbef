/*
    A message box with one confirm button: the log-out refusal, error
    messages. The callout presenter gives the button its action.
*/
#pragma once

#include "CV_MessageBox.h"
#include "CV_TextButton.h"

class CV_SimpleMessageBox : public CV_MessageBox
{
public:
    CV_SimpleMessageBox (const juce::String& title, const juce::String& message,
                         const juce::String& buttonText, CV_GraphicThemes& themes);
    ~CV_SimpleMessageBox() override;

    CV_TextButton confirmButton;

private:
    std::vector<juce::Component*> getControls() override     { return { &confirmButton }; }
    void layoutControls (juce::Rectangle<int> row) override  { placeControl (confirmButton, row); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_SimpleMessageBox)
};
