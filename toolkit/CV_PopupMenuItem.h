/*
    One entry of a popup menu: its text, indented by the row's height, in the
    theme's main label colour or a colour of its own. The row lets clicks
    through to the list item that holds it, which shades it under the mouse;
    with the keyboard focus, Return chooses it, as does a screen reader's press.
*/
#pragma once

#include "CV_Component.h"
#include "CV_Label.h"

class CV_PopupMenuItem : public CV_Component
{
public:
    /** Told on the message thread when the row is chosen from the keyboard or by accessibility. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void itemTriggered (CV_PopupMenuItem* row) = 0;
    };

    /** Opaque black stands for the theme's main label colour. */
    CV_PopupMenuItem (CV_GraphicThemes& themes, const juce::String& text,
                      juce::Colour textColour = juce::Colour (0xff000000));
    ~CV_PopupMenuItem() override;

    void addListener (Listener* listener)           { listeners.add (listener); }
    void removeListener (Listener* listener)        { listeners.remove (listener); }

    /** The colour of its own, or the theme's main label colour. */
    juce::Colour getTextColour() const;
    bool hasCustomColour() const noexcept           { return textColour != juce::Colour (0xff000000); }

    juce::String getText() const                    { return label.getText(); }

    /** Tells the listeners that the row was chosen. */
    void trigger();

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    CV_Label label;
    juce::Colour textColour;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_PopupMenuItem)
};
