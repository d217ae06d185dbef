/*
    A message box that asks the user to choose between two options, such as
    reinstalling instruments or not. Option 1's button sits on the right,
    option 2's on the left. The callout presenter gives the buttons their
    actions; owners may recolour them.
*/
#pragma once

#include "CV_MessageBox.h"
#include "CV_TextButton.h"

class CV_TwoOptionMessageBox : public CV_MessageBox
{
public:
    CV_TwoOptionMessageBox (const juce::String& title, const juce::String& message,
                            const juce::String& option1Text, const juce::String& option2Text,
                            CV_GraphicThemes& themes);
    ~CV_TwoOptionMessageBox() override;

    CV_TextButton option1Button, option2Button;

private:
    std::vector<juce::Component*> getControls() override     { return { &option1Button, &option2Button }; }
    void layoutControls (juce::Rectangle<int> row) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_TwoOptionMessageBox)
};
