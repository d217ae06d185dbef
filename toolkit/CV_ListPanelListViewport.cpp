/*
 * Keeps a list panel's items split between two places: the content, where the items near the view
 * are shown, and the shelf, where the rest wait hidden in groups of at most groupSize. addItem and
 * hide put items on the shelf, and show moves them onto the content. showItemsNearTheView chooses
 * each item's place from the arranger's placement, the focused item and the dragged one. The
 * content passes reorder drags to the panel's reorderer, and visibleAreaChanged reports every move
 * of the view to the panel.
 */
#include "CV_ListPanelListViewport.h"

#include "CV_ListLayout.h"
#include "CV_ListPanelArranger.h"
#include "CV_ListPanelItem.h"
#include "CV_ListPanelReorderer.h"

#include <algorithm>

CV_ListPanel::ListViewport::Content::Content (CV_ListPanel& ownerPanel) : owner (ownerPanel) {}

bool CV_ListPanel::ListViewport::Content::isInterestedInDragSource (const SourceDetails& details)
{
    // Only this panel's own items that still have an index are accepted, so a drag from another
    // panel or of a removed item is refused.
    auto* item = dynamic_cast<Item*> (details.sourceComponent.get());
    return item != nullptr && &item->getOwner() == &owner && item->getIndex() >= 0;
}

void CV_ListPanel::ListViewport::Content::itemDragMove (const SourceDetails& details)
{
    owner.reorderer->moveTo (details.localPosition.toFloat());
}

void CV_ListPanel::ListViewport::Content::itemDropped (const SourceDetails& details)
{
    // The cast gives null for a source that is not an item, and drop ignores anything but the item
    // it is dragging.
    owner.reorderer->drop (dynamic_cast<Item*> (details.sourceComponent.get()), details.localPosition.toFloat());
}

//==============================================================================
CV_ListPanel::ListViewport::Shelf::Shelf (juce::Component& content)
{
    // The root is added as a hidden child, so nothing on the shelf is painted, and neither it nor
    // its groups take clicks.
    root.setInterceptsMouseClicks (false, false);
    content.addChildComponent (root);
}

CV_ListPanel::ListViewport::Shelf::~Shelf()
{
    clear();
}

void CV_ListPanel::ListViewport::Shelf::put (Item& item)
{
    if (holds (item))
        return;

    // Every group with room is on withRoom, because a group leaves only when it is found full
    // here. Groups that filled since they were pushed, or that were pushed twice, are popped at
    // this point.
    while (! withRoom.empty() && withRoom.back()->getNumChildComponents() >= groupSize)
        withRoom.pop_back();

    if (withRoom.empty())
    {
        // groups owns every group until clear, and each group hangs under the root.
        auto* group = groups.add (new juce::Component());
        group->setInterceptsMouseClicks (false, false);
        root.addChildComponent (group);
        withRoom.push_back (group);
    }

    withRoom.back()->addChildComponent (item);
}

void CV_ListPanel::ListViewport::Shelf::take (Item& item)
{
    if (! holds (item))
        return;

    // holds has just checked this parent: it is a group under the root.
    auto* group = item.getParentComponent();

    // A full group regains room with this removal, so it goes back on the stack; a group that
    // still has room was never popped.
    if (group->getNumChildComponents() >= groupSize)
        withRoom.push_back (group);

    group->removeChildComponent (&item);
}

void CV_ListPanel::ListViewport::Shelf::clear()
{
    // A component leaving its parent is looked for from the first child on:
    // taken off from the last, a group empties in linear time.
    for (auto* group : groups)
        for (int i = group->getNumChildComponents(); --i >= 0;)
            group->removeChildComponent (i);

    // The groups are emptied before the root drops them and the array deletes them, so no item is
    // left with a deleted parent.
    root.removeAllChildren();
    groups.clear();
    withRoom.clear();
}

bool CV_ListPanel::ListViewport::Shelf::holds (const Item& item) const
{
    const auto* group = item.getParentComponent();
    // The groups are the root's only children, so an item is on the shelf exactly when its
    // parent's parent is the root.
    return group != nullptr && group->getParentComponent() == &root;
}

//==============================================================================
CV_ListPanel::ListViewport::ListViewport (CV_ListPanel& ownerPanel)
    : owner (ownerPanel),
      content (ownerPanel),
      shelf (content),
      inertialHandler (this, &content, CV_ViewportInertialHandler::vertical)
{
    // The content is a member, so the viewport must not delete it.
    setViewedComponent (&content, false);

    // Zero follows the look-and-feel's default width, also after it changes.
    setScrollBarThickness (0);
    setHasFocusOutline (true);
    setWantsKeyboardFocus (false);
}

CV_ListPanel::ListViewport::~ListViewport()
{
    // Members are destroyed before the Viewport base, which would otherwise still hold the
    // content.
    setViewedComponent (nullptr, false);
}

void CV_ListPanel::ListViewport::addItem (Item& item)
{
    // Hidden before it is shelved, so adding it changes nothing on screen.
    item.setVisible (false);
    shelf.put (item);
}

void CV_ListPanel::ListViewport::removeItem (Item& item)
{
    // After the item leaves the shown list and the shelf, whatever parent still holds it is the
    // content, so this works whether the item was shown or shelved.
    shown.erase (std::remove (shown.begin(), shown.end(), &item), shown.end());
    shelf.take (item);

    if (auto* parent = item.getParentComponent())
        parent->removeChildComponent (&item);
}

void CV_ListPanel::ListViewport::removeAllItems()
{
    // The shelf goes first, in its linear-time order. Then the content's children are taken off
    // from the last, and the shelf root and other non-item children are skipped.
    shelf.clear();
    shown.clear();

    for (int i = content.getNumChildComponents(); --i >= 0;)
        if (dynamic_cast<Item*> (content.getChildComponent (i)) != nullptr)
            content.removeChildComponent (i);
}

void CV_ListPanel::ListViewport::setContentBounds (juce::Rectangle<int> bounds, bool overflowing)
{
    // The viewport fills the panel, and a scroll bar appears only on the main axis and only when
    // the content overflows.
    content.setBounds (bounds);
    setScrollBarsShown (false, false, owner.isVertical() && overflowing, owner.isHorizontal() && overflowing);
    setBounds (owner.getLocalBounds());
}

void CV_ListPanel::ListViewport::setContentSize (juce::Rectangle<int> bounds)
{
    content.setSize (bounds.getWidth(), bounds.getHeight());
}

int CV_ListPanel::ListViewport::getScrollBarRoom()
{
    // Follows the look-and-feel the panel has now.
    setScrollBarThickness (0);
    // E.g. a look-and-feel thickness of 8 keeps 11.
    return getScrollBarThickness() + 3;
}

//==============================================================================
int CV_ListPanel::ListViewport::getScrollPosition() const
{
    return owner.isVertical() ? getViewPositionY() : getViewPositionX();
}

void CV_ListPanel::ListViewport::setScrollPosition (int position)
{
    if (owner.isVertical())
        setViewPosition (0, position);
    else
        setViewPosition (position, 0);
}

void CV_ListPanel::ListViewport::scrollToStartOf (juce::Rectangle<int> bounds)
{
    const auto view = getViewArea();

    if (owner.isVertical())
        setViewPosition (view.getX(), bounds.getY());
    else
        setViewPosition (bounds.getX(), view.getY());
}

void CV_ListPanel::ListViewport::keepInView (juce::Rectangle<int> bounds)
{
    // Returns the new view start. E.g. with the view at 100 and 200 long, bounds at 250 and 80
    // long end at 330, so the view starts at 130. Bounds at 50, or bounds longer than 200, bring
    // their own start to the view's start.
    const auto keep = [] (int start, int size, int viewStart, int viewSize)
    {
        if (start < viewStart || size > viewSize)
            return start;

        if (start + size > viewStart + viewSize)
            return start + size - viewSize;

        return viewStart;
    };

    auto position = getViewPosition();
    const auto view = getViewArea();

    if (owner.isVertical())
        position.y = keep (bounds.getY(), bounds.getHeight(), view.getY(), view.getHeight());
    else
        position.x = keep (bounds.getX(), bounds.getWidth(), view.getX(), view.getWidth());

    setViewPosition (position);
}

void CV_ListPanel::ListViewport::scrollByTenth (const juce::KeyPress& key)
{
    // Worked out in double and cut toward zero; the framework keeps the view on the content.
    auto position = getViewPosition();
    // E.g. a height of 95 gives a step of 9.5: Down from 0 goes to 9, and Up from 9 gives -0.5,
    // cut to 0.
    const auto stepY = 0.1 * getHeight(), stepX = 0.1 * getWidth();

    if (key == juce::KeyPress::upKey)       position.y = (int) (position.y - stepY);
    if (key == juce::KeyPress::downKey)     position.y = (int) (position.y + stepY);
    if (key == juce::KeyPress::leftKey)     position.x = (int) (position.x - stepX);
    if (key == juce::KeyPress::rightKey)    position.x = (int) (position.x + stepX);

    setViewPosition (position);
}

void CV_ListPanel::ListViewport::visibleAreaChanged (const juce::Rectangle<int>& area)
{
    // Every move of the view, whatever its cause, reaches the panel.
    owner.viewMoved (area);
}

//==============================================================================
void CV_ListPanel::ListViewport::showItemsNearTheView()
{
    const auto& layout = owner.arranger->getPlacement();
    const auto vertical = owner.isVertical();
    const auto view = getViewArea();
    // The reach is the view stretched by its own length on both sides along the main axis. E.g. a
    // view from y 500 to 700 reaches from 300 to 900.
    const auto reach = vertical ? view.expanded (0, view.getHeight()) : view.expanded (view.getWidth(), 0);
    // The layout gives only candidates, and each item's own bounds are tested against the reach
    // below.
    const auto range = layout.getEntriesAlong (vertical ? reach.getVerticalRange() : reach.getHorizontalRange());

    // Changes since the layout are laid out before anyone reads a place.
    const auto end = juce::jmin (range.getEnd(), layout.getNumEntries(), owner.getNumLaidOut());
    std::vector<Item*> near;

    // The end is capped by the layout's entry count and the panel's laid-out count, so a stale
    // range never reads past either.
    for (auto i = range.getStart(); i < end; ++i)
        if (auto& item = owner.getLaidOut (i); reach.intersects (item.getBounds()))
            near.push_back (&item);

    // The focused item stays on the content however far it is from the view, so the shelf never
    // takes it.
    if (auto* focused = findFocusedItem())
        near.push_back (focused);

    // The dragged item stays where the drag took it from, hidden.
    auto* dragged = owner.getDraggedItem();

    // Only while it is still on the content: a dragged item that is already shelved stays on the
    // shelf.
    if (dragged != nullptr && std::find (shown.begin(), shown.end(), dragged) != shown.end())
        near.push_back (dragged);

    // near may hold repeats and keeps its order. The sorted, unique copy serves the binary search
    // and becomes the new shown list.
    auto sorted = near;
    std::sort (sorted.begin(), sorted.end());
    sorted.erase (std::unique (sorted.begin(), sorted.end()), sorted.end());

    for (auto* item : shown)
        if (! std::binary_search (sorted.begin(), sorted.end(), item))
            hide (*item);

    for (auto* item : near)
    {
        // The dragged item stays a child of the content but is kept invisible.
        if (item == dragged)
            item->setVisible (false);
        else
            show (*item);
    }

    shown = std::move (sorted);
}

CV_ListPanel::Item* CV_ListPanel::ListViewport::findFocusedItem() const
{
    // Walks up from the focused component to the content's direct child. That child is the item
    // when focus lies inside one, and the result is null when focus is outside the content or the
    // child is not an Item.
    for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
        if (c->getParentComponent() == &content)
            return dynamic_cast<Item*> (c);

    return nullptr;
}

void CV_ListPanel::ListViewport::show (Item& item)
{
    // Only an item off the content is moved. One already on it just becomes visible, so items that
    // stay near the view cost no reparenting.
    if (item.getParentComponent() != &content)
    {
        shelf.take (item);
        content.addChildComponent (item);
    }

    item.setVisible (true);
}

void CV_ListPanel::ListViewport::hide (Item& item)
{
    // Hidden before it moves, so leaving the content shows no change.
    item.setVisible (false);
    shelf.put (item);
}
