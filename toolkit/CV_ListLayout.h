/*
    Where the entries of a list go: from the entries that a list's layout
    makes (a flex box's or a grid's) and the area they go in, the places of
    their components and the list's length along its main axis (y for a
    vertical list, x for a horizontal one). Nothing is moved: the list
    places its rows itself.

    The places are the framework's. A grid, and a flex box whose entries do
    not only follow one another, are laid out by the framework; the entries
    of a single line that only follow one another are stacked one after the
    other (CV_StackedFlexLayout), to the same places, in time linear in
    their number. In a long area the main axis is made long enough for all
    the entries, at least longAreaLength, so that they keep their size
    however many there are.

    A stack along the main axis on a line without end, whose entries start
    and end in their order, stays open to changes that touch part of it:
    the entries from any index on are placed again behind those before,
    which keep their places; and a gap, the room that a dragged row would
    land in, moves between two entries by moving only the entries it
    passes. Sums along such a line are kept in double, which holds the sum
    of a list's float sizes and margins exactly (short of a list millions of
    pixels long made of sizes a millionth of a pixel apart), so a stack
    changed in part ends with the places that laying it out again gives.

    A gap is an entry that takes room but is not counted: entry indexes skip
    it. The entries near a stretch of the list are found by binary search,
    in any layout.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "CV_StackedFlexLayout.h"

#include <limits>
#include <optional>
#include <vector>

class CV_ListLayout
{
public:
    /** The list around the entries. */
    struct Settings
    {
        bool operator== (const Settings&) const noexcept;
        bool operator!= (const Settings& other) const noexcept  { return ! operator== (other); }

        /** The main axis is y; otherwise x. */
        bool vertical = true;

        /** Lays out along an area at least longAreaLength long. */
        bool inLongArea = true;
        float longAreaLength = 50000.0f;

        /** Space before the first and after the last entry, counted in the length. */
        float padding = 0.0f;
    };

    /** No entries, length 0. */
    CV_ListLayout() = default;

    /** The entries of the box in the area. The entry at gapIndex, if any, is a gap. */
    static CV_ListLayout layOut (juce::FlexBox box, juce::Rectangle<float> area, const Settings&, int gapIndex = -1);

    /** The entries of the grid in the area. The entry at gapIndex, if any, is a gap. */
    static CV_ListLayout layOut (juce::Grid grid, juce::Rectangle<float> area, const Settings&, int gapIndex = -1);

    //==============================================================================
    int getNumEntries() const noexcept                  { return (int) entries.size(); }

    /** The bounds the framework gives the entry's component. */
    juce::Rectangle<int> getBounds (int index) const;

    /** From the leading margin of the entry that starts first to the trailing
        margin of the one that ends last, with the padding at both ends; 0
        without entries. In an open stack a gap adds its own length.
    */
    float getLength() const noexcept                    { return length; }

    /** The entries that may reach into a stretch of the main axis, in whole
        pixels: every entry whose bounds do lies in the range returned (an
        entry in it may still lie beside the stretch, or be empty).
    */
    juce::Range<int> getEntriesAlong (juce::Range<int> stretch) const;

    /** The first entry whose middle along the main axis (its start plus half
        its size, in whole pixels) lies beyond the position; the number of
        entries when none does.
    */
    int getFirstEntryWithMiddleBeyond (float position) const;

    //==============================================================================
    /** A stack that restack() and moveGap() can change. */
    bool isOpenStack() const noexcept                   { return line.has_value(); }

    /** Places the given entries from the index on, in place of those that
        were there, the entries before keeping their places. False, with
        nothing changed, unless this is an open stack without a gap and every
        entry can follow. The stack may close if the new entries do not start
        and end in their order.
    */
    bool restack (int first, juce::Array<juce::FlexItem> newEntries);

    /** Moves the gap before the entry at the index (-1 closes it) and returns
        the entries whose places changed; nothing, with nothing changed,
        unless this is an open stack that the gap can follow in.
    */
    std::optional<juce::Range<int>> moveGap (int index, const juce::FlexItem& gap);

    /** The entry the gap lies before; -1 without a gap. */
    int getGapIndex() const noexcept                    { return gapIndex; }

private:
    /** The length of a list, gathered entry by entry: from the leading margin
        of the entry that starts first to the trailing margin of the entry
        that ends last.
    */
    struct Extent
    {
        void add (juce::Rectangle<float> bounds, float leading, float trailing, bool vertical);
        float getLength (float padding) const;

        bool isEmpty = true;
        float start = std::numeric_limits<float>::max(), end = 0.0f, startMargin = 0.0f, endMargin = 0.0f;
    };

    /** One entry's place; in a stack, where it stands on the line without a gap. */
    struct Entry
    {
        juce::Rectangle<float> bounds;
        float leading = 0.0f, trailing = 0.0f;
        double along = 0.0;
    };

    explicit CV_ListLayout (const Settings&);

    template <typename Item>
    void takePlaces (const juce::Array<Item>& items, int gap, bool enclosingPixels);
    void openStack (juce::FlexBox& box, juce::Rectangle<float> area, int gap);
    bool addToStack (juce::FlexItem& entry);
    void closeStack();
    void updateLength();

    juce::Range<int> spanOf (juce::Rectangle<int> bounds) const noexcept;
    juce::Rectangle<int> toPixels (juce::Rectangle<float> bounds) const noexcept;

    Settings settings;
    std::vector<Entry> entries;
    Extent extent;
    float length = 0.0f;

    // A grid's components take the smallest whole-pixel rectangle around
    // their place, a flex box's their place cut to whole pixels.
    bool enclosing = false;

    // An open stack: its line, and the gap's place and length on it.
    std::optional<CV_StackedFlexLayout::Line> line;
    int gapIndex = -1;
    double gapLength = 0.0;

    // Anything else: for each entry, the furthest end along the main axis of
    // the entries up to it, and the nearest start of the entries from it on.
    std::vector<int> furthestEnds, nearestStarts;
};
