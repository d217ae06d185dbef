/*
    The application's look-and-feel: it defines the two colour themes,
    "Bright" and "Dark", hands them to the theme registry and makes "Bright"
    current; the main component later follows the dark-mode setting. Every
    view reads its colours from the registry, and the toolkit look-and-feel
    below takes over the current theme's colours for the widgets it draws.
    Scroll bars of viewports are 4 px thick unless a viewport says otherwise;
    a viewport reads that when told of a look-and-feel change, so one added
    after this look-and-feel was installed needs sendLookAndFeelChange().

    Built once, on the message thread, before any themed page.
*/
#pragma once

#include "CV_LookAndFeel.h"

class CVQ_LookAndFeel : public CV_LookAndFeel
{
public:
    /** The thickness of a viewport's scroll bars unless it sets one. */
    static constexpr int scrollbarWidth = 4;

    explicit CVQ_LookAndFeel (CV_GraphicThemes& themes);
    ~CVQ_LookAndFeel() override;

    int getDefaultScrollbarWidth() override            { return scrollbarWidth; }

private:
    /** The seven colours a theme is made of. */
    struct Palette
    {
        juce::Colour background, outline, accent, foreground, transparent, error, editorBackground;
    };

    static const Palette brightPalette;
    static const Palette darkPalette;

    /** Builds the named theme from the palette and hands it to the registry;
        null when the registry already held a theme of that name.
    */
    CV_GraphicThemes::Theme* createTheme (const juce::String& name, const Palette& palette);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_LookAndFeel)
};
