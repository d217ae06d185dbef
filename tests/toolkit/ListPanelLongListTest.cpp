/*
 * Checks that CV_ListPanel places its items exactly where a plain juce::FlexBox layout of the same
 * descriptor would, for many list shapes. It also checks that it copes with very long lists. The
 * reference helpers build the descriptor's box with detached copies of every item, lay it out in
 * the panel's area (widened along the list, or narrowed for a scroll bar), and measure the content
 * length from the results. The counting wrapper logs every item the layout is asked about. This
 * lets the tests check that appending items, or changing the list before appending, lays out only
 * the items from the first one touched. A plain reference window laid out in full must match the
 * result. The last tests check that only items near the view are children of the content, and that
 * a reorder drag lays out only the gap.
 */
#include "CV_ListPanel.h"
#include "CV_ListPanelHeaderSection.h"
#include "ListPanelTestSupport.h"
#include "MessagePump.h"

#include <set>

namespace
{
    using Layout = CV_ListPanel::LayoutDescriptor;

    /** Rows of 100 and family headers of 35, each with 4 around it, as the
        product page lays them out.
    */
    Layout productPageLayout()
    {
        // A LayoutDescriptor is built from two callables, makeFlexBox and makeFlexItem. This box
        // ignores the area it is given.
        return { [] (juce::Rectangle<float>)
                 {
                     return juce::FlexBox (juce::FlexBox::Direction::column, juce::FlexBox::Wrap::noWrap,
                                           juce::FlexBox::AlignContent::stretch, juce::FlexBox::AlignItems::stretch,
                                           juce::FlexBox::JustifyContent::flexStart);
                 },
                 [] (CV_ListPanel::Item& item, juce::Rectangle<float>)
                 {
                     // Headers are told apart by their content's type. Each item has grow 0 and
                     // shrink 1, and a margin of 4 on every side, so a header takes 43 and a row
                     // 108 along the list.
                     const bool header = dynamic_cast<CV_ListPanel::HeaderSection*> (item.getContent()) != nullptr;
                     return juce::FlexItem (item).withFlex (0.0f, 1.0f, header ? 35.0f : 100.0f)
                                                 .withMinWidth (0.0f).withMinHeight (0.0f)
                                                 .withMargin (juce::FlexItem::Margin (4.0f));
                 } };
    }

    /** A column whose items the factory makes from their index among the panel's items. */
    Layout columnOf (std::function<juce::FlexItem (int index, juce::Rectangle<float> area)> makeItem,
                     juce::FlexBox::AlignItems alignItems = juce::FlexBox::AlignItems::stretch)
    {
        return { [alignItems] (juce::Rectangle<float>)
                 {
                     juce::FlexBox box;
                     box.flexDirection = juce::FlexBox::Direction::column;
                     box.alignItems = alignItems;
                     return box;
                 },
                 [makeItem] (CV_ListPanel::Item& item, juce::Rectangle<float> area)
                 {
                     // The factory only sees the item's index. The entry is tied to the item
                     // component so that the layout can place it.
                     auto entry = makeItem (item.getIndex(), area);
                     entry.associatedComponent = &item;
                     return entry;
                 } };
    }

    /** Rows of 40 placed across a centred column in four ways: at the end, at
        most 120 wide, centred by automatic margins, and stretched.
    */
    Layout placedAcrossTheList()
    {
        return columnOf ([] (int i, juce::Rectangle<float>)
        {
            auto item = juce::FlexItem().withFlex (0.0f, 1.0f, 40.0f).withMargin (juce::FlexItem::Margin (3.0f));
            // The four cases are: 0 is 100 wide at the cross axis end; 1 is up to 120 wide,
            // centred by the box; 2 is 90 wide with automatic left and right margins; 3 takes the
            // box's alignment.
            switch (i % 4)
            {
                case 0:  return item.withWidth (100.0f).withAlignSelf (juce::FlexItem::AlignSelf::flexEnd);
                case 1:  return item.withMaxWidth (120.0f);
                case 2:  return item.withWidth (90.0f).withMargin ({ 3.0f, (float) juce::FlexItem::autoValue, 3.0f, (float) juce::FlexItem::autoValue });
                default: return item;
            }
        }, juce::FlexBox::AlignItems::center);
    }

    //==============================================================================
    // The layout the list had before rows were stacked, for comparison: the
    // descriptor's flex box with every item in it, in the area the panel
    // gave it, laid out by the framework.

    float preferredSize (const juce::FlexItem& item, bool alongY)
    {
        const auto notAssigned = (float) juce::FlexItem::notAssigned;
        const auto size    = alongY ? item.height    : item.width;
        const auto minSize = alongY ? item.minHeight : item.minWidth;
        const auto maxSize = alongY ? item.maxHeight : item.maxWidth;
        // The flex basis wins when positive, then an explicit size, then the minimum. For "sizes
        // limited along the list", even rows give 80 capped to 50 by the max, and odd rows give 20
        // raised to 70 by the min.
        auto preferred = item.flexBasis > 0.0f ? item.flexBasis : (size != notAssigned ? size : minSize);

        // The minimum is checked first, so it wins over the maximum when the two conflict.
        if (minSize != notAssigned && preferred < minSize)
            preferred = minSize;
        else if (maxSize != notAssigned && maxSize < preferred)
            preferred = maxSize;

        // Clamping to 0 makes a size left unassigned count as nothing.
        return juce::jmax (0.0f, preferred);
    }

    float neededLength (const juce::FlexBox& box, bool verticalList)
    {
        using Direction = juce::FlexBox::Direction;
        // Whether the box lays its items along y.
        const auto columns = box.flexDirection == Direction::column || box.flexDirection == Direction::columnReverse;

        // A box that runs across the list (a row in a vertical list) needs no extra length.
        if (columns != verticalList)
            return 0.0f;

        float length = 0.0f;

        // Preferred size plus both margins along the list. A product page header counts 35 + 8 =
        // 43, and a row 100 + 8 = 108.
        for (const auto& entry : box.items)
            length += preferredSize (entry, verticalList)
                    + (verticalList ? entry.margin.top + entry.margin.bottom : entry.margin.left + entry.margin.right);

        // Rounded up to whole pixels.
        return std::ceil (length);
    }

    float measure (const juce::Array<juce::FlexItem>& entries, bool verticalList, float padding)
    {
        if (entries.isEmpty())
            return 0.0f;

        // Starts at the largest float so the first entry always replaces it.
        auto start = std::numeric_limits<float>::max();
        float end = 0.0f, startMargin = 0.0f, endMargin = 0.0f;

        for (const auto& entry : entries)
        {
            const auto position = verticalList ? entry.currentBounds.getY() : entry.currentBounds.getX();
            const auto size = verticalList ? entry.currentBounds.getHeight() : entry.currentBounds.getWidth();

            // The margins are taken from the entry that starts first and from the one that ends
            // last.
            if (position < start)
            {
                start = position;
                startMargin = verticalList ? entry.margin.top : entry.margin.left;
            }

            if (position + size > end)
            {
                end = position + size;
                endMargin = verticalList ? entry.margin.bottom : entry.margin.right;
            }
        }

        // The span from the first start to the last end, plus those two margins and the padding at
        // both ends. Two rows of 100 with margin 4, at y 4 and 112, give 212 - 4 + 4 + 4 = 216
        // plus twice the padding.
        return end - start + startMargin + endMargin + 2.0f * padding;
    }

    struct FrameworkLayout
    {
        juce::Array<juce::Rectangle<int>> bounds;
        float length = 0.0f;
    };

    FrameworkLayout layOutWithTheFramework (CV_ListPanel& panel, const Layout& layout, juce::Rectangle<float> area)
    {
        const auto vertical = panel.isVertical();
        auto box = layout.makeFlexBox (area);

        for (auto* item : panel.getItems())
        {
            auto entry = layout.makeFlexItem (*item, area);
            // Detached from the component, so performLayout only fills currentBounds and never
            // moves the panel's real items.
            entry.associatedComponent = nullptr;
            box.items.add (entry);
        }

        if (panel.layoutInLongArea)
        {
            // In a long area, the area is stretched to the larger of the panel's longAreaLength
            // and the summed preferred sizes, so rows that can shrink are not squeezed into the
            // view.
            const auto length = juce::jmax (panel.longAreaLength, neededLength (box, vertical), 0.0f);
            area = vertical ? area.withHeight (length) : area.withWidth (length);
        }

        // The area is snapped to whole pixels before the layout runs.
        box.performLayout (area.toNearestInt().toFloat());

        FrameworkLayout result;
        result.length = measure (box.items, vertical, panel.contentPadding);

        // Each edge is truncated on its own, so a row from 33.7 to 67.9 becomes y 33 to 67, height
        // 34, not a truncated height of 34.2.
        for (const auto& entry : box.items)
            result.bounds.add (juce::Rectangle<int>::leftTopRightBottom ((int) entry.currentBounds.getX(), (int) entry.currentBounds.getY(),
                                                                         (int) entry.currentBounds.getRight(), (int) entry.currentBounds.getBottom()));

        return result;
    }

    /** The list measured in the panel's area, and laid out in the panel's
        area or the content's when it was narrowed for a scroll bar (the
        viewport has moved the content itself to the view's origin).
    */
    FrameworkLayout layOutWithTheFramework (CV_ListPanel& panel, const Layout& layout)
    {
        const auto vertical = panel.isVertical();
        const auto* content = panel.getViewport().getViewedComponent();
        const auto bounds = panel.getLocalBounds().toFloat();
        // The full panel, moved in by the padding along the list.
        const auto panelArea = vertical ? bounds.withY (panel.contentPadding) : bounds.withX (panel.contentPadding);

        // A first pass in the panel's area measures the list and decides whether it overflows.
        const auto measured = layOutWithTheFramework (panel, layout, panelArea);
        const auto overflows = measured.length > (float) (vertical ? panel.getHeight() : panel.getWidth());

        const auto padding = (float) juce::roundToInt (panel.contentPadding);
        // The padding is rounded here. A vertical list takes the content's narrower width at y =
        // padding. A horizontal one sits at x = padding with the content's height, against the
        // panel's bottom.
        const auto narrowed = vertical ? juce::Rectangle<float> (0.0f, padding, (float) content->getWidth(), (float) content->getHeight())
                                       : juce::Rectangle<float> (padding, (float) (panel.getHeight() - content->getHeight()),
                                                                 (float) content->getWidth(), (float) content->getHeight());

        // The second pass places the items in the narrowed area only when room is kept for a
        // scroll bar and the list overflows. The length always comes from the first pass.
        auto result = layOutWithTheFramework (panel, layout, panel.reserveScrollBarSpace && overflows ? narrowed : panelArea);
        result.length = measured.length;
        return result;
    }
}

//==============================================================================
TEST (ListPanelLongListTest, EveryListShapeKeepsTheFrameworksPositions)
{
    struct Shape
    {
        const char* name;
        Layout layout;
        int rows;
        // Runs before the rows are added, so padding, borders and flags apply to their first
        // layout.
        std::function<void (listtest::ListWindow&)> setUp;
        int width = 300, height = 400;
    };

    // Adds a header before every `every`-th row. With 7 and 40, headers come before rows 0, 7, …,
    // 35, giving 6 headers and 46 items.
    const auto headersEvery = [] (int every, int rows)
    {
        return [every, rows] (listtest::ListWindow& w)
        {
            for (int i = 0; i < rows; ++i)
            {
                if (i % every == 0)
                    w.panel.addHeader ("Family " + juce::String (i / every), juce::Colours::black, juce::Colours::white, i / every);

                w.addRows (1);
            }
        };
    };

    const Shape shapes[] =
    {
        { "rows of 40, no margin", CV_ListPanel::flexList (40, 0.0f), 100, {} },
        { "ten rows of 60 with margin 4", CV_ListPanel::flexList (60, 4.0f), 10, {} },
        { "exactly the panel's height", CV_ListPanel::flexList (72, 4.0f), 5, {} },
        { "shorter than the panel", CV_ListPanel::flexList (30, 4.0f), 3, {} },
        { "the product page: family headers and rows", productPageLayout(), 0, headersEvery (7, 40), 1000, 600 },
        { "rows of 30.5 with separators, margin 2.5, padding 3.25",
          columnOf ([] (int i, juce::Rectangle<float>) { return juce::FlexItem().withFlex (0.0f, 1.0f, i % 4 == 3 ? 1.0f : 30.5f)
                                                                                 .withMargin (juce::FlexItem::Margin (2.5f)); }),
          40, [] (listtest::ListWindow& w) { w.panel.contentPadding = 3.25f; } },
        { "thirds of a pixel",
          columnOf ([] (int i, juce::Rectangle<float>) { return juce::FlexItem().withFlex (0.0f, 1.0f, 33.333f + 0.1f * (float) i)
                                                                                 .withMargin (juce::FlexItem::Margin (0.7f)); }),
          60, {} },
        { "item borders and padding", CV_ListPanel::flexList (50, 3.0f), 20,
          [] (listtest::ListWindow& w) { w.panel.itemBorder = { 2.0f, 10.0f, 4.0f, 6.0f }; w.panel.contentPadding = 12.0f; } },
        { "no room kept for a scroll bar", CV_ListPanel::flexList (45, 1.0f), 30,
          [] (listtest::ListWindow& w) { w.panel.reserveScrollBarSpace = false; } },
        { "heights that follow the width",
          columnOf ([] (int i, juce::Rectangle<float> area) { return juce::FlexItem().withFlex (0.0f, 1.0f, std::floor (area.getWidth() / (float) (3 + i % 3)))
                                                                                      .withMargin (juce::FlexItem::Margin (4.0f)); }),
          25, {} },
        { "sizes limited along the list",
          columnOf ([] (int i, juce::Rectangle<float>)
          {
              auto item = juce::FlexItem().withMargin (juce::FlexItem::Margin (2.0f));
              return i % 2 == 0 ? item.withFlex (0.0f, 1.0f, 80.0f).withMaxHeight (50.0f)
                                : item.withFlex (0.0f, 1.0f, 20.0f).withMinHeight (70.0f);
          }), 30, {} },
        { "placed across the list",
          placedAcrossTheList(), 24, {} },
        { "a horizontal list", CV_ListPanel::flexList (juce::FlexBox::Direction::row, 80, 2.0f), 12,
          [] (listtest::ListWindow& w) { w.panel.setOrientation (CV_ListPanel::horizontal); }, 300, 100 },
        { "a row across a vertical list, squeezed into its width", CV_ListPanel::flexList (juce::FlexBox::Direction::row, 80, 2.0f), 6, {} },
        { "laid out in the panel's own height, fitting", CV_ListPanel::flexList (60, 4.0f), 5,
          [] (listtest::ListWindow& w) { w.panel.layoutInLongArea = false; } },
        { "laid out in the panel's own height, squeezed", CV_ListPanel::flexList (60, 4.0f), 20,
          [] (listtest::ListWindow& w) { w.panel.layoutInLongArea = false; } },
        { "rows that grow into the long area",
          columnOf ([] (int, juce::Rectangle<float>) { return juce::FlexItem().withFlex (1.0f, 1.0f, 40.0f); }), 8, {} },
    };

    for (const auto& s : shapes)
    {
        SCOPED_TRACE (s.name);
        listtest::ListWindow window (s.width, s.height, s.layout);

        if (s.setUp != nullptr)
            s.setUp (window);

        window.addRows (s.rows);
        auto& panel = window.panel;
        // Every shape must leave at least one item to compare.
        ASSERT_GT (panel.getNumItems(), 0);

        // The reference comes from the panel's state after the rows went in, including its content
        // component's current size.
        const auto expected = layOutWithTheFramework (panel, s.layout);
        EXPECT_FLOAT_EQ (panel.getContentLength(), expected.length);
        ASSERT_EQ (expected.bounds.size(), panel.getNumItems());

        for (int i = 0; i < panel.getNumItems(); ++i)
            ASSERT_EQ (window.item (i).getBounds(), expected.bounds[i]) << "item " << i;
    }
}

TEST (ListPanelLongListTest, FiftyThousandRowsAreLaidOutOneAfterTheOther)
{
    // 500 families of a header and 100 rows, 50500 items in all.
    constexpr int families = 500, rowsPerFamily = 100;
    listtest::ListWindow window (1000, 600, productPageLayout());
    auto& panel = window.panel;

    for (int f = 0; f < families; ++f)
    {
        panel.addHeader ("Family " + juce::String (f), juce::Colours::black, juce::Colours::white, f);

        for (int r = 0; r < rowsPerFamily; ++r)
            panel.addOwnedItem (new listtest::Row ("Row " + juce::String (f * rowsPerFamily + r)), true);
    }

    panel.resized();
    ASSERT_EQ (panel.getNumItems(), families * (rowsPerFamily + 1));

    // Each item right below the one before, its margin of 4 on both sides.
    const auto width = panel.getViewport().getViewedComponent()->getWidth();
    int y = 0;

    for (int i = 0; i < panel.getNumItems(); ++i)
    {
        // Index 0 of each block of 101 is the family header.
        const auto height = i % (rowsPerFamily + 1) == 0 ? 35 : 100;
        // The margin of 4 puts each item at x 4 and y + 4, with the content's width less 8.
        ASSERT_EQ (window.item (i).getBounds(), juce::Rectangle<int> (4, y + 4, width - 8, height)) << "item " << i;
        y += height + 8;
    }

    // Each family takes 43 + 100 * 108 = 10843, so 5421500 for 500 families.
    EXPECT_EQ (y, families * (43 + rowsPerFamily * 108));
    EXPECT_FLOAT_EQ (panel.getContentLength(), (float) y);
    EXPECT_EQ (panel.getViewport().getViewedComponent()->getHeight(), y);

    // The far end can be reached, and only the rows near the view are shown.
    const auto last = panel.getNumItems() - 1;
    panel.scrollToItem (last);
    // The last item's end meets the bottom of the 600 high view.
    EXPECT_EQ (panel.getScrollPosition(), y - 600);
    EXPECT_TRUE (window.item (last).isVisible());

    int shown = 0;
    for (auto* item : panel.getItems())
        shown += item->isVisible() ? 1 : 0;

    // At most 3 * 6 + 2 = 20 items may be visible at once.
    EXPECT_LE (shown, 3 * 600 / 100 + 2);

    // At the end the down key is still consumed but cannot scroll further. The up key then moves
    // back by 60.
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (panel.getScrollPosition(), y - 600);
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (panel.getScrollPosition(), y - 600 - 60);

    // Cleared, the list is empty again.
    panel.clear();
    EXPECT_EQ (panel.getContentLength(), 0.0f);
}

//==============================================================================
namespace
{
    using Item = CV_ListPanel::Item;
    using Asked = std::vector<const Item*>;

    /** The same layout, writing down every item that it is asked about. */
    Layout counting (Layout layout, std::shared_ptr<Asked> asked)
    {
        // The original makeFlexItem is captured by value, and asked by shared pointer, so the test
        // reads the log while the panel keeps its own copy of the layout.
        layout.makeFlexItem = [makeItem = layout.makeFlexItem, asked] (Item& item, juce::Rectangle<float> area)
        {
            // Logged before delegating, once per call and in call order, so an item asked about
            // twice shows up twice.
            asked->push_back (&item);
            return makeItem (item, area);
        };

        return layout;
    }

    void addRow (CV_ListPanel& panel, int index)
    {
        panel.addOwnedItem (new listtest::Row ("Row " + juce::String (index)), true);
    }

    bool overflowing (CV_ListPanel& panel)
    {
        // Compares the content length with the panel's own extent along the list.
        return panel.getContentLength() > (float) (panel.isVertical() ? panel.getHeight() : panel.getWidth());
    }

    /** Runs the message loop until the panel has laid out the item it was given last. */
    ::testing::AssertionResult layOutAdditions (CV_ListPanel& panel, const Asked& asked)
    {
        // The item added last. Once the layout has been asked about it, the layout the additions
        // caused has run.
        const auto* last = panel.getItem (panel.getNumItems() - 1);

        if (testsupport::pumpUntil ([&] { return std::count (asked.begin(), asked.end(), last) >= 1; }))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "the added items were never laid out";
    }

    /** The items the layout is asked about, once in each pass (measuring
        the list, and when it overflows with room kept for the scroll bar,
        placing the rows in the narrower content): those from the first
        index on.
    */
    Asked passesFrom (CV_ListPanel& panel, int first)
    {
        Asked expected;
        // Two passes when room is kept for a scroll bar and the list overflows, matching
        // layOutWithTheFramework, and one otherwise.
        const auto passes = panel.reserveScrollBarSpace && overflowing (panel) ? 2 : 1;

        for (int pass = 0; pass < passes; ++pass)
            for (int i = first; i < panel.getNumItems(); ++i)
                expected.push_back (panel.getItem (i));

        return expected;
    }

    /** Every item where the other panel has it, shown or hidden alike, and the
        content alike in size and scrolled as far.
    */
    void expectSameLayout (CV_ListPanel& panel, CV_ListPanel& reference)
    {
        ASSERT_EQ (panel.getNumItems(), reference.getNumItems());

        for (int i = 0; i < panel.getNumItems(); ++i)
        {
            // Hidden items are compared as well, since they keep their place in the content.
            ASSERT_EQ (panel.getItem (i)->getBounds(), reference.getItem (i)->getBounds()) << "item " << i;
            ASSERT_EQ (panel.getItem (i)->isVisible(), reference.getItem (i)->isVisible()) << "item " << i;
        }

        EXPECT_EQ (panel.getViewport().getViewedComponent()->getBounds(), reference.getViewport().getViewedComponent()->getBounds());
        EXPECT_EQ (panel.getViewport().getViewArea(), reference.getViewport().getViewArea());
        EXPECT_EQ (panel.getViewport().canScrollVertically(), reference.getViewport().canScrollVertically());
        EXPECT_EQ (panel.getViewport().canScrollHorizontally(), reference.getViewport().canScrollHorizontally());
    }
}

TEST (ListPanelLongListTest, ItemsAddedAtTheEndArePlacedBehindTheOthersWhereAWholeLayoutPutsThem)
{
    struct Shape
    {
        const char* name;
        Layout layout;
        // Also false for shapes whose whole layout changes with each addition, such as rows that
        // grow or a box across the list.
        bool continues;     // else every addition lays the whole list out
        std::function<void (CV_ListPanel&)> setUp = {};
        std::function<void (CV_ListPanel&, int)> add = addRow;
        int width = 300, height = 400;
    };

    const auto familyEvery = [] (int every)
    {
        return [every] (CV_ListPanel& panel, int index)
        {
            if (index % every == 0)
                panel.addHeader ("Family " + juce::String (index / every), juce::Colours::black, juce::Colours::white, index / every);

            addRow (panel, index);
        };
    };

    const Shape shapes[] =
    {
        { "rows of 40, no margin", CV_ListPanel::flexList (40, 0.0f), true },
        { "the product page: family headers and rows", productPageLayout(), true, {}, familyEvery (7), 1000, 600 },
        { "rows of 30.5 with separators, margin 2.5, padding 3.25",
          columnOf ([] (int i, juce::Rectangle<float>) { return juce::FlexItem().withFlex (0.0f, 1.0f, i % 4 == 3 ? 1.0f : 30.5f)
                                                                                 .withMargin (juce::FlexItem::Margin (2.5f)); }),
          true, [] (CV_ListPanel& p) { p.contentPadding = 3.25f; } },
        { "thirds of a pixel",
          columnOf ([] (int i, juce::Rectangle<float>) { return juce::FlexItem().withFlex (0.0f, 1.0f, 33.333f + 0.1f * (float) i)
                                                                                 .withMargin (juce::FlexItem::Margin (0.7f)); }),
          true },
        { "item borders and padding", CV_ListPanel::flexList (50, 3.0f), true,
          [] (CV_ListPanel& p) { p.itemBorder = { 2.0f, 10.0f, 4.0f, 6.0f }; p.contentPadding = 12.0f; } },
        { "no room kept for a scroll bar", CV_ListPanel::flexList (45, 1.0f), true,
          [] (CV_ListPanel& p) { p.reserveScrollBarSpace = false; } },
        { "heights that follow the width",
          columnOf ([] (int i, juce::Rectangle<float> area) { return juce::FlexItem().withFlex (0.0f, 1.0f, std::floor (area.getWidth() / (float) (3 + i % 3)))
                                                                                      .withMargin (juce::FlexItem::Margin (4.0f)); }),
          true },
        { "placed across the list",
          placedAcrossTheList(), true },
        { "a horizontal list", CV_ListPanel::flexList (juce::FlexBox::Direction::row, 80, 2.0f), true,
          [] (CV_ListPanel& p) { p.setOrientation (CV_ListPanel::horizontal); }, addRow, 300, 100 },
        { "laid out in the panel's own height", CV_ListPanel::flexList (60, 4.0f), false,
          [] (CV_ListPanel& p) { p.layoutInLongArea = false; } },
        { "rows that grow into the long area",
          columnOf ([] (int, juce::Rectangle<float>) { return juce::FlexItem().withFlex (1.0f, 1.0f, 40.0f); }), false },
        { "a row across a vertical list", CV_ListPanel::flexList (juce::FlexBox::Direction::row, 80, 2.0f), false },
    };

    // Slices of items as a page adds them while it shows the first ones; the
    // view is scrolled part of the way down after the fifth.
    const int slices[] = { 1, 2, 4, 3, 9, 25, 1, 60, 7 };

    for (const auto& s : shapes)
    {
        SCOPED_TRACE (s.name);
        auto asked = std::make_shared<Asked>();
        // The panel under test uses the counting layout. The reference uses the plain one and is
        // laid out in full after each slice.
        listtest::ListWindow window (s.width, s.height, counting (s.layout, asked));
        listtest::ListWindow reference (s.width, s.height, s.layout);
        auto& panel = window.panel;

        for (auto* p : { &panel, &reference.panel })
        {
            if (s.setUp != nullptr)
                s.setUp (*p);

            // Lays out both, still empty, with their settings applied.
            p->resized();
        }

        int index = 0;
        bool passedTheView = false;

        for (size_t slice = 0; slice < std::size (slices); ++slice)
        {
            SCOPED_TRACE ("slice " + std::to_string (slice));
            const auto before = panel.getNumItems();
            const auto overflowedBefore = overflowing (panel);

            for (int i = 0; i < slices[slice]; ++i, ++index)
            {
                s.add (panel, index);
                s.add (reference.panel, index);
            }

            // Cleared after the additions, so only the layout they set off is in the log.
            asked->clear();
            ASSERT_TRUE (layOutAdditions (panel, *asked));
            const auto laidOut = *asked;
            // A whole layout of the reference, to compare positions against.
            reference.panel.resized();

            // Passing the view's length narrows the content for the scroll
            // bar, and a layout that cannot go on from its last item starts
            // again: either lays the whole list out, after the new items
            // that found out (measured for the attempt).
            const auto passesTheView = overflowing (panel) != overflowedBefore;
            passedTheView = passedTheView || passesTheView;

            if (s.continues && ! passesTheView)
            {
                // A continuing layout asks only about the new items, once per pass.
                EXPECT_EQ (laidOut, passesFrom (panel, before));
            }
            else
            {
                const auto whole = passesFrom (panel, 0);
                ASSERT_GE (laidOut.size(), whole.size());
                // The log holds an attempt over some new items, and then the whole list. The
                // attempt's length is what precedes the whole list.
                const auto attempt = laidOut.size() - whole.size();

                EXPECT_EQ (Asked (laidOut.begin() + (std::ptrdiff_t) attempt, laidOut.end()), whole);
                EXPECT_LE (attempt, (size_t) (panel.getNumItems() - before));
                // The attempt covered the new items in order, starting with the first one added.
                EXPECT_TRUE (std::equal (laidOut.begin(), laidOut.begin() + (std::ptrdiff_t) attempt, panel.getItems().begin() + before));
            }

            expectSameLayout (panel, reference.panel);

            if (slice == 4)
            {
                panel.setScrollPosition (150);
                reference.panel.setScrollPosition (150);

                // Only continuing layouts must keep the position exactly at 150.
                if (s.continues)
                {
                    ASSERT_EQ (panel.getScrollPosition(), 150);
                }
            }
        }

        // Every shape must have crossed the view's length at some slice, so the restart path was
        // taken.
        EXPECT_TRUE (passedTheView);
    }
}

TEST (ListPanelLongListTest, ChangesBeforeTheAdditionsAreLaidOutFromTheFirstItemTheyTouch)
{
    using Window = listtest::ListWindow;
    using Wrap = std::function<Layout (Layout)>;

    struct Change
    {
        const char* name;
        std::function<void (Window&, const Wrap&)> make;
        // The first index the layout of the additions starts from. For example, deleting item 3
        // gives 3.
        int firstLaidOut;   // with the additions; -1 when they follow the layout the change made
    };

    const Change changes[] =
    {
        { "the padding, without a layout",             [] (Window& w, const Wrap&) { w.panel.contentPadding = 6.5f; }, 0 },
        { "no room kept for the scroll bar",           [] (Window& w, const Wrap&) { w.panel.reserveScrollBarSpace = false; }, 0 },
        { "laid out in the panel's own height",        [] (Window& w, const Wrap&) { w.panel.layoutInLongArea = false; }, 0 },
        { "an item deleted",                           [] (Window& w, const Wrap&) { w.panel.removeItem (3); }, 3 },
        { "an item inserted",                          [] (Window& w, const Wrap&) { w.panel.insertItem (7, new listtest::Row ("New"), true, true); }, 7 },
        { "the last item moved to the front",          [] (Window& w, const Wrap&) { w.panel.moveItem (w.panel.getNumItems() - 1, 0); }, 0 },
        { "two items swapped, without a layout",       [] (Window& w, const Wrap&) { w.panel.moveItem (5, 2); w.panel.moveItem (3, 5); }, 2 },
        { "the window narrower",                       [] (Window& w, const Wrap&) { w.setSize (250, 400); }, -1 },
        { "the owner's sort, laid out",                [] (Window& w, const Wrap&) { w.panel.moveItem (5, 0); w.panel.moveItem (1, 5); w.panel.resized(); }, -1 },
        { "another layout",                            [] (Window& w, const Wrap& wrap) { w.panel.setLayout (wrap (CV_ListPanel::flexList (55, 2.0f))); }, -1 },
    };

    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.name);
        auto asked = std::make_shared<Asked>();
        const Wrap wrap = [asked] (Layout layout) { return counting (std::move (layout), asked); };
        // Both windows start from rows of 40 with spacing 2. Only window's layout logs what it is
        // asked.
        Window window (300, 400, wrap (CV_ListPanel::flexList (40, 2.0f)));
        Window reference (300, 400, CV_ListPanel::flexList (40, 2.0f));
        window.addRows (20);
        reference.addRows (20);

        c.make (window, wrap);
        // The reference gets the same change through an identity wrap, so "another layout"
        // installs an uncounted copy there.
        c.make (reference, [] (Layout layout) { return layout; });
        const auto before = window.panel.getNumItems();

        for (int i = 0; i < 5; ++i)
        {
            addRow (window.panel, before + i);
            addRow (reference.panel, before + i);
        }

        asked->clear();
        ASSERT_TRUE (layOutAdditions (window.panel, *asked));
        const auto laidOut = *asked;
        // For -1, the change was already laid out, so only the five added rows, from before on,
        // are asked about.
        EXPECT_EQ (laidOut, passesFrom (window.panel, c.firstLaidOut < 0 ? before : c.firstLaidOut));

        reference.panel.resized();
        expectSameLayout (window.panel, reference.panel);
    }
}

TEST (ListPanelLongListTest, OnlyTheItemsNearTheViewAreOnTheContent)
{
    // Painting the list, clipping it and finding what lies under the pointer
    // walk every child of the content.
    listtest::ListWindow window (300, 400, CV_ListPanel::flexList (40, 0.0f));
    auto& panel = window.panel;
    // 20000 rows of 40, so the content is 800000 tall against a 400 pixel view.
    window.addRows (20000);
    auto* content = panel.getViewport().getViewedComponent();

    const auto expectOnlyTheShownOnTheContent = [&]
    {
        int shown = 0, shownElsewhere = 0, hiddenOnContent = 0;

        for (auto* item : panel.getItems())
        {
            const auto onContent = item->getParentComponent() == content;
            // Counts visible items, visible items not on the content, and hidden items still on
            // it. The last two must both be 0.
            shown += item->isVisible() ? 1 : 0;
            shownElsewhere += item->isVisible() && ! onContent ? 1 : 0;
            hiddenOnContent += ! item->isVisible() && onContent ? 1 : 0;
        }

        EXPECT_EQ (shownElsewhere, 0);
        EXPECT_EQ (hiddenOnContent, 0);
        // At most 3 * 10 + 2 = 32 visible.
        EXPECT_LE (shown, 3 * 400 / 40 + 2);
        // One child of the content may be something other than a shown item.
        EXPECT_LE (content->getNumChildComponents(), shown + 1);
    };

    expectOnlyTheShownOnTheContent();

    // An item away from the content keeps its place in the content's coordinates.
    auto& last = window.item (panel.getNumItems() - 1);
    EXPECT_FALSE (last.isVisible());
    // The hidden item maps to its own bounds, so its coordinates are the content's even though it
    // is not a child.
    EXPECT_EQ (content->getLocalArea (&last, last.getLocalBounds()), last.getBounds());
    // The last row starts at 40 * 19999 = 799960.
    EXPECT_EQ (last.getBounds(), juce::Rectangle<int> (0, 40 * 19999, content->getWidth(), 40));

    // Scrolled to, it is on the content, shown where it belongs and clicked where it shows.
    juce::StringArray clicked;
    panel.onItemClicked = [&] (CV_ListPanel&, CV_ListPanel::Item& item) { clicked.add (item.content->getName()); };
    panel.scrollToItem (panel.getNumItems() - 1);
    expectOnlyTheShownOnTheContent();
    ASSERT_TRUE (last.isShowing());
    // Scrolled to the end, the last row fills the bottom 40 pixels of the 400 high window.
    EXPECT_EQ (window.getLocalArea (&last, last.getLocalBounds()), juce::Rectangle<int> (0, 360, content->getWidth(), 40));

    listtest::Pointer pointer (window);
    pointer.click (window.centreOf (panel.getNumItems() - 1));
    EXPECT_EQ (clicked, listtest::strings ({ "Row 19999" }));

    panel.setScrollPosition (0);
    expectOnlyTheShownOnTheContent();
    EXPECT_FALSE (last.isVisible());
    EXPECT_TRUE (window.item (0).isShowing());
}

TEST (ListPanelLongListTest, EachStepOfAReorderDragLaysOutOnlyTheGap)
{
    // Moving the gap by a row moves the row it passes, whatever the length
    // of the list: no item of the list is laid out again.
    auto asked = std::make_shared<Asked>();
    listtest::ListWindow window (300, 400, counting (CV_ListPanel::flexList (40, 0.0f), asked));
    window.addRows (2000);
    window.panel.reorderEnabled = true;
    window.panel.setDragContainer (&window);

    // Every item of the list, so items laid out during the drag can be checked as not among them.
    std::set<const Item*> listItems;
    for (int i = 0; i < window.panel.getNumItems(); ++i)
        listItems.insert (&window.item (i));

    listtest::Pointer pointer (window);
    pointer.press (window.centreOf (1));
    // A move of 20 below row 1's centre starts the reorder.
    pointer.moveTo (window.centreOf (1) + juce::Point<float> (0.0f, 20.0f), 10.0f);
    ASSERT_TRUE (window.panel.isReordering());

    for (int step = 1; step <= 5; ++step)
    {
        SCOPED_TRACE ("step " + std::to_string (step));
        const auto dropIndex = window.panel.getDropIndex();
        asked->clear();
        // Each step moves the pointer one more row, 40 pixels further down.
        pointer.moveTo (window.centreOf (1) + juce::Point<float> (0.0f, 20.0f + 40.0f * (float) step));

        EXPECT_EQ (window.panel.getDropIndex(), dropIndex + 1);
        // At most two items are laid out per step, and none of them is an item of the list.
        EXPECT_LE (asked->size(), 2u);

        for (const auto* item : *asked)
            EXPECT_EQ (listItems.count (item), 0u);

        // The row passed now lies above the gap; the one below it, after it.
        EXPECT_EQ (window.item (dropIndex + 1).getY(), dropIndex * 40);
        EXPECT_EQ (window.item (dropIndex + 2).getY(), (dropIndex + 2) * 40);
    }

    pointer.release();
}
