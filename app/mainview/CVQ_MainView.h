/*
    The product page: its title, Refresh and Install All, and the list of
    family headers and product rows. (Skeleton: filled in by the product
    list's own change.)
*/
#pragma once

#include "CV_Component.h"
#include "CV_ListPanel.h"

class CVQ_MainView : public CV_Component
{
public:
    explicit CVQ_MainView (CV_GraphicThemes& themes);
    ~CVQ_MainView() override;

    void resized() override;

    /** The family headers and product rows; the controller fills it. */
    CV_ListPanel list;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_MainView)
};
