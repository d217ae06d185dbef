/*
 * Shows the menu list over the whole page; refresh() adds the list, sizes it and applies the
 * current theme.
 */
#include "CVQ_MainMenuRoot.h"

CVQ_MainMenuRoot::CVQ_MainMenuRoot (CV_GraphicThemes& themesToUse)
    : CV_Component ("Main Menu Root", themesToUse),
      menuList (themesToUse)
{
    refresh();
}

CVQ_MainMenuRoot::~CVQ_MainMenuRoot() = default;

void CVQ_MainMenuRoot::refresh()
{
    addAndMakeVisible (menuList);
    resized();
    applyCurrentTheme();
}

void CVQ_MainMenuRoot::resized()
{
    menuList.setBounds (getLocalBounds());
}
