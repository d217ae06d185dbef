/*
    The first page of the main menu: the list of its sections, which the
    menu controller fills. Message thread only.
*/
#pragma once

#include "CVQ_MenuList.h"

class CVQ_MainMenuRoot : public CV_Component
{
public:
    explicit CVQ_MainMenuRoot (CV_GraphicThemes& themes);
    ~CVQ_MainMenuRoot() override;

    void resized() override;
    void refresh() override;

    CVQ_MenuList menuList;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_MainMenuRoot)
};
