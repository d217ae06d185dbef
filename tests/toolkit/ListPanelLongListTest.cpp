#include "CV_ListPanel.h"
#include "ListPanelTestSupport.h"
#include "MessagePump.h"

namespace
{
    using Layout = CV_ListPanel::LayoutDescriptor;

    /** Rows of 100 and family headers of 35, each with 4 around it, as the
        product page lays them out.
    */
    Layout productPageLayout()
    {
        return { [] (juce::Rectangle<float>)
                 {
                     return juce::FlexBox (juce::FlexBox::Direction::column, juce::FlexBox::Wrap::noWrap,
                                           juce::FlexBox::AlignContent::stretch, juce::FlexBox::AlignItems::stretch,
                                           juce::FlexBox::JustifyContent::flexStart);
                 },
                 [] (CV_ListPanel::Item& item, juce::Rectangle<float>)
                 {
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
                     auto entry = makeItem (item.getOwner().items.indexOf (&item), area);
                     entry.associatedComponent = &item;
                     return entry;
                 } };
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
        auto preferred = item.flexBasis > 0.0f ? item.flexBasis : (size != notAssigned ? size : minSize);

        if (minSize != notAssigned && preferred < minSize)
            preferred = minSize;
        else if (maxSize != notAssigned && maxSize < preferred)
            preferred = maxSize;

        return juce::jmax (0.0f, preferred);
    }

    float neededLength (const juce::FlexBox& box, bool verticalList)
    {
        using Direction = juce::FlexBox::Direction;
        const auto columns = box.flexDirection == Direction::column || box.flexDirection == Direction::columnReverse;

        if (columns != verticalList)
            return 0.0f;

        float length = 0.0f;

        for (const auto& entry : box.items)
            length += preferredSize (entry, verticalList)
                    + (verticalList ? entry.margin.top + entry.margin.bottom : entry.margin.left + entry.margin.right);

        return std::ceil (length);
    }

    float measure (const juce::Array<juce::FlexItem>& entries, bool verticalList, float padding)
    {
        if (entries.isEmpty())
            return 0.0f;

        auto start = std::numeric_limits<float>::max();
        float end = 0.0f, startMargin = 0.0f, endMargin = 0.0f;

        for (const auto& entry : entries)
        {
            const auto position = verticalList ? entry.currentBounds.getY() : entry.currentBounds.getX();
            const auto size = verticalList ? entry.currentBounds.getHeight() : entry.currentBounds.getWidth();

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

        for (auto* item : panel.items)
        {
            auto entry = layout.makeFlexItem (*item, area);
            entry.associatedComponent = nullptr;
            box.items.add (entry);
        }

        if (panel.layoutInLongArea)
        {
            const auto length = juce::jmax (panel.longAreaLength, neededLength (box, vertical), 0.0f);
            area = vertical ? area.withHeight (length) : area.withWidth (length);
        }

        box.performLayout (area.toNearestInt().toFloat());

        FrameworkLayout result;
        result.length = measure (box.items, vertical, panel.contentPadding);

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
        const auto* content = panel.viewport.getViewedComponent();
        const auto bounds = panel.getLocalBounds().toFloat();
        const auto panelArea = vertical ? bounds.withY (panel.contentPadding) : bounds.withX (panel.contentPadding);

        const auto measured = layOutWithTheFramework (panel, layout, panelArea);
        const auto overflows = measured.length > (float) (vertical ? panel.getHeight() : panel.getWidth());

        const auto padding = (float) juce::roundToInt (panel.contentPadding);
        const auto narrowed = vertical ? juce::Rectangle<float> (0.0f, padding, (float) content->getWidth(), (float) content->getHeight())
                                       : juce::Rectangle<float> (padding, (float) (panel.getHeight() - content->getHeight()),
                                                                 (float) content->getWidth(), (float) content->getHeight());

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
        std::function<void (listtest::ListWindow&)> setUp;
        int width = 300, height = 400;
    };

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
          columnOf ([] (int i, juce::Rectangle<float>)
          {
              auto item = juce::FlexItem().withFlex (0.0f, 1.0f, 40.0f).withMargin (juce::FlexItem::Margin (3.0f));
              switch (i % 4)
              {
                  case 0:  return item.withWidth (100.0f).withAlignSelf (juce::FlexItem::AlignSelf::flexEnd);
                  case 1:  return item.withMaxWidth (120.0f);
                  case 2:  return item.withWidth (90.0f).withMargin ({ 3.0f, (float) juce::FlexItem::autoValue, 3.0f, (float) juce::FlexItem::autoValue });
                  default: return item;
              }
          }, juce::FlexBox::AlignItems::center), 24, {} },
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
        ASSERT_GT (panel.getNumItems(), 0);

        const auto expected = layOutWithTheFramework (panel, s.layout);
        EXPECT_FLOAT_EQ (panel.getContentLength(), expected.length);
        ASSERT_EQ (expected.bounds.size(), panel.getNumItems());

        for (int i = 0; i < panel.getNumItems(); ++i)
            ASSERT_EQ (window.item (i).getBounds(), expected.bounds[i]) << "item " << i;
    }
}

TEST (ListPanelLongListTest, FiftyThousandRowsAreLaidOutOneAfterTheOther)
{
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
    const auto width = panel.viewport.getViewedComponent()->getWidth();
    int y = 0;

    for (int i = 0; i < panel.getNumItems(); ++i)
    {
        const auto height = i % (rowsPerFamily + 1) == 0 ? 35 : 100;
        ASSERT_EQ (window.item (i).getBounds(), juce::Rectangle<int> (4, y + 4, width - 8, height)) << "item " << i;
        y += height + 8;
    }

    EXPECT_EQ (y, families * (43 + rowsPerFamily * 108));
    EXPECT_FLOAT_EQ (panel.getContentLength(), (float) y);
    EXPECT_EQ (panel.viewport.getViewedComponent()->getHeight(), y);

    // The far end can be reached, and only the rows near the view are shown.
    const auto last = panel.getNumItems() - 1;
    panel.scrollToItem (last);
    EXPECT_EQ (panel.getScrollPosition(), y - 600);
    EXPECT_TRUE (window.item (last).isVisible());

    int shown = 0;
    for (auto* item : panel.items)
        shown += item->isVisible() ? 1 : 0;

    EXPECT_LE (shown, 3 * 600 / 100 + 2);

    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (panel.getScrollPosition(), y - 600);
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (panel.getScrollPosition(), y - 600 - 60);

    // Cleared, the list is empty again.
    panel.clear();
    EXPECT_EQ (panel.getContentLength(), 0.0f);
}
