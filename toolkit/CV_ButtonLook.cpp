/*
 * Static helpers that toolkit buttons call while painting and handling keys: a veil for pressed or
 * hovered buttons, alpha dimming for disabled ones, scaled fonts, inset and margin rectangles and
 * a corner radius. Nothing is stored; each result depends only on the arguments and the
 * component's current size, enablement or look-and-feel.
 */
#include "CV_ButtonLook.h"

#include <cmath>

CV_LookAndFeel* CV_ButtonLook::getToolkitLookAndFeel (const juce::Component& component)
{
    return dynamic_cast<CV_LookAndFeel*> (&component.getLookAndFeel());
}

juce::Colour CV_ButtonLook::getVeil (bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Pressed is checked first, so a button that is both hovered and down gets the darker veil.
    if (shouldDrawButtonAsDown)
        return juce::Colour (0x1a000000);

    if (shouldDrawButtonAsHighlighted)
        return juce::Colour (0x08000000);

    return juce::Colours::transparentBlack;
}

juce::Colour CV_ButtonLook::dimmed (juce::Colour colour)
{
    // Rounded half to even, so that an opaque colour comes out at 76.
    const auto alpha = std::nearbyint (juce::jmin (255.0, colour.getAlpha() * 0.3));
    return colour.withAlpha ((juce::uint8) alpha);
}

juce::Colour CV_ButtonLook::dimmedWhenDisabled (const juce::Component& component, juce::Colour colour)
{
    return component.isEnabled() ? colour : dimmed (colour);
}

juce::Font CV_ButtonLook::getTextFont (juce::Font font, const CV_LookAndFeel& lookAndFeel)
{
    return font.withHeight (font.getHeight() * lookAndFeel.getScale());
}

juce::Rectangle<int> CV_ButtonLook::getInnerBounds (const juce::Component& component)
{
    return { 1, 1, juce::jmax (component.getWidth() - 2, 0), juce::jmax (component.getHeight() - 2, 0) };
}

float CV_ButtonLook::getCornerSize (float height)
{
    // A 12-pixel body gets corners of 4; from 18 pixels up they stay at 6.
    return juce::jmin (height / 3.0f, 6.0f);
}

CV_ButtonLook::Areas::Areas (const juce::Component& component, float marginRatio)
{
    // Margins are cut to whole pixels: 100×60 at ratio 0.1 gives mx 10 and my 6, an 80×48 inner
    // area at (10,6), and a 48-pixel square at (26,6).
    const auto mx = (int) ((float) component.getWidth() * marginRatio);
    const auto my = (int) ((float) component.getHeight() * marginRatio);
    const auto w = juce::jmax (component.getWidth() - 2 * mx, 0);
    const auto h = juce::jmax (component.getHeight() - 2 * my, 0);
    const auto side = juce::jmin (w, h);

    inner = { mx, my, w, h };
    square = { mx + (w - side) / 2, my + (h - side) / 2, side, side };
}

bool CV_ButtonLook::pressOnSpace (juce::Button& button, const juce::KeyPress& key)
{
    if (! button.isEnabled() || ! key.isKeyCode (juce::KeyPress::spaceKey))
        return false;

    button.triggerClick();
    return true;
}
