/*
 * Draws a text link in the toolkit's colours and font, and opens its address through the platform
 * launcher rather than the framework. The address lives in a member optional that setURL rebuilds
 * and clicked reads back through getURL. paintButton draws the stored font and justification only
 * when the toolkit look-and-feel is present, and leaves the painting to the framework otherwise.
 */
#include "CV_HyperLinkButton.h"

#include "CV_ButtonLook.h"
#include "CV_Fonts.h"
#include "ProcessLauncher.h"

CV_HyperLinkButton::CV_HyperLinkButton (const juce::String& text, const juce::URL& linkToOpen, const juce::String& componentName)
    : juce::HyperlinkButton (text, linkToOpen),
      font (CV_Fonts::getFont (20.0f, CV_Fonts::regular).withStyle (juce::Font::underlined))
{
    // getURL and clicked read only this copy of the address, not the base's.
    link.emplace (linkToOpen);
    setName (componentName);
}

CV_HyperLinkButton::~CV_HyperLinkButton() = default;

void CV_HyperLinkButton::setURL (const juce::URL& newLink)
{
    // Built afresh rather than assigned: see the header.
    link.emplace (newLink);
    setTooltip (newLink.toString (false));
}

void CV_HyperLinkButton::setJustification (juce::Justification newJustification)
{
    justification = newJustification;
    // The justification is passed on too, so the framework's own painting, used without the
    // toolkit look, places the text the same way.
    setJustificationType (newJustification);
    repaint();
}

void CV_HyperLinkButton::setFont (juce::Font newFont)
{
    font = newFont;
    font.setUnderline (true);
    juce::HyperlinkButton::setFont (newFont, true, juce::Justification::horizontallyCentred);
    repaint();
}

juce::Colour CV_HyperLinkButton::getTextColour() const
{
    // The button's own colour wins; then come the theme's main label colour and the text-button
    // colours, in that order.
    if (isColourSpecified (textColourId))
        return findColour (textColourId);

    if (auto* laf = CV_ButtonLook::getToolkitLookAndFeel (*this))
        return laf->findFirstColour (this, { CV_LookAndFeel::labelMainColourId,
                                             juce::TextButton::textColourOnId,
                                             juce::TextButton::textColourOffId });

    return findColour (textColourId);
}

void CV_HyperLinkButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto* laf = CV_ButtonLook::getToolkitLookAndFeel (*this);

    if (laf == nullptr)
    {
        juce::HyperlinkButton::paintButton (g, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    // The veil tints the text when hovered or pressed, so the link reacts without any background.
    g.setColour (getTextColour().overlaidWith (CV_ButtonLook::getVeil (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown)));
    g.setFont (CV_ButtonLook::getTextFont (font, *laf));
    g.drawText (getButtonText(), CV_ButtonLook::getInnerBounds (*this).toFloat(), justification, true);
}

void CV_HyperLinkButton::clicked()
{
    // Never the framework's own opening, which hands the address to /bin/sh.
    const auto address = getURL().toString (true);

    if (address.isNotEmpty())
        platform::ProcessLauncher::openUrl (address);
}

bool CV_HyperLinkButton::keyPressed (const juce::KeyPress& key)
{
    return CV_ButtonLook::pressOnSpace (*this, key) || juce::HyperlinkButton::keyPressed (key);
}
