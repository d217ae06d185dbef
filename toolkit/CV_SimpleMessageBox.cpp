/*
 * Builds a message box whose single control row holds one confirm button, named after the caller's
 * button text.
 */
#include "CV_SimpleMessageBox.h"

CV_SimpleMessageBox::CV_SimpleMessageBox (const juce::String& title, const juce::String& message,
                                          const juce::String& buttonText, CV_GraphicThemes& registry)
    : CV_MessageBox ("Simple Message Box", title, message, registry),
      confirmButton (buttonText, "Confirm Button")
{
    // Runs in this constructor rather than the base's, since only here do confirmButton and this
    // class's overrides exist.
    finishConstruction();
}

CV_SimpleMessageBox::~CV_SimpleMessageBox() = default;
