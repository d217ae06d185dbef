/*
 * Builds the accessibility page from two rows, each a label with a switch, and refresh shows only
 * the focus-outline row. Each switch takes its accessible title from its label's text, and the
 * labels are hidden from accessibility so that each row is announced once. themeChanged recolours
 * both labels and lays the rows out again.
 */
#include "CVQ_MainMenuAccessibility.h"

#include "CVQ_MenuLayout.h"
#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"

namespace
{
    CV_Label::Style rowStyle()
    {
        // This grey is only the starting colour; themeChanged replaces it with the theme's
        // secondary label colour.
        return { juce::Colour (0xffb6b6b6), juce::Justification::centredLeft, CV_Fonts::getFont (20.0f, CV_Fonts::regular) };
    }
}

CVQ_MainMenuAccessibility::CVQ_MainMenuAccessibility (CV_GraphicThemes& t)
    : CV_Component ("Main Menu Acessibility", t),
      darkModeToggle ("Dark Mode Toggle"),
      darkModeLabel ("Enable Dark Mode", rowStyle(), "Enable Dark Mode Label"),
      outlineFocusToggle ("Focus Outline Toggle"),
      outlineFocusLabel ("Enable Outline Focus", rowStyle(), "Enable Outline Focus Label")
{
    // The titles copy the label text once, here, so later changes to a label's text do not reach
    // its switch.
    CV_setAccessibility (outlineFocusToggle, true, outlineFocusLabel.getText());
    CV_setAccessibility (darkModeToggle, true, darkModeLabel.getText());
    CV_setAccessibility (outlineFocusLabel, false, {});
    CV_setAccessibility (darkModeLabel, false, {});

    refresh();
}

CVQ_MainMenuAccessibility::~CVQ_MainMenuAccessibility() = default;

void CVQ_MainMenuAccessibility::refresh()
{
    // The dark mode follows the settings file only: the page offers no switch for it.
    setComponentsVisible (false, { &darkModeLabel, &darkModeToggle });
    setComponentsVisible (true, { &outlineFocusLabel, &outlineFocusToggle });
    applyCurrentTheme();
}

void CVQ_MainMenuAccessibility::resized()
{
    auto area = getLocalBounds().reduced (8);
    area.removeFromLeft (16);
    area.removeFromTop (40);

    // Inside an 8-pixel margin, with 16 more on the left and 40 more at the top, the dark-mode row
    // comes first and the focus-outline row second.
    CVQ_MenuLayout::layOutSwitchRow (*this, area, darkModeLabel, darkModeToggle);
    CVQ_MenuLayout::layOutSwitchRow (*this, area, outlineFocusLabel, outlineFocusToggle);
}

void CVQ_MainMenuAccessibility::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme* theme)
{
    // With no theme the colour is juce::Colour(), which is transparent black, so both labels stop
    // showing.
    const auto colour = theme != nullptr ? theme->getColour (ThemeIds::labelSecondaryColour) : juce::Colour();
    darkModeLabel.setColour (juce::Label::textColourId, colour);
    outlineFocusLabel.setColour (juce::Label::textColourId, colour);
    resized();
    repaint();
}
