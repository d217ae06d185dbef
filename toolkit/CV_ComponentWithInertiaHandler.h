/*
    A component that owns a drag-to-scroll momentum handler for its content.
    Children that take drags of their own (a nested list, a slider) find the
    handler of the scroller around them here, to pause its momentum while
    they handle the drag.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "CV_ViewportInertialHandler.h"

class CV_ComponentWithInertiaHandler : public juce::Component
{
public:
    using juce::Component::Component;
    ~CV_ComponentWithInertiaHandler() override;

    /** The handler that scrolls this component's content; nullptr when it has none. */
    virtual CV_ViewportInertialHandler* getInertiaHandler()     { return nullptr; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_ComponentWithInertiaHandler)
};
