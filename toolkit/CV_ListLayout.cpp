/*
 * Works out where a list's entries go, from a flex box or a grid, and keeps their places to answer
 * which entries lie along a stretch of the list. layOut runs the layout and takePlaces records
 * each entry's bounds, margins and the list's extent. A list in a long area whose stackable line
 * runs along it stays an open stack: the line is kept, so restack can replace entries from an
 * index on and moveGap can insert or move a gap entry that shifts those behind it. Otherwise
 * closeStack builds running bounds so searches still work when entries overlap or run out of
 * order.
 */
#include "CV_ListLayout.h"

namespace
{
    /** The size a flex item asks for along the axis before it grows or
        shrinks, as the framework's flex box works it out.
    */
    float preferredSize (const juce::FlexItem& item, bool alongY)
    {
        const auto notAssigned = (float) juce::FlexItem::notAssigned;
        const auto size    = alongY ? item.height    : item.width;
        const auto minSize = alongY ? item.minHeight : item.minWidth;
        const auto maxSize = alongY ? item.maxHeight : item.maxWidth;

        // Example: flexBasis 0, width 40 and minWidth 50 give 40, raised to 50 below; the final
        // jmax turns an item with neither size nor minimum, left at the framework's negative
        // notAssigned, into 0.
        auto preferred = item.flexBasis > 0.0f ? item.flexBasis
                                               : (size != notAssigned ? size : minSize);

        if (minSize != notAssigned && preferred < minSize)
            preferred = minSize;
        else if (maxSize != notAssigned && maxSize < preferred)
            preferred = maxSize;

        return juce::jmax (0.0f, preferred);
    }

    /** The length a single flex line along the list needs to hold every entry
        at its preferred size; 0 when the box runs across the list.
    */
    float neededLength (const juce::FlexBox& box, bool verticalList)
    {
        using Direction = juce::FlexBox::Direction;
        const auto columns = box.flexDirection == Direction::column || box.flexDirection == Direction::columnReverse;

        if (columns != verticalList)
            return 0.0f;

        float length = 0.0f;

        // Example: heights 20.3 and 20.4, each with a 1-pixel top margin, need 42.7, rounded up to
        // 43.
        for (const auto& entry : box.items)
            length += preferredSize (entry, verticalList)
                    + (verticalList ? entry.margin.top + entry.margin.bottom
                                    : entry.margin.left + entry.margin.right);

        // Rounding the area down would squeeze every item by a sliver.
        return std::ceil (length);
    }

    juce::Rectangle<float> withMainLength (juce::Rectangle<float> area, float length, bool vertical)
    {
        return vertical ? area.withHeight (length) : area.withWidth (length);
    }

    template <typename Margin>
    float leading (const Margin& margin, bool vertical)     { return vertical ? margin.top : margin.left; }

    template <typename Margin>
    float trailing (const Margin& margin, bool vertical)    { return vertical ? margin.bottom : margin.right; }

    /** The first of the indexes 0 to count - 1 for which the test holds, the
        test failing for every index before it and holding from it on; count
        when it never holds.
    */
    template <typename Test>
    int firstWhere (int count, Test&& holds)
    {
        // Example: count 5, test holding from 3 on: middle 2 fails, low 3; middle 4 holds, high 4;
        // middle 3 holds, high 3; result 3.
        int low = 0, high = count;

        while (low < high)
        {
            const auto middle = low + (high - low) / 2;

            if (holds (middle))
                high = middle;
            else
                low = middle + 1;
        }

        return low;
    }
}

//==============================================================================
bool CV_ListLayout::Settings::operator== (const Settings& other) const noexcept
{
    return vertical == other.vertical && inLongArea == other.inLongArea
        && longAreaLength == other.longAreaLength && padding == other.padding;
}

void CV_ListLayout::Extent::add (juce::Rectangle<float> bounds, float leadingMargin, float trailingMargin, bool vertical)
{
    const auto position = vertical ? bounds.getY() : bounds.getX();
    const auto size = vertical ? bounds.getHeight() : bounds.getWidth();
    isEmpty = false;

    // Strict: of two entries that start or end alike, the earlier counts.
    if (position < start)
    {
        start = position;
        startMargin = leadingMargin;
    }

    if (position + size > end)
    {
        end = position + size;
        endMargin = trailingMargin;
    }
}

float CV_ListLayout::Extent::getLength (float padding) const
{
    // Example: entries spanning 10–30 and 30–50, leading margin 2 on the first, trailing margin 3
    // on the last, padding 4: 50 − 10 + 2 + 3 + 8 = 53.
    return isEmpty ? 0.0f : end - start + startMargin + endMargin + 2.0f * padding;
}

//==============================================================================
CV_ListLayout::CV_ListLayout (const Settings& listSettings) : settings (listSettings) {}

CV_ListLayout CV_ListLayout::layOut (juce::FlexBox box, juce::Rectangle<float> area, const Settings& settings, int gap)
{
    CV_ListLayout layout (settings);
    // A gap index outside the items becomes -1, meaning no gap entry.
    gap = juce::isPositiveAndBelow (gap, box.items.size()) ? gap : -1;

    // Places only: the list moves its rows itself.
    for (auto& entry : box.items)
    {
        // The box is a copy, so the caller's items keep their links.
        entry.associatedComponent = nullptr;
        entry.associatedFlexBox = nullptr;
    }

    // The framework's flex box costs items × items memory and fails from
    // 46 341 items on: a list whose rows only follow one another is stacked
    // row by row instead, to the same places. The long area holds every row
    // at its size, however many there are.
    const auto target = area.toNearestInt().toFloat();
    const auto rowBox = box.flexDirection == juce::FlexBox::Direction::row;
    // The line runs along the list only for a row box in a horizontal list, or any other direction
    // in a vertical one; in a long area it then has no length limit.
    const auto endless = settings.inLongArea && rowBox != settings.vertical;
    const auto lineLength = endless ? std::numeric_limits<double>::infinity()
                                    : (double) (rowBox ? target.getWidth() : target.getHeight());

    if (CV_StackedFlexLayout::canStack (box, lineLength))
    {
        if (endless)
        {
            // An open stack keeps its line for restack and moveGap; when it does not open, the
            // layout begins again empty and the stacked layout places the items once for
            // takePlaces to record.
            layout.openStack (box, target, gap);

            if (layout.isOpenStack())
                return layout;

            layout = CV_ListLayout (settings);
        }

        CV_StackedFlexLayout::performLayout (box, target);
    }
    else
    {
        // Long enough for every item at its size: a fixed length would make
        // the flex box squeeze the rows of a long list.
        if (settings.inLongArea)
            area = withMainLength (area, juce::jmax (settings.longAreaLength, neededLength (box, settings.vertical), 0.0f),
                                   settings.vertical);

        box.performLayout (area.toNearestInt().toFloat());
    }

    layout.takePlaces (box.items, gap, false);
    return layout;
}

CV_ListLayout CV_ListLayout::layOut (juce::Grid grid, juce::Rectangle<float> area, const Settings& settings, int gap)
{
    CV_ListLayout layout (settings);
    gap = juce::isPositiveAndBelow (gap, grid.items.size()) ? gap : -1;

    for (auto& entry : grid.items)
        entry.associatedComponent = nullptr;

    // A grid gets only the long area's length, never below 0, not the length its items need.
    if (settings.inLongArea)
        area = withMainLength (area, juce::jmax (settings.longAreaLength, 0.0f), settings.vertical);

    grid.performLayout (area.toNearestInt());
    // Grid places become pixels by their smallest enclosing rectangle, flex places by truncating
    // each edge.
    layout.takePlaces (grid.items, gap, true);
    return layout;
}

template <typename Item>
void CV_ListLayout::takePlaces (const juce::Array<Item>& items, int gap, bool enclosingPixels)
{
    enclosing = enclosingPixels;
    gapIndex = gap;
    entries.reserve ((size_t) items.size());

    for (int i = 0; i < items.size(); ++i)
    {
        const auto& item = items.getReference (i);
        const auto before = leading (item.margin, settings.vertical), after = trailing (item.margin, settings.vertical);
        // The gap entry still widens the extent but takes no slot in entries, so later entries'
        // indexes drop by one.
        extent.add (item.currentBounds, before, after, settings.vertical);

        if (i != gap)
            entries.push_back ({ item.currentBounds, before, after, 0.0 });
    }

    closeStack();
}

//==============================================================================
void CV_ListLayout::openStack (juce::FlexBox& box, juce::Rectangle<float> area, int gap)
{
    juce::FlexItem gapEntry;

    if (gap >= 0)
    {
        // Taken out before stacking and placed by moveGap at the end, so the other entries stack
        // as if it were absent.
        gapEntry = box.items.getReference (gap);
        box.items.remove (gap);
    }

    line.emplace (box, area);
    entries.reserve ((size_t) box.items.size());

    for (auto& entry : box.items)
    {
        // One entry out of order drops the line, so isOpenStack turns false and layOut falls back.
        if (! addToStack (entry))
        {
            line.reset();
            return;
        }
    }

    updateLength();

    if (gap >= 0 && ! moveGap (gap, gapEntry).has_value())
        line.reset();
}

bool CV_ListLayout::addToStack (juce::FlexItem& entry)
{
    // How far the line had run before this entry: the point restack rewinds to.
    const auto along = line->getLength();
    line->place (entry);

    const Entry placed { entry.currentBounds, leading (entry.margin, settings.vertical),
                         trailing (entry.margin, settings.vertical), along };
    extent.add (placed.bounds, placed.leading, placed.trailing, settings.vertical);

    // Found by binary search only while the entries start and end in their order.
    const auto inOrder = entries.empty() || [&]
    {
        // Compared in whole pixels, the form getBounds gives the searches.
        const auto previous = spanOf (toPixels (entries.back().bounds)), span = spanOf (toPixels (placed.bounds));
        return span.getStart() >= previous.getStart() && span.getEnd() >= previous.getEnd();
    }();

    entries.push_back (placed);
    return inOrder;
}

bool CV_ListLayout::restack (int first, juce::Array<juce::FlexItem> newEntries)
{
    // first may equal the count, which appends; a closed stack or one holding a gap refuses.
    if (! isOpenStack() || gapIndex >= 0 || ! juce::isPositiveAndNotGreaterThan (first, getNumEntries()))
        return false;

    for (auto& entry : newEntries)
    {
        entry.associatedComponent = nullptr;
        entry.associatedFlexBox = nullptr;

        // Every new entry is checked before anything changes, so a refusal leaves the layout as it
        // was.
        if (! line->canPlace (entry))
            return false;
    }

    const auto kept = (size_t) first;

    if (kept < entries.size())
    {
        // Example: with 10 entries and first 4, the line rewinds to where entry 4 began, entries 4
        // to 9 go, and the extent is rebuilt from entries 0 to 3.
        line->rewindTo (entries[kept].along);
        entries.resize (kept);
        extent = {};

        for (const auto& entry : entries)
            extent.add (entry.bounds, entry.leading, entry.trailing, settings.vertical);
    }

    bool inOrder = true;

    for (auto& entry : newEntries)
        inOrder = addToStack (entry) && inOrder;

    // Closing is for good: the entries keep their places, but later restack and moveGap calls
    // refuse.
    if (! inOrder)
        closeStack();

    updateLength();
    return true;
}

std::optional<juce::Range<int>> CV_ListLayout::moveGap (int index, const juce::FlexItem& gap)
{
    // An empty optional means refused with nothing changed; a range names the entries whose bounds
    // changed.
    if (! isOpenStack())
        return {};

    const auto count = getNumEntries();
    const auto oldIndex = gapIndex;
    const auto oldLength = gapLength;

    if (index < 0)
    {
        gapIndex = -1;
        gapLength = 0.0;
        updateLength();
        // Removing a gap moves every entry from its old index on; with no old gap nothing moves,
        // an empty range at the end.
        return oldIndex < 0 ? juce::Range<int> (count, count) : juce::Range<int> (oldIndex, count);
    }

    auto entry = gap;
    entry.associatedComponent = nullptr;
    entry.associatedFlexBox = nullptr;

    // index may equal the count, putting the gap after every entry.
    if (index > count || ! line->canPlace (entry))
        return {};

    // A gap that took back room would put the entries behind it out of order.
    const auto newLength = line->getLengthOf (entry);

    if (newLength < 0.0)
        return {};

    gapIndex = index;
    gapLength = newLength;
    updateLength();

    if (oldIndex < 0)
        return juce::Range<int> (index, count);

    // The entries between the old place and the new move by the gap's
    // length; those behind both stay, unless the gap's length changed.
    const auto from = juce::jmin (oldIndex, index);
    // Example: a gap of unchanged length moved from 2 to 5 shifts only entries 2, 3 and 4, giving
    // 2 to 5; one whose length changed gives 2 to the count.
    return juce::Range<int> (from, oldLength == newLength ? juce::jmax (oldIndex, index) : count);
}

void CV_ListLayout::closeStack()
{
    // Dropped first, so getBounds below reads each entry's stored bounds.
    line.reset();

    const auto count = entries.size();
    furthestEnds.resize (count);
    nearestStarts.resize (count);
    auto furthest = std::numeric_limits<int>::min();
    auto nearest = std::numeric_limits<int>::max();

    // furthestEnds[i] is the furthest end among entries 0 to i, nearestStarts[i] the nearest start
    // among entries i on; both never decrease with i, which binary search needs when spans overlap
    // or run out of order.
    for (size_t i = 0; i < count; ++i)
    {
        furthest = juce::jmax (furthest, spanOf (getBounds ((int) i)).getEnd());
        furthestEnds[i] = furthest;
    }

    for (auto i = count; i-- > 0;)
    {
        nearest = juce::jmin (nearest, spanOf (getBounds ((int) i)).getStart());
        nearestStarts[i] = nearest;
    }

    updateLength();
}

void CV_ListLayout::updateLength()
{
    length = extent.getLength (settings.padding);

    // A stack is a line without holes: the gap lengthens it by its own length.
    if (isOpenStack() && gapIndex >= 0)
        length = (extent.isEmpty ? 2.0f * settings.padding : length) + (float) gapLength;
}

//==============================================================================
juce::Rectangle<int> CV_ListLayout::getBounds (int index) const
{
    jassert (juce::isPositiveAndBelow (index, getNumEntries()));
    const auto& entry = entries[(size_t) index];

    // Entries before the gap, and all entries when no gap is open, stand where they were placed.
    if (! isOpenStack() || gapIndex < 0 || index < gapIndex)
        return toPixels (entry.bounds);

    // Those at or behind the gap are placed again on the line, further along by the gap's length.
    const auto position = line->getPosition (entry.along + gapLength, entry.leading);
    return toPixels (settings.vertical ? entry.bounds.withY (position) : entry.bounds.withX (position));
}

juce::Range<int> CV_ListLayout::getEntriesAlong (juce::Range<int> stretch) const
{
    const auto count = getNumEntries();
    int first, end;

    if (isOpenStack())
    {
        // addToStack keeps an open stack's spans in order, so they are searched directly.
        first = firstWhere (count, [&] (int i) { return spanOf (getBounds (i)).getEnd() > stretch.getStart(); });
        end = firstWhere (count, [&] (int i) { return spanOf (getBounds (i)).getStart() >= stretch.getEnd(); });
    }
    else
    {
        // Example: spans 0–30, 10–20 and 25–40 give furthest ends 30, 30, 40 and nearest starts 0,
        // 10, 25; the stretch 22 to 26 gives 0 to 3, a range that also takes in the second entry.
        first = firstWhere (count, [&] (int i) { return furthestEnds[(size_t) i] > stretch.getStart(); });
        end = firstWhere (count, [&] (int i) { return nearestStarts[(size_t) i] >= stretch.getEnd(); });
    }

    return { first, juce::jmax (first, end) };
}

int CV_ListLayout::getFirstEntryWithMiddleBeyond (float position) const
{
    const auto isBeyond = [this, position] (int i)
    {
        const auto span = spanOf (getBounds (i));
        // The middle is in whole pixels: a span 10 to 15 has its middle at 12.
        return (float) (span.getStart() + span.getLength() / 2) > position;
    };

    const auto count = getNumEntries();

    if (isOpenStack())
        return firstWhere (count, isBeyond);

    // A closed stack's middles need not be in order, so each entry is tried in turn.
    for (int i = 0; i < count; ++i)
        if (isBeyond (i))
            return i;

    return count;
}

juce::Range<int> CV_ListLayout::spanOf (juce::Rectangle<int> bounds) const noexcept
{
    return settings.vertical ? bounds.getVerticalRange() : bounds.getHorizontalRange();
}

juce::Rectangle<int> CV_ListLayout::toPixels (juce::Rectangle<float> bounds) const noexcept
{
    if (enclosing)
        return bounds.getSmallestIntegerContainer();

    // Example: 10.6 to 20.4 becomes 10 to 20 here, and 10 to 21 when enclosing.
    return juce::Rectangle<int>::leftTopRightBottom ((int) bounds.getX(), (int) bounds.getY(),
                                                     (int) bounds.getRight(), (int) bounds.getBottom());
}
