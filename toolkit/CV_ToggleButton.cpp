/*
 * Paints a pill-shaped toggle button when the toolkit look-and-feel is in use, and falls back to
 * the framework's own toggle painting otherwise. paintButton gathers the inner area, a rounded
 * path and the colours for the present state into one Pill, draws the drop shadow along that path,
 * then hands the Pill to paintPill. paintPill fills the body, lays the veil and outline over it
 * and draws the caption; a derived class may override it and reuse the three drawing steps. Keys
 * go first to CV_ButtonLook::pressOnSpace, and reach the framework's handling only when that
 * returns false.
 */
#include "CV_ToggleButton.h"

#include "CV_ButtonLook.h"
#include "CV_Fonts.h"

CV_ToggleButton::CV_ToggleButton (const juce::String& text, const juce::String& componentName)
    : juce::ToggleButton (text),
      font (CV_Fonts::getFont (16.0f, CV_Fonts::bold))
{
    // The button text goes through the base constructor; the component name is set separately from
    // it.
    setName (componentName);
}

CV_ToggleButton::~CV_ToggleButton() = default;

void CV_ToggleButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto* laf = CV_ButtonLook::getToolkitLookAndFeel (*this);

    // With no toolkit look-and-feel, the framework draws a plain toggle and nothing below runs.
    if (laf == nullptr)
    {
        juce::ToggleButton::paintButton (g, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto on = getToggleState();
    const auto area = CV_ButtonLook::getInnerBounds (*this);
    // Half the height makes both ends fully round: an inner area 30 pixels high gives a corner of
    // 15.
    const auto corner = (float) area.getHeight() / 2.0f;

    juce::Path body;
    // The path starts at 2,2 and is two pixels smaller than the inner area each way, clamped at
    // zero so that an area under 2 pixels gives an empty size rather than a negative one.
    body.addRoundedRectangle (2.0f, 2.0f,
                              (float) juce::jmax (area.getWidth() - 2, 0), (float) juce::jmax (area.getHeight() - 2, 0),
                              corner, corner, true, true, true, true);

    using Ids = juce::TextButton::ColourIds;
    // Each colour is looked up from a list of ids: the toolkit's toggle id for the present state,
    // then the framework's text-button id for the same state; the outline has only the toolkit id.
    const Pill pill { *laf, area, corner, body,
                      laf->findFirstColour (this, { on ? CV_LookAndFeel::toggleButtonOnBackgroundColourId
                                                       : CV_LookAndFeel::toggleButtonOffBackgroundColourId,
                                                    on ? Ids::buttonOnColourId : Ids::buttonColourId }),
                      CV_ButtonLook::getVeil (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown),
                      laf->findFirstColour (this, { on ? CV_LookAndFeel::toggleButtonOnTextColourId
                                                       : CV_LookAndFeel::toggleButtonOffTextColourId,
                                                    on ? Ids::textColourOnId : Ids::textColourOffId }),
                      laf->findFirstColour (this, { CV_LookAndFeel::toggleButtonOutlineColourId }) };

    // The shadow takes the call-out outline's colour, so that pills and
    // call-outs cast the same shade.
    shadow.colour = laf->findFirstColour (this, { CV_LookAndFeel::calloutBoxOutlineColourId });
    // Radius 1 replaces the member's initial radius of 4 on every paint.
    shadow.radius = 1;
    shadow.drawForPath (g, body);

    // The shadow is drawn first, so the pill covers its inner part.
    paintPill (g, pill);
}

void CV_ToggleButton::paintPill (juce::Graphics& g, const Pill& pill)
{
    fillBody (g, pill);
    fillVeilAndOutline (g, pill);
    // The caption comes last so that it stays above the veil and the outline.
    drawCaption (g, pill, getButtonText(), pill.textColour);
}

void CV_ToggleButton::fillBody (juce::Graphics& g, const Pill& pill) const
{
    g.setColour (pill.bodyColour);
    g.fillPath (pill.body);
}

void CV_ToggleButton::fillVeilAndOutline (juce::Graphics& g, const Pill& pill) const
{
    g.setColour (pill.veil);
    g.fillPath (pill.body);

    g.setColour (pill.outline);
    // The 2-pixel stroke is centred on the path's edge, so half of it falls into the margin left
    // around the body.
    g.strokePath (pill.body, juce::PathStrokeType (2.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded));
}

void CV_ToggleButton::drawCaption (juce::Graphics& g, const Pill& pill, const juce::String& text, juce::Colour colour) const
{
    g.setFont (CV_ButtonLook::getTextFont (font, pill.lookAndFeel));
    g.setColour (colour);
    // The text is centred in the inner area rather than in the path, in at most two lines.
    g.drawFittedText (text, pill.area, juce::Justification::centred, 2);
}

bool CV_ToggleButton::keyPressed (const juce::KeyPress& key)
{
    // pressOnSpace runs first; the framework only sees keys that it does not take.
    return CV_ButtonLook::pressOnSpace (*this, key) || juce::ToggleButton::keyPressed (key);
}
