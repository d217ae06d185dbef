/*
    The pill-shaped button of the product rows: a rounded body with a soft
    shadow and an outline, whose colours follow its toggle state (on while
    its product is busy). Under the toolkit look-and-feel it draws itself;
    under any other it is the framework's toggle button.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CV_LookAndFeel;

class CV_ToggleButton : public juce::ToggleButton
{
public:
    /** A click toggles the state, as for any framework toggle button. */
    CV_ToggleButton (const juce::String& text, const juce::String& componentName);
    ~CV_ToggleButton() override;

    const juce::Font& getFont() const noexcept          { return font; }

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    bool keyPressed (const juce::KeyPress&) override;

protected:
    /** What one paint draws with: the inner area, the body's outline and the colours for the present state. */
    struct Pill
    {
        const CV_LookAndFeel& lookAndFeel;
        juce::Rectangle<int> area;
        float cornerSize;
        juce::Path body;
        juce::Colour bodyColour, veil, textColour, outline;
    };

    /** Draws everything over the shadow: body, veil, outline and text. */
    virtual void paintPill (juce::Graphics&, const Pill&);

    void fillBody (juce::Graphics&, const Pill&) const;
    void fillVeilAndOutline (juce::Graphics&, const Pill&) const;

    /** Draws a text over the pill in up to two lines. */
    void drawCaption (juce::Graphics&, const Pill&, const juce::String& text, juce::Colour colour) const;

private:
    juce::Font font;
    juce::DropShadow shadow { juce::Colour (0x90000000), 4, {} };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_ToggleButton)
};
