#include "CV_StackedFlexLayout.h"

namespace
{
    bool isColumn (const juce::FlexBox& box)
    {
        return box.flexDirection == juce::FlexBox::Direction::column;
    }

    bool isAuto (float margin)
    {
        return margin == (float) juce::FlexItem::autoValue;
    }

    /** The size an item asks for along the line, worked out in the framework's
        arithmetic so that the sums below match the framework's to the bit.
    */
    double preferredSize (const juce::FlexItem& item, bool column)
    {
        const auto notAssigned = (double) juce::FlexItem::notAssigned;
        const double size    = column ? item.height    : item.width;
        const double minSize = column ? item.minHeight : item.minWidth;
        const double maxSize = column ? item.maxHeight : item.maxWidth;

        const auto preferred = item.flexBasis > 0 ? (double) item.flexBasis
                                                  : (size != notAssigned ? size : minSize);

        if (minSize != notAssigned && preferred < minSize)
            return minSize;

        if (maxSize != notAssigned && maxSize < preferred)
            return maxSize;

        return preferred;
    }

    /** Whether the item may follow items of that order on a line long enough
        for all: it does not grow and takes no automatic margin along the line.
    */
    bool canFollow (const juce::FlexItem& item, bool column, int order)
    {
        const auto leading  = column ? item.margin.top    : item.margin.left;
        const auto trailing = column ? item.margin.bottom : item.margin.right;
        return item.flexGrow == 0.0f && item.order == order && ! isAuto (leading) && ! isAuto (trailing);
    }

    /** Whether two items ask for the same size and place, whatever they hold. */
    bool sameShape (const juce::FlexItem& a, const juce::FlexItem& b)
    {
        return a.order == b.order && a.flexGrow == b.flexGrow && a.flexShrink == b.flexShrink && a.flexBasis == b.flexBasis
            && a.alignSelf == b.alignSelf
            && a.width == b.width && a.minWidth == b.minWidth && a.maxWidth == b.maxWidth
            && a.height == b.height && a.minHeight == b.minHeight && a.maxHeight == b.maxHeight
            && a.margin.left == b.margin.left && a.margin.right == b.margin.right
            && a.margin.top == b.margin.top && a.margin.bottom == b.margin.bottom;
    }
}

bool CV_StackedFlexLayout::canStack (const juce::FlexBox& box, double lineLength)
{
    using Direction = juce::FlexBox::Direction;

    if (box.flexWrap != juce::FlexBox::Wrap::noWrap
         || (box.flexDirection != Direction::column && box.flexDirection != Direction::row)
         || box.justifyContent != juce::FlexBox::JustifyContent::flexStart)
        return false;

    if (box.items.isEmpty())
        return true;

    const auto column = isColumn (box);
    const auto order = box.items.getReference (0).order;
    double length = 0.0, shrink = 0.0;

    for (const auto& item : box.items)
    {
        if (! canFollow (item, column, order))
            return false;

        const auto leading  = column ? item.margin.top    : item.margin.left;
        const auto trailing = column ? item.margin.bottom : item.margin.right;
        length += preferredSize (item, column) + leading + trailing;
        shrink += item.flexShrink;
    }

    // Room to spare goes to no one, as nobody grows; a line too short makes
    // the framework shrink the items that may shrink.
    return shrink == 0.0 || length <= lineLength;
}

void CV_StackedFlexLayout::performLayout (juce::FlexBox& box, juce::Rectangle<float> area)
{
    jassert (canStack (box, std::numeric_limits<double>::infinity()));

    Line line (box, area);

    for (auto& item : box.items)
        line.place (item);
}

//==============================================================================
CV_StackedFlexLayout::Line::Line (const juce::FlexBox& box, juce::Rectangle<float> lineArea)
    : column (isColumn (box)),
      lineStart (column ? lineArea.getY() : lineArea.getX()),
      area (lineArea),
      single (box.flexDirection, juce::FlexBox::Wrap::noWrap, box.alignContent, box.alignItems,
              juce::FlexBox::JustifyContent::flexStart)
{
    single.items.add (juce::FlexItem());
}

bool CV_StackedFlexLayout::Line::canPlace (const juce::FlexItem& item) const
{
    return canFollow (item, column, order.value_or (item.order));
}

const juce::FlexItem& CV_StackedFlexLayout::Line::layOutAlone (const juce::FlexItem& item)
{
    // Each item alone in a box like this one gets the framework's place and
    // breadth across the line, and with nothing to grow or shrink by, its
    // own size along it. The rows of a list mostly ask for the same, so the
    // answer is kept for the items of the same shape that follow.
    auto& alone = single.items.getReference (0);

    if (! lastShape.has_value() || ! sameShape (item, *lastShape))
    {
        alone = item;
        alone.associatedComponent = nullptr;
        alone.associatedFlexBox = nullptr;
        alone.flexShrink = 0.0f;
        single.performLayout (area);
        lastShape = item;
    }

    return alone;
}

double CV_StackedFlexLayout::Line::getLengthOf (const juce::FlexItem& item)
{
    const auto& alone = layOutAlone (item);
    const double leading  = column ? item.margin.top    : item.margin.left;
    const double trailing = column ? item.margin.bottom : item.margin.right;
    const double size = column ? alone.currentBounds.getHeight() : alone.currentBounds.getWidth();
    return size + leading + trailing;
}

float CV_StackedFlexLayout::Line::getPosition (double length, double leadingMargin) const noexcept
{
    return (float) (length + leadingMargin) + lineStart;
}

void CV_StackedFlexLayout::Line::place (juce::FlexItem& item)
{
    jassert (canPlace (item));

    if (! order.has_value())
        order = item.order;

    const auto& alone = layOutAlone (item);
    const double leading = column ? item.margin.top : item.margin.left;
    const auto position = getPosition (along, leading);

    item.currentBounds = column ? alone.currentBounds.withY (position) : alone.currentBounds.withX (position);
    along += getLengthOf (item);

    if (auto* component = item.associatedComponent)
        component->setBounds (juce::Rectangle<int>::leftTopRightBottom ((int) item.currentBounds.getX(),
                                                                        (int) item.currentBounds.getY(),
                                                                        (int) item.currentBounds.getRight(),
                                                                        (int) item.currentBounds.getBottom()));

    if (auto* nested = item.associatedFlexBox)
        nested->performLayout (item.currentBounds);
}
