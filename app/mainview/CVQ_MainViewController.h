/*
    Fills the product page from the backend's catalogue and starts installs,
    updates and uninstalls. (Skeleton: filled in by the product list's own
    change.)
*/
#pragma once

#include "CVQ_MainView.h"
#include "CV_CalloutPresenter.h"
#include "CV_NavigationInstructions.h"
#include "CV_PageFrame.h"
#include "Manager.h"

class CVQ_MainViewController : public juce::ReferenceCountedObject
{
public:
    CVQ_MainViewController (CVQ_MainView& view, CV_PageFrame& pageFrame,
                            CV_NavigationInstructions& navigation, Manager& manager,
                            CV_GraphicThemes& themes, CV_CalloutPresenter& presenter);
    ~CVQ_MainViewController() override;

private:
    CVQ_MainView& view;
    CV_PageFrame& pageFrame;
    CV_NavigationInstructions& navigation;
    Manager& manager;
    CV_GraphicThemes& themes;
    CV_CalloutPresenter& presenter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_MainViewController)
};
