/*
    The first-run page of the main menu's "Plugins, Formats & Path" section:
    it greets the user, says what the program does, asks for the
    installation folders and plug-in formats first and warns that they hold
    for every product. Its one button, "Next", is wired by the menu
    controller. Message thread only.
*/
#pragma once

#include "CV_Component.h"
#include "CV_FormattedText.h"
#include "CV_ListPanel.h"
#include "CV_TextButton.h"

class CVQ_MainMenuWelcome : public CV_Component
{
public:
    explicit CVQ_MainMenuWelcome (CV_GraphicThemes& themes);
    ~CVQ_MainMenuWelcome() override;

    void resized() override;
    void refresh() override;
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    /** The texts in the order they are shown. */
    std::vector<CV_FormattedText*> getTexts();

    CV_TextButton nextButton;
    CV_FormattedText titleLabel;
    CV_FormattedText subtitleLabel;
    CV_FormattedText text1Label;
    CV_FormattedText text2Label;
    CV_FormattedText title2Label;
    CV_FormattedText subtitle2Label;
    CV_FormattedText text3Label;

    /** Shows the texts without owning them; declared last, so it goes first. */
    CV_ListPanel list;

private:
    void applyColours (CV_GraphicThemes::Theme* theme);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_MainMenuWelcome)
};
