#include "CVQ_MainMenu.h"

CVQ_MainMenu::CVQ_MainMenu (CV_GraphicThemes& themesToUse)
    : CV_Component ("Main Menu", themesToUse)
{
}

CVQ_MainMenu::~CVQ_MainMenu() = default;
