/*
    An on/off switch for a boolean setting: a rounded track with a white
    knob that slides to the other end in five steps of 40 ms whenever the
    state changes. Owners bind a setting to its toggle-state value
    (getToggleStateValue().referTo (...)); the switch then shows and writes
    the setting, and every change reaches the button's listeners.
*/
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

class CV_SwitchToggle : public juce::ToggleButton,
                        private juce::Timer,
                        private juce::Value::Listener
{
public:
    /** Steps of one slide, and the time between two. */
    static constexpr int knobSteps = 5;
    static constexpr int stepIntervalMs = 40;

    explicit CV_SwitchToggle (const juce::String& componentName);
    ~CV_SwitchToggle() override;

    /** Where the knob is: 0 at the off end, 1 at the on end. */
    float getKnobPosition() const noexcept              { return knob.getCurrentValue(); }

    /** True while the knob slides. */
    bool isSliding() const                              { return isTimerRunning(); }

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    /** Message thread, some time after the toggle state changed: starts the slide. */
    void valueChanged (juce::Value&) override;

    /** Message thread: one step of the slide. */
    void timerCallback() override;

    juce::Colour getTrackColour() const;

    juce::LinearSmoothedValue<float> knob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_SwitchToggle)
};
