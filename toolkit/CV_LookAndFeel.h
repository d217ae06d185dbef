/*
    The toolkit's look-and-feel: the framework's current one, following the
    theme registry. Whenever another theme becomes current it copies that
    theme's colours into twenty colour ids of its own, where the toolkit's
    widgets find them; it also draws the scroll bars, the keyboard-focus
    outline (only while the registry's switch is on) and the call-out box
    backgrounds. The application derives its own look-and-feel from it.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "CV_GraphicThemes.h"

class CV_LookAndFeel : public juce::LookAndFeel_V4,
                       public CV_GraphicThemes::Listener
{
public:
    /** The look-and-feel's own colour ids, each carrying one theme colour. */
    enum ColourIds
    {
        windowBackgroundColourId          = 0x10000000,
        windowOutlineColourId             = 0x10000001,
        textButtonBackgroundColourId      = 0x10000002,
        textButtonTextColourId            = 0x10000003,
        toggleButtonOnBackgroundColourId  = 0x10000004,
        toggleButtonOffBackgroundColourId = 0x10000005,
        toggleButtonOnTextColourId        = 0x10000006,
        toggleButtonOffTextColourId       = 0x10000007,
        toggleButtonOutlineColourId       = 0x10000008,
        hyperLinkButtonTextColourId       = 0x10000009,
        textEditorBackgroundColourId      = 0x1000000a,
        textEditorOutlineColourId         = 0x1000000b,
        textEditorTextColourId            = 0x1000000c,
        textEditorEmptyTextColourId       = 0x1000000d,
        labelMainColourId                 = 0x1000000e,
        labelErrorColourId                = 0x1000000f,
        calloutBoxBackgroundColourId      = 0x10000010,
        calloutBoxOutlineColourId         = 0x10000011,
        scrollbarsThumbColourId           = 0x10000012,
        scrollbarsBackgroundColourId      = 0x10000013
    };

    /** Each colour id with the theme colour id it carries. */
    static const std::vector<std::pair<int, juce::String>>& getThemeColourTable();

    explicit CV_LookAndFeel (CV_GraphicThemes& themes);
    ~CV_LookAndFeel() override;

    /** For each id in turn: the component's own colour when it sets one, else
        this look-and-feel's when it holds one. Transparent black when none
        matched or there is no component.
    */
    juce::Colour findFirstColour (const juce::Component* component, juce::Array<int> colourIds) const;

    /** The text scale that the toolkit's buttons apply. */
    float getScale() const noexcept                     { return scale; }

    CV_GraphicThemes& getThemes() const noexcept        { return themes; }

    //==============================================================================
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;

    std::unique_ptr<juce::FocusOutline> createFocusOutlineForComponent (juce::Component&) override;

    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;

    bool isProgressBarOpaque (juce::ProgressBar&) override    { return false; }

    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;
    void scaleChanged (CV_GraphicThemes& registry, float newScale) override;

private:
    CV_GraphicThemes& themes;
    float scale = 1.0f;
    juce::DropShadow shadow { juce::Colour (0x90000000), 4, {} };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_LookAndFeel)
};
