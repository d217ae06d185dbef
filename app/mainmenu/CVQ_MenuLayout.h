/*
    Layout shared by the main menu's pages: a setting's row, a label with
    its switch on the right, as the General and the GUI settings pages
    stack them. Message thread only, like the pages that call it.
*/
#pragma once

#include "CV_Label.h"
#include "CV_SwitchToggle.h"

class CVQ_MenuLayout
{
public:
    /** Takes a 30-pixel row off the top of the area, puts the switch in its
        right 50 pixels and the label to its left, then leaves an 8-pixel gap.
        A row whose label or switch is not shown on the page takes no room.
    */
    static void layOutSwitchRow (juce::Component& page, juce::Rectangle<int>& area,
                                 CV_Label& label, CV_SwitchToggle& toggle);

private:
    CVQ_MenuLayout() = delete;
};
