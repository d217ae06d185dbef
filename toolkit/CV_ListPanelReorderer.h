/*
    Drag-and-drop reordering of a list panel's items. A drag starts on an
    item when the panel lets items move and a drag container is attached;
    while it runs, the dragged item is hidden, the others fade slightly, the
    panel lays out the others (the working order) with a gap where the item
    would land, and the list scrolls when the pointer nears its edge. On the
    drop the reorder listeners are told which item moved from where to
    where; the panel's order stays as it was, for the owner to change.

    Where the item would land is found by binary search in the panel's
    layout, and moving the gap moves only the rows it passes, so a step of
    the drag costs the same whatever the list's length.

    Private to the panel; message thread only.
*/
#pragma once

#include "CV_ListPanel.h"
#include "CV_ListPanelDragAndDropListContainer.h"

class CV_ListPanel::Reorderer : public DragAndDropListContainer::Listener
{
public:
    explicit Reorderer (CV_ListPanel& owner);
    ~Reorderer() override;

    void attachTo (DragAndDropListContainer* container);
    DragAndDropListContainer* getContainer() const noexcept     { return container.getComponent(); }

    bool isActive() const noexcept                              { return active; }
    int getDropIndex() const noexcept                           { return dropIndex; }
    Item* getDraggedItem() const noexcept                       { return dragged.get(); }

    /** While a drag runs, the panel lays out these: its items but the dragged one. */
    bool usesWorkingOrder() const noexcept                      { return useWorkingOrder; }
    const juce::Array<Item*>& getWorkingOrder() const noexcept  { return workingOrder; }

    /** The gap among the items laid out: where the dragged item would land,
        or, until the pointer first moves, where it was.
    */
    Gap getGap() const noexcept;

    /** Starts a drag of the item, made by that pointer. */
    void start (Item& item, const juce::MouseInputSource& source);

    /** The pointer moved over the content: opens the gap there and scrolls near the edges. */
    void moveTo (juce::Point<float> positionInContent);

    /** The item was dropped at that point of the content. */
    void drop (Item* item, juce::Point<float> positionInContent);

    /** Ends the drag without a move; laid out again unless told not to. */
    void end (bool layOut = true);

    /** The panel's items changed during a drag: the dragged item went, or the
        others come and go.
    */
    void itemsChanged();

    DropPositionFunction dropPositionFunction;

    void dragEnded (const juce::DragAndDropTarget::SourceDetails&) override;

private:
    DropPosition getDropPosition (juce::Point<float> positionInContent) const;
    int indexAmongOthers (const Item* item) const noexcept;
    void buildWorkingOrder();
    juce::Image makePicture (Item& item) const;
    void setDropIndex (int newIndex);

    CV_ListPanel& owner;
    juce::Array<Item*> workingOrder;
    juce::WeakReference<Item> dragged;
    int from = -1;
    int dropIndex = -1;
    bool active = false;
    bool useWorkingOrder = false;
    bool gapMoved = false;

    // Takes a place in the layout to open the gap; never shown.
    std::unique_ptr<Item> placeholder;
    juce::Component::SafePointer<DragAndDropListContainer> container;

    JUCE_DECLARE_NON_COPYABLE (Reorderer)
};
