/*
    The strip above the product list: the logo, the user's name and picture,
    and the menu button. (Skeleton: filled in by the header's own change.)
*/
#pragma once

#include "CV_Component.h"

class CVQ_Header : public CV_Component
{
public:
    explicit CVQ_Header (CV_GraphicThemes& themes);
    ~CVQ_Header() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_Header)
};
