/*
 * Draws an icon button that also carries a caption. The areas helper splits the inner bounds into
 * an icon square on one side and the caption beside it. paintButton fills the body, lays the hover
 * veil over it, then draws the icon and the text. Inverting swaps the body and caption colours,
 * and the icon then takes the caption's colour.
 */
#include "CV_IconAndTextButton.h"

#include "CV_ButtonLook.h"
#include "CV_Fonts.h"

CV_IconAndTextButton::CV_IconAndTextButton (const juce::String& text, CV_Icon* iconToOwn, float scale,
                                            const juce::String& componentName)
    : CV_IconButton (iconToOwn, scale, componentName),
      font (CV_Fonts::getFont (20.0f, CV_Fonts::regular))
{
    // The button is round and has no outline unless the owner changes it.
    setButtonText (text);
    setOutline (false);
    setCircular (true);
}

CV_IconAndTextButton::~CV_IconAndTextButton() = default;

void CV_IconAndTextButton::setIconSide (int newSide)
{
    iconSide = newSide;
    repaint();
}

void CV_IconAndTextButton::setInverted (bool shouldBeInverted)
{
    inverted = shouldBeInverted;
    repaint();
}

std::pair<juce::Rectangle<int>, juce::Rectangle<int>> CV_IconAndTextButton::getIconAndCaptionAreas() const
{
    const CV_ButtonLook::Areas areas (*this, getMarginRatio());
    auto caption = areas.inner;
    const auto side = areas.square.getWidth();

    // 0 puts the icon on the left and any other value puts it on the right; with a 200 by 40 inner
    // area and a 40-wide square, the icon gets 40 by 40 and the caption the remaining 160 by 40.
    if (iconSide == 0)
        return { caption.removeFromLeft (side), caption };

    return { caption.removeFromRight (side), caption };
}

void CV_IconAndTextButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto* laf = CV_ButtonLook::getToolkitLookAndFeel (*this);

    if (laf == nullptr)
    {
        // Without the toolkit look only the background is painted: no icon and no caption.
        getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId),
                                               shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    using Ids = juce::TextButton::ColourIds;
    const auto on = getToggleState();
    const auto [iconArea, captionArea] = getIconAndCaptionAreas();
    const auto bounds = getLocalBounds().toFloat();
    // The corner follows the caption's height, not the height of the whole bounds.
    const auto corner = isCircular() ? CV_ButtonLook::getCornerSize ((float) captionArea.getHeight()) : 0.0f;

    auto body = getBodyColour (*laf);
    auto caption = CV_ButtonLook::dimmedWhenDisabled (*this,
        laf->findFirstColour (this, { on ? CV_LookAndFeel::toggleButtonOnTextColourId
                                         : CV_LookAndFeel::toggleButtonOffTextColourId,
                                      on ? Ids::textColourOnId : Ids::textColourOffId }));

    if (inverted)
        std::swap (body, caption);

    g.setColour (body);
    g.fillRoundedRectangle (bounds, corner);
    g.setColour (CV_ButtonLook::getVeil (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.fillRoundedRectangle (bounds, corner);

    // Over the body, so that an opaque body never hides the icon; inverted,
    // it is lettered like the caption.
    if (inverted)
        drawIconInColour (g, getIcon(), iconArea.toFloat(), caption);
    else
        drawIcon (g, getIcon(), iconArea.toFloat());

    g.setFont (CV_ButtonLook::getTextFont (font, *laf));
    g.setColour (caption);
    g.drawText (getButtonText(), captionArea, juce::Justification::centred, true);

    // The outline is drawn in the caption colour, which is still set from the text.
    if (hasOutline())
        g.drawRoundedRectangle (bounds, corner, 1.0f);
}
