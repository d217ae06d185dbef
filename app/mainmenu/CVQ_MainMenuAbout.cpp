#include "CVQ_MainMenuAbout.h"

#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"

#include <cmath>

namespace
{
    /** The build this version is, shown after the version in brackets. */
    constexpr int buildNumber = 288;

    /** The credits: the team, the people thanked, the notices, and the free
        software the program is made with and its licences.
    */
    const char creditsText[] =
        "Corvane Team\n"
        "Corvane Quillet is designed, written and looked after by the people at Corvane, "
        "who also make the instruments it installs.\n"
        "\n"
        "Special Thanks\n"
        "To the sound designers and musicians who tested every release before it reached you, "
        "and to every customer who sent us a report, an idea or a kind word.\n"
        "\n"
        "Legal Notices\n"
        "All product and company names are trademarks or registered trademarks of their respective holders. "
        "Features may change without notice. "
        "The operating systems, plug-in formats and application framework named in this product "
        "are the marks of their owners; VST is a trademark of Steinberg Media Technologies GmbH, "
        "AAX is a trademark of Avid Technology, Inc.\n"
        "\n"
        "Open Source\n"
        "Corvane Quillet is free software: you can redistribute it and modify it under the terms of "
        "the GNU General Public License, version 3 (https://www.gnu.org/licenses/gpl-3.0.html).\n"
        "It is built with JUCE (https://juce.com), copyright Raw Material Software Limited, "
        "used under the GNU General Public License, version 3.\n"
        "Its text is set in the Roboto fonts, whose notice and licence follow.\n";
}

CVQ_MainMenuAbout::CVQ_MainMenuAbout (CV_GraphicThemes& t)
    : CV_Component ("About Page", t),
      titleLabel ({ CV_FormattedText::TextInfo (AppInfo::name, juce::Colour (0xff000000), CV_Fonts::getFont (37.0f, CV_Fonts::bold)) },
                  juce::Justification::bottomLeft, "Title Label", t),
      versionLabel ("Version Label", t),
      creditsLabel ({ CV_FormattedText::TextInfo ("Credits ", juce::Colour (0xff000000), CV_Fonts::getFont (23.0f, CV_Fonts::bold)) },
                    juce::Justification::topLeft, "Credits Label", t),
      creditsEditor ({}, {}, "Credits Editor")
{
    CV_setAccessibility (titleLabel, true, AppInfo::name);
    CV_setAccessibility (creditsEditor, true, "Credits");
    CV_setAccessibility (creditsLabel, false, {});

    const auto colour = themes.getColour (ThemeIds::labelMainColour);

    titleLabel.attributedText.setColour (colour);
    titleLabel.refresh();
    versionLabel.attributedText.setColour (colour);
    versionLabel.refresh();

    creditsLabel.setText ({ CV_FormattedText::TextInfo ("Credits ", colour, CV_Fonts::getFont (23.0f, CV_Fonts::bold)) });

    titleLabel.setJustification (juce::Justification::bottomLeft);
    versionLabel.setJustification (juce::Justification::topLeft);
    creditsLabel.setJustification (juce::Justification::topLeft);

    creditsEditor.makeReadOnly();
    creditsEditor.setLookAndFeel (&creditsLookAndFeel);

    for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                     juce::TextEditor::focusedOutlineColourId })
        creditsEditor.setColour (id, juce::Colour (0x00000000));

    creditsEditor.setColour (juce::TextEditor::textColourId, colour);

    // The editor's scroll bar looks its colours up on itself and then on its
    // look-and-feel, never on the editor: they go on both.
    for (auto id : { juce::ScrollBar::backgroundColourId, juce::ScrollBar::thumbColourId, juce::ScrollBar::trackColourId })
    {
        creditsEditor.setColour (id, juce::Colour (0x00000000));
        creditsLookAndFeel.setColour (id, juce::Colour (0x00000000));
    }

    creditsEditor.setFont (CV_Fonts::getFont (20.0f, CV_Fonts::regular));
    creditsEditor.setIndents (0, 0);
    creditsEditor.setMultiLine (true, true);
    creditsEditor.setCaretVisible (false);
    creditsEditor.setText (getCreditsText(), true);

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &versionLabel, &creditsLabel, &creditsEditor })
    {
        addAndMakeVisible (child);
        resized();
    }

    resized();
    repaint();
}

CVQ_MainMenuAbout::~CVQ_MainMenuAbout()
{
    creditsEditor.setLookAndFeel (nullptr);
}

juce::String CVQ_MainMenuAbout::getVersionText()
{
    return juce::String (AppInfo::version) + " (" + juce::String (buildNumber) + ")";
}

juce::String CVQ_MainMenuAbout::getCreditsText()
{
    return juce::String::fromUTF8 (creditsText) + "\n" + CV_Fonts::getLicenceText();
}

void CVQ_MainMenuAbout::setVersion (const juce::String& version)
{
    const auto colour = themes.getColour (ThemeIds::labelMainColour);

    CV_setAccessibility (versionLabel, true, "Version: " + version);
    versionLabel.setText ({ CV_FormattedText::TextInfo ("Version: ", colour, CV_Fonts::getFont (23.0f, CV_Fonts::bold)),
                            CV_FormattedText::TextInfo (version, colour, CV_Fonts::getFont (23.0f, CV_Fonts::regular)) });
    creditsEditor.setColour (juce::TextEditor::textColourId, colour);
    // The framework keeps each character's colour: the text is set again to take the new one.
    creditsEditor.applyColourToAllText (colour);
    refresh();
}

void CVQ_MainMenuAbout::refresh()
{
    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &versionLabel, &creditsLabel, &creditsEditor })
    {
        addAndMakeVisible (child);
        resized();
    }

    resized();
    repaint();
}

void CVQ_MainMenuAbout::resized()
{
    auto column = getLocalBounds().reduced (8).withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (8);

    auto takeStrip = [&column, this] (juce::Component& child, int height)
    {
        if (! isParentOf (&child))
            return;

        child.setBounds (column.removeFromTop (height));
        column.removeFromTop (16);
    };

    takeStrip (titleLabel, 60);
    takeStrip (versionLabel, 30);
    takeStrip (creditsLabel, 30);

    if (isParentOf (&creditsEditor))
        creditsEditor.setBounds (getCreditsBounds (column));
}

juce::Rectangle<int> CVQ_MainMenuAbout::getCreditsBounds (juce::Rectangle<int> area) const
{
    // The credits run longer than any window and show no frame: the box
    // keeps the page's 16-pixel margin at the bottom as at the sides, and
    // ends on a whole line, so that its text never seems to run off the
    // window.
    area.removeFromBottom (juce::jmin (8, area.getHeight()));

    const auto chrome = creditsEditor.getBorder().getTopAndBottom() + creditsEditor.getTopIndent();
    const auto lineHeight = creditsEditor.getFont().getHeight() * creditsEditor.getLineSpacing();
    const auto lines = juce::jmax (0, (int) ((float) (area.getHeight() - chrome) / lineHeight));

    return area.withHeight (juce::jmin (area.getHeight(), chrome + (int) std::ceil ((float) lines * lineHeight)));
}

void CVQ_MainMenuAbout::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme*)
{
    // The texts keep the colours taken at construction and by setVersion();
    // only the background follows the new theme.
    repaint();
}
