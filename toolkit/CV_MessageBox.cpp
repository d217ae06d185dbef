#include "CV_MessageBox.h"

#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"

CV_MessageBox::CV_MessageBox (const juce::String& componentName, const juce::String& titleText,
                              const juce::String& messageText, CV_GraphicThemes& registry)
    : CV_Component (componentName, registry),
      title (titleText, CV_Label::makeLargeStyle (juce::Colour (0xff000000), juce::Justification::centred, CV_Fonts::bold),
             "Title Label"),
      message ("Message Text", registry)
{
    CV_setAccessibility (title, true, titleText);
    CV_setAccessibility (message, true, messageText);

    const auto colour = themes.getColour (ThemeIds::labelMainColour);
    title.setColour (juce::Label::textColourId, colour);

    message.setText ({ CV_FormattedText::makeTextInfo (messageText, colour, CV_Fonts::regular) });
    message.setJustification (juce::Justification::centred);
}

CV_MessageBox::~CV_MessageBox() = default;

void CV_MessageBox::finishConstruction()
{
    refresh();
    setSize (defaultWidth, defaultHeight);
}

void CV_MessageBox::paint (juce::Graphics& g)
{
    g.fillAll (themes.getColour (ThemeIds::calloutBoxBackgroundColour));
}

void CV_MessageBox::refresh()
{
    std::vector<juce::Component*> children { &title, &message };

    for (auto* control : getControls())
        children.push_back (control);

    setComponentsVisible (true, children);
    resized();
    repaint();
}

void CV_MessageBox::resized()
{
    // Title at the top, the controls' row at the bottom, each with a gap
    // towards the message, which takes what is left. A box too small for
    // all of it gives up the message first, then the gaps and the row.
    auto inner = juce::Rectangle<int> (16, 16, juce::jmax (getWidth() - 32, 0), juce::jmax (getHeight() - 32, 0));

    title.setBounds (inner.removeFromTop (juce::jmin (inner.getHeight(), 25)));
    inner.removeFromTop (juce::jmin (inner.getHeight(), 16));
    const auto row = inner.removeFromBottom (juce::jmin (inner.getHeight(), controlHeight));
    inner.removeFromBottom (juce::jmin (inner.getHeight(), 16));
    message.setBounds (inner);

    layoutControls (row);
}

void CV_MessageBox::themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme)
{
    title.setColour (juce::Label::textColourId, registry.getColour (ThemeIds::labelMainColour));
    CV_Component::themeChanged (registry, newTheme);
}

void CV_MessageBox::placeControl (juce::Component& control, juce::Rectangle<int> area)
{
    // Integer halves truncate toward zero, also when the area is the smaller.
    control.setBounds (area.getX() + (area.getWidth() - controlWidth) / 2,
                       area.getY() + (area.getHeight() - controlHeight) / 2,
                       controlWidth, controlHeight);
}
