/*
    A message box without buttons that shows a turning spinner while some
    work lasts, such as the download of the application's update. Its owner
    hides it through the callout presenter when the work ends.
*/
#pragma once

#include "CV_IconComponent.h"
#include "CV_MessageBox.h"

class CV_WaitingMessageBox : public CV_MessageBox
{
public:
    /** The spinner turns from the start. */
    CV_WaitingMessageBox (const juce::String& title, const juce::String& message, CV_GraphicThemes& themes);
    ~CV_WaitingMessageBox() override;

    const CV_IconComponent& getSpinner() const noexcept     { return spinner; }

private:
    std::vector<juce::Component*> getControls() override     { return { &spinner }; }
    void layoutControls (juce::Rectangle<int> row) override  { placeControl (spinner, row); }

    CV_IconComponent spinner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_WaitingMessageBox)
};
