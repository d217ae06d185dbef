/*
    How a list panel lays its items out: either a flex box or a grid, each
    made by a container factory for the layout area and an entry factory
    per item. The grid is used when its container factory is set.

    An item's entry may depend on the item and on the area's position and
    breadth, but not on the area's length along the list, which grows with
    it, nor on the items after it.
*/
#pragma once

#include "CV_ListPanel.h"

struct CV_ListPanel::LayoutDescriptor
{
    using FlexBoxFactory  = std::function<juce::FlexBox (juce::Rectangle<float>)>;
    using FlexItemFactory = std::function<juce::FlexItem (Item&, juce::Rectangle<float>)>;
    using GridFactory     = std::function<juce::Grid (juce::Rectangle<float>)>;
    using GridItemFactory = std::function<juce::GridItem (Item&, juce::Rectangle<float>)>;

    LayoutDescriptor() = default;
    LayoutDescriptor (FlexBoxFactory container, FlexItemFactory item);

    /** A grid layout. */
    static LayoutDescriptor grid (GridFactory container, GridItemFactory item);

    /** A single-line flex box in that direction; each item has the size as its
        flex basis, shrinks when it must and has the margin on all four sides.
    */
    static LayoutDescriptor flexList (juce::FlexBox::Direction direction, int itemSize, float margin);

    FlexBoxFactory makeFlexBox;
    FlexItemFactory makeFlexItem;
    GridFactory makeGrid;
    GridItemFactory makeGridItem;
};
