/*
 * Wraps a content component, owning and deleting it when asked to, and listens to mouse events
 * from the content and its children. Presses give a timed highlight, clicks and double-clicks
 * within the click distance go to the panel, and drags that pass the start distance go to the
 * reorderer. contentWatch lets the destructor skip content that was deleted elsewhere.
 */
#include "CV_ListPanelItem.h"

#include "CV_ListPanelPressWatch.h"
#include "CV_ListPanelReorderer.h"

CV_ListPanel::Item::Item (juce::Component* contentToWrap, bool shouldOwnContent, CV_ListPanel& ownerPanel, bool canBeSelected)
    : content (contentToWrap),
      ownsContent (shouldOwnContent),
      owner (ownerPanel),
      selectable (canBeSelected),
      contentWatch (contentToWrap)
{
    jassert (content != nullptr);

    if (content != nullptr)
    {
        addAndMakeVisible (content);

        // Drags that start anywhere on the content may become reorder drags.
        content->addMouseListener (this, true);
    }

    setRepaintsOnMouseActivity (true);
}

CV_ListPanel::Item::~Item()
{
    // Cancelling stops the delayed callback, which captures this, from running after the item is
    // gone.
    CV_CancellableLambdaInvoker::cancel (pressTimer);

    // Null when the content was already deleted elsewhere; in that case nothing is detached or
    // deleted.
    if (auto* c = contentWatch.getComponent())
    {
        c->removeMouseListener (this);

        if (ownsContent)
            delete c;
    }
}

void CV_ListPanel::Item::highlight()
{
    if (! owner.pressFeedback)
        return;

    pressed = true;
    repaint();

    // Each press restarts the timer, so the highlight lasts 250 ms from the last press.
    CV_CancellableLambdaInvoker::cancel (pressTimer);
    pressTimer = CV_CancellableLambdaInvoker::callAfterDelay (pressFeedbackDuration, [this]
    {
        pressed = false;
        repaint();
    });
}

void CV_ListPanel::Item::select()
{
    if (selectable && ! isHighlighted())
        owner.setHighlightedItem (this);
}

bool CV_ListPanel::Item::isHighlighted() const
{
    return owner.getHighlightedItem() == this;
}

void CV_ListPanel::Item::setBorder (juce::BorderSize<float> newBorder)
{
    border = newBorder;
    resized();
}

void CV_ListPanel::Item::setHighlightColour (juce::Colour colour)
{
    highlightColour = colour;
    repaint();
}

bool CV_ListPanel::Item::takesMouseEvent (const juce::MouseEvent& e) const
{
    // Counts only events that originate on the item itself, so presses on content children that
    // intercept clicks are ignored.
    return e.originalComponent == this && isEnabled();
}

void CV_ListPanel::Item::mouseDown (const juce::MouseEvent& e)
{
    if (takesMouseEvent (e))
        highlight();
}

void CV_ListPanel::Item::mouseDrag (const juce::MouseEvent& e)
{
    auto* container = owner.getDragContainer();

    // Only the panel's own items move, never the gap of a drag.
    if (! owner.reorderEnabled || container == nullptr || index < 0)
        return;

    // With a live handle, drags that begin outside it are ignored; once the handle is deleted, the
    // whole item works again.
    if (auto* handle = dragHandle.get())
        if (e.originalComponent != handle && ! handle->isParentOf (e.originalComponent))
            return;

    // The drag must go more than 5 pixels, and a drag already under way for this item is not
    // started again.
    if (container->isDragging (this) || e.getDistanceFromDragStart() <= reorderStartDistance)
        return;

    owner.reorderer->start (*this, e.source);
}

void CV_ListPanel::Item::mouseUp (const juce::MouseEvent& e)
{
    // A release that ends a reorder drag is a drop, not a click; nor is one
    // after the view moved under the pointer.
    if (takesMouseEvent (e)
         && e.getDistanceFromDragStart() < clickDistanceLimit
         && ! owner.reorderer->isActive()
         && ! owner.pressWatch->isCalledOff())
        owner.itemClicked (*this);
}

void CV_ListPanel::Item::mouseDoubleClick (const juce::MouseEvent& e)
{
    // A double-click takes the same click distance as a single click but ignores the reorderer and
    // the press watch.
    if (takesMouseEvent (e) && e.getDistanceFromDragStart() < clickDistanceLimit)
        owner.itemDoubleClicked (*this);
}

void CV_ListPanel::Item::paint (juce::Graphics& g)
{
    // The press highlight shows only while the panel gives feedback, even when pressed is still
    // set.
    if (isHighlighted() || (pressed && owner.pressFeedback))
        g.fillAll (highlightColour);
}

void CV_ListPanel::Item::resized()
{
    if (content == nullptr)
        return;

    // The border is taken off in floating point, then rounded, and the size is clamped so that a
    // border larger than the item leaves the content empty.
    const auto area = border.subtractedFrom (getLocalBounds().toFloat());
    content->setBounds (juce::roundToInt (area.getX()), juce::roundToInt (area.getY()),
                        juce::jmax (0, juce::roundToInt (area.getWidth())),
                        juce::jmax (0, juce::roundToInt (area.getHeight())));
}

void CV_ListPanel::Item::focusOfChildComponentChanged (FocusChangeType cause)
{
    // The keyboard walks the list; a click leaves the view where the pointer is.
    if (cause == focusChangedByTabKey && hasKeyboardFocus (true))
        owner.keepItemInView (index);
}
