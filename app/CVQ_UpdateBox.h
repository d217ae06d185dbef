/*
    The box shown while the program's own update downloads: a title, a
    message, a turning spinner and a Cancel button. On a slow line the
    download may take long; Cancel lets the user leave it and go on with
    the version the program has.

    Like the toolkit's boxes it only builds and lays out its contents: its
    owner gives Cancel its action and hides the box through the callout
    presenter. Message thread only.
*/
#pragma once

#include "CV_IconComponent.h"
#include "CV_MessageBox.h"
#include "CV_TextButton.h"

class CVQ_UpdateBox : public CV_MessageBox
{
public:
    /** The spinner turns from the start. */
    CVQ_UpdateBox (const juce::String& title, const juce::String& message, CV_GraphicThemes& themes);
    ~CVQ_UpdateBox() override;

    const CV_IconComponent& getSpinner() const noexcept     { return spinner; }

    CV_TextButton cancelButton;

private:
    std::vector<juce::Component*> getControls() override     { return { &spinner, &cancelButton }; }
    void layoutControls (juce::Rectangle<int> row) override;

    CV_IconComponent spinner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_UpdateBox)
};
