/*
 * Builds the splash page from a title, a spinner that turns from construction on, and an optional
 * logo that setLogo() replaces. refresh() shows the children and applies the current theme again.
 * themeChanged() turns the theme into the title and spinner colours. resized() stacks the logo,
 * title and spinner in one column between two spacers.
 */
#include "CV_SplashScreenView.h"

#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_Icons.h"
#include "CV_ImageHelpers.h"
#include "CV_PageColumn.h"

CV_SplashScreenView::CV_SplashScreenView (CV_GraphicThemes& registry)
    : CV_Component ("Splash Screen View", registry),
      titleText ({}, juce::Justification::centred, "Login Title", registry),
      spinner (CV_Icons::createSpinnerIcon(), 0.5f, juce::Colour (0xff000000), registry)
{
    // The whole page, children included, is kept out of accessibility.
    CV_disableAccessibility (*this);
    spinner.setSpinning (true);
    refresh();
}

CV_SplashScreenView::~CV_SplashScreenView() = default;

void CV_SplashScreenView::setTitle (std::vector<CV_FormattedText::TextInfo> runs)
{
    titleText.setText (std::move (runs));
    refresh();
}

void CV_SplashScreenView::setLogo()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (picture != nullptr)
        removeChildComponent (picture.get());

    picture = std::make_unique<CV_LogoComponent> (logoHasLightMarks (themes));
    refresh();
}

void CV_SplashScreenView::refresh()
{
    setComponentsVisible (true, { &titleText, &spinner });

    // Before the first setLogo() there is no logo to add.
    if (picture != nullptr)
        addAndMakeVisible (*picture);

    titleText.setJustification (juce::Justification::centred);
    applyCurrentTheme();
}

void CV_SplashScreenView::themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme)
{
    // Without a current theme the title and spinner keep their colours.
    if (newTheme == nullptr)
        return;

    // The spinner as in the login view: it would miss a theme current before it was made.
    const auto main = newTheme->getColour (ThemeIds::labelMainColour);
    titleText.setTextColour (main);
    spinner.setColour (main);
    CV_Component::themeChanged (registry, newTheme);
}

void CV_SplashScreenView::resized()
{
    using Column = CV_PageColumn;

    // Title and spinner each get the column's item width for this page width and a height of 50.
    const auto width = Column::getItemWidth (getWidth());
    // The logo pointer is null until setLogo() is called, and the column is built with it either
    // way.
    auto column = Column::makeColumn (*this, picture.get());
    auto& items = column.items;

    items.add (Column::makeSpacer (1.0f));
    items.add (Column::makeItem (titleText, width, 50.0f));
    items.add (Column::makeItem (spinner, width, 50.0f));
    items.add (Column::makeSpacer (2.0f));

    column.performLayout (getLocalBounds().toFloat());
}
