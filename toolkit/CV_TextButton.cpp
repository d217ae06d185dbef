/*
 * Paints the action button itself under the toolkit look-and-feel. Body and text colours come from
 * the toolkit's ids, with the framework's button ids as fallback. Both are dimmed while disabled
 * and swapped while inverted. A veil drawn over the body shows hover and press. Space presses go
 * through the shared button helper before the framework's keys.
 */
#include "CV_TextButton.h"

#include "CV_ButtonLook.h"
#include "CV_Fonts.h"

CV_TextButton::CV_TextButton (const juce::String& text, const juce::String& componentName)
    : juce::TextButton (componentName),
      font (CV_Fonts::getFont (20.0f, CV_Fonts::bold))
{
    setButtonText (text);
}

CV_TextButton::~CV_TextButton() = default;

void CV_TextButton::setInverted (bool shouldBeInverted)
{
    invertedColours = shouldBeInverted;
    repaint();
}

void CV_TextButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto* laf = CV_ButtonLook::getToolkitLookAndFeel (*this);

    // Under any other look-and-feel the framework's text button draws it.
    if (laf == nullptr)
    {
        juce::TextButton::paintButton (g, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto area = CV_ButtonLook::getInnerBounds (*this);
    const auto corner = CV_ButtonLook::getCornerSize ((float) area.getHeight());

    auto body = laf->findFirstColour (this, { CV_LookAndFeel::textButtonBackgroundColourId, buttonColourId });
    auto text = laf->findFirstColour (this, { CV_LookAndFeel::textButtonTextColourId, textColourOffId });
    auto veil = CV_ButtonLook::getVeil (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    if (! isEnabled())
    {
        body = CV_ButtonLook::dimmed (body);
        text = CV_ButtonLook::dimmed (text);
        // A disabled button shows no hover or press veil.
        veil = veil.withAlpha ((juce::uint8) 0);
    }

    // Swapping after dimming keeps both colours dimmed for a button that is disabled and inverted.
    if (invertedColours)
        std::swap (body, text);

    g.setColour (body);
    g.fillRoundedRectangle (area.toFloat(), corner);
    g.setColour (veil);
    g.fillRoundedRectangle (area.toFloat(), corner);

    g.setFont (CV_ButtonLook::getTextFont (font, *laf));
    g.setColour (text);
    // The last argument lets the framework end text that does not fit with an ellipsis.
    g.drawText (getButtonText(), area, juce::Justification::centred, true);
}

bool CV_TextButton::keyPressed (const juce::KeyPress& key)
{
    return CV_ButtonLook::pressOnSpace (*this, key) || juce::TextButton::keyPressed (key);
}
