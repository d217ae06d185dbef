/*
 * Paints a button in layers: a background in the toggle state's colour, the hover/press veil from
 * CV_ButtonLook over it, an optional outline, and then a vector icon fitted over the whole button.
 * Under the toolkit look-and-feel the colours come from getBodyColour() and getIconColour(),
 * dimmed when disabled; under any other, that look-and-feel draws the background before the icon.
 */
#include "CV_IconButton.h"

#include "CV_ButtonLook.h"

CV_IconButton::CV_IconButton (CV_Icon* iconToOwn, float scale, const juce::String& componentName)
    : juce::Button (componentName),
      iconScale (scale),
      icon (iconToOwn)
{
}

CV_IconButton::~CV_IconButton() = default;

void CV_IconButton::setCircular (bool shouldBeCircular)
{
    circular = shouldBeCircular;
    repaint();
}

void CV_IconButton::setOutline (bool shouldHaveOutline)
{
    outline = shouldHaveOutline;
    repaint();
}

void CV_IconButton::setMarginRatio (float newRatio)
{
    marginRatio = newRatio;
    repaint();
}

juce::Colour CV_IconButton::getBodyColour (const CV_LookAndFeel& laf) const
{
    using Ids = juce::TextButton::ColourIds;
    const auto on = getToggleState();

    // For both on and off states, the toggle-button background id is listed ahead of the plain
    // TextButton id.
    return CV_ButtonLook::dimmedWhenDisabled (*this,
        laf.findFirstColour (this, { on ? CV_LookAndFeel::toggleButtonOnBackgroundColourId
                                        : CV_LookAndFeel::toggleButtonOffBackgroundColourId,
                                     on ? Ids::buttonOnColourId : Ids::buttonColourId }));
}

juce::Colour CV_IconButton::getIconColour() const
{
    using Ids = juce::TextButton::ColourIds;
    const auto on = getToggleState();
    const auto id = on ? Ids::textColourOnId : Ids::textColourOffId;
    auto* laf = CV_ButtonLook::getToolkitLookAndFeel (*this);

    // Setting either text colour on the button switches both states to the button's own colours;
    // findColour falls back to the look-and-feel for a state that was not set.
    if (laf == nullptr || isColourSpecified (Ids::textColourOffId) || isColourSpecified (Ids::textColourOnId))
        return findColour (id);

    return laf->findFirstColour (this, { on ? CV_LookAndFeel::toggleButtonOnTextColourId
                                            : CV_LookAndFeel::toggleButtonOffTextColourId, id });
}

void CV_IconButton::drawIcon (juce::Graphics& g, const CV_Icon* iconToDraw, juce::Rectangle<float> area) const
{
    drawIconInColour (g, iconToDraw, area, CV_ButtonLook::dimmedWhenDisabled (*this, getIconColour()));
}

void CV_IconButton::drawIconInColour (juce::Graphics& g, const CV_Icon* iconToDraw, juce::Rectangle<float> area,
                                      juce::Colour colour) const
{
    // A null icon draws nothing, so a button built without one still paints its background.
    if (iconToDraw == nullptr)
        return;

    const auto transform = iconToDraw->getTransformToFit (area, iconScale);
    // The picture goes first, and the outline is drawn over it in the given colour.
    iconToDraw->drawPicture (g, transform);

    g.setColour (colour);
    iconToDraw->drawOutline (g, transform);
}

void CV_IconButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto* laf = CV_ButtonLook::getToolkitLookAndFeel (*this);

    if (laf == nullptr)
    {
        // Without the toolkit look-and-feel the circular, outline and margin settings have no
        // effect.
        getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId),
                                               shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        drawIcon (g, icon.get(), getLocalBounds().toFloat());
        return;
    }

    const CV_ButtonLook::Areas areas (*this, marginRatio);
    const auto veil = CV_ButtonLook::getVeil (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    // The body is filled first and the veil over it in the same shape, so hovering and pressing
    // tint the body.
    for (const auto colour : { getBodyColour (*laf), veil })
    {
        g.setColour (colour);

        if (circular)
            g.fillEllipse (areas.square.toFloat());
        else
            g.fillRect (areas.inner);
    }

    if (outline)
    {
        // If the look-and-feel specifies no outline colour, the outline is drawn fully
        // transparent.
        g.setColour (laf->isColourSpecified (CV_LookAndFeel::toggleButtonOutlineColourId)
                         ? laf->findColour (CV_LookAndFeel::toggleButtonOutlineColourId)
                         : juce::Colours::transparentBlack);

        if (circular)
            g.drawEllipse (areas.square.toFloat(), 1.0f);
        else
            g.drawRect (areas.inner, 1);
    }

    // The icon is fitted to the full bounds rather than the margin-reduced area, so the margin
    // ratio leaves its size alone.
    drawIcon (g, icon.get(), getLocalBounds().toFloat());
}

bool CV_IconButton::keyPressed (const juce::KeyPress& key)
{
    // When pressOnSpace reports that it handled the key, the base class never sees it.
    return CV_ButtonLook::pressOnSpace (*this, key) || juce::Button::keyPressed (key);
}
