/*
    Lays a list panel's items out and keeps the layout with the list as it
    changes.

    The owner's changes (items inserted, removed or moved) are laid out
    together, when the message loop next runs or as soon as anything reads
    a place, and only from the first item they touched: a stack is placed
    again from there on (see CV_ListLayout), the items before it staying
    where they are; any other layout is laid out whole. So is everything
    after a change of the panel's size or settings, and when the list
    passes the view's length, as the content then narrows by the scroll
    bar's room and every row with it.

    The list is measured in the panel's area; when it overflows and room is
    kept for a scroll bar, its rows are placed in the narrower content.
    During a reorder drag it lays out the panel's working order with the
    gap, and a gap that moves moves only the rows it passes.

    Private to the panel; message thread only.
*/
#pragma once

#include "CV_ListLayout.h"
#include "CV_ListPanel.h"
#include "CV_ListPanelLayoutDescriptor.h"

#include <limits>
#include <optional>

class CV_ListPanel::Arranger : private juce::AsyncUpdater
{
public:
    Arranger (CV_ListPanel& owner, LayoutDescriptor descriptor);
    ~Arranger() override;

    /** Takes the layout the next layout of the whole list follows. */
    void setDescriptor (LayoutDescriptor newDescriptor)  { descriptor = std::move (newDescriptor); }

    /** Items from that index on were inserted, removed or moved. */
    void itemsChanged (int firstIndex);

    /** Lays out the changes the layout has not followed yet, if any. */
    void layOutNowIfPending()                       { handleUpdateNowIfNeeded(); }

    /** Lays the whole list out and returns its length along the main axis. */
    float layOutWhole();

    /** The list's length along the main axis, measured afresh; nothing moves. */
    float measure() const;

    /** The gap of a reorder drag moved, opened or closed. */
    void gapChanged();

    /** Where the items laid out are placed, in the content. */
    const CV_ListLayout& getPlacement() const noexcept  { return narrowed ? placing : measuring; }

private:
    /** What the panel's size and settings were at a layout. */
    struct State
    {
        bool operator== (const State&) const noexcept;
        bool operator!= (const State& other) const noexcept   { return ! operator== (other); }

        juce::Rectangle<int> bounds;
        Orientation orientation;
        CV_ListLayout::Settings settings;
        bool reserveScrollBarSpace;
        int scrollBarThickness;
    };

    void handleAsyncUpdate() override;
    bool layOutFrom (int first);
    bool canChangeInPart() const;
    bool place (juce::Range<int> entries);
    void fitContent (juce::Rectangle<int> contentBounds);

    CV_ListLayout layOut (juce::Rectangle<float> area) const;
    juce::FlexItem makeFlexEntry (Item&, juce::Rectangle<float> area) const;
    juce::Array<juce::FlexItem> makeFlexEntries (int first, juce::Rectangle<float> area) const;

    juce::Rectangle<float> getArea() const;
    State getState() const;
    bool overflows (float length) const;
    juce::Rectangle<int> getContentBounds (juce::Rectangle<float> area, float length, bool overflowing);

    CV_ListPanel& owner;
    LayoutDescriptor descriptor;
    CV_ListLayout measuring, placing;
    bool narrowed = false, overflowing = false;
    std::optional<State> state;
    int firstChanged = std::numeric_limits<int>::max();

    // Goes up with every layout and every change of the list: a pass that
    // sees it move stops, as the list it was placing is no longer there.
    int generation = 0;

    JUCE_DECLARE_NON_COPYABLE (Arranger)
};
