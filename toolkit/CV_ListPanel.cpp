/*
 * Keeps the items in an owned array whose Item::index fields are renumbered after every change, so
 * indexOf() is a constant-time check rather than a search. Each change goes through
 * itemsChanged(), which has the Arranger lay out from the first changed index and tells the
 * Reorderer. The ListViewport shows and hides items and reports view moves back through
 * viewMoved(), PressWatch follows presses, and the Reorderer runs drags. Listener calls about one
 * item go through callWhileItemExists(), because a listener may delete that item mid-call.
 */
#include "CV_ListPanel.h"

#include "CV_ListPanelArranger.h"
#include "CV_ListPanelDragAndDropListContainer.h"
#include "CV_ListPanelHeaderSection.h"
#include "CV_ListPanelItem.h"
#include "CV_ListPanelLayoutDescriptor.h"
#include "CV_ListPanelListViewport.h"
#include "CV_ListPanelListeners.h"
#include "CV_ListPanelPressWatch.h"
#include "CV_ListPanelReorderer.h"

namespace
{
    /** Tells the listeners about the item for as long as it exists: a listener
        may delete it (a menu closing itself), and nobody after it hears of it.
    */
    template <typename ListenerType, typename Callback>
    void callWhileItemExists (CV_WeakListenerList<ListenerType>& listeners, CV_ListPanel& panel,
                              CV_ListPanel::Item& item, Callback&& callback)
    {
        const juce::WeakReference<CV_ListPanel::Item> watch (&item);

        listeners.call (panel, [&] (ListenerType& l)
        {
            // Checked once per listener, so listeners called before the item was deleted still
            // heard of it; only those after it are skipped.
            if (watch != nullptr)
                callback (l);
        });
    }
}

//==============================================================================
CV_ListPanel::CV_ListPanel() : CV_ListPanel (flexList (30, 4.0f)) {}

// The parts are built in declaration order, and the constructors receive the panel, which is not
// fully built yet; viewMoved() guards against the viewport reporting this early.
CV_ListPanel::CV_ListPanel (LayoutDescriptor layout)
    : pressWatch (std::make_unique<PressWatch> (*this)),
      viewport (std::make_unique<ListViewport> (*this)),
      reorderer (std::make_unique<Reorderer> (*this)),
      arranger (std::make_unique<Arranger> (*this, std::move (layout)))
{
    addAndMakeVisible (*viewport);
    // Passing true also reports mouse events from every nested child of the content, so presses
    // anywhere inside an item's content reach the press watch.
    viewport->getContent().addMouseListener (pressWatch.get(), true);
}

CV_ListPanel::~CV_ListPanel()
{
    // Ends any reorder drag without a move while the items it may point at still exist;
    // removeMouseListener follows for the same reason.
    reorderer->end (false);
    viewport->getContent().removeMouseListener (pressWatch.get());
    deleteAllItems();

    // One part at a time, each gone before it is deleted, so that what the
    // others hear meanwhile (the viewport reports its last move) finds it gone.
    arranger.reset();
    reorderer.reset();
    viewport.reset();
    pressWatch.reset();
}

CV_ListPanel::LayoutDescriptor CV_ListPanel::flexList (juce::FlexBox::Direction direction, int itemSize, float margin)
{
    return LayoutDescriptor::flexList (direction, itemSize, margin);
}

CV_ListPanel::LayoutDescriptor CV_ListPanel::flexList (int itemSize, float margin)
{
    return flexList (juce::FlexBox::Direction::column, itemSize, margin);
}

void CV_ListPanel::setLayout (LayoutDescriptor layout)
{
    arranger->setDescriptor (std::move (layout));
    // resized() lays out again and puts back the scroll position it read just before.
    resized();
}

//==============================================================================
CV_ListPanel::Item* CV_ListPanel::insertItem (int index, juce::Component* contentToAdd, bool ownsContent, bool selectable)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (contentToAdd != nullptr);

    if (contentToAdd == nullptr)
        return nullptr;

    // Negative or too-large indexes append: inserting at -1 or 99 into five items inserts at 5,
    // while index == size is kept as it stands.
    if (! juce::isPositiveAndNotGreaterThan (index, items.size()))
        index = items.size();

    // Shown by the layout, once it is in place and when it is near the view.
    auto* item = items.insert (index, new Item (contentToAdd, ownsContent, *this, selectable));
    // Every item from the insertion point on has shifted by one: inserting at 2 into five items
    // renumbers 2 to 5.
    renumber (index, items.size() - 1);
    viewport->addItem (*item);
    item->setBorder (itemBorder);
    itemsChanged (index);

    // A content listener may delete the new item, so the weak reference makes this return nullptr
    // in that case rather than a dangling pointer.
    const juce::WeakReference<Item> added (item);
    callWhileItemExists (contentListeners, *this, *item, [&] (ContentListener& l) { l.itemAdded (*this, *item); });
    // contentChanged goes to every content listener even when the item was deleted by one of them.
    contentListeners.call (*this, [this] (ContentListener& l) { l.contentChanged (*this); });

    return added.get();
}

CV_ListPanel::Item* CV_ListPanel::addItem (juce::Component* contentToAdd, bool ownsContent, bool selectable)
{
    return insertItem (items.size(), contentToAdd, ownsContent, selectable);
}

CV_ListPanel::Item* CV_ListPanel::addItem (juce::Component* contentToAdd)
{
    return addItem (contentToAdd, false, true);
}

CV_ListPanel::Item* CV_ListPanel::addOwnedItem (juce::Component* contentToAdd, bool selectable)
{
    return addItem (contentToAdd, true, selectable);
}

CV_ListPanel::Item* CV_ListPanel::addHeader (const juce::String& text, juce::Colour textColour,
                                             juce::Colour backgroundColour, int key)
{
    auto* item = addItem (new HeaderSection (text, textColour, backgroundColour, key), true, false);
    // Header rows are added owned and non-selectable, so they never take the highlight.
    repaint();
    return item;
}

void CV_ListPanel::removeItem (int index)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! juce::isPositiveAndBelow (index, items.size()))
        return;

    // Out of the list before it goes, so that nothing finds it there meanwhile.
    std::unique_ptr<Item> item (items.removeAndReturn (index));
    // Set to -1 before anything else runs, so indexOf() of the removed item gives -1 immediately.
    item->index = -1;
    renumber (index, items.size() - 1);
    viewport->removeItem (*item);
    // The unique_ptr deletes the item, and any content it owns, only when this method returns, so
    // the item still exists while the viewport and itemsChanged() handle it.
    itemsChanged (index);
}

void CV_ListPanel::moveItem (int from, int to)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto count = items.size();

    if (! juce::isPositiveAndBelow (from, count))
        return;

    // An out-of-range target means the last place: moveItem (0, 99) on five items moves item 0 to
    // index 4.
    if (! juce::isPositiveAndBelow (to, count))
        to = count - 1;

    if (from == to)
        return;

    items.move (from, to);
    // Only the items between the two places shift, so only they are renumbered.
    renumber (juce::jmin (from, to), juce::jmax (from, to));
    itemsChanged (juce::jmin (from, to));
}

void CV_ListPanel::clear()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (items.isEmpty())
        return;

    reorderer->end (false);
    deleteAllItems();

    // cleared comes before contentChanged, and both come after every item is deleted.
    contentListeners.call (*this, [this] (ContentListener& l) { l.cleared (*this); });
    contentListeners.call (*this, [this] (ContentListener& l) { l.contentChanged (*this); });
    resized();
}

void CV_ListPanel::deleteAllItems()
{
    // The viewport lets go of the items before the owned array deletes them and their owned
    // contents.
    viewport->removeAllItems();
    items.clear();
}

void CV_ListPanel::itemsChanged (int firstIndex)
{
    arranger->itemsChanged (firstIndex);

    // A drag of an item that went ends; one of another lays out what is left.
    reorderer->itemsChanged();
}

void CV_ListPanel::renumber (int first, int last)
{
    for (auto i = first; i <= last; ++i)
        items.getUnchecked (i)->index = i;
}

int CV_ListPanel::indexOf (const Item* item) const noexcept
{
    // items[] gives nullptr out of range, so an index of -1 or a stale item whose stored index no
    // longer points back at it both yield -1.
    return item != nullptr && items[item->index] == item ? item->index : -1;
}

int CV_ListPanel::indexOfContent (const juce::Component* contentToFind) const
{
    // Linear search; the first item holding that content wins.
    for (int i = 0; i < items.size(); ++i)
        if (items.getUnchecked (i)->content == contentToFind)
            return i;

    return -1;
}

int CV_ListPanel::getNumLaidOut() const noexcept
{
    // While a drag uses a working order, the laid-out items are that order, whose size may differ
    // from items.size(); getLaidOut() must stay below this count.
    return reorderer->usesWorkingOrder() ? reorderer->getWorkingOrder().size() : items.size();
}

CV_ListPanel::Item& CV_ListPanel::getLaidOut (int index) const noexcept
{
    return reorderer->usesWorkingOrder() ? *reorderer->getWorkingOrder().getUnchecked (index)
                                         : *items.getUnchecked (index);
}

CV_ListPanel::Gap CV_ListPanel::getGap() const noexcept
{
    return reorderer->getGap();
}

//==============================================================================
float CV_ListPanel::layoutItems (bool apply)
{
    JUCE_ASSERT_MESSAGE_THREAD
    return apply ? arranger->layOutWhole() : arranger->measure();
}

void CV_ListPanel::resized()
{
    // Overwrites any position stored by saveScrollPosition(), so a saved position does not survive
    // a resize.
    savedScrollPosition = getScrollPosition();
    arranger->layOutWhole();
    setScrollPosition (savedScrollPosition);
}

void CV_ListPanel::lookAndFeelChanged()
{
    // Sets the scroll-bar thickness to 0 again on each look-and-feel change, then lays out again.
    viewport->setScrollBarThickness (0);
    resized();
}

void CV_ListPanel::setOrientation (Orientation newOrientation)
{
    orientation = newOrientation;
    // The momentum handler's axis follows the main axis.
    getInertiaHandler()->setAxis (isVertical() ? CV_ViewportInertialHandler::vertical
                                               : CV_ViewportInertialHandler::horizontal);
    resized();
}

void CV_ListPanel::layOutNowIfPending()
{
    arranger->layOutNowIfPending();
}

void CV_ListPanel::repaintWithParent()
{
    repaint();

    if (auto* parent = getParentComponent())
        parent->repaint();
}

void CV_ListPanel::viewMoved (const juce::Rectangle<int>& area)
{
    // The viewport reports from its own construction on, before the panel is built.
    if (viewport == nullptr || arranger == nullptr)
        return;

    // The press watch hears of the move first, so a press under the moved view activates nothing
    // at its release.
    pressWatch->viewMoved();
    viewport->showItemsNearTheView();
    scrollListeners.call (*this, [this, &area] (ScrollListener& l) { l.visibleAreaChanged (*this, area); });
}

//==============================================================================
void CV_ListPanel::setHighlightedItem (Item* item)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (item == nullptr || &item->getOwner() == this);

    // nullptr is accepted and clears the highlight; re-highlighting the current item or a
    // non-selectable one returns before any listener is told.
    if (item == highlightedItem.get() || (item != nullptr && ! item->isSelectable()))
        return;

    const juce::WeakReference<Item> previous (highlightedItem.get());
    highlightedItem = item;

    // Handles the old and the new item: the old one is deselected (changed != item) and the new
    // one selected; a previous item already deleted reads as nullptr and is skipped.
    for (auto* changed : { previous.get(), item })
    {
        if (changed == nullptr)
            continue;

        // Only contents that implement Selectable are told; every changed item is still repainted
        // and re-laid out.
        if (auto* selectable = dynamic_cast<Selectable*> (changed->content))
            selectable->setSelected (changed == item);

        changed->repaint();
        changed->resized();
    }

    listeners.call (*this, [this] (Listener& l) { l.highlightChanged (*this); });
}

CV_ListPanel::Item* CV_ListPanel::getHighlightedItem() const noexcept
{
    return highlightedItem.get();
}

void CV_ListPanel::itemClicked (Item& item)
{
    const juce::WeakReference<Item> clicked (&item);

    // Highlighting happens before the listeners hear of the click, so they already see the new
    // highlight.
    if (highlightOnClick && item.isSelectable() && ! item.isHighlighted())
        setHighlightedItem (&item);

    callWhileItemExists (listeners, *this, item, [&] (Listener& l) { l.itemClicked (*this, item); });

    if (clicked != nullptr && onItemClicked != nullptr)
    {
        // Called on a copy, so a callback that reassigns onItemClicked does not destroy the
        // function while it runs.
        const auto callback = onItemClicked;
        callback (*this, item);
    }
}

void CV_ListPanel::itemDoubleClicked (Item& item)
{
    callWhileItemExists (listeners, *this, item, [&] (Listener& l) { l.itemDoubleClicked (*this, item); });
}

void CV_ListPanel::dragStarted (Item& item)
{
    callWhileItemExists (reorderListeners, *this, item, [&] (ReorderListener& l) { l.dragStarted (*this, item); });
}

void CV_ListPanel::itemMoved (Item& item, int from, int to)
{
    callWhileItemExists (reorderListeners, *this, item, [&] (ReorderListener& l) { l.itemMoved (*this, item, from, to); });
}

//==============================================================================
void CV_ListPanel::scrollToItem (int index)
{
    if (! juce::isPositiveAndBelow (index, items.size()))
        return;

    // Pending layout runs first so the bounds read here include recent changes.
    layOutNowIfPending();
    viewport->scrollToStartOf (items.getUnchecked (index)->getBounds());
}

void CV_ListPanel::scrollToContent (const juce::Component* contentToShow)
{
    scrollToItem (indexOfContent (contentToShow));
}

void CV_ListPanel::keepItemInView (int index)
{
    if (! juce::isPositiveAndBelow (index, items.size()))
        return;

    layOutNowIfPending();
    viewport->keepInView (items.getUnchecked (index)->getBounds());
}

int CV_ListPanel::saveScrollPosition()
{
    savedScrollPosition = getScrollPosition();
    return savedScrollPosition;
}

void CV_ListPanel::restoreScrollPosition()
{
    setScrollPosition (savedScrollPosition);
}

int CV_ListPanel::getScrollPosition() const
{
    return viewport->getScrollPosition();
}

void CV_ListPanel::setScrollPosition (int position)
{
    // Rows added a moment ago count, or the position would be cut short.
    layOutNowIfPending();
    viewport->setScrollPosition (position);
}

juce::Viewport& CV_ListPanel::getViewport() noexcept
{
    return *viewport;
}

CV_ViewportInertialHandler* CV_ListPanel::getInertiaHandler()
{
    return &viewport->getInertialHandler();
}

bool CV_ListPanel::keyPressed (const juce::KeyPress& key)
{
    const auto up = key == juce::KeyPress::upKey, down = key == juce::KeyPress::downKey;
    const auto left = key == juce::KeyPress::leftKey, right = key == juce::KeyPress::rightKey;

    if (! (up || down || left || right))
        return false;

    layOutNowIfPending();

    // Scrolls when the viewport itself has the focus or navigation mode is off; otherwise Left and
    // Right are left unhandled for others, and Up and Down navigate.
    if (viewport->hasKeyboardFocus (false) || ! navigationMode)
    {
        viewport->scrollByTenth (key);
        return true;
    }

    if (left || right)
        return false;

    navigate (down);
    return true;
}

void CV_ListPanel::navigate (bool down)
{
    // Header rows and disabled items are stepped over: they never take the highlight.
    const auto canTake = [this] (int i)
    {
        auto* item = items.getUnchecked (i);
        return item->isSelectable() && item->isEnabled();
    };

    const auto current = getHighlightedIndex();
    auto targetIndex = current;

    // From no highlight (current = -1) Down starts at index 0 and takes the first selectable,
    // enabled item; with none below, the target stays the current item.
    if (down)
    {
        for (int i = current + 1; i < items.size(); ++i)
            if (canTake (i)) { targetIndex = i; break; }
    }
    else
    {
        // Without a highlight the loop does not stop early, so it ends on the lowest takeable
        // index: for a header, a and b it takes b, then a, skips the header, and chooses a. With a
        // highlight it stops at the nearest takeable item above.
        for (int i = (current < 0 ? items.size() : current); --i >= 0;)
            if (canTake (i)) { targetIndex = i; if (current >= 0) break; }
    }

    // items[-1] is nullptr, so with no highlight and nothing takeable the target equals the empty
    // highlight and nothing is asked.
    auto* target = items[targetIndex];

    if (target == highlightedItem.get())
        return;

    // A listener may delete the panel, and the SafePointer turns null when it does.
    const juce::Component::SafePointer<CV_ListPanel> self (this);
    listeners.call (*this, [this, target] (Listener& l) { l.navigationRequested (*this, target); });

    // The panel only scrolls when a listener really moved the highlight to the target; navigation
    // itself never highlights.
    if (self != nullptr && target != nullptr && target == highlightedItem.get())
        keepItemInView (indexOf (target));
}

//==============================================================================
void CV_ListPanel::setDragContainer (DragAndDropListContainer* container)
{
    // Any drag in progress ends before the reorderer switches to the new container.
    reorderer->end();
    reorderer->attachTo (container);
}

CV_ListPanel::DragAndDropListContainer* CV_ListPanel::getDragContainer() const noexcept     { return reorderer->getContainer(); }
bool CV_ListPanel::isReordering() const noexcept                                            { return reorderer->isActive(); }
CV_ListPanel::Item* CV_ListPanel::getDraggedItem() const noexcept                           { return reorderer->getDraggedItem(); }
int CV_ListPanel::getDropIndex() const noexcept                                             { return reorderer->getDropIndex(); }
void CV_ListPanel::setDropPositionFunction (DropPositionFunction function)                  { reorderer->dropPositionFunction = std::move (function); }

void CV_ListPanel::addListener (Listener* l)                    { listeners.add (l); }
void CV_ListPanel::removeListener (Listener* l)                 { listeners.remove (l); }
void CV_ListPanel::addContentListener (ContentListener* l)      { contentListeners.add (l); }
void CV_ListPanel::removeContentListener (ContentListener* l)   { contentListeners.remove (l); }
void CV_ListPanel::addReorderListener (ReorderListener* l)      { reorderListeners.add (l); }
void CV_ListPanel::removeReorderListener (ReorderListener* l)   { reorderListeners.remove (l); }
void CV_ListPanel::addScrollListener (ScrollListener* l)        { scrollListeners.add (l); }
void CV_ListPanel::removeScrollListener (ScrollListener* l)     { scrollListeners.remove (l); }
