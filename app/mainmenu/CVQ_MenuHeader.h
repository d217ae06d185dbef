/*
    The bar at the top of the main menu: "Back" at the left (only while a
    page lies below the current one), the page title centred across the
    whole bar, and "Done" at the right. A passive view: the menu controller
    sets the title, the flag for Back and both buttons' actions.
    Message thread only.
*/
#pragma once

#include "CV_Component.h"
#include "CV_Label.h"
#include "CV_TextButton.h"

class CVQ_MenuHeader : public CV_Component
{
public:
    /** The widest either button gets. */
    static constexpr int buttonWidth = 100;

    /** The margin around the buttons and the title. */
    static constexpr int margin = 8;

    explicit CVQ_MenuHeader (CV_GraphicThemes& themes);
    ~CVQ_MenuHeader() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows Back while showBackButton is set, then the title and Done. */
    void refresh() override;

    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    CV_TextButton backButton;
    CV_TextButton doneButton;
    CV_Label titleLabel;

    /** Read by refresh(): Back shows only while this is true. */
    bool showBackButton = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_MenuHeader)
};
