/*
    Opens the main menu at a section, keeps the page titles for Back and binds
    the menu's pages to the account and the settings. (Skeleton: filled in by
    the menu's own change.)
*/
#pragma once

#include "CVQ_MainMenu.h"
#include "CV_CalloutPresenter.h"
#include "CV_NavigationInstructions.h"
#include "CV_PageFrame.h"
#include "Manager.h"

class CVQ_MainMenuController : public juce::ReferenceCountedObject
{
public:
    CVQ_MainMenuController (CVQ_MainMenu& mainMenu, CV_PageFrame& pageFrame,
                            CV_NavigationInstructions& navigation, Manager& manager,
                            CV_GraphicThemes& themes, CV_CalloutPresenter& presenter);
    ~CVQ_MainMenuController() override;

    /** Opens the named section, or the root page for any other name. */
    void jumpToSection (const juce::String& section);

private:
    CVQ_MainMenu& mainMenu;
    CV_PageFrame& pageFrame;
    CV_NavigationInstructions& navigation;
    Manager& manager;
    CV_GraphicThemes& themes;
    CV_CalloutPresenter& presenter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_MainMenuController)
};
