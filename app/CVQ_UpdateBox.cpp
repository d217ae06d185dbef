#include "CVQ_UpdateBox.h"

#include "CV_Constants.h"
#include "CV_Icons.h"

CVQ_UpdateBox::CVQ_UpdateBox (const juce::String& title, const juce::String& message, CV_GraphicThemes& registry)
    : CV_MessageBox ("Waiting Message Box", title, message, registry),
      cancelButton ("Cancel", "Cancel Button"),
      spinner (CV_Icons::createSpinnerIcon(), 0.5f, juce::Colour (0xff000000), registry)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The spinner follows the theme by itself from the next change on.
    spinner.setColour (themes.getColour (ThemeIds::labelMainColour));
    spinner.setSpinning (true);
    finishConstruction();
}

CVQ_UpdateBox::~CVQ_UpdateBox() = default;

void CVQ_UpdateBox::layoutControls (juce::Rectangle<int> row)
{
    // As the two-option box places its buttons: the action on the right.
    const auto right = row.removeFromRight ((int) (row.getWidth() * 0.5));
    placeControl (cancelButton, right);
    placeControl (spinner, row);
}
