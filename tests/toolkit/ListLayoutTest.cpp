/*
 * Tests CV_ListLayout by laying out columns, grids and wrapping flex boxes, then checking that a
 * layout changed in part puts every entry exactly where a layout built whole from the same items
 * would. The helpers build column flex boxes from functions that make the entry at each index.
 * Each Shape pairs the list's entries with replacement entries so that restacking and gap moves
 * can be compared against a fresh layOut. Other tests check stretch queries against a brute-force
 * scan, and check that only an open stack accepts partial changes.
 */
#include "CV_ListLayout.h"

#include <gtest/gtest.h>

namespace
{
    using Direction = juce::FlexBox::Direction;
    using MakeEntry = std::function<juce::FlexItem (int)>;

    // 300 by 400, so a list of many rows is far longer than the area. Default settings lay a
    // column flex box out as an open stack, as checked in the first test.
    const juce::Rectangle<float> area { 0.0f, 0.0f, 300.0f, 400.0f };
    const CV_ListLayout::Settings column;

    // Grow 0 and shrink 1 with the given basis, and the same margin on all four sides, so row (40,
    // 0) takes exactly 40 along the column.
    juce::FlexItem row (float basis, float margin)
    {
        return juce::FlexItem().withFlex (0.0f, 1.0f, basis).withMargin (juce::FlexItem::Margin (margin));
    }

    /** A column of the entries makeEntry gives for first to end - 1, and the
        gap entry before the one at gapIndex when there is one.
    */
    juce::FlexBox columnOf (const MakeEntry& makeEntry, int first, int end, int gapIndex = -1, juce::FlexItem gap = {})
    {
        juce::FlexBox box;
        box.flexDirection = Direction::column;
        box.alignItems = juce::FlexBox::AlignItems::center;

        for (int i = first; i < end; ++i)
            box.items.add (makeEntry (i));

        // Array::insert appends when the index is past the end, so a gap at count lands after the
        // last entry; a negative index adds no gap.
        if (gapIndex >= 0)
            box.items.insert (gapIndex, gap);

        return box;
    }

    // The raw items, in the form restack takes as replacements.
    juce::Array<juce::FlexItem> entriesOf (const MakeEntry& makeEntry, int first, int end)
    {
        return columnOf (makeEntry, first, end).items;
    }

    struct Shape
    {
        const char* name;
        MakeEntry entry;    // the list's entries
        MakeEntry other;    // entries that take their places from some index on
    };

    // Uniform rows, a header every 11th entry, fractional sizes that exercise rounding, and
    // entries placed differently across the line by width, max width and alignSelf.
    const Shape shapes[] =
    {
        { "rows of 40",
          [] (int) { return row (40.0f, 0.0f); },
          [] (int) { return row (55.0f, 2.0f); } },
        { "headers of 35 and rows of 100, margin 4",
          [] (int i) { return row (i % 11 == 0 ? 35.0f : 100.0f, 4.0f); },
          [] (int i) { return row (i % 3 == 0 ? 35.0f : 100.0f, 4.0f); } },
        { "thirds of a pixel",
          [] (int i) { return row (33.333f + 0.1f * (float) i, 0.7f); },
          [] (int i) { return row (17.1f + 0.3f * (float) i, 1.3f); } },
        { "placed across the line",
          [] (int i) { return i % 2 == 0 ? row (25.0f, 2.0f).withWidth (100.0f) : row (25.0f, 2.0f).withMaxWidth (120.0f); },
          [] (int i) { return row (30.0f, 1.0f).withAlignSelf (juce::FlexItem::AlignSelf::flexEnd).withWidth (40.0f + (float) i); } },
    };

    void expectSamePlaces (const CV_ListLayout& layout, const CV_ListLayout& reference)
    {
        // The count is compared first so the loop cannot index past either layout; ASSERT stops at
        // the first entry that differs.
        ASSERT_EQ (layout.getNumEntries(), reference.getNumEntries());

        for (int i = 0; i < layout.getNumEntries(); ++i)
            ASSERT_EQ (layout.getBounds (i), reference.getBounds (i)) << "entry " << i;
    }
}

TEST (ListLayoutTest, AStackPlacedAgainFromAnyIndexEndsWhereAWholeLayoutPutsItsEntries)
{
    constexpr int count = 60;

    for (const auto& s : shapes)
    {
        SCOPED_TRACE (s.name);

        // Restacking from the start, from index 1, from the middle, from the last entry, and from
        // the end, where it only appends.
        for (int first : { 0, 1, 30, count - 1, count })
        {
            SCOPED_TRACE ("from " + std::to_string (first));
            // The items the restacked list should hold: the old entry before first and the
            // replacement from first on.
            const auto mixed = [&s, first] (int i) { return i < first ? s.entry (i) : s.other (i); };

            auto layout = CV_ListLayout::layOut (columnOf (s.entry, 0, count), area, column);
            ASSERT_TRUE (layout.isOpenStack());
            // Replacements run to count + 10, so the list grows from 60 to 70 entries.
            ASSERT_TRUE (layout.restack (first, entriesOf (s.other, first, count + 10)));

            const auto whole = CV_ListLayout::layOut (columnOf (mixed, 0, count + 10), area, column);
            expectSamePlaces (layout, whole);
            EXPECT_FLOAT_EQ (layout.getLength(), whole.getLength());
            EXPECT_TRUE (layout.isOpenStack());
        }
    }
}

TEST (ListLayoutTest, AGapMovesOnlyTheEntriesItPassesToWhereAWholeLayoutWithItPutsThem)
{
    constexpr int count = 40;
    // Moves the gap forward and back, to the end (after the last entry), and closes it with -1;
    // each move starts from wherever the previous one left the gap.
    const int moves[] = { 0, 5, 6, count, 3, 17, -1, 12 };

    for (const auto& s : shapes)
    {
        SCOPED_TRACE (s.name);
        auto layout = CV_ListLayout::layOut (columnOf (s.entry, 0, count), area, column);

        for (auto index : moves)
        {
            SCOPED_TRACE ("gap before " + std::to_string (index));
            const auto gap = s.other (index);

            // Snapshot taken before the move, so the check below can prove that entries outside
            // the reported range kept their exact bounds.
            std::vector<juce::Rectangle<int>> before;
            for (int i = 0; i < count; ++i)
                before.push_back (layout.getBounds (i));

            const auto changed = layout.moveGap (index, gap);
            ASSERT_TRUE (changed.has_value());
            EXPECT_EQ (layout.getGapIndex(), index);

            // The gap is inserted into the items and its index is also passed to layOut, so the
            // reference has the same gap.
            const auto whole = CV_ListLayout::layOut (columnOf (s.entry, 0, count, index, gap), area, column, index);
            expectSamePlaces (layout, whole);
            EXPECT_NEAR (layout.getLength(), whole.getLength(), 0.01f);

            // Outside the range it gives, nothing moved.
            for (int i = 0; i < count; ++i)
            {
                if (! changed->contains (i))
                {
                    ASSERT_EQ (layout.getBounds (i), before[(size_t) i]) << "entry " << i;
                }
            }
        }
    }
}

TEST (ListLayoutTest, TheEntriesNearAStretchAreFoundInAnyLayout)
{
    struct Case
    {
        const char* name;
        std::function<CV_ListLayout()> make;
        bool stack;
    };

    // A header of 35 every 11th entry, other rows 100, all with margin 4.
    const auto productPage = [] (int i) { return row (i % 11 == 0 ? 35.0f : 100.0f, 4.0f); };

    const Case cases[] =
    {
        { "a stack", [&] { return CV_ListLayout::layOut (columnOf (productPage, 0, 300), area, column); }, true },
        { "a stack with a gap", [&]
          {
              auto layout = CV_ListLayout::layOut (columnOf (productPage, 0, 300), area, column);
              layout.moveGap (120, row (100.0f, 4.0f));
              return layout;
          }, true },
        { "a stack whose margins take room back", []
          {
              return CV_ListLayout::layOut (columnOf ([] (int i)
              {
                  // Every fifth entry has a top margin of -60, which pulls it up over the entries
                  // before it, so the layout is not expected to be an open stack.
                  return i % 5 == 0 ? row (30.0f, 3.0f).withMargin ({ -60.0f, 0.0f, 3.0f, 0.0f }) : row (30.0f + (float) (i % 7), 3.0f);
              }, 0, 200), area, column);
          }, false },
        { "a wrapping flex box", []
          {
              // A width of 60 lets the wrapping column spill into several columns side by side
              // within the 1500-tall area.
              auto box = columnOf ([] (int i) { return row (20.0f + (float) (i % 9), 1.0f).withWidth (60.0f); }, 0, 200);
              box.flexWrap = juce::FlexBox::Wrap::wrap;
              CV_ListLayout::Settings settings;
              settings.inLongArea = false;
              return CV_ListLayout::layOut (box, { 0.0f, 0.0f, 300.0f, 1500.0f }, settings);
          }, false },
        { "a grid of three columns", []
          {
              juce::Grid grid;
              grid.templateColumns = { juce::Grid::TrackInfo (juce::Grid::Fr (1)), juce::Grid::TrackInfo (juce::Grid::Fr (1)),
                                       juce::Grid::TrackInfo (juce::Grid::Fr (1)) };
              // Three equal columns with 33 px rows, so 200 items fill 67 rows.
              grid.autoRows = juce::Grid::TrackInfo (juce::Grid::Px (33));

              for (int i = 0; i < 200; ++i)
                  grid.items.add (juce::GridItem().withMargin (juce::GridItem::Margin (1.0f)));

              return CV_ListLayout::layOut (grid, area, column);
          }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto layout = c.make();
        ASSERT_EQ (layout.isOpenStack(), c.stack);
        ASSERT_GT (layout.getNumEntries(), 100);
        // The scan runs 50 px past the last entry's bottom, which covers stretches that reach no
        // entry.
        const auto end = layout.getBounds (layout.getNumEntries() - 1).getBottom() + 50;

        for (int start = -50; start < end; start += 37)
        {
            for (int length : { 0, 1, 40, 400 })
            {
                const juce::Range<int> stretch (start, start + length);
                const auto found = layout.getEntriesAlong (stretch);

                for (int i = 0; i < layout.getNumEntries(); ++i)
                {
                    const auto span = layout.getBounds (i).getVerticalRange();
                    // A half-open overlap test. With length 0 an entry still reaches the stretch
                    // when start lies strictly inside it, but exactness is checked only for length
                    // above 0.
                    const auto reaches = span.getStart() < stretch.getEnd() && span.getEnd() > stretch.getStart();

                    if (reaches)
                    {
                        // Every layout must return at least the entries that reach the stretch;
                        // extra entries are allowed unless the layout is a stack.
                        ASSERT_TRUE (found.contains (i)) << "entry " << i << " in " << start << " + " << length;
                    }

                    // A stack gives exactly the entries that reach into the stretch.
                    if (c.stack && length > 0)
                    {
                        ASSERT_EQ (found.contains (i), reaches) << "entry " << i << " in " << start << " + " << length;
                    }
                }
            }

            // Before the first entry whose middle lies beyond the position.
            int expected = layout.getNumEntries();

            for (int i = 0; i < layout.getNumEntries(); ++i)
            {
                const auto bounds = layout.getBounds (i);

                // The middle uses integer halving of the height; for example, an entry at y 40
                // with height 40 has middle 60, which is beyond 59.5.
                if ((float) (bounds.getY() + bounds.getHeight() / 2) > (float) start + 0.5f)
                {
                    expected = i;
                    break;
                }
            }

            // When no middle lies beyond the position, the expected result is the entry count.
            ASSERT_EQ (layout.getFirstEntryWithMiddleBeyond ((float) start + 0.5f), expected) << start;
        }
    }
}

TEST (ListLayoutTest, OnlyAnOpenStackChangesInPart)
{
    // A line the entries must fit, and a grid, are laid out whole every time.
    CV_ListLayout::Settings ownLength;
    ownLength.inLongArea = false;
    const auto rows = [] (int) { return row (40.0f, 0.0f); };

    auto fitting = CV_ListLayout::layOut (columnOf (rows, 0, 5), area, ownLength);
    // An empty grid is enough here, because a grid is never an open stack.
    auto grid = CV_ListLayout::layOut (juce::Grid(), area, column);

    for (auto* layout : { &fitting, &grid })
    {
        EXPECT_FALSE (layout->isOpenStack());
        EXPECT_FALSE (layout->restack (0, entriesOf (rows, 0, 3)));
        EXPECT_FALSE (layout->moveGap (0, row (40.0f, 0.0f)).has_value());
    }

    // An entry that cannot follow (it grows) leaves the stack as it was.
    auto stack = CV_ListLayout::layOut (columnOf (rows, 0, 5), area, column);
    const auto last = stack.getBounds (4);
    // The second item has flex grow 1, so it cannot follow the rows at a fixed length and restack
    // must refuse it.
    juce::Array<juce::FlexItem> growing { row (40.0f, 0.0f), juce::FlexItem().withFlex (1.0f) };
    EXPECT_FALSE (stack.restack (3, growing));
    EXPECT_EQ (stack.getNumEntries(), 5);
    EXPECT_EQ (stack.getBounds (4), last);
    // The unchanged fifth row still sits at 4 × 40.
    EXPECT_EQ (last.getY(), 160);

    // Nor does a stack change in part while its gap is open.
    ASSERT_TRUE (stack.moveGap (2, row (40.0f, 0.0f)).has_value());
    EXPECT_FALSE (stack.restack (5, entriesOf (rows, 5, 6)));
    // Five rows of 40 plus the open gap of 40 give 240; the refused append added nothing.
    EXPECT_FLOAT_EQ (stack.getLength(), 240.0f);
}
