/*
    Wires the header's buttons to the menu, the About section and the account
    call-out, and keeps the user's name, picture and unread count up to date.
    (Skeleton: filled in by the header's own change.)
*/
#pragma once

#include "CVQ_Header.h"
#include "CV_CalloutPresenter.h"
#include "CV_NavigationInstructions.h"
#include "Manager.h"

class CVQ_HeaderController : public juce::ReferenceCountedObject
{
public:
    CVQ_HeaderController (CVQ_Header& header, CV_NavigationInstructions& navigation,
                          Manager& manager, CV_CalloutPresenter& presenter);
    ~CVQ_HeaderController() override;

private:
    CVQ_Header& header;
    CV_NavigationInstructions& navigation;
    Manager& manager;
    CV_CalloutPresenter& presenter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_HeaderController)
};
