#include "CVQ_MenuHeader.h"

#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"

CVQ_MenuHeader::CVQ_MenuHeader (CV_GraphicThemes& themesToUse)
    : CV_Component ("Main Menu Header", themesToUse),
      backButton ("Back", "Back Button"),
      doneButton ("Done", "Done Button"),
      titleLabel ("Title",
                  CV_Label::Style (juce::Colour (0xff000000), juce::Justification::centred, CV_Fonts::getFont (23.0f, 2)),
                  "Title Label")
{
    CV_setAccessibility (backButton, true, {});
    CV_setAccessibility (doneButton, true, {});
    CV_disableAccessibility (titleLabel, {});

    // The buttons stand out against the bar: filled with the text colour,
    // lettered in the button colour.
    for (auto* button : { &backButton, &doneButton })
    {
        button->invertedColours = true;
        button->repaint();
    }

    refresh();
}

CVQ_MenuHeader::~CVQ_MenuHeader() = default;

void CVQ_MenuHeader::refresh()
{
    // Back, when it comes back, goes on top of the title, so that clicks in
    // its area reach it although the title spans the whole bar.
    setComponentsVisible (showBackButton, { &backButton });

    addAndMakeVisible (titleLabel);
    resized();

    addAndMakeVisible (doneButton);
    resized();

    applyCurrentTheme();
}

void CVQ_MenuHeader::resized()
{
    auto area = getLocalBounds().reduced (margin);   // sizes stop at 0

    if (titleLabel.getParentComponent() == this)
        titleLabel.setBounds (area);

    if (backButton.getParentComponent() == this)
        backButton.setBounds (area.removeFromLeft (juce::jmin (buttonWidth, area.getWidth())));

    if (doneButton.getParentComponent() == this)
        doneButton.setBounds (area.removeFromRight (juce::jmin (buttonWidth, area.getWidth())));
}

void CVQ_MenuHeader::paint (juce::Graphics& g)
{
    g.fillAll (themes.getColour (ThemeIds::windowBackgroundColour));

    if (getHeight() > 0)
    {
        g.setColour (themes.getColour (ThemeIds::windowOutlineColour));
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
    }
}

void CVQ_MenuHeader::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme* newTheme)
{
    if (newTheme == nullptr)
        return;

    titleLabel.setColour (juce::Label::textColourId, newTheme->getColour (ThemeIds::labelMainColour));
    resized();
    repaint();
}
