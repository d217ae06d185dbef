#include "CVQ_MainMenuController.h"

CVQ_MainMenuController::CVQ_MainMenuController (CVQ_MainMenu& mm, CV_PageFrame& f,
                                                CV_NavigationInstructions& n, Manager& m,
                                                CV_GraphicThemes& t, CV_CalloutPresenter& p)
    : mainMenu (mm), pageFrame (f), navigation (n), manager (m), themes (t), presenter (p)
{
}

CVQ_MainMenuController::~CVQ_MainMenuController() = default;

void CVQ_MainMenuController::jumpToSection (const juce::String&)
{
}
