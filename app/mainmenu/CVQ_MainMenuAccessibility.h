/*
    The main menu's "Accessibility" page (GUI settings): the switch for the
    keyboard-focus outlines. The dark-mode switch is built and bound by the
    controller like the other but kept off the page. A passive view: the
    controller binds both switches to the user settings and reacts to them.
    Message thread only.
*/
#pragma once

#include "CV_Component.h"
#include "CV_Label.h"
#include "CV_SwitchToggle.h"

class CVQ_MainMenuAccessibility : public CV_Component
{
public:
    explicit CVQ_MainMenuAccessibility (CV_GraphicThemes& themes);
    ~CVQ_MainMenuAccessibility() override;

    void resized() override;
    void refresh() override;
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    CV_SwitchToggle darkModeToggle;
    CV_Label darkModeLabel;
    CV_SwitchToggle outlineFocusToggle;
    CV_Label outlineFocusLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_MainMenuAccessibility)
};
