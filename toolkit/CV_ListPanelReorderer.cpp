/*
 * Runs one reorder drag at a time. start fades the items, hides the dragged one and hands a
 * picture of it to the attached drag container. moveTo follows the pointer, moving the gap and
 * scrolling near the edges. A drop or the container's dragEnded finishes through end, which undoes
 * what start changed. While useWorkingOrder is set the arranger lays out workingOrder, and getGap
 * tells where the placeholder or the dragged item's kept room goes. Drop indices count among the
 * other items only.
 */
#include "CV_ListPanelReorderer.h"

#include "CV_ListLayout.h"
#include "CV_ListPanelArranger.h"
#include "CV_ListPanelItem.h"
#include "CV_ListPanelListViewport.h"

#include <optional>

namespace
{
    // Alpha out of 255: 229 fades the items to about 0.9 opacity.
    constexpr juce::uint8 fadedItemAlpha = 229;
    // In order: pixels from the viewport's edge where auto-scroll starts, the most pixels it moves
    // per step, and milliseconds between repeated drag events while it runs.
    constexpr int autoScrollBorder = 40;
    constexpr int autoScrollMaximumSpeed = 15;
    constexpr int autoScrollRepeatInterval = 10;
}

CV_ListPanel::Reorderer::Reorderer (CV_ListPanel& ownerPanel)
    : owner (ownerPanel),
      placeholder (std::make_unique<Item> (new juce::Component ("Header"), true, ownerPanel, false))
{
    placeholder->setInterceptsMouseClicks (false, false);
}

CV_ListPanel::Reorderer::~Reorderer()
{
    attachTo (nullptr);
}

void CV_ListPanel::Reorderer::attachTo (DragAndDropListContainer* newContainer)
{
    // The old container stops reporting to this handler before the new one starts.
    if (auto* old = container.getComponent())
        old->removeListener (this);

    container = newContainer;

    if (newContainer != nullptr)
        newContainer->addListener (this);
}

CV_ListPanel::Gap CV_ListPanel::Reorderer::getGap() const noexcept
{
    if (! useWorkingOrder)
        return {};

    // Once the pointer has chosen a slot, the placeholder takes the gap at the drop index.
    if (dropIndex >= 0)
        return { dropIndex, placeholder.get() };

    // Nothing moves before the pointer does: the dragged item's room is kept.
    if (auto* item = dragged.get(); item != nullptr && ! gapMoved)
        return { item->getIndex(), item };

    return {};
}

//==============================================================================
void CV_ListPanel::Reorderer::start (Item& item, const juce::MouseInputSource& source)
{
    auto* dragContainer = container.getComponent();

    if (dragContainer == nullptr)
        return;

    // A drag still open (its end not reported yet) ends without a move.
    end();
    // Pending layout work is applied first, so the drag starts from a current layout.
    owner.layOutNowIfPending();

    const auto picture = makePicture (item);
    // The listeners called by dragStarted may delete the panel or the item, or end the drag, and
    // these pointers tell which happened.
    const juce::Component::SafePointer<CV_ListPanel> panel (&owner);
    const juce::WeakReference<Item> draggedItem (&item);

    active = true;
    owner.dragStarted (item);

    // With the panel gone, nothing more is touched.
    if (panel == nullptr)
        return;

    // Either the item was removed, or a listener ended the drag (then end returns at once because
    // active is false).
    if (draggedItem == nullptr || ! active)
    {
        end();
        return;
    }

    dragged = &item;
    from = item.getIndex();
    useWorkingOrder = true;
    buildWorkingOrder();

    // Every item fades, the dragged one too, and end restores them.
    for (auto* i : owner.items)
        i->setAlpha ((float) fadedItemAlpha / 255.0f);

    owner.getInertiaHandler()->setEnabled (false);
    item.setInterceptsMouseClicks (false, false);
    item.setVisible (false);
    // Lays out the working order, with the dragged item's room kept as the gap.
    owner.resized();
    owner.repaintWithParent();

    std::optional<juce::Point<int>> offset;

    // With a drag handle, the picture is held by the handle's centre: the offset is that centre
    // negated. E.g. a handle at 10,5 sized 20 by 10 gives -20,-10.
    if (auto* handle = item.getDragHandle())
    {
        const auto area = item.getLocalArea (handle, handle->getLocalBounds());
        offset = juce::Point<int> (-(area.getX() + area.getWidth() / 2), -(area.getY() + area.getHeight() / 2));
    }

    // Scale 1 matches the snapshot, and false keeps the drag inside the application's windows.
    dragContainer->startDragging ({}, &item, juce::ScaledImage (picture, 1.0), false,
                                  offset.has_value() ? &*offset : nullptr, &source);

    // The framework refuses a drag that no pointer is making.
    if (! dragContainer->isDragging (&item))
    {
        end();
        return;
    }

    owner.repaintWithParent();
}

juce::Image CV_ListPanel::Reorderer::makePicture (Item& item) const
{
    // The picture follows the pointer: the item over a soft shadow.
    const auto width = item.getWidth(), height = item.getHeight();
    const auto snapshot = item.createComponentSnapshot (item.getLocalBounds(), true, 1.0f)
                              .convertedToFormat (juce::Image::ARGB);
    // Ten extra pixels each way leave room for the shadow's offset and blur.
    juce::Image picture (juce::Image::ARGB, width + 10, height + 10, true);

    juce::Graphics g (picture);
    juce::DropShadow (juce::Colours::black, 8, { 2, 2 }).drawForRectangle (g, { 0, 0, width, height });
    // The snapshot is drawn at the origin, at its own size, over the shadow.
    g.drawImage (snapshot, juce::Rectangle<float> ((float) width, (float) height));
    return picture;
}

void CV_ListPanel::Reorderer::moveTo (juce::Point<float> position)
{
    if (! useWorkingOrder)
        return;

    // The drop position below is read from the layout, which must be current.
    owner.layOutNowIfPending();
    const auto target = getDropPosition (position);
    const auto index = indexAmongOthers (target.item);

    // E.g. a pointer before the third other item (index 2) gives drop index 2, and after it gives
    // 3. No target gives -1.
    setDropIndex (index < 0 ? -1 : index + (target.before ? 0 : 1));

    auto& viewport = *owner.viewport;
    // autoScroll works in viewport coordinates, while the position arrives in the content's.
    const auto inView = viewport.getLocalPoint (&viewport.getContent(), position.roundToInt());

    // autoScroll reports whether it moved the view. The repeated drag events keep scrolling while
    // the pointer rests near the edge.
    if (viewport.autoScroll (inView.x, inView.y, autoScrollBorder, autoScrollMaximumSpeed))
        juce::Desktop::getInstance().beginDragAutoRepeat (autoScrollRepeatInterval);
}

void CV_ListPanel::Reorderer::drop (Item* item, juce::Point<float> position)
{
    // Only the drag this handler started can drop here.
    if (! active || item == nullptr || item != dragged.get())
        return;

    const auto target = getDropPosition (position);
    const auto targetIndex = indexAmongOthers (target.item);

    // With no target among the other items, the drag ends and no listener is told.
    if (targetIndex < 0)
    {
        end();
        return;
    }

    const auto to = targetIndex + (target.before ? 0 : 1);
    // from is copied because end resets it to -1. end runs first, so listeners handle the move
    // with the drag already over.
    const auto movedFrom = from;
    end();
    owner.itemMoved (*item, movedFrom, to);
}

void CV_ListPanel::Reorderer::end (bool layOut)
{
    if (! active)
        return;

    useWorkingOrder = false;

    // The dragged item was faded with the others when the drag began.
    for (auto* item : owner.items)
        if (item->content != nullptr)
            item->setAlpha (1.0f);

    // Restores the clicks that start took away.
    if (auto* item = dragged.get())
        item->setInterceptsMouseClicks (true, true);

    dropIndex = -1;
    gapMoved = false;
    // Momentum scrolling was turned off in start.
    owner.getInertiaHandler()->setEnabled (true);
    active = false;
    workingOrder.clear();
    dragged = nullptr;
    from = -1;

    // The dragged item shows again if it is near the view.
    if (layOut)
    {
        owner.resized();
        owner.repaintWithParent();
    }
}

void CV_ListPanel::Reorderer::itemsChanged()
{
    // If the dragged item left the panel, the drag ends; otherwise the working order is rebuilt
    // from the new items.
    if (! useWorkingOrder)
        return;

    auto* item = dragged.get();

    if (item == nullptr || item->getIndex() < 0)
        end();
    else
        buildWorkingOrder();
}

void CV_ListPanel::Reorderer::buildWorkingOrder()
{
    // clearQuick keeps the storage, so a rebuild during a drag usually does not reallocate.
    workingOrder.clearQuick();
    workingOrder.ensureStorageAllocated (owner.items.size());

    for (auto* item : owner.items)
        if (item != dragged.get())
            workingOrder.add (item);
}

void CV_ListPanel::Reorderer::dragEnded (const juce::DragAndDropTarget::SourceDetails& details)
{
    // The end of an older drag, reported late, leaves a newer one running.
    if (active && details.sourceComponent.get() == dragged.get())
        end();
}

//==============================================================================
CV_ListPanel::DropPosition CV_ListPanel::Reorderer::getDropPosition (juce::Point<float> position) const
{
    // A custom function gets the dragged item, the position and the working order, and decides on
    // its own.
    if (dropPositionFunction != nullptr)
        return dropPositionFunction (dragged.get(), position, workingOrder);

    const auto& layout = owner.arranger->getPlacement();
    // Capped by both counts, so a layout out of step with the working order is never read past its
    // end.
    const auto count = juce::jmin (workingOrder.size(), layout.getNumEntries());

    if (count == 0)
        return {};

    // Before the first item whose middle lies beyond the pointer, else after the last.
    const auto index = layout.getFirstEntryWithMiddleBeyond (owner.isVertical() ? position.y : position.x);

    // E.g. with three others whose middles are at 20, 60 and 100, a pointer at 70 gives index 2,
    // before the third; at 120 it gives 3, after the last.
    if (index < count)
        return { workingOrder.getUnchecked (index), true };

    return { workingOrder.getUnchecked (count - 1), false };
}

int CV_ListPanel::Reorderer::indexAmongOthers (const Item* item) const noexcept
{
    const auto* draggedItem = dragged.get();

    // Refuses no item, no drag, the dragged item itself, another panel's item, or an item that has
    // left the panel.
    if (item == nullptr || draggedItem == nullptr || item == draggedItem
         || &item->getOwner() != &owner || item->getIndex() < 0)
        return -1;

    // The working order is the list without the dragged item.
    const auto index = item->getIndex();
    // E.g. with the dragged item at 2, item 1 stays 1 and item 4 becomes 3.
    return index < draggedItem->getIndex() ? index : index - 1;
}

void CV_ListPanel::Reorderer::setDropIndex (int newIndex)
{
    // Moves within one slot cause no new layout or repaint.
    if (newIndex == dropIndex)
        return;

    dropIndex = newIndex;
    // gapMoved stays set until end, so the dragged item's kept room never returns during this
    // drag.
    gapMoved = true;
    owner.arranger->gapChanged();
    owner.repaintWithParent();
}
