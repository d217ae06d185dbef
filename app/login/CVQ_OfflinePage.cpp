/*
 * Builds the offline page as one centred column: the logo, the two-line message and the Retry
 * button, placed by a FlexBox. The constructor sets the accessible titles, sets the message with a
 * transparent colour, picks the logo and calls refresh. refresh attaches the children, lays them
 * out and hands the current theme to themeChanged, which gives the message the theme's main label
 * colour. setLogo swaps the logo and refreshes again.
 */
#include "CVQ_OfflinePage.h"

#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_ImageHelpers.h"

CVQ_OfflinePage::CVQ_OfflinePage (CV_GraphicThemes& registry)
    : CV_Component ("Corvane Quillet Offline Page", registry),
      retryButton ("Retry", "Retry Button"),
      messageText ("Corvane Quillet Offline Page Title", registry)
{
    CV_setAccessibility (retryButton, true, themes.translate ("Retry"));
    CV_setAccessibility (messageText, true, themes.translate (message));

    // The theme's colour replaces the run's in themeChanged.
    messageText.setText ({ CV_FormattedText::TextInfo (message, juce::Colour (0x00000000),
                                                       CV_Fonts::getFont (23.0f, CV_Fonts::regular)) });

    // Chosen once, from the theme current now: a later theme keeps this logo.
    setLogo();
    refresh();
}

CVQ_OfflinePage::~CVQ_OfflinePage() = default;

void CVQ_OfflinePage::setLogo()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (logoComponent != nullptr)
        removeChildComponent (logoComponent.get());

    // Assigning destroys any earlier logo, which was taken out of the child list just before, so
    // no deleted component is left as a child.
    logoComponent = std::make_unique<CV_LogoComponent> (logoHasLightMarks (themes));
    CV_setAccessibility (*logoComponent, false, {});
    // refresh attaches the new logo and lays the page out again.
    refresh();
}

void CVQ_OfflinePage::refresh()
{
    addAndMakeVisible (messageText);
    addAndMakeVisible (retryButton);
    // This layout happens before the logo is attached, so it leaves the logo out; the resized call
    // in themeChanged then places it.
    resized();

    if (logoComponent != nullptr)
        addAndMakeVisible (*logoComponent);

    messageText.setJustification (juce::Justification::centred);
    themeChanged (themes, themes.getCurrentTheme());
}

void CVQ_OfflinePage::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme* newTheme)
{
    // Without a theme the colours and layout stay as they were.
    if (newTheme == nullptr)
        return;

    messageText.attributedText.setColour (newTheme->getColour (ThemeIds::labelMainColour));
    messageText.refresh();
    resized();
    repaint();
}

void CVQ_OfflinePage::resized()
{
    const auto bounds = getLocalBounds().toFloat();
    // For example, a page 600 wide gives a 300-wide column, and a page 1000 wide gives 400.
    const auto columnWidth = juce::jmin (bounds.getWidth() / 2.0f, (float) maxColumnWidth);

    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.flexWrap = juce::FlexBox::Wrap::noWrap;
    box.alignContent = juce::FlexBox::AlignContent::stretch;
    box.alignItems = juce::FlexBox::AlignItems::center;
    box.justifyContent = juce::FlexBox::JustifyContent::center;

    // Spacers start at zero height and share the leftover height by weight. With the logo and a
    // height of 800, the items take 175 and the 625 left splits 2:1:1:2, so about 208 goes above
    // the logo and 104 above the message.
    const auto spacer = [] (float grow) { return juce::FlexItem().withFlex (grow, 1.0f, 0.0f); };
    const auto item = [columnWidth] (juce::Component& c)
    {
        return juce::FlexItem (c).withFlex (0.0f, 0.0f, 0.0f).withWidth (columnWidth)
                                 .withAlignSelf (juce::FlexItem::AlignSelf::center);
    };

    // A logo that is not attached yet gets no row, and the column stays centred without it.
    if (logoComponent != nullptr && logoComponent->getParentComponent() == this)
    {
        box.items.add (spacer (2.0f));
        box.items.add (item (*logoComponent).withFlex (0.0f, 0.0f, 75.0f));
    }

    box.items.add (spacer (1.0f));
    box.items.add (item (messageText).withFlex (0.0f, 0.0f, 50.0f));
    box.items.add (spacer (1.0f));
    box.items.add (item (retryButton).withFlex (0.0f, 0.0f, 50.0f));
    box.items.add (spacer (2.0f));

    box.performLayout (bounds);
}
