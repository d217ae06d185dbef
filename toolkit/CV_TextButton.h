/*
    The toolkit's common action button ("Login", "Retry", the message boxes'
    buttons): a rounded body in the theme's accent colour with its text
    centred in bold. Under the toolkit look-and-feel it draws itself; under
    any other it is the framework's text button.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CV_TextButton : public juce::TextButton
{
public:
    CV_TextButton (const juce::String& text, const juce::String& componentName);
    ~CV_TextButton() override;

    /** Swaps body and text colours; repaints. */
    void setInverted (bool shouldBeInverted = true);
    bool isInverted() const noexcept                { return invertedColours; }

    /** The text font, before the look-and-feel's text scale. */
    const juce::Font& getFont() const noexcept      { return font; }

    /** While true the body is filled with the text colour and the text drawn in
        the body colour. Owners that change it directly repaint afterwards.
    */
    bool invertedColours = false;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_TextButton)
};
