/*
 * Builds a text field whose colours follow the toolkit look-and-feel. readThemeColours() reads the
 * toolkit's editor ids. applyThemeColours() copies them onto the editor, its placeholder and the
 * pencil button, and remembers them. lookAndFeelChanged() applies them. paint() reapplies them
 * only when they differ from those last applied. Giving an action shows the pencil button, and
 * resized() widens the right border by a square to keep the text clear of it.
 */
#include "CV_TextEditor.h"

#include "CV_Accessibility.h"
#include "CV_ButtonLook.h"
#include "CV_Fonts.h"
#include "CV_Icons.h"

CV_TextEditor::CV_TextEditor (const juce::String& text, const juce::String& textShownWhenEmpty,
                              const juce::String& componentName)
    : juce::TextEditor (componentName),
      actionButton (CV_Icons::createPencilIcon(), 0.3f, "Action Button"),
      placeholderText (textShownWhenEmpty),
      textBorder (getBorder())
{
    setFont (CV_Fonts::getFont (20.0f, CV_Fonts::bold));
    setText (text, true);
    setJustification (juce::Justification::centredLeft);
    setIndents (20, 0);
    addChildComponent (actionButton);
    // An empty callback at the start hides the button and keeps it out of clicks and
    // accessibility.
    setActionCallback ({});
}

CV_TextEditor::~CV_TextEditor() = default;

void CV_TextEditor::setActionCallback (std::function<void()> callback)
{
    const auto hasAction = callback != nullptr;

    actionButton.onClick = std::move (callback);
    // Without an action the button takes no clicks, so they pass through to the editor.
    actionButton.setInterceptsMouseClicks (hasAction, hasAction);
    actionButton.setVisible (hasAction);
    CV_setAccessibility (actionButton, hasAction, hasAction ? "Pencil Icon callback" : "");
    // Lays out again so the border and the button's bounds follow the new state.
    resized();
}

void CV_TextEditor::makeReadOnly()
{
    setReadOnly (true);
    resized();
}

bool CV_TextEditor::ThemeColours::operator== (const ThemeColours& other) const
{
    return background == other.background && outline == other.outline && text == other.text && empty == other.empty;
}

CV_TextEditor::ThemeColours CV_TextEditor::readThemeColours (const CV_LookAndFeel& laf)
{
    const auto colourOf = [&laf] (int id)
    {
        // A colour the look-and-feel does not specify becomes transparent black, not a framework
        // default.
        return laf.isColourSpecified (id) ? laf.findColour (id) : juce::Colours::transparentBlack;
    };

    return { colourOf (CV_LookAndFeel::textEditorBackgroundColourId),
             colourOf (CV_LookAndFeel::textEditorOutlineColourId),
             colourOf (CV_LookAndFeel::textEditorTextColourId),
             colourOf (CV_LookAndFeel::textEditorEmptyTextColourId) };
}

void CV_TextEditor::applyThemeColours (const ThemeColours& colours)
{
    appliedColours = colours;

    setColour (backgroundColourId, colours.background);
    setColour (outlineColourId, colours.outline);
    setColour (textColourId, colours.text);
    setColour (highlightedTextColourId, colours.text);
    setColour (focusedOutlineColourId, colours.outline);
    // The placeholder text is kept so it can be set again with each new colour.
    setTextToShowWhenEmpty (placeholderText, colours.empty);
    // The pencil is drawn in the placeholder colour.
    actionButton.setColour (juce::TextButton::textColourOffId, colours.empty);

    // Text already there keeps the colour it was given; it takes the new one.
    applyColourToAllText (colours.text, true);
}

void CV_TextEditor::lookAndFeelChanged()
{
    juce::TextEditor::lookAndFeelChanged();

    if (auto* laf = CV_ButtonLook::getToolkitLookAndFeel (*this))
        applyThemeColours (readThemeColours (*laf));
}

void CV_TextEditor::paint (juce::Graphics& g)
{
    auto* laf = CV_ButtonLook::getToolkitLookAndFeel (*this);

    if (laf == nullptr)
    {
        juce::TextEditor::paint (g);
        return;
    }

    // A theme change recolours the look-and-feel, not the editors that took
    // its colours before: they catch up here, before anything is drawn.
    const auto colours = readThemeColours (*laf);

    // Applied on the first paint, and afterwards only when the theme's colours differ from those
    // last applied.
    if (! appliedColours.has_value() || ! (*appliedColours == colours))
        applyThemeColours (colours);

    const auto area = CV_ButtonLook::getInnerBounds (*this).toFloat();
    // A background colour set on the editor itself takes precedence over the look-and-feel's.
    const auto fill = isColourSpecified (backgroundColourId)
                          ? findColour (backgroundColourId)
                          : laf->findFirstColour (this, { CV_LookAndFeel::textEditorBackgroundColourId });

    g.setColour (fill);
    g.fillRoundedRectangle (area, CV_ButtonLook::getCornerSize (area.getHeight()));
}

void CV_TextEditor::resized()
{
    // The text stops short of the pencil rather than running under it.
    const auto side = hasActionCallback() ? juce::jmin (getWidth(), getHeight()) : 0;
    // For a 300 by 40 editor with an action, side is 40: the right border grows by 40 and the
    // button covers x from 260 to 300.
    auto border = textBorder;
    border.setRight (textBorder.getRight() + side);

    // The comparison ends the recursion, since the second pass finds the border already set.
    if (getBorder() != border)
    {
        setBorder (border);     // lays the editor out again, coming back here
        return;
    }

    juce::TextEditor::resized();

    if (hasActionCallback())
        actionButton.setBounds (getWidth() - side, 0, side, getHeight());
    else
        actionButton.setBounds ({});
}
