/*
    The main menu in the side panel: its header with Back and Done, and the
    stack of pages. (Skeleton: filled in by the menu's own change.)
*/
#pragma once

#include "CV_Component.h"

class CVQ_MainMenu : public CV_Component
{
public:
    explicit CVQ_MainMenu (CV_GraphicThemes& themes);
    ~CVQ_MainMenu() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_MainMenu)
};
