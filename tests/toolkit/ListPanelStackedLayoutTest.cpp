/*
 * Checks that CV_StackedFlexLayout places items exactly where juce::FlexBox places them, for boxes
 * that CV_StackedFlexLayout::canStack accepts. Each case lays out two copies of the same box, one
 * by each engine, and compares every item's bounds with no tolerance, so rounding must match as
 * well. Components and a nested box are checked the same way through their bounds. A last test
 * lists box settings that make one item's place depend on the others and expects canStack to
 * refuse each one.
 */
#include "CV_StackedFlexLayout.h"

#include <gtest/gtest.h>

namespace
{
    using Direction = juce::FlexBox::Direction;
    using AlignSelf = juce::FlexItem::AlignSelf;

    // FlexItem::autoValue is the framework's marker for an automatic margin; it is cast to float
    // here because margin fields are floats.
    constexpr auto autoMargin = (float) juce::FlexItem::autoValue;

    // Builds a box with the given direction and count items, where item i comes from makeItem (i);
    // every other box setting keeps the framework's default.
    juce::FlexBox boxOf (Direction direction, std::function<juce::FlexItem (int)> makeItem, int count)
    {
        juce::FlexBox box;
        box.flexDirection = direction;

        for (int i = 0; i < count; ++i)
            box.items.add (makeItem (i));

        return box;
    }

    // Builds an item that never grows but may shrink, with the given basis and the same margin on
    // all four sides, so it keeps its basis unless the line is too short.
    juce::FlexItem row (float basis, float margin)
    {
        return juce::FlexItem().withFlex (0.0f, 1.0f, basis).withMargin (juce::FlexItem::Margin (margin));
    }
}

TEST (ListPanelStackedLayoutTest, StackedItemsLandWhereTheFrameworksFlexBoxPutsThem)
{
    struct Case
    {
        const char* name;
        juce::FlexBox box;
        juce::Rectangle<float> area;
    };

    // Thirty items with bases 20, 21 and 22 repeating, centred across the column, so each item's
    // cross position depends on its own width.
    juce::FlexBox centred = boxOf (Direction::column, [] (int i) { return row (20.0f + (float) (i % 3), 1.5f); }, 30);
    centred.alignItems = juce::FlexBox::AlignItems::center;

    // Twelve items 40 to 51 wide, pushed to the far edge across the line, with the content centred
    // as well.
    juce::FlexBox ended = boxOf (Direction::column, [] (int i) { return row (30.0f, 2.0f).withWidth (40.0f + (float) i); }, 12);
    ended.alignItems = juce::FlexBox::AlignItems::flexEnd;
    ended.alignContent = juce::FlexBox::AlignContent::center;

    const Case cases[] =
    {
        { "rows of 40", boxOf (Direction::column, [] (int) { return row (40.0f, 0.0f); }, 50), { 0.0f, 0.0f, 289.0f, 50000.0f } },
        { "product page: headers and rows, margin 4",
          boxOf (Direction::column, [] (int i) { return row (i % 11 == 0 ? 35.0f : 100.0f, 4.0f); }, 120), { 0.0f, 0.0f, 957.0f, 50000.0f } },
        { "thirds and tenths from an odd start",
          boxOf (Direction::column, [] (int i) { return row (33.333f + 0.1f * (float) i, 0.7f); }, 200), { 3.0f, 7.0f, 250.0f, 60000.0f } },
        { "separators one pixel high between rows of 30.5",
          boxOf (Direction::column, [] (int i) { return row (i % 4 == 3 ? 1.0f : 30.5f, 2.5f); }, 40), { 0.0f, 0.0f, 180.0f, 50000.0f } },
        { "sizes, minimums and maximums along the line",
          boxOf (Direction::column, [] (int i)
          {
              // Every item gets unequal margins (top 1, left 2, bottom 3, right 4), so any
              // confusion between sides moves the item.
              auto item = juce::FlexItem().withMargin ({ 1.0f, 2.0f, 3.0f, 4.0f });
              switch (i % 4)
              {
                  // Basis 80 is capped by a maximum of 50; the next case's basis of 20 is raised
                  // to its minimum of 70; the third sets only a height; the last sets only a
                  // minimum of 9.
                  case 0:  return item.withFlex (0.0f, 1.0f, 80.0f).withMaxHeight (50.0f);
                  case 1:  return item.withFlex (0.0f, 1.0f, 20.0f).withMinHeight (70.0f);
                  case 2:  return item.withHeight (44.0f);
                  default: return item.withMinHeight (9.0f);
              }
          }, 40), { 0.0f, 0.0f, 300.0f, 50000.0f } },
        { "across the line: fixed, limited, aligned and automatic margins",
          boxOf (Direction::column, [] (int i)
          {
              // Cases 0 and 2 have fixed widths, 1 and 4 limit theirs, and 3 asks for 400, more
              // than the 300-wide area; case 2 centres itself with automatic margins on both
              // sides.
              auto item = row (25.0f, 2.0f);
              switch (i % 5)
              {
                  case 0:  return item.withWidth (100.0f).withAlignSelf (AlignSelf::center);
                  case 1:  return item.withMaxWidth (120.0f).withAlignSelf (AlignSelf::flexEnd);
                  case 2:  return item.withWidth (80.0f).withMargin ({ 2.0f, autoMargin, 2.0f, autoMargin });
                  case 3:  return item.withMinWidth (400.0f);
                  default: return item.withMaxWidth (200.0f).withAlignSelf (AlignSelf::flexStart);
              }
          }, 25), { 0.0f, 0.0f, 300.0f, 50000.0f } },
        { "a centred column", centred, { 0.0f, 0.0f, 300.0f, 50000.0f } },
        { "an end-aligned column", ended, { 10.0f, 20.0f, 300.0f, 50000.0f } },
        { "a row of columns", boxOf (Direction::row, [] (int i) { return row (80.0f + (float) i, 2.0f); }, 30), { 5.0f, 0.0f, 50000.0f, 100.0f } },
        { "rows that fit a short line exactly", boxOf (Direction::column, [] (int) { return row (72.0f, 4.0f); }, 5), { 0.0f, 0.0f, 300.0f, 400.0f } },
        { "rows that may not shrink, in a short line", boxOf (Direction::column, [] (int) { return row (60.0f, 4.0f).withFlex (0.0f, 0.0f, 60.0f); }, 20), { 0.0f, 0.0f, 300.0f, 400.0f } },
    };

    // Each case must first pass canStack, whose line length runs along the direction: the height
    // for a column, the width for a row.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto column = c.box.flexDirection == Direction::column;
        ASSERT_TRUE (CV_StackedFlexLayout::canStack (c.box, column ? c.area.getHeight() : c.area.getWidth()));

        // The layout is run on separate copies because performLayout writes each item's
        // currentBounds into the box it is given.
        auto framework = c.box;
        framework.performLayout (c.area);

        auto stacked = c.box;
        CV_StackedFlexLayout::performLayout (stacked, c.area);

        ASSERT_EQ (stacked.items.size(), framework.items.size());

        // Exact equality is intended: fractional bases such as 33.333 + 0.1 * i and the odd
        // starting point of 3, 7 check that both engines round alike.
        for (int i = 0; i < framework.items.size(); ++i)
            ASSERT_EQ (stacked.items.getReference (i).currentBounds, framework.items.getReference (i).currentBounds) << "item " << i;
    }
}

TEST (ListPanelStackedLayoutTest, ComponentsAndNestedBoxesArePlacedAsTheFrameworkPlacesThem)
{
    // Each engine gets its own components and nested box, so one layout cannot overwrite the
    // bounds the other set.
    juce::OwnedArray<juce::Component> framework, stacked;
    juce::FlexBox nestedFramework, nestedStacked;
    juce::Component insideFramework, insideStacked;
    nestedFramework.items.add (juce::FlexItem (insideFramework).withFlex (1.0f));
    nestedStacked.items.add (juce::FlexItem (insideStacked).withFlex (1.0f));

    juce::FlexBox a, b;

    for (int i = 0; i < 20; ++i)
    {
        // Twenty rows 30.7 high with margins of 1.3 give fractional positions, which meet the
        // integer bounds of a component.
        a.items.add (juce::FlexItem (*framework.add (new juce::Component())).withFlex (0.0f, 1.0f, 30.7f).withMargin (juce::FlexItem::Margin (1.3f)));
        b.items.add (juce::FlexItem (*stacked.add (new juce::Component())).withFlex (0.0f, 1.0f, 30.7f).withMargin (juce::FlexItem::Margin (1.3f)));
    }

    a.items.add (juce::FlexItem (nestedFramework).withFlex (0.0f, 1.0f, 50.0f));
    b.items.add (juce::FlexItem (nestedStacked).withFlex (0.0f, 1.0f, 50.0f));
    // Both boxes are columns; the nested box keeps the default direction.
    a.flexDirection = b.flexDirection = Direction::column;

    // Starting half a pixel down checks that both engines round a fractional origin to the same
    // component positions.
    const juce::Rectangle<float> area (0.0f, 0.5f, 211.0f, 50000.0f);
    a.performLayout (area);
    CV_StackedFlexLayout::performLayout (b, area);

    for (int i = 0; i < framework.size(); ++i)
        EXPECT_EQ (stacked[i]->getBounds(), framework[i]->getBounds()) << "component " << i;

    EXPECT_EQ (insideStacked.getBounds(), insideFramework.getBounds());
    // The nested box gets a basis of 50, and its one item fills it, so the inner component ends up
    // 50 high.
    EXPECT_EQ (insideStacked.getHeight(), 50);
}

TEST (ListPanelStackedLayoutTest, BoxesWhoseItemsDependOnEachOtherAreLeftToTheFramework)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::FlexBox&)> change;
        // The line length canStack is asked about; every case but the last gives it more room than
        // the rows need.
        double lineLength;
    };

    // Each change makes positions depend on other items: wrapping and reversing change the order
    // of the line, justification and growth share out the free space, order moves an item apart,
    // an automatic margin takes free space, and a line of 399 makes all the rows shrink together.
    const Case cases[] =
    {
        { "wrapping",                      [] (juce::FlexBox& b) { b.flexWrap = juce::FlexBox::Wrap::wrap; }, 50000.0 },
        { "a reversed column",             [] (juce::FlexBox& b) { b.flexDirection = Direction::columnReverse; }, 50000.0 },
        { "a reversed row",                [] (juce::FlexBox& b) { b.flexDirection = Direction::rowReverse; }, 50000.0 },
        { "centred along the line",        [] (juce::FlexBox& b) { b.justifyContent = juce::FlexBox::JustifyContent::center; }, 50000.0 },
        { "spread along the line",         [] (juce::FlexBox& b) { b.justifyContent = juce::FlexBox::JustifyContent::spaceBetween; }, 50000.0 },
        { "an item that grows",            [] (juce::FlexBox& b) { b.items.getReference (3).flexGrow = 1.0f; }, 50000.0 },
        { "an item ordered apart",         [] (juce::FlexBox& b) { b.items.getReference (3).order = 1; }, 50000.0 },
        { "an automatic margin along it",  [] (juce::FlexBox& b) { b.items.getReference (3).margin.top = autoMargin; }, 50000.0 },
        { "a line too short, rows shrink", [] (juce::FlexBox&) {}, 399.0 },
    };

    // Ten rows of 40 take 400.
    const auto plain = boxOf (Direction::column, [] (int) { return row (40.0f, 0.0f); }, 10);
    // A line of exactly 400 fits the ten rows without shrinking, an endless line is accepted, and
    // an empty box fits a line of zero.
    EXPECT_TRUE (CV_StackedFlexLayout::canStack (plain, 400.0));
    EXPECT_TRUE (CV_StackedFlexLayout::canStack (plain, std::numeric_limits<double>::infinity()));
    EXPECT_TRUE (CV_StackedFlexLayout::canStack (juce::FlexBox(), 0.0));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case changes its own copy, so the plain box stays as it was for the next case.
        auto box = plain;
        c.change (box);
        EXPECT_FALSE (CV_StackedFlexLayout::canStack (box, c.lineLength));
    }
}
