/*
 * Drives a sliding knob from the toggle state. A listener on the toggle-state value sets the
 * knob's target to 1 or 0. A 40 ms timer then steps the smoothed value and repaints until it
 * arrives. paintButton() draws the track in its on or off colour, a hover and press veil, and an
 * outline. It then draws the white knob at its position, clamped to stay inside the track's ends.
 */
#include "CV_SwitchToggle.h"

#include "CV_ButtonLook.h"

CV_SwitchToggle::CV_SwitchToggle (const juce::String& componentName)
    : juce::ToggleButton (juce::String())
{
    // With five steps, the value reaches a new target after five calls to getNextValue(), one per
    // timer tick.
    knob.reset (knobSteps);
    // Starts at the off end with no slide pending.
    knob.setCurrentAndTargetValue (0.0f);
    setName (componentName);
    // Listening to the value rather than to clicks also catches changes made through a setting the
    // value refers to.
    getToggleStateValue().addListener (this);
}

CV_SwitchToggle::~CV_SwitchToggle()
{
    getToggleStateValue().removeListener (this);
    stopTimer();
}

void CV_SwitchToggle::valueChanged (juce::Value&)
{
    const auto end = getToggleState() ? 1.0f : 0.0f;

    if (end != knob.getTargetValue())
        knob.setTargetValue (end);

    // The timer starts even when the target is unchanged; timerCallback() stops it as soon as
    // smoothing is over.
    startTimer (stepIntervalMs);
}

void CV_SwitchToggle::timerCallback()
{
    // The knob steps here rather than in paint(): a switch that is not on
    // screen gets no paint, and its slide must still end.
    knob.getNextValue();
    repaint();

    if (! knob.isSmoothing())
        stopTimer();
}

juce::Colour CV_SwitchToggle::getTrackColour() const
{
    using Ids = juce::TextButton::ColourIds;
    const auto on = getToggleState();
    auto* laf = CV_ButtonLook::getToolkitLookAndFeel (*this);

    // Colours set on the switch itself, or a look-and-feel other than the toolkit's, give the
    // framework's button on and off colours.
    if (laf == nullptr || isColourSpecified (Ids::buttonColourId) || isColourSpecified (Ids::buttonOnColourId))
        return findColour (on ? Ids::buttonOnColourId : Ids::buttonColourId);

    // The theme's accent, faded while off.
    return laf->findFirstColour (this, { CV_LookAndFeel::textButtonBackgroundColourId, Ids::buttonColourId })
               .withAlpha ((juce::uint8) (on ? 255 : 76));
}

void CV_SwitchToggle::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto* laf = CV_ButtonLook::getToolkitLookAndFeel (*this);
    const auto track = CV_ButtonLook::getInnerBounds (*this).toFloat();
    const auto w2 = track.getWidth(), h2 = track.getHeight();
    const auto outline = laf != nullptr ? laf->findFirstColour (this, { CV_LookAndFeel::toggleButtonOutlineColourId })
                                        : juce::Colours::transparentBlack;

    g.setColour (getTrackColour());
    g.fillRoundedRectangle (track, h2 / 2.0f);
    g.setColour (CV_ButtonLook::getVeil (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.fillRoundedRectangle (track, h2 / 2.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (track, h2 / 2.0f, 1.0f);

    const auto radius = h2 / 2.0f;
    // For a 60 by 20 track the centre runs from 11 when off to 50 when on; position 0.5 gives 30,
    // within both limits.
    auto centreX = w2 * getKnobPosition();

    if (centreX < radius + 1.0f)
        centreX = radius + 1.0f;
    else if (centreX > w2 - radius)
        centreX = w2 - radius;

    const auto knobArea = juce::Rectangle<float> (h2, h2).withCentre ({ centreX, radius + 1.0f });
    g.setColour (juce::Colours::white);
    g.fillEllipse (knobArea);
    g.setColour (outline);
    g.drawEllipse (knobArea, 1.0f);
}

bool CV_SwitchToggle::keyPressed (const juce::KeyPress& key)
{
    // Space goes to the shared button helper first; when it declines, the key goes to the
    // framework's toggle button.
    return CV_ButtonLook::pressOnSpace (*this, key) || juce::ToggleButton::keyPressed (key);
}
