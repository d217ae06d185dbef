/*
 * Builds the installation-paths page out of format rows held in a scrolling list. Each row stacks
 * its name with an optional install switch, a read-only folder field, a line for a refused folder
 * and an explanation. refresh() decides which of these are children, and resized() and both
 * getPreferredHeight() overloads read that same parent state, so all three must stack the parts
 * alike. The page listens to every row's install switch: a state change refreshes that row and
 * then the whole page, whose list layout asks each row for its height at the current width. The
 * three buttons below are only coloured and placed here.
 */
#include "CVQ_MainMenuInstallationPaths.h"

#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_ListPanelItem.h"
#include "CV_ListPanelLayoutDescriptor.h"
#include "CV_LookAndFeel.h"

namespace
{
    constexpr int textButtonBackgroundColourId = CV_LookAndFeel::textButtonBackgroundColourId;

    // A missing theme yields juce::Colour(), which is fully transparent black, instead of being
    // dereferenced.
    juce::Colour themeColour (CV_GraphicThemes::Theme* theme, const juce::String& id)
    {
        return theme != nullptr ? theme->getColour (id) : juce::Colour();
    }
}

//==============================================================================
CVQ_MainMenuInstallationPaths::FormatItem::FormatItem (const juce::String& name, bool shouldShowInstallToggle,
                                                       CV_GraphicThemes& t)
    : CV_Component (name + " Item", t),
      nameLabel ({ CV_FormattedText::TextInfo (name, juce::Colour (0xff000000), CV_Fonts::getFont (20.0f, CV_Fonts::bold)) },
                 juce::Justification::centredLeft, name + " Label", t),
      pathEditor ({}, name + " Path", name + "  Editor"),
      installToggle (name + " Install Toggle"),
      description ("Description", t),
      showInstallToggle (shouldShowInstallToggle),
      formatName (name),
      problemLabel ({}, CV_Label::makeSmallStyle (juce::Colour (0xffff0000), juce::Justification::centredLeft), "Folder Problem Label")
{
    // The name text is kept out of accessibility, and the folder field and switch carry the
    // format's name in their own descriptions instead.
    CV_setAccessibility (nameLabel, false, {});
    CV_setAccessibility (pathEditor, true, "Path for " + nameLabel.getText());
    CV_setAccessibility (installToggle, true, "Install " + nameLabel.getText());
    CV_setAccessibility (description, true, {});
    CV_setAccessibility (problemLabel, true, {});

    applyCurrentTheme();

    pathEditor.makeReadOnly();
    description.setJustification (juce::Justification::topLeft);

    refresh();
}

CVQ_MainMenuInstallationPaths::FormatItem::~FormatItem() = default;

int CVQ_MainMenuInstallationPaths::FormatItem::getPreferredHeight() const
{
    // Worked example: a folder shown with a refusal message gives 50 * 3 + 20 = 170, and a row
    // whose switch is off gives 50 * 2 = 100.
    const auto base = pathEditor.getParentComponent() == this ? unitHeight * 3 : unitHeight * 2;
    // A refused folder's message takes a line of its own under the field.
    return problemLabel.getParentComponent() == this ? base + 20 : base;
}

int CVQ_MainMenuInstallationPaths::FormatItem::getPreferredHeight (int width) const
{
    const auto standard = getPreferredHeight();

    // Falls back when there is no width to wrap at, when the explanation is not a child, or when
    // it has no text runs to measure.
    if (width <= 0 || description.getParentComponent() != this || description.attributedText.getNumAttributes() == 0)
        return standard;

    // Everything above the explanation, as resized() stacks it.
    auto above = unitHeight;

    // Example: a folder shown without a message puts 50 + 50 + 8 = 108 pixels above the
    // explanation.
    if (pathEditor.getParentComponent() == this)
        above += unitHeight + 8 + (problemLabel.getParentComponent() == this ? 20 : 0);

    juce::TextLayout layout;
    // The explanation is laid out at the given width to find how tall it wraps; a layout 61.3 high
    // gives 108 + 62 + 4 = 174, which beats the standard 150.
    layout.createLayout (description.attributedText, (float) width);
    return juce::jmax (standard, above + (int) std::ceil (layout.getHeight()) + 4);
}

void CVQ_MainMenuInstallationPaths::FormatItem::setFolderProblem (const juce::String& message)
{
    // The accessibility description follows the message, so the refusal is also what is read out
    // for the label.
    problemLabel.setText (message, juce::dontSendNotification);
    CV_setAccessibility (problemLabel, true, message);
    // refresh() then adds or removes the label depending on whether the text is empty, which
    // changes the row's preferred height by 20.
    refresh();
}

void CVQ_MainMenuInstallationPaths::FormatItem::refresh()
{
    // The name and explanation are always children, and the switch is one only when the row was
    // built with it.
    setComponentsVisible (true, { &nameLabel });
    setComponentsVisible (true, { &description });
    setComponentsVisible (showInstallToggle, { &installToggle });

    // The switch itself looks the same enabled or not: a disabled one is
    // faded here, as the toolkit's disabled buttons are.
    installToggle.setAlpha (installToggle.isEnabled() ? 1.0f : disabledToggleAlpha);

    // Must come after the switch's own visibility step, because it reads whether the switch is a
    // child; a row without a switch never hides its folder.
    const bool folderHidden = installToggle.getParentComponent() == this && ! installToggle.getToggleState();
    setComponentsVisible (! folderHidden, { &pathEditor });
    // The message line shows only under a visible folder field, and only while it has text.
    setComponentsVisible (! folderHidden && problemLabel.getText().isNotEmpty(), { &problemLabel });

    resized();
    repaint();
}

void CVQ_MainMenuInstallationPaths::FormatItem::resized()
{
    auto area = getLocalBounds();

    if (nameLabel.getParentComponent() == this)
    {
        auto strip = area.removeFromTop (unitHeight);

        // The switch is 50 wide and 30 high (0.6 of 50), centred in the right-hand square and 10
        // pixels down, (50 - 30) / 2; the name gets the rest of the strip to its left.
        if (installToggle.getParentComponent() == this)
        {
            auto square = strip.removeFromRight (juce::jmin (strip.getWidth(), unitHeight));
            const int toggleHeight = (int) (unitHeight * 0.6);
            installToggle.setBounds (square.getX() + (square.getWidth() - unitHeight) / 2,
                                     (strip.getHeight() - toggleHeight) / 2,
                                     unitHeight, toggleHeight);
        }

        nameLabel.setBounds (strip.withX (0).withRight (strip.getRight()));
    }

    if (pathEditor.getParentComponent() == this)
    {
        // Folder, message, 8-pixel gap, then explanation is the sum that getPreferredHeight (int)
        // adds up, so the two must change together.
        pathEditor.setBounds (area.removeFromTop (unitHeight));

        if (problemLabel.getParentComponent() == this)
            problemLabel.setBounds (area.removeFromTop (20));

        area.removeFromTop (8);
    }

    if (description.getParentComponent() == this)
        description.setBounds (area);
}

void CVQ_MainMenuInstallationPaths::FormatItem::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme* theme)
{
    // With a null theme these all get juce::Colour(), so the texts turn transparent.
    nameLabel.setTextColour (themeColour (theme, ThemeIds::labelMainColour));
    pathEditor.setColour (juce::TextEditor::textColourId, themeColour (theme, ThemeIds::textEditorTextColour));
    problemLabel.setColour (juce::Label::textColourId, themeColour (theme, ThemeIds::labelErrorColour));
    resized();
    repaint();
}

//==============================================================================
CVQ_MainMenuInstallationPaths::CVQ_MainMenuInstallationPaths (CV_GraphicThemes& t)
    : CV_Component ("Main Menu Plugins Formats Paths", t),
      list (layout()),
      cancelButton ("Cancel", "Cancel Button"),
      applyButton ("Apply", "Apply Button"),
      resetButton ("Reset to default", "Reset to default Button")
{
    CV_setAccessibility (cancelButton, true, cancelButton.getButtonText());
    CV_setAccessibility (resetButton, true, resetButton.getButtonText());
    CV_setAccessibility (applyButton, true, applyButton.getButtonText());

    refresh();
}

CVQ_MainMenuInstallationPaths::~CVQ_MainMenuInstallationPaths()
{
    // This body runs while the rows still exist, because the list that owns them is a member and
    // is destroyed only afterwards.
    for (auto* row : getFormatItems())
        row->installToggle.removeListener (this);
}

CV_ListPanel::LayoutDescriptor CVQ_MainMenuInstallationPaths::layout()
{
    return CV_ListPanel::LayoutDescriptor (
        [] (juce::Rectangle<float>)
        {
            juce::FlexBox box;
            box.flexDirection = juce::FlexBox::Direction::column;
            box.flexWrap = juce::FlexBox::Wrap::noWrap;
            box.alignContent = juce::FlexBox::AlignContent::stretch;
            box.alignItems = juce::FlexBox::AlignItems::stretch;
            box.justifyContent = juce::FlexBox::JustifyContent::flexStart;
            return box;
        },
        [] (CV_ListPanel::Item& item, juce::Rectangle<float> area)
        {
            constexpr float margin = 4.0f;
            // Content that is not a format row gets a fixed 50-pixel basis.
            auto* row = dynamic_cast<FormatItem*> (item.getContent());
            // The width the row will really have: a 400-pixel area with a 2-pixel border on each
            // side gives 400 - 8 - 4 = 388.
            const auto rowWidth = area.getWidth() - 2 * margin - item.getBorder().getLeftAndRight();
            // Grow 0 and shrink 1: rows take their preferred height as the basis and never stretch
            // to fill spare space.
            return juce::FlexItem (item)
                       .withFlex (0.0f, 1.0f, row != nullptr ? (float) row->getPreferredHeight ((int) rowWidth) : 50.0f)
                       .withMargin (juce::FlexItem::Margin (margin));
        });
}

CVQ_MainMenuInstallationPaths::FormatItem* CVQ_MainMenuInstallationPaths::addFormatItem (const juce::String& name,
                                                                                         bool showInstallToggle)
{
    // The listener is registered before the row joins the list, so the page hears the switch from
    // its first state change.
    auto* row = new FormatItem (name, showInstallToggle, themes);
    row->installToggle.addListener (this);
    list.addItem (row, true, true);
    return row;
}

juce::Array<CVQ_MainMenuInstallationPaths::FormatItem*> CVQ_MainMenuInstallationPaths::getFormatItems()
{
    juce::Array<FormatItem*> rows;

    // Items whose content is not a FormatItem are skipped, so the result can be shorter than the
    // list.
    for (auto* item : list.getItems())
        if (auto* row = dynamic_cast<FormatItem*> (item->getContent()))
            rows.add (row);

    return rows;
}

CVQ_MainMenuInstallationPaths::FormatItem* CVQ_MainMenuInstallationPaths::findFormatItem (const juce::String& name)
{
    // This is a linear search, and with duplicate names the first row in list order wins.
    for (auto* row : getFormatItems())
        if (row->getFormatName() == name)
            return row;

    return nullptr;
}

void CVQ_MainMenuInstallationPaths::resized()
{
    // Example at 400 x 600: the area is 368 x 584; Reset takes the bottom 50 and a 4-pixel gap
    // follows; Cancel and Apply split the next 50 into 184 each, trimmed by 2 on the inner side;
    // after an 8-pixel gap the list gets 472.
    auto area = getLocalBounds().reduced (16, 8);

    resetButton.setBounds (area.removeFromBottom (50));
    area.removeFromBottom (4);

    auto buttons = area.removeFromBottom (50);
    const int half = (int) (buttons.getWidth() * 0.5);
    cancelButton.setBounds (buttons.removeFromLeft (half).withTrimmedRight (2));
    applyButton.setBounds (buttons.withTrimmedLeft (2));

    area.removeFromBottom (8);
    list.setBounds (area);
}

void CVQ_MainMenuInstallationPaths::refresh()
{
    // Cancel and Reset are filled with the error colour, and Reset also draws with its colours
    // inverted.
    const auto errorColour = themes.getColour (ThemeIds::labelErrorColour);
    cancelButton.setColour (textButtonBackgroundColourId, errorColour);
    resetButton.setColour (textButtonBackgroundColourId, errorColour);
    resetButton.invertedColours = true;
    resetButton.repaint();

    setComponentsVisible (true, { &list, &cancelButton, &applyButton, &resetButton });

    resized();
    applyCurrentTheme();
    // The list's flex layout asks every row's getPreferredHeight (int) again, so a folder shown or
    // hidden, or a message set, gets its new height here.
    list.resized();
    repaint();
    resized();
}

void CVQ_MainMenuInstallationPaths::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme*)
{
    resized();
    repaint();
}

void CVQ_MainMenuInstallationPaths::buttonClicked (juce::Button*) {}

void CVQ_MainMenuInstallationPaths::buttonStateChanged (juce::Button* button)
{
    // Only a row's install switch has a FormatItem as its parent, so any other button skips this
    // step. The row refreshes first so that its children, and with them its height, are current
    // when the page lays the list out.
    if (auto* row = dynamic_cast<FormatItem*> (button->getParentComponent()))
        row->refresh();

    refresh();
}
