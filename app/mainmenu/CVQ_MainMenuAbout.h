/*
    The main menu's "About" page: the program's name, its version line and
    the credits, with the notices of the libraries and fonts the program is
    built with. A passive view: the controller gives it the version text.
    Message thread only.
*/
#pragma once

#include "CV_Component.h"
#include "CV_FormattedText.h"
#include "CV_TextEditor.h"

class CVQ_MainMenuAbout : public CV_Component
{
public:
    explicit CVQ_MainMenuAbout (CV_GraphicThemes& themes);
    ~CVQ_MainMenuAbout() override;

    /** Shows "Version: " in bold followed by the text. */
    void setVersion (const juce::String& version);

    /** The version text the controller passes: "1.0.11 (288)". */
    static juce::String getVersionText();

    /** The credits as the page shows them. */
    static juce::String getCreditsText();

    void resized() override;
    void refresh() override;
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    CV_FormattedText titleLabel;
    CV_FormattedText versionLabel;
    CV_FormattedText creditsLabel;
    CV_TextEditor creditsEditor;

private:
    /** Where the credits box goes in what the column leaves for it. */
    juce::Rectangle<int> getCreditsBounds (juce::Rectangle<int> area) const;

    juce::LookAndFeel_V4 creditsLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_MainMenuAbout)
};
