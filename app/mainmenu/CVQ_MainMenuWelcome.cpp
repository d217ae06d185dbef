/*
 * Builds a fixed welcome text out of seven formatted paragraphs shown in a list panel above a Next
 * button. The constructor sets each paragraph's accessibility description to its own text, colours
 * the paragraphs from the current theme, hands them to the list without giving it ownership and
 * lays the page out. themeChanged() only recolours.
 */
#include "CVQ_MainMenuWelcome.h"

#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_ListPanelLayoutDescriptor.h"

namespace
{
    using Run = CV_FormattedText::TextInfo;

    // The colours baked into the runs below are replaced by applyColours() while the constructor
    // still runs.
    const juce::Colour black (0xff000000);
    const juce::Colour red (0xffff0000);

    // Pairs a text with its colour and a font of the given height in a CV_Fonts style.
    Run run (const juce::String& text, juce::Colour colour, float height, int style)
    {
        return Run (text, colour, CV_Fonts::getFont (height, style));
    }
}

CVQ_MainMenuWelcome::CVQ_MainMenuWelcome (CV_GraphicThemes& t)
    : CV_Component ("Main Menu Welcome Page", t),
      nextButton ("Next", "Next Button"),
      titleLabel ({ run ("Welcome!", black, 37.0f, CV_Fonts::bold) },
                  juce::Justification::bottomLeft, "Title Label", t),
      subtitleLabel ({ run ("To the Corvane Installation Manager.", black, 20.0f, CV_Fonts::boldItalic) },
                     juce::Justification::topLeft, "Subtitle Label", t),
      text1Label ({ run ("This tool allows you to ", black, 20.0f, CV_Fonts::regular),
                    run ("install and keep up to date all Corvane products.", black, 20.0f, CV_Fonts::bold) },
                  juce::Justification::topLeft, "Text1 Label", t),
      text2Label ({ run ("In order to proceed with the first installation, you need to specify the Installation Paths and the Plugin Formats",
                         black, 20.0f, CV_Fonts::regular) },
                  juce::Justification::topLeft, "Text2 Label", t),
      title2Label ({ run ("Important!", red, 37.0f, CV_Fonts::bold) },
                   juce::Justification::bottomLeft, "Title2 Label", t),
      subtitle2Label ({ run ("This section is valid for all products of the entire Suite.", red, 20.0f, CV_Fonts::boldItalic) },
                      juce::Justification::topLeft, "Subtitle Label", t),
      text3Label ({ run ("You can always ", black, 20.0f, CV_Fonts::regular),
                    run ("change your preferences from the settings area ", black, 20.0f, CV_Fonts::bold) },
                  juce::Justification::topLeft, "Text1 Label", t),
      list (CV_ListPanel::flexList (60, 4.0f))
{
    // Each paragraph's accessibility description is the text it shows.
    for (auto* text : getTexts())
        CV_setAccessibility (*text, true, text->getText());

    CV_setAccessibility (nextButton, true, nextButton.getButtonText());

    applyColours (themes.getCurrentTheme());

    // Passing false means the list does not own the paragraphs, which are members of this page.
    for (auto* text : getTexts())
        list.addItem (text, false, true);

    setComponentsVisible (true, { &list, &nextButton });
    resized();
    repaint();
}

CVQ_MainMenuWelcome::~CVQ_MainMenuWelcome() = default;

std::vector<CV_FormattedText*> CVQ_MainMenuWelcome::getTexts()
{
    return { &titleLabel, &subtitleLabel, &text1Label, &text2Label, &title2Label, &subtitle2Label, &text3Label };
}

void CVQ_MainMenuWelcome::applyColours (CV_GraphicThemes::Theme* theme)
{
    auto colour = [theme] (const juce::String& id) { return theme != nullptr ? theme->getColour (id) : juce::Colour(); };

    // The two warning paragraphs take the error colour and the other five take the main label
    // colour; a null theme gives all seven juce::Colour().
    for (auto* text : { &titleLabel, &subtitleLabel, &text1Label, &text2Label, &text3Label })
        text->setTextColour (colour (ThemeIds::labelMainColour));

    for (auto* text : { &subtitle2Label, &title2Label })
        text->setTextColour (colour (ThemeIds::labelErrorColour));
}

void CVQ_MainMenuWelcome::resized()
{
    // Example at 400 x 600: the area is 368 x 584; Next takes the bottom 50, an 8-pixel gap
    // follows, and the list gets 526.
    auto area = getLocalBounds().reduced (16, 8);
    nextButton.setBounds (area.removeFromBottom (50));
    area.removeFromBottom (8);
    list.setBounds (area);
}

void CVQ_MainMenuWelcome::refresh()
{
    setComponentsVisible (true, { &list, &nextButton });
    resized();
    repaint();
}

void CVQ_MainMenuWelcome::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme* theme)
{
    applyColours (theme);
}
