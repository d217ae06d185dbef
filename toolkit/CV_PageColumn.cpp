/*
 * Static helpers for a page's centred flex column: makeColumn starts it, with the picture's row
 * when there is one, and callers add rows from makeItem at getItemWidth and gaps from makeSpacer.
 */
#include "CV_PageColumn.h"

juce::FlexBox CV_PageColumn::makeColumn (const juce::Component& page, juce::Component* picture)
{
    juce::FlexBox column (juce::FlexBox::Direction::column,
                          juce::FlexBox::Wrap::noWrap,
                          juce::FlexBox::AlignContent::center,
                          juce::FlexBox::AlignItems::center,
                          juce::FlexBox::JustifyContent::center);

    // A picture that is null or sits in another component is left out, and the column comes back
    // empty.
    if (isChildOf (picture, page))
    {
        column.items.add (makeSpacer (2.0f));
        column.items.add (makeItem (*picture, getItemWidth (page.getWidth()), 75.0f));
    }

    return column;
}

float CV_PageColumn::getItemWidth (int pageWidth)
{
    // Half the page, capped at 400: a 600-pixel page gives 300, a 1000-pixel page 400.
    return (float) juce::jmin ((double) pageWidth * 0.5, 400.0);
}

juce::FlexItem CV_PageColumn::makeItem (juce::Component& component, float width, float height)
{
    return juce::FlexItem (component)
        .withWidth (width)
        .withFlex (0.0f, 0.0f, height)
        .withAlignSelf (juce::FlexItem::AlignSelf::center);
}

juce::FlexItem CV_PageColumn::makeSpacer (float grow)
{
    return juce::FlexItem().withFlex (grow, 1.0f, 0.0f);
}

bool CV_PageColumn::isChildOf (const juce::Component* component, const juce::Component& page)
{
    return component != nullptr && component->getParentComponent() == &page;
}
