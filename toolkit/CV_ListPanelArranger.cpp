/*
 * Lays the panel's items out in two CV_ListLayout results: measuring, in the panel's full area,
 * and placing, in the content narrowed by the scroll bar's room, which is used only when the list
 * overflows and that room is reserved. getPlacement picks the layout the items' bounds come from.
 * Changes reported through itemsChanged are gathered into one async update, which restacks from
 * the first changed index when the saved State still matches and the layouts are open stacks;
 * otherwise owner.resized() is called. Every layout and change raises generation, and place stops
 * once that moves under it, because moving a component can re-enter this code.
 */
#include "CV_ListPanelArranger.h"

#include "CV_ListPanelItem.h"
#include "CV_ListPanelListViewport.h"
#include "CV_ListPanelReorderer.h"

bool CV_ListPanel::Arranger::State::operator== (const State& other) const noexcept
{
    // Any field that differs makes canChangeInPart and gapChanged give up on a partial layout and
    // fall back to owner.resized().
    return bounds == other.bounds && orientation == other.orientation && settings == other.settings
        && reserveScrollBarSpace == other.reserveScrollBarSpace && scrollBarThickness == other.scrollBarThickness;
}

CV_ListPanel::Arranger::Arranger (CV_ListPanel& ownerPanel, LayoutDescriptor layoutDescriptor)
    : owner (ownerPanel), descriptor (std::move (layoutDescriptor))
{
}

CV_ListPanel::Arranger::~Arranger()
{
    // Cancelling the pending update keeps handleAsyncUpdate from running on a destroyed arranger.
    cancelPendingUpdate();
}

void CV_ListPanel::Arranger::itemsChanged (int firstIndex)
{
    // Keeps the smallest index of a batch, with negatives clamped to 0: itemsChanged (5) then
    // itemsChanged (2) leaves 2. The value int max means nothing is pending.
    firstChanged = juce::jmin (firstChanged, juce::jmax (0, firstIndex));
    // A place pass already running, for example one re-entered from a component's setBounds, sees
    // the new generation and stops.
    ++generation;

    // One layout for any number of changes in a row.
    triggerAsyncUpdate();
}

void CV_ListPanel::Arranger::handleAsyncUpdate()
{
    // The index is reset before laying out, so changes reported during this layout start a new
    // batch. When layOutFrom refuses, the panel's resized() handles the whole list.
    const auto first = std::exchange (firstChanged, std::numeric_limits<int>::max());

    // The whole list, the view kept where it is.
    if (! layOutFrom (first))
        owner.resized();
}

//==============================================================================
float CV_ListPanel::Arranger::layOutWhole()
{
    // A whole layout covers every pending change, so the queued update and its first index are
    // dropped.
    JUCE_ASSERT_MESSAGE_THREAD
    cancelPendingUpdate();
    firstChanged = std::numeric_limits<int>::max();
    ++generation;

    const auto area = getArea();
    // The list is always measured in the full area, so its length, and with it overflowing, does
    // not depend on the scroll bar's room.
    measuring = layOut (area);
    const auto length = measuring.getLength();
    overflowing = overflows (length);
    const auto contentBounds = getContentBounds (area, length, overflowing);

    // Narrower by the scroll bar's room: every row is placed again in it.
    narrowed = owner.reserveScrollBarSpace && overflowing;
    // When not narrowed, placing is emptied and getPlacement returns measuring instead.
    placing = narrowed ? layOut (contentBounds.toFloat()) : CV_ListLayout();
    // Saved so that later partial layouts can check that the panel's size and settings have not
    // changed since.
    state = getState();

    // The viewport is updated only when placing finished without the generation moving; otherwise
    // these content bounds describe a layout that is no longer current.
    if (place ({ 0, getPlacement().getNumEntries() }))
    {
        owner.viewport->setContentBounds (contentBounds, overflowing);
        owner.viewport->showItemsNearTheView();
    }

    return length;
}

// Builds a fresh layout and reads its length only; no member changes and no item moves.
float CV_ListPanel::Arranger::measure() const
{
    return layOut (getArea()).getLength();
}

bool CV_ListPanel::Arranger::layOutFrom (int first)
{
    if (! canChangeInPart())
        return false;

    // Keeps restack from starting past the end of either list: first 7, with 5 items laid out and
    // 6 entries measured, becomes 5.
    first = juce::jmin (first, owner.getNumLaidOut(), measuring.getNumEntries());
    const auto area = getArea();
    ++generation;

    // A stack that cannot restack returns false, and the caller lays out the whole list.
    if (! measuring.restack (first, makeFlexEntries (first, area)))
        return false;

    const auto length = measuring.getLength();

    // Crossing the view's length changes the content's width or height, which moves every row, so
    // only a whole layout will do.
    if (overflows (length) != overflowing)
        return false;

    const auto contentBounds = getContentBounds (area, length, overflowing);

    // The rows are rebuilt in the narrower content, so they are given the same width they had in
    // layOutWhole.
    if (narrowed && ! placing.restack (first, makeFlexEntries (first, contentBounds.toFloat())))
        return false;

    // Only entries from first on move; items before first keep their bounds.
    if (place ({ first, owner.getNumLaidOut() }))
        fitContent (contentBounds);

    // True once both layouts are restacked, whether or not place ran to the end.
    return true;
}

void CV_ListPanel::Arranger::gapChanged()
{
    // Changes of the list come first, and lay out the gap with them.
    if (isUpdatePending())
    {
        // Flushing runs the pending change first and returns, leaving this gap move without a
        // layout of its own.
        layOutNowIfPending();
        return;
    }

    const auto gap = owner.getGap();
    // An index of -1 tells moveGap that the gap has closed.
    const auto index = gap.entry != nullptr ? gap.index : -1;
    const auto area = getArea();
    // Yields an empty FlexItem when no gap entry exists, to go with index -1.
    const auto gapEntry = [&] (juce::Rectangle<float> a) { return gap.entry != nullptr ? makeFlexEntry (*gap.entry, a) : juce::FlexItem(); };

    const auto changedInPart = [&]() -> std::optional<juce::Range<int>>
    {
        // Moving the gap alone needs the same conditions as a partial change of the list, except
        // that a working order is allowed here.
        if (! state.has_value() || *state != getState() || ! measuring.isOpenStack() || (narrowed && ! placing.isOpenStack()))
            return {};

        // moveGap gives the range of entries it moved, or nothing when it cannot move the gap in
        // place.
        auto changed = measuring.moveGap (index, gapEntry (area));

        if (! changed.has_value() || overflows (measuring.getLength()) != overflowing)
            return {};

        if (narrowed)
            changed = placing.moveGap (index, gapEntry (getContentBounds (area, measuring.getLength(), overflowing).toFloat()));

        return changed;
    }();

    if (! changedInPart.has_value())
    {
        // Anything that cannot be done in part is handed to the panel's resized().
        owner.resized();
        return;
    }

    ++generation;

    // Only the rows between the gap's old and new places are set again.
    if (place (*changedInPart))
        fitContent (getContentBounds (area, measuring.getLength(), overflowing));
}

// Partial changes need the saved State to match the panel now, no working order and open stacks in
// every layout in use.
bool CV_ListPanel::Arranger::canChangeInPart() const
{
    // A reorder drag lays out a working order that the list's changes do not follow.
    return state.has_value() && *state == getState() && ! owner.reorderer->usesWorkingOrder()
        && measuring.isOpenStack() && (! narrowed || placing.isOpenStack());
}

// Sets each item in the range to its placed bounds. The end is clamped to both counts: range 3 to
// 10, with 8 entries and 9 items, places 3 to 7. Returns false when the generation moved during a
// setBounds.
bool CV_ListPanel::Arranger::place (juce::Range<int> entries)
{
    const auto& placement = getPlacement();
    // A snapshot to compare with after every setBounds call.
    const auto current = generation;
    const auto end = juce::jmin (entries.getEnd(), placement.getNumEntries(), owner.getNumLaidOut());

    for (auto i = entries.getStart(); i < end; ++i)
    {
        owner.getLaidOut (i).setBounds (placement.getBounds (i));

        // A component that moves may do anything, such as change the list
        // or lay it out again: what was being placed is no longer there.
        if (generation != current)
            return false;
    }

    return true;
}

// Unlike layOutWhole, only the content's size is set here, not its overflow state, which has not
// changed.
void CV_ListPanel::Arranger::fitContent (juce::Rectangle<int> contentBounds)
{
    // Nothing before the items placed moves, and the view stays where it is.
    owner.viewport->setContentSize (contentBounds);
    owner.viewport->showItemsNearTheView();
}

//==============================================================================
CV_ListLayout CV_ListPanel::Arranger::layOut (juce::Rectangle<float> area) const
{
    // A gap index past the end is clamped: index 12 with 10 items becomes 10, so the gap goes
    // last.
    const auto count = owner.getNumLaidOut();
    const auto gap = owner.getGap();

    // Every item in order, and the gap of a reorder drag where it would land.
    const auto gapIndex = gap.entry != nullptr ? juce::jlimit (0, count, gap.index) : -1;
    const CV_ListLayout::Settings settings { owner.isVertical(), owner.layoutInLongArea, owner.longAreaLength, owner.contentPadding };

    const auto addEntries = [&] (auto& container, auto&& makeEntry)
    {
        // One spare slot for the gap entry.
        container.items.ensureStorageAllocated (count + 1);

        for (int i = 0; i < count; ++i)
            container.items.add (makeEntry (owner.getLaidOut (i)));

        if (gapIndex >= 0)
            container.items.insert (gapIndex, makeEntry (*gap.entry));
    };

    // A grid descriptor wins over a flexbox one; with neither, the result is an empty layout and
    // nothing is placed.
    if (descriptor.makeGrid != nullptr)
    {
        auto grid = descriptor.makeGrid (area);
        addEntries (grid, [&] (Item& item)
        {
            return descriptor.makeGridItem != nullptr ? descriptor.makeGridItem (item, area) : juce::GridItem (item);
        });

        return CV_ListLayout::layOut (std::move (grid), area, settings, gapIndex);
    }

    if (descriptor.makeFlexBox != nullptr)
    {
        auto box = descriptor.makeFlexBox (area);
        addEntries (box, [&] (Item& item) { return makeFlexEntry (item, area); });
        return CV_ListLayout::layOut (std::move (box), area, settings, gapIndex);
    }

    return {};
}

juce::FlexItem CV_ListPanel::Arranger::makeFlexEntry (Item& item, juce::Rectangle<float> area) const
{
    // With no makeFlexItem, the entry wraps the item with default flex settings.
    return descriptor.makeFlexItem != nullptr ? descriptor.makeFlexItem (item, area) : juce::FlexItem (item);
}

juce::Array<juce::FlexItem> CV_ListPanel::Arranger::makeFlexEntries (int first, juce::Rectangle<float> area) const
{
    juce::Array<juce::FlexItem> entries;
    const auto count = owner.getNumLaidOut();
    // Entries for items first to count - 1, without the gap; first must not exceed count.
    entries.ensureStorageAllocated (count - first);

    for (auto i = first; i < count; ++i)
        entries.add (makeFlexEntry (owner.getLaidOut (i), area));

    return entries;
}

//==============================================================================
juce::Rectangle<float> CV_ListPanel::Arranger::getArea() const
{
    // The area is moved along the main axis by the padding, its size unchanged: 300 by 400,
    // vertical, padding 8, gives (0, 8, 300, 400).
    const auto bounds = owner.getLocalBounds().toFloat();
    return owner.isVertical() ? bounds.withY (owner.contentPadding) : bounds.withX (owner.contentPadding);
}

CV_ListPanel::Arranger::State CV_ListPanel::Arranger::getState() const
{
    // Holds every input of a layout that partial changes cannot follow, including the scroll bar's
    // thickness.
    return { owner.getLocalBounds(), owner.orientation,
             { owner.isVertical(), owner.layoutInLongArea, owner.longAreaLength, owner.contentPadding },
             owner.reserveScrollBarSpace, owner.viewport->getScrollBarThickness() };
}

bool CV_ListPanel::Arranger::overflows (float length) const
{
    // The test is strict: a list 400 long in a panel 400 high does not overflow and reserves no
    // scroll bar room.
    return length > (float) (owner.isVertical() ? owner.getHeight() : owner.getWidth());
}

juce::Rectangle<int> CV_ListPanel::Arranger::getContentBounds (juce::Rectangle<float> area, float length, bool overflow)
{
    // A negative length is clamped to 0 before the bounds are rounded to whole pixels.
    auto bounds = (owner.isVertical() ? area.withHeight (juce::jmax (length, 0.0f))
                                      : area.withWidth (juce::jmax (length, 0.0f))).toNearestInt();

    if (owner.reserveScrollBarSpace && overflow)
    {
        // The room is clamped so the content never goes negative. Vertical lists lose it on the
        // right: a width of 300 with room 12 becomes 288.
        const auto room = owner.viewport->getScrollBarRoom();

        if (owner.isVertical())
        {
            bounds.setWidth (bounds.getWidth() - juce::jmin (bounds.getWidth(), room));
        }
        else
        {
            // A horizontal list loses the room at the top: its top edge moves down and its height
            // shrinks by the same amount.
            const auto taken = juce::jmin (bounds.getHeight(), room);
            bounds.setY (bounds.getY() + taken);
            bounds.setHeight (bounds.getHeight() - taken);
        }
    }

    return bounds;
}
