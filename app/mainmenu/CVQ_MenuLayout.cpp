/*
 * Places one label-and-switch row on a page and shrinks the caller's area by it, so successive
 * calls stack rows downward.
 */
#include "CVQ_MenuLayout.h"

void CVQ_MenuLayout::layOutSwitchRow (juce::Component& page, juce::Rectangle<int>& area,
                                      CV_Label& label, CV_SwitchToggle& toggle)
{
    if (label.getParentComponent() != &page || toggle.getParentComponent() != &page)
        return;

    auto strip = area.removeFromTop (30);
    toggle.setBounds (strip.removeFromRight (50));
    label.setBounds (strip.withTrimmedRight (8));
    area.removeFromTop (8);
}
