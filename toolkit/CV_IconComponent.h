/*
    Draws one icon fitted into its bounds, scaled about its centre, in one
    colour; can turn it continuously as a busy spinner. Clicks pass through
    to whatever lies below.
*/
#pragma once

#include "CV_Component.h"
#include "CV_Icon.h"

class CV_IconComponent : public CV_Component,
                         private juce::Timer,
                         private juce::AsyncUpdater
{
public:
    /** One step of the turn: a full turn takes fifty. */
    static constexpr double angleStep = juce::MathConstants<double>::twoPi / 50.0;

    /** The interval between two steps while turning. */
    static constexpr int spinIntervalMs = 41;

    /** Takes ownership of the icon, which may be null. */
    CV_IconComponent (CV_Icon* icon, float scale, juce::Colour colour, CV_GraphicThemes& themes);
    ~CV_IconComponent() override;

    void paint (juce::Graphics&) override;

    /** The icon follows the theme's main label colour. */
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    /** Restarts the angle at 0 and starts or stops the turning. */
    void setSpinning (bool shouldSpin);
    bool isSpinning() const                             { return isTimerRunning(); }

    using juce::Component::setColour;

    /** The colour the icon is drawn in; repaints. */
    void setColour (juce::Colour newColour);
    juce::Colour getIconColour() const noexcept         { return colour; }

    double getAngle() const noexcept                    { return angle; }
    CV_Icon* getIcon() const noexcept                   { return icon.get(); }

    /** The transform that places the icon's reference area in the view. */
    juce::AffineTransform getIconTransform() const;

    /** Advances the turn by one step, as the timer does. */
    void step();

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;

    float scale;
    juce::Colour colour;
    std::unique_ptr<CV_Icon> icon;
    double angle = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_IconComponent)
};
