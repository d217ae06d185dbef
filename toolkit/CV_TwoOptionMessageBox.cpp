/*
 * Lays out the two option buttons of a two-choice message box side by side in the row that the
 * base class hands over, with option 1 in the right half and option 2 in the left.
 */
#include "CV_TwoOptionMessageBox.h"

CV_TwoOptionMessageBox::CV_TwoOptionMessageBox (const juce::String& title, const juce::String& message,
                                                const juce::String& option1Text, const juce::String& option2Text,
                                                CV_GraphicThemes& registry)
    : CV_MessageBox ("Simple Message Box", title, message, registry),
      option1Button (option1Text, "Option 1 Button"),
      option2Button (option2Text, "Option 2 Button")
{
    // Runs only once both buttons are built, since they are the controls that getControls returns.
    finishConstruction();
}

CV_TwoOptionMessageBox::~CV_TwoOptionMessageBox() = default;

void CV_TwoOptionMessageBox::layoutControls (juce::Rectangle<int> row)
{
    // With an odd width the left half is the wider by one pixel.
    const auto right = row.removeFromRight ((int) (row.getWidth() * 0.5));
    // In a 201-pixel row, option 1 gets the right 100 pixels and option 2 the remaining 101.
    placeControl (option1Button, right);
    placeControl (option2Button, row);
}
