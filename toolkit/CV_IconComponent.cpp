/*
 * Draws an owned icon fitted to the component: the picture first, then the outline in one colour,
 * turned about the centre while spinning. A timer tick only triggers an async update;
 * handleAsyncUpdate() calls step(), which advances the angle and repaints.
 */
#include "CV_IconComponent.h"

#include "CV_Constants.h"

CV_IconComponent::CV_IconComponent (CV_Icon* iconToOwn, float iconScale, juce::Colour iconColour,
                                    CV_GraphicThemes& registry)
    : CV_Component ("Icon Component", registry),
      scale (iconScale),
      colour (iconColour),
      icon (iconToOwn)
{
    setInterceptsMouseClicks (false, false);
}

CV_IconComponent::~CV_IconComponent()
{
    // The timer stops before the pending update is cancelled, so no tick can queue a new update in
    // between.
    stopTimer();
    cancelPendingUpdate();
}

juce::AffineTransform CV_IconComponent::getIconTransform() const
{
    if (icon == nullptr)
        return {};

    return icon->getTransformToFit (getLocalBounds().toFloat(), scale);
}

void CV_IconComponent::paint (juce::Graphics& g)
{
    if (icon == nullptr)
        return;

    const auto transform = getIconTransform();
    icon->drawPicture (g, transform);

    if (icon->path.isEmpty())
        return;

    g.setColour (colour);

    const auto centre = getLocalBounds().toFloat().getCentre();
    // Only the outline rotates, and since the rotation follows the fit transform, it turns about
    // the view's centre.
    icon->drawOutline (g, transform.followedBy (juce::AffineTransform::rotation ((float) angle, centre.x, centre.y)));
}

void CV_IconComponent::themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme)
{
    if (newTheme != nullptr)
        colour = newTheme->getColour (ThemeIds::labelMainColour);

    CV_Component::themeChanged (registry, newTheme);
}

void CV_IconComponent::setSpinning (bool shouldSpin)
{
    angle = 0.0;

    if (shouldSpin)
        startTimer (spinIntervalMs);
    else
        stopTimer();

    repaint();
}

void CV_IconComponent::setColour (juce::Colour newColour)
{
    colour = newColour;
    repaint();
}

void CV_IconComponent::step()
{
    angle += angleStep;

    // Keeps the angle in [0, 2π); fifty steps of 41 ms make a turn in about two seconds.
    if (angle >= juce::MathConstants<double>::twoPi)
        angle -= juce::MathConstants<double>::twoPi;

    repaint();
}

void CV_IconComponent::timerCallback()
{
    // Triggers that arrive before the update runs collapse into one, so a busy message thread
    // drops steps instead of queuing them.
    triggerAsyncUpdate();
}

void CV_IconComponent::handleAsyncUpdate()
{
    step();
}
