/*
 * Builds the two kinds of layout a list panel can use: a flex one holding its two factories, and a
 * grid one whose flex factories stay empty. flexList captures the direction, size and margin by
 * value, so its factories stay valid after the call.
 */
#include "CV_ListPanelLayoutDescriptor.h"

#include "CV_ListPanelItem.h"

CV_ListPanel::LayoutDescriptor::LayoutDescriptor (FlexBoxFactory container, FlexItemFactory item)
    : makeFlexBox (std::move (container)), makeFlexItem (std::move (item))
{
}

CV_ListPanel::LayoutDescriptor CV_ListPanel::LayoutDescriptor::grid (GridFactory container, GridItemFactory item)
{
    // Default-constructed, so makeFlexBox and makeFlexItem stay empty and only the grid pair is
    // set.
    LayoutDescriptor descriptor;
    descriptor.makeGrid = std::move (container);
    descriptor.makeGridItem = std::move (item);
    return descriptor;
}

CV_ListPanel::LayoutDescriptor CV_ListPanel::LayoutDescriptor::flexList (juce::FlexBox::Direction direction, int itemSize, float margin)
{
    return { [direction] (juce::Rectangle<float>)
             {
                 juce::FlexBox box;
                 box.flexDirection = direction;
                 return box;
             },
             [itemSize, margin] (Item& item, juce::Rectangle<float>)
             {
                 // Grow 0 and shrink 1 keep each item at itemSize unless the line is too short,
                 // and zero minimums let it shrink below its content. E.g. itemSize 40 and margin
                 // 2 take 44 along the main axis.
                 return juce::FlexItem (item).withFlex (0.0f, 1.0f, (float) itemSize)
                                             .withMinWidth (0.0f)
                                             .withMinHeight (0.0f)
                                             .withMargin (juce::FlexItem::Margin (margin));
             } };
}
