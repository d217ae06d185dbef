/*
    Lays out the items of a single-line flex box one after the other along
    its direction, in time and memory linear in their number, with the
    framework's own geometry.

    The framework's flex box works every layout out in a table of
    items × items entries, sized in int arithmetic: a list of thousands of
    rows costs megabytes per layout, and from 46 341 rows the size wraps
    around and the layout writes outside what it got. The rows of a list
    only follow one another, so here each item is placed on its own: along
    the line at the size it asks for, right after the one before; across the
    line where the framework puts that item alone (across a single line an
    item's place depends only on itself and the line's breadth).

    That is exactly what the framework does as long as no item grows or
    shrinks and nothing spreads the items out; canStack() tells when. Lay
    anything else out with the framework's flex box.

    Since each item's place depends only on those before it, a Line that has
    placed some items can be kept and place more after them later, to the
    places a layout of all of them at once gives: a list that grows at its
    end is laid out in time linear in what was added.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class CV_StackedFlexLayout
{
public:
    /** True when stacking gives the framework's layout of the box in a line of
        the given length (its area's width for a row, height for a column):
        no wrapping, a row or column that is not reversed, items justified to
        the start, one order for all, no automatic margin along the line, no
        item that grows, and no shrinking (the items fit, or none may shrink).
        A line of infinite length holds any number of items.
    */
    static bool canStack (const juce::FlexBox& box, double lineLength);

    /** Places the items from the area's start along the line: each item's
        bounds, its component and its nested box, as the framework's flex box
        would. The area's length along the line does not matter.
    */
    static void performLayout (juce::FlexBox& box, juce::Rectangle<float> area);

    //==============================================================================
    /** A line of infinite length that items are placed on one at a time, each
        after the last, as performLayout() places a whole box.
    */
    class Line
    {
    public:
        /** An empty line from the area's start, for the items of a box with
            this direction and alignment (which canStack() accepts).
        */
        Line (const juce::FlexBox& box, juce::Rectangle<float> area);

        /** Whether the item may follow those placed so far: it does not grow,
            has the order of the first one and no automatic margin along the line.
        */
        bool canPlace (const juce::FlexItem& item) const;

        /** Places the item after the last one: its bounds, its component and
            its nested box.
        */
        void place (juce::FlexItem& item);

        /** How far the items placed so far reach along the line, margins included. */
        double getLength() const noexcept                   { return along; }

        /** Goes back (or on) to a length the line had: the next item is
            placed there, as if the items before it were those placed then.
        */
        void rewindTo (double length) noexcept              { along = length; }

        /** What the item would add to the line's length: its size and its
            margins along the line.
        */
        double getLengthOf (const juce::FlexItem& item);

        /** Where an item with that leading margin starts along the line when
            it is placed at that length of the line.
        */
        float getPosition (double length, double leadingMargin) const noexcept;

    private:
        const juce::FlexItem& layOutAlone (const juce::FlexItem& item);

        bool column;
        float lineStart;
        juce::Rectangle<float> area;

        // The framework sums the line in double and keeps each place in float.
        double along = 0.0;

        std::optional<int> order;
        juce::FlexBox single;
        std::optional<juce::FlexItem> lastShape;
    };

private:
    CV_StackedFlexLayout() = delete;
};
