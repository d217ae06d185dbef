/*
    How a controller asks for another page: by the page's name and a few
    arguments whose meaning belongs to the page. The application's main
    component answers it.
*/
#pragma once

#include <juce_core/juce_core.h>

class CV_NavigationInstructions
{
public:
    virtual ~CV_NavigationInstructions() = default;

    virtual void navigate (juce::String page, juce::StringArray arguments) = 0;
};
