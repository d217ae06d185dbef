/*
    The toolkit's popup menu: a list of entries, bold centred headers and thin
    separators. Each row has an action, possibly none; choosing a row that has
    one runs the selection callback first and then the action. The callout
    presenter shows menus (showMenuList) with a selection callback that hides
    them, so an action may show the next call-out. A row without an action is
    drawn faded and choosing it does nothing.

    Message thread only.
*/
#pragma once

#include "CV_Component.h"
#include "CV_ListPanelLayoutDescriptor.h"
#include "CV_ListPanelListeners.h"
#include "CV_PopupMenuItem.h"

class CV_PopupMenu : public CV_Component,
                     private CV_ListPanel::Listener,
                     private CV_PopupMenuItem::Listener
{
public:
    /** The space around every row. */
    static constexpr float rowMargin = 8.0f;

    /** The opacity of a row without an action. */
    static constexpr float fadedAlpha = 0.3f;

    explicit CV_PopupMenu (CV_GraphicThemes& themes);
    ~CV_PopupMenu() override;

    /** A column of rows of that height (1 for a separator), each with a margin of 8. */
    static CV_ListPanel::LayoutDescriptor rowFlexList (float rowHeight);

    /** An entry in the theme's main label colour. */
    CV_PopupMenuItem* addItem (const juce::String& text, std::function<void()> action);

    /** An entry in a colour of its own. */
    CV_PopupMenuItem* addItemWithColour (const juce::String& text, juce::Colour textColour, std::function<void()> action);

    /** A bold centred title, followed by a separator; neither can be chosen. */
    void addHeader (const juce::String& text);

    /** A thin line in the theme's call-out outline colour. */
    void addSeparator();

    void setRowHeight (float rowHeight)                 { panel.setLayout (rowFlexList (rowHeight)); }

    /** The height of the rows as laid out now, margins included. */
    float getContentHeight()                            { return panel.getContentLength(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void refresh() override;

    /** Runs before the chosen row's action; the presenter sets it. */
    std::function<void (CV_ListPanel&, CV_ListPanel::Item&)> selectionCallback;

    CV_ListPanel panel;

private:
    // Both message thread.
    void itemClicked (CV_ListPanel&, CV_ListPanel::Item&) override;
    void itemTriggered (CV_PopupMenuItem* row) override;

    void choose (CV_ListPanel::Item& item);
    void addRow (juce::Component* row, std::function<void()> action);

    std::vector<std::function<void()>> actions;    // one per row of the panel, in order

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_PopupMenu)
};
