/*
    An underlined text link. A click opens its address in the user's browser
    or mail program through the platform layer, which accepts only web and
    mail links and never goes through a shell. Owners that handle the click
    themselves give it an empty address.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

class CV_HyperLinkButton : public juce::HyperlinkButton
{
public:
    CV_HyperLinkButton (const juce::String& text, const juce::URL& link, const juce::String& componentName);
    ~CV_HyperLinkButton() override;

    /** Re-points the link and shows the address as the tooltip. Stands in for
        the framework's setURL, whose assignment of an address without post
        data passes a null pointer to memcpy inside the framework.
    */
    void setURL (const juce::URL& newLink);
    const juce::URL& getURL() const noexcept                    { return *link; }

    /** Where the text sits in the button; repaints. */
    void setJustification (juce::Justification newJustification);
    juce::Justification getJustification() const noexcept      { return justification; }

    /** The text font, drawn underlined; repaints. */
    void setFont (juce::Font newFont);
    const juce::Font& getFont() const noexcept                  { return font; }

    /** The text colour: the button's own colour for textColourId when set, else the theme's main label colour. */
    juce::Colour getTextColour() const;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    bool keyPressed (const juce::KeyPress&) override;

protected:
    void clicked() override;

private:
    std::optional<juce::URL> link;
    juce::Font font;
    juce::Justification justification { juce::Justification::centred };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_HyperLinkButton)
};
