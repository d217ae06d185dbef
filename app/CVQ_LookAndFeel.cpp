#include "CVQ_LookAndFeel.h"

#include "CV_Constants.h"

const CVQ_LookAndFeel::Palette CVQ_LookAndFeel::brightPalette
{
    juce::Colour (0xffffffff),  // background
    juce::Colour (0xffbcbcbc),  // outline
    juce::Colour (0xff1fbdd2),  // accent
    juce::Colour (0xff18202d),  // foreground
    juce::Colour (0x00000000),  // transparent
    juce::Colour (0xffe85154),  // error
    juce::Colour (0xffececec)   // editor background
};

const CVQ_LookAndFeel::Palette CVQ_LookAndFeel::darkPalette
{
    juce::Colour (0xff232931),
    juce::Colour (0xff393e46),
    juce::Colour (0xff1fd28e),
    juce::Colour (0xffeeeeee),
    juce::Colour (0x00000000),
    juce::Colour (0xffe85154),
    juce::Colour (0xff18202d)
};

CVQ_LookAndFeel::CVQ_LookAndFeel (CV_GraphicThemes& registry)
    : CV_LookAndFeel (registry)
{
    JUCE_ASSERT_MESSAGE_THREAD

    createTheme (ThemeIds::bright, brightPalette);
    createTheme (ThemeIds::dark, darkPalette);

    // Every listener, this one included, hears of the change; when "Bright" was
    // current already nobody does, and this look-and-feel takes its colours itself.
    const bool wasCurrent = getThemes().getCurrentThemeName() == ThemeIds::bright;
    getThemes().setTheme (ThemeIds::bright);

    if (wasCurrent)
        themeChanged (getThemes(), getThemes().getCurrentTheme());
}

CVQ_LookAndFeel::~CVQ_LookAndFeel() = default;

CV_GraphicThemes::Theme* CVQ_LookAndFeel::createTheme (const juce::String& name, const Palette& p)
{
    auto* theme = new CV_GraphicThemes::Theme (name);

    // Secondary marks are the foreground at half strength: an opaque colour gets alpha 0x80.
    const auto halfForeground = p.foreground.withMultipliedAlpha (0.5f);

    theme->setColour (ThemeIds::windowBackgroundColour,          p.background);
    theme->setColour (ThemeIds::windowOutlineColour,             p.outline);
    theme->setColour (ThemeIds::textButtonBackgroundColour,      p.accent);
    theme->setColour (ThemeIds::textButtonTextColour,            p.background);
    theme->setColour (ThemeIds::toggleButtonOutlineColour,       halfForeground);
    theme->setColour (ThemeIds::toggleButtonOnBackgroundColour,  p.foreground);
    theme->setColour (ThemeIds::toggleButtonOffBackgroundColour, p.transparent);
    theme->setColour (ThemeIds::toggleButtonOnTextColour,        p.background);
    theme->setColour (ThemeIds::toggleButtonOffTextColour,       p.foreground);
    theme->setColour (ThemeIds::hyperLinkButtonTextColour,       p.foreground);
    theme->setColour (ThemeIds::textEditorBackgroundColour,      p.editorBackground);
    theme->setColour (ThemeIds::textEditorOutlineColour,         p.transparent);
    theme->setColour (ThemeIds::textEditorTextColour,            p.foreground);
    theme->setColour (ThemeIds::textEditorEmptyTextColour,       p.outline);
    theme->setColour (ThemeIds::labelMainColour,                 p.foreground);
    theme->setColour (ThemeIds::labelSecondaryColour,            halfForeground);
    theme->setColour (ThemeIds::labelErrorColour,                p.error);
    theme->setColour (ThemeIds::calloutBoxBackgroundColour,      p.background);
    theme->setColour (ThemeIds::calloutBoxOutlineColour,         p.foreground);
    theme->setColour (ThemeIds::scrollbarsThumbColour,           p.accent);
    theme->setColour (ThemeIds::scrollbarsBackgroundColour,      p.background.withAlpha ((juce::uint8) 0));

    // The registry owns the theme either way; it keeps a theme of the same name it already had.
    return getThemes().addTheme (theme) ? theme : nullptr;
}
