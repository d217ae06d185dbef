#include "CV_WaitingMessageBox.h"

#include "CV_Constants.h"
#include "CV_Icons.h"

CV_WaitingMessageBox::CV_WaitingMessageBox (const juce::String& title, const juce::String& message,
                                            CV_GraphicThemes& registry)
    : CV_MessageBox ("Waiting Message Box", title, message, registry),
      spinner (CV_Icons::createSpinnerIcon(), 0.5f, juce::Colour (0xff000000), registry)
{
    // The spinner follows the theme by itself from the next change on.
    spinner.setColour (themes.getColour (ThemeIds::labelMainColour));
    spinner.setSpinning (true);
    finishConstruction();
}

CV_WaitingMessageBox::~CV_WaitingMessageBox() = default;
