/*
    A single-line text field in the toolkit's look: bold 20-pixel text on a
    rounded background, a placeholder while empty, and colours from the
    toolkit look-and-feel. An owner may give it an action (choosing a
    folder, say); a pencil button at its right end then runs it. Without an
    action there is no button.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

#include "CV_IconButton.h"

class CV_TextEditor : public juce::TextEditor
{
public:
    CV_TextEditor (const juce::String& text, const juce::String& textShownWhenEmpty, const juce::String& componentName);
    ~CV_TextEditor() override;

    /** Shows the pencil button with this action, or removes it for an empty
        one, and lays the editor out again.
    */
    void setActionCallback (std::function<void()> callback);
    bool hasActionCallback() const                      { return actionButton.onClick != nullptr; }

    /** Makes the text read-only and lays the editor out again. */
    void makeReadOnly();

    /** The pencil button; its bounds are empty while there is no action. */
    CV_IconButton& getActionButton() noexcept           { return actionButton; }

    const juce::String& getPlaceholderText() const noexcept     { return placeholderText; }

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** The look-and-feel's colours for an editor, as last applied. */
    struct ThemeColours
    {
        juce::Colour background, outline, text, empty;
        bool operator== (const ThemeColours& other) const;
    };

    static ThemeColours readThemeColours (const class CV_LookAndFeel&);
    void applyThemeColours (const ThemeColours&);

    CV_IconButton actionButton;
    juce::String placeholderText;
    juce::BorderSize<int> textBorder;
    std::optional<ThemeColours> appliedColours;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_TextEditor)
};
