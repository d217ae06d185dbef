/*
 * Builds the menu's rows into a list panel and keeps one action per row in a parallel vector, so a
 * row's panel index finds its action. A mouse click on a list item and a trigger from a row's
 * keyboard or accessibility path both end in choose, which runs the selection callback and then
 * the action.
 */
#include "CV_PopupMenu.h"

#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_Label.h"
#include "CV_ListPanelItem.h"
#include "CV_RectangleComponent.h"

CV_PopupMenu::CV_PopupMenu (CV_GraphicThemes& registry)
    : CV_Component ("Popup Menu", registry),
      panel (rowFlexList (25.0f))
{
    panel.addListener (this);
    refresh();
}

CV_PopupMenu::~CV_PopupMenu()
{
    panel.removeListener (this);
}

CV_ListPanel::LayoutDescriptor CV_PopupMenu::rowFlexList (float rowHeight)
{
    // Each row gets flex basis rowHeight, or 1 for a separator recognised by its content being a
    // rectangle component; rows never grow but may shrink, and have rowMargin on every side.
    return { [] (juce::Rectangle<float>)
             {
                 juce::FlexBox box;
                 box.flexDirection = juce::FlexBox::Direction::column;
                 return box;
             },
             [rowHeight] (CV_ListPanel::Item& item, juce::Rectangle<float>)
             {
                 const bool separator = dynamic_cast<CV_RectangleComponent*> (item.getContent()) != nullptr;
                 return juce::FlexItem (item).withFlex (0.0f, 1.0f, separator ? 1.0f : rowHeight)
                                             .withMargin (juce::FlexItem::Margin (rowMargin));
             } };
}

//==============================================================================
void CV_PopupMenu::addRow (juce::Component* row, std::function<void()> action)
{
    panel.addItem (row, true, true);
    actions.push_back (std::move (action));
}

CV_PopupMenuItem* CV_PopupMenu::addItem (const juce::String& text, std::function<void()> action)
{
    // Opaque black is what the row treats as no colour of its own, so this entry follows the
    // theme's main label colour.
    return addItemWithColour (text, juce::Colour (0xff000000), std::move (action));
}

CV_PopupMenuItem* CV_PopupMenu::addItemWithColour (const juce::String& text, juce::Colour textColour,
                                                   std::function<void()> action)
{
    auto* row = new CV_PopupMenuItem (themes, text, textColour);
    // An entry without an action is drawn at 0.3 opacity; listening to the row lets Return and
    // screen reader presses reach itemTriggered.
    row->setAlpha (action ? 1.0f : fadedAlpha);
    row->addListener (this);
    addRow (row, std::move (action));
    return row;
}

void CV_PopupMenu::addSeparator()
{
    auto* line = new CV_RectangleComponent (themes.getColour (ThemeIds::calloutBoxOutlineColour));
    CV_disableAccessibility (*line);
    addRow (line, {});
}

void CV_PopupMenu::addHeader (const juce::String& text)
{
    auto* header = new CV_Label (text, CV_Label::makeStyle (themes.getColour (ThemeIds::labelMainColour),
                                                            juce::Justification::centred, CV_Fonts::bold),
                                 text + " Menu Header");
    // The header takes no clicks and, like its separator, carries an empty action, so neither can
    // be chosen.
    header->setInterceptsMouseClicks (false, false);
    CV_setAccessibility (*header, false, {});
    addRow (header, {});
    addSeparator();
}

//==============================================================================
void CV_PopupMenu::itemClicked (CV_ListPanel&, CV_ListPanel::Item& item)
{
    choose (item);
}

void CV_PopupMenu::itemTriggered (CV_PopupMenuItem* row)
{
    // -1 when the row is not in this menu, and then nothing happens.
    const auto index = panel.indexOfContent (row);

    if (index >= 0)
        choose (*panel.getItem (index));
}

void CV_PopupMenu::choose (CV_ListPanel::Item& item)
{
    const auto index = panel.indexOf (&item);

    // An index outside actions or an empty action is ignored, so choosing a header, separator or
    // faded entry does nothing.
    if (! juce::isPositiveAndBelow (index, (int) actions.size()) || ! actions[(size_t) index])
        return;

    // Copied first: the callback usually hides the menu, which is then released.
    const auto action = actions[(size_t) index];

    if (selectionCallback)
        selectionCallback (panel, item);

    // Only the local copy runs here; nothing of the menu is touched after the callback.
    action();
}

//==============================================================================
void CV_PopupMenu::paint (juce::Graphics& g)
{
    g.fillAll (themes.getColour (ThemeIds::windowBackgroundColour));
}

void CV_PopupMenu::resized()
{
    panel.setBounds (getLocalBounds());
}

void CV_PopupMenu::refresh()
{
    setComponentsVisible (true, { &panel });
    resized();
    repaint();
}
