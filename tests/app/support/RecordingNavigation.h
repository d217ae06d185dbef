/*
    A navigation that does nothing but write down what it was asked: the
    pages in order, and each call as "page|argument|...".
*/
#pragma once

#include "CV_NavigationInstructions.h"

namespace apptest
{

class RecordingNavigation : public CV_NavigationInstructions
{
public:
    void navigate (juce::String page, juce::StringArray arguments) override
    {
        pages.add (page);
        arguments.insert (0, page);
        calls.add (arguments.joinIntoString ("|"));
    }

    juce::StringArray pages, calls;
};

} // namespace apptest
