#include "CV_ListPanel.h"

#include "CV_Accessibility.h"
#include "CV_Fonts.h"
#include "CV_StackedFlexLayout.h"

#include <optional>

namespace
{
    constexpr int reorderStartDistance = 5;
    constexpr juce::uint8 fadedItemAlpha = 229;
    constexpr int autoScrollBorder = 40;
    constexpr int autoScrollMaximumSpeed = 15;
    constexpr int autoScrollRepeatInterval = 10;

    template <typename ListenerType>
    bool holds (const juce::Array<juce::WeakReference<ListenerType>>& list, const ListenerType* listener)
    {
        for (const auto& entry : list)
            if (entry.get() == listener)
                return true;

        return false;
    }

    template <typename ListenerType>
    void addTo (juce::Array<juce::WeakReference<ListenerType>>& list, ListenerType* listener)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        list.removeIf ([] (const auto& entry) { return entry.get() == nullptr; });

        if (listener != nullptr && ! holds (list, listener))
            list.add (listener);
    }

    template <typename ListenerType>
    void removeFrom (juce::Array<juce::WeakReference<ListenerType>>& list, ListenerType* listener)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        list.removeIf ([listener] (const auto& entry) { return entry.get() == nullptr || entry.get() == listener; });
    }

    /** The size a flex item asks for along the axis before it grows or
        shrinks, as the framework's flex box works it out.
    */
    float preferredSize (const juce::FlexItem& item, bool alongY)
    {
        const auto notAssigned = (float) juce::FlexItem::notAssigned;
        const auto size    = alongY ? item.height    : item.width;
        const auto minSize = alongY ? item.minHeight : item.minWidth;
        const auto maxSize = alongY ? item.maxHeight : item.maxWidth;

        auto preferred = item.flexBasis > 0.0f ? item.flexBasis
                                               : (size != notAssigned ? size : minSize);

        if (minSize != notAssigned && preferred < minSize)
            preferred = minSize;
        else if (maxSize != notAssigned && maxSize < preferred)
            preferred = maxSize;

        return juce::jmax (0.0f, preferred);
    }

    /** The length a single flex line along the list needs to hold every entry
        at its preferred size; 0 when the box runs across the list.
    */
    float neededLength (const juce::FlexBox& box, bool verticalList)
    {
        using Direction = juce::FlexBox::Direction;
        const auto columns = box.flexDirection == Direction::column || box.flexDirection == Direction::columnReverse;

        if (columns != verticalList)
            return 0.0f;

        float length = 0.0f;

        for (const auto& entry : box.items)
            length += preferredSize (entry, verticalList)
                    + (verticalList ? entry.margin.top + entry.margin.bottom
                                    : entry.margin.left + entry.margin.right);

        // Rounding the area down would squeeze every item by a sliver.
        return std::ceil (length);
    }
}

//==============================================================================
template <typename Entry>
void CV_ListPanel::Extent::add (const Entry& entry, bool verticalList)
{
    const auto position = verticalList ? entry.currentBounds.getY() : entry.currentBounds.getX();
    const auto size = verticalList ? entry.currentBounds.getHeight() : entry.currentBounds.getWidth();
    isEmpty = false;

    // Strict: of two entries that start or end alike, the earlier counts.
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

template <typename Entry>
float CV_ListPanel::Extent::measure (const juce::Array<Entry>& entries, bool verticalList, float padding)
{
    Extent extent;

    for (const auto& entry : entries)
        extent.add (entry, verticalList);

    return extent.getLength (padding);
}

float CV_ListPanel::Extent::getLength (float padding) const
{
    return isEmpty ? 0.0f : end - start + startMargin + endMargin + 2.0f * padding;
}

bool CV_ListPanel::LayoutSettings::operator== (const LayoutSettings& other) const
{
    return bounds == other.bounds && orientation == other.orientation && contentPadding == other.contentPadding
        && layoutInLongArea == other.layoutInLongArea && reserveScrollBarSpace == other.reserveScrollBarSpace
        && scrollBarThickness == other.scrollBarThickness;
}

//==============================================================================
template <typename ListenerType, typename Callback>
void CV_ListPanel::callListeners (juce::Array<juce::WeakReference<ListenerType>>& list, Callback&& callback)
{
    // Last registered first. A listener may remove itself, others or the
    // panel during the call: removed and deleted listeners are skipped.
    const juce::Component::SafePointer<CV_ListPanel> self (this);
    const auto snapshot = list;

    for (int i = snapshot.size(); --i >= 0;)
    {
        if (self == nullptr)
            return;

        if (auto* listener = snapshot.getReference (i).get())
            if (holds (list, listener))
                callback (*listener);
    }
}

//==============================================================================
CV_ListPanel::LayoutDescriptor::LayoutDescriptor (FlexBoxFactory container, FlexItemFactory item)
    : makeFlexBox (std::move (container)), makeFlexItem (std::move (item))
{
}

CV_ListPanel::LayoutDescriptor CV_ListPanel::LayoutDescriptor::grid (GridFactory container, GridItemFactory item)
{
    LayoutDescriptor descriptor;
    descriptor.makeGrid = std::move (container);
    descriptor.makeGridItem = std::move (item);
    return descriptor;
}

//==============================================================================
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
    owner.itemGoing (*this);
    CV_CancellableLambdaInvoker::cancel (pressTimer);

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

    if (! owner.reorderEnabled || container == nullptr || ! owner.items.contains (this))
        return;

    if (auto* handle = dragHandle.get())
        if (e.originalComponent != handle && ! handle->isParentOf (e.originalComponent))
            return;

    if (container->isDragging (this) || e.getDistanceFromDragStart() <= reorderStartDistance)
        return;

    owner.dragAndDropHandler.start (*this, e.source);
}

void CV_ListPanel::Item::mouseUp (const juce::MouseEvent& e)
{
    // A release that ends a reorder drag is a drop, not a click; nor is one
    // after the view moved under the pointer.
    if (takesMouseEvent (e)
         && e.getDistanceFromDragStart() < clickDistanceLimit
         && ! owner.dragAndDropHandler.isActive()
         && ! owner.pressWatch.isCalledOff())
        owner.itemClicked (*this);
}

void CV_ListPanel::Item::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (takesMouseEvent (e) && e.getDistanceFromDragStart() < clickDistanceLimit)
        owner.itemDoubleClicked (*this);
}

void CV_ListPanel::Item::paint (juce::Graphics& g)
{
    if (isHighlighted() || (pressed && owner.pressFeedback))
        g.fillAll (highlightColour);
}

void CV_ListPanel::Item::resized()
{
    if (content == nullptr)
        return;

    const auto area = border.subtractedFrom (getLocalBounds().toFloat());
    content->setBounds (juce::roundToInt (area.getX()), juce::roundToInt (area.getY()),
                        juce::jmax (0, juce::roundToInt (area.getWidth())),
                        juce::jmax (0, juce::roundToInt (area.getHeight())));
}

void CV_ListPanel::Item::focusOfChildComponentChanged (FocusChangeType cause)
{
    // The keyboard walks the list; a click leaves the view where the pointer is.
    if (cause == focusChangedByTabKey && hasKeyboardFocus (true))
        owner.keepItemInView (owner.items.indexOf (this));
}

//==============================================================================
CV_ListPanel::HeaderSection::HeaderSection (const juce::String& text, juce::Colour textColour,
                                            juce::Colour backgroundColour, int sortKey)
    : juce::Component (text), lineColour (textColour), key (sortKey)
{
    addAndMakeVisible (label);
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setFont (CV_Fonts::getFont (23.0f, CV_Fonts::regular));
    label.setColour (juce::Label::textColourId, textColour);
    label.setColour (juce::Label::backgroundColourId, backgroundColour);
    label.setBorderSize (juce::BorderSize<int> (1));
    CV_disableAccessibility (label);

    // The header itself is what a screen reader announces.
    CV_setAccessibility (*this, true, text);
}

CV_ListPanel::HeaderSection::~HeaderSection() = default;

void CV_ListPanel::HeaderSection::paint (juce::Graphics& g)
{
    g.setColour (lineColour.withAlpha ((juce::uint8) 128));
    g.fillRect (0, (getHeight() - 1) / 2, getWidth(), 1);
}

void CV_ListPanel::HeaderSection::resized()
{
    label.setBounds (0, 0, juce::jmin (getWidth(), (int) (0.2 * getWidth())), getHeight());
}

//==============================================================================
CV_ListPanel::DragAndDropListContainer::DragAndDropListContainer() = default;
CV_ListPanel::DragAndDropListContainer::~DragAndDropListContainer() = default;

void CV_ListPanel::DragAndDropListContainer::addListener (Listener* listener)      { listeners.addIfNotAlreadyThere (listener); }
void CV_ListPanel::DragAndDropListContainer::removeListener (Listener* listener)   { listeners.removeFirstMatchingValue (listener); }

template <typename Callback>
void CV_ListPanel::DragAndDropListContainer::callListeners (Callback&& callback)
{
    // A listener may leave the list during the call.
    for (int i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            callback (*listeners.getUnchecked (i));
}

bool CV_ListPanel::DragAndDropListContainer::isDragging (const juce::Component* source) const
{
    for (const auto& s : sources)
        if (s.get() == source)
            return source != nullptr;

    return false;
}

void CV_ListPanel::DragAndDropListContainer::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& details)
{
    sources.add (details.sourceComponent.get());
    callListeners ([&details] (Listener& l) { l.dragStarted (details); });
}

void CV_ListPanel::DragAndDropListContainer::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& details)
{
    // Drags of deleted components end with their source gone.
    sources.removeIf ([&details] (const auto& s) { return s.get() == nullptr || s.get() == details.sourceComponent.get(); });
    callListeners ([&details] (Listener& l) { l.dragEnded (details); });
}

//==============================================================================
CV_ListPanel::Content::Content (CV_ListPanel& ownerPanel) : owner (ownerPanel) {}

bool CV_ListPanel::Content::isInterestedInDragSource (const SourceDetails& details)
{
    auto* item = dynamic_cast<Item*> (details.sourceComponent.get());
    return item != nullptr && owner.items.contains (item);
}

void CV_ListPanel::Content::itemDragMove (const SourceDetails& details)
{
    owner.dragAndDropHandler.moveTo (details.localPosition.toFloat());
}

void CV_ListPanel::Content::itemDropped (const SourceDetails& details)
{
    owner.dragAndDropHandler.drop (dynamic_cast<Item*> (details.sourceComponent.get()),
                                   details.localPosition.toFloat());
}

//==============================================================================
CV_ListPanel::ViewportThatNotifies::ViewportThatNotifies (CV_ListPanel& ownerPanel) : owner (ownerPanel) {}

void CV_ListPanel::ViewportThatNotifies::visibleAreaChanged (const juce::Rectangle<int>& area)
{
    owner.pressWatch.viewMoved();
    owner.showItemsNearTheView();
    owner.callListeners (owner.scrollListeners, [this, &area] (ScrollListener& l) { l.visibleAreaChanged (owner, area); });
}

//==============================================================================
CV_ListPanel::PressWatch::PressWatch (CV_ListPanel& ownerPanel) : owner (ownerPanel) {}

void CV_ListPanel::PressWatch::mouseDown (const juce::MouseEvent& e)
{
    down = true;
    calledOff = false;
    viewAtPress = owner.viewport.getViewPosition();
    pressed = e.originalComponent;
}

void CV_ListPanel::PressWatch::mouseDrag (const juce::MouseEvent&)
{
    // The button has just taken its pressed state back for the pointer over it.
    if (calledOff)
        callOff();
}

void CV_ListPanel::PressWatch::mouseUp (const juce::MouseEvent&)
{
    // Heard after the pressed component and its item have handled the release.
    down = false;
    calledOff = false;
    pressed = nullptr;
}

void CV_ListPanel::PressWatch::viewMoved()
{
    if (down && owner.viewport.getViewPosition() != viewAtPress)
        callOff();
}

void CV_ListPanel::PressWatch::callOff()
{
    calledOff = true;

    if (auto* button = dynamic_cast<juce::Button*> (pressed.get()))
        button->setState (juce::Button::buttonNormal);
}

//==============================================================================
CV_ListPanel::DragAndDropListHandler::DragAndDropListHandler (CV_ListPanel& ownerPanel)
    : owner (ownerPanel)
{
    // Takes a place in the layout to open the gap; never shown.
    placeholder = std::make_unique<Item> (new juce::Component ("Header"), true, owner, false);
    placeholder->setInterceptsMouseClicks (false, false);
}

CV_ListPanel::DragAndDropListHandler::~DragAndDropListHandler()
{
    attachTo (nullptr);
}

void CV_ListPanel::DragAndDropListHandler::attachTo (DragAndDropListContainer* newContainer)
{
    if (auto* old = container.getComponent())
        old->removeListener (this);

    container = newContainer;

    if (newContainer != nullptr)
        newContainer->addListener (this);
}

CV_ListPanel::Item* CV_ListPanel::DragAndDropListHandler::getDraggedItem() const
{
    return hiddenItems.isEmpty() ? nullptr : hiddenItems.getFirst().item;
}

void CV_ListPanel::DragAndDropListHandler::start (Item& dragged, const juce::MouseInputSource& source)
{
    auto* dragContainer = container.getComponent();

    if (dragContainer == nullptr)
        return;

    // A drag still open (its end not reported yet) ends without a move.
    end();
    owner.layOutNowIfPending();

    // The picture follows the pointer: the item over a soft shadow.
    const auto width = dragged.getWidth(), height = dragged.getHeight();
    const auto snapshot = dragged.createComponentSnapshot (dragged.getLocalBounds(), true, 1.0f)
                                 .convertedToFormat (juce::Image::ARGB);
    juce::Image picture (juce::Image::ARGB, width + 10, height + 10, true);

    {
        juce::Graphics g (picture);
        juce::DropShadow (juce::Colours::black, 8, { 2, 2 }).drawForRectangle (g, { 0, 0, width, height });
        g.drawImage (snapshot, juce::Rectangle<float> ((float) width, (float) height));
    }

    const juce::Component::SafePointer<CV_ListPanel> panel (&owner);
    const juce::WeakReference<Item> draggedItem (&dragged);

    active = true;
    workingOrder.clearQuick();
    workingOrder.addArray (owner.items.begin(), owner.items.size());

    owner.callListeners (owner.reorderListeners, [&] (ReorderListener& l)
    {
        if (draggedItem != nullptr)
            l.dragStarted (owner, dragged);
    });

    if (panel == nullptr)
        return;

    if (draggedItem == nullptr || ! active)
    {
        end();
        return;
    }

    useWorkingOrder = true;

    for (auto* item : workingOrder)
        item->setAlpha ((float) fadedItemAlpha / 255.0f);

    owner.inertialHandler.setEnabled (false);
    owner.resized();
    owner.repaintWithParent();

    hiddenItems.add ({ &dragged, workingOrder.indexOf (&dragged) });
    dragged.setInterceptsMouseClicks (false, false);
    dragged.setVisible (false);
    workingOrder.removeFirstMatchingValue (&dragged);

    std::optional<juce::Point<int>> offset;

    if (auto* handle = dragged.getDragHandle())
    {
        const auto area = dragged.getLocalArea (handle, handle->getLocalBounds());
        offset = juce::Point<int> (-(area.getX() + area.getWidth() / 2), -(area.getY() + area.getHeight() / 2));
    }

    dragContainer->startDragging ({}, &dragged, juce::ScaledImage (picture, 1.0), false,
                                  offset.has_value() ? &*offset : nullptr, &source);

    // The framework refuses a drag that no pointer is making.
    if (! dragContainer->isDragging (&dragged))
    {
        end();
        return;
    }

    owner.repaintWithParent();
}

CV_ListPanel::DropPosition CV_ListPanel::DragAndDropListHandler::getDropPosition (Item* dragged, juce::Point<float> position) const
{
    const auto laidOut = owner.getItemsBeingLaidOut();

    if (dropPositionFunction != nullptr)
        return dropPositionFunction (dragged, position, laidOut);

    if (laidOut.isEmpty())
        return {};

    const auto vertical = owner.isVertical();
    const auto along = vertical ? position.y : position.x;

    for (auto* item : laidOut)
    {
        const auto bounds = item->getBounds();
        const auto middle = vertical ? bounds.getY() + bounds.getHeight() / 2
                                     : bounds.getX() + bounds.getWidth() / 2;

        if ((float) middle > along)
            return { item, true };
    }

    return { laidOut.getLast(), false };
}

void CV_ListPanel::DragAndDropListHandler::setDropIndex (int newIndex)
{
    if (newIndex == dropIndex)
        return;

    dropIndex = newIndex;
    owner.resized();
    owner.repaintWithParent();
}

void CV_ListPanel::DragAndDropListHandler::moveTo (juce::Point<float> position)
{
    if (! useWorkingOrder)
        return;

    const auto target = getDropPosition (getDraggedItem(), position);
    const auto index = target.item != nullptr ? owner.getItemsBeingLaidOut().indexOf (target.item) : -1;

    setDropIndex (index < 0 ? -1 : index + (target.before ? 0 : 1));

    const auto inView = owner.viewport.getLocalPoint (&owner.content, position.roundToInt());

    if (owner.viewport.autoScroll (inView.x, inView.y, autoScrollBorder, autoScrollMaximumSpeed))
        juce::Desktop::getInstance().beginDragAutoRepeat (autoScrollRepeatInterval);
}

void CV_ListPanel::DragAndDropListHandler::drop (Item* dragged, juce::Point<float> position)
{
    // Only the drag this handler started can drop here.
    if (! active || dragged == nullptr || dragged != getDraggedItem())
        return;

    const auto target = getDropPosition (dragged, position);
    const auto targetIndex = target.item != nullptr ? owner.getItemsBeingLaidOut().indexOf (target.item) : -1;

    if (targetIndex < 0)
    {
        end();
        return;
    }

    const auto to = targetIndex + (target.before ? 0 : 1);
    const auto moved = hiddenItems.getFirst();
    end();

    const juce::WeakReference<Item> movedItem (moved.item);

    owner.callListeners (owner.reorderListeners, [&] (ReorderListener& l)
    {
        if (movedItem != nullptr)
            l.itemMoved (owner, *moved.item, moved.index, to);
    });
}

void CV_ListPanel::DragAndDropListHandler::end (bool layOut)
{
    if (! active)
        return;

    useWorkingOrder = false;

    for (auto* item : workingOrder)
        if (item->content != nullptr)
            item->setAlpha (1.0f);

    // The dragged item was faded with the others when the drag began.
    for (const auto& hidden : hiddenItems)
    {
        hidden.item->setAlpha (1.0f);
        hidden.item->setInterceptsMouseClicks (true, true);
    }

    dropIndex = -1;
    owner.inertialHandler.setEnabled (true);
    active = false;
    workingOrder.clear();
    hiddenItems.clear();

    if (layOut)
    {
        owner.resized();
        owner.repaintWithParent();
    }

    // The dragged item shows again if it is near the view.
    owner.showItemsNearTheView();
}

void CV_ListPanel::DragAndDropListHandler::itemDeleted (Item& item)
{
    if (! active)
        return;

    const auto isDragged = (&item == getDraggedItem());
    workingOrder.removeAllInstancesOf (&item);
    hiddenItems.removeIf ([&item] (const HiddenItem& hidden) { return hidden.item == &item; });

    if (isDragged)
        end();
    else
        owner.resized();
}

void CV_ListPanel::DragAndDropListHandler::dragEnded (const juce::DragAndDropTarget::SourceDetails& details)
{
    // The end of an older drag, reported late, leaves a newer one running.
    if (active && details.sourceComponent.get() == getDraggedItem())
        end();
}

//==============================================================================
CV_ListPanel::CV_ListPanel() : CV_ListPanel (flexList (30, 4.0f)) {}

CV_ListPanel::CV_ListPanel (LayoutDescriptor layout)
    : layoutDescriptor (std::move (layout)),
      pressWatch (*this),
      content (*this),
      viewport (*this),
      inertialHandler (&viewport, &content, CV_ViewportInertialHandler::vertical),
      dragAndDropHandler (*this)
{
    viewport.setViewedComponent (&content, false);
    content.addChildComponent (shelf);
    shelf.setInterceptsMouseClicks (false, false);

    // Zero follows the look-and-feel's default width, also after it changes.
    viewport.setScrollBarThickness (0);
    viewport.setHasFocusOutline (true);
    viewport.setWantsKeyboardFocus (false);
    addAndMakeVisible (viewport);

    content.addMouseListener (&pressWatch, true);
}

CV_ListPanel::~CV_ListPanel()
{
    cancelPendingUpdate();
    dragAndDropHandler.end (false);
    content.removeMouseListener (&pressWatch);
    deleteAllItems();
}

CV_ListPanel::LayoutDescriptor CV_ListPanel::flexList (juce::FlexBox::Direction direction, int itemSize, float margin)
{
    return { [direction] (juce::Rectangle<float>)
             {
                 juce::FlexBox box;
                 box.flexDirection = direction;
                 return box;
             },
             [itemSize, margin] (Item& item, juce::Rectangle<float>)
             {
                 return juce::FlexItem (item).withFlex (0.0f, 1.0f, (float) itemSize)
                                             .withMinWidth (0.0f)
                                             .withMinHeight (0.0f)
                                             .withMargin (juce::FlexItem::Margin (margin));
             } };
}

CV_ListPanel::LayoutDescriptor CV_ListPanel::flexList (int itemSize, float margin)
{
    return flexList (juce::FlexBox::Direction::column, itemSize, margin);
}

void CV_ListPanel::setLayout (LayoutDescriptor layout)
{
    layoutDescriptor = std::move (layout);
    resized();
}

//==============================================================================
CV_ListPanel::Item* CV_ListPanel::addItem (juce::Component* contentToAdd, bool ownsContent, bool selectable)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (contentToAdd != nullptr);

    if (contentToAdd == nullptr)
        return nullptr;

    // Shown by the layout, once it is in place and when it is near the view.
    auto* item = items.add (new Item (contentToAdd, ownsContent, *this, selectable));
    shelf.addChildComponent (item);
    item->setBorder (itemBorder);

    const juce::WeakReference<Item> added (item);
    callListeners (contentListeners, [&] (ContentListener& l)
    {
        if (added != nullptr)
            l.itemAdded (*this, *item);
    });
    callListeners (contentListeners, [this] (ContentListener& l) { l.contentChanged (*this); });

    // One layout for any number of additions in a row.
    triggerAsyncUpdate();
    return added.get();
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
    repaint();
    return item;
}

void CV_ListPanel::clear()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (items.isEmpty())
        return;

    dragAndDropHandler.end (false);
    deleteAllItems();

    callListeners (contentListeners, [this] (ContentListener& l) { l.cleared (*this); });
    callListeners (contentListeners, [this] (ContentListener& l) { l.contentChanged (*this); });
    resized();
}

void CV_ListPanel::deleteAllItems()
{
    // A component leaving its parent is looked for from the parent's first
    // child on: taken off the shelf and the content from the last first, a
    // long list goes in linear time instead of quadratic.
    shelf.removeAllChildren();

    for (int i = content.getNumChildComponents(); --i >= 0;)
        if (content.getChildComponent (i) != &shelf)
            content.removeChildComponent (i);

    items.clear();
}

void CV_ListPanel::itemGoing (Item& item)
{
    // The items after it move up: only a whole layout places them again.
    ++changeCount;
    dragAndDropHandler.itemDeleted (item);
}

//==============================================================================
void CV_ListPanel::handleAsyncUpdate()
{
    // Items were added since the last layout.
    if (! layOutAddedItems())
        resized();
}

void CV_ListPanel::layOutNowIfPending()
{
    handleUpdateNowIfNeeded();
}

juce::Rectangle<float> CV_ListPanel::getLayoutArea() const
{
    const auto bounds = getLocalBounds().toFloat();
    return isVertical() ? bounds.withY (contentPadding) : bounds.withX (contentPadding);
}

CV_ListPanel::LayoutSettings CV_ListPanel::getLayoutSettings()
{
    return { getLocalBounds(), orientation, contentPadding, layoutInLongArea, reserveScrollBarSpace,
             viewport.getScrollBarThickness() };
}

bool CV_ListPanel::overflows (float length) const
{
    return length > (float) (isVertical() ? getHeight() : getWidth());
}

juce::Rectangle<int> CV_ListPanel::getContentBounds (juce::Rectangle<float> area, float length, bool overflowing)
{
    auto r = (isVertical() ? area.withHeight (juce::jmax (length, 0.0f))
                           : area.withWidth (juce::jmax (length, 0.0f))).toNearestInt();

    if (reserveScrollBarSpace && overflowing)
    {
        // Follows the look-and-feel the panel has now.
        viewport.setScrollBarThickness (0);
        const auto space = viewport.getScrollBarThickness() + 3;

        if (isVertical())
        {
            r.setWidth (r.getWidth() - juce::jmin (r.getWidth(), space));
        }
        else
        {
            const auto taken = juce::jmin (r.getHeight(), space);
            r.setY (r.getY() + taken);
            r.setHeight (r.getHeight() - taken);
        }
    }

    return r;
}

juce::Array<CV_ListPanel::Item*> CV_ListPanel::getItemsBeingLaidOut() const
{
    if (dragAndDropHandler.useWorkingOrder)
        return dragAndDropHandler.workingOrder;

    return { items.begin(), items.size() };
}

juce::FlexItem CV_ListPanel::makeFlexEntry (Item& item, juce::Rectangle<float> area, bool apply) const
{
    auto entry = layoutDescriptor.makeFlexItem != nullptr ? layoutDescriptor.makeFlexItem (item, area)
                                                          : juce::FlexItem (item);

    if (! apply)
        entry.associatedComponent = nullptr;

    return entry;
}

float CV_ListPanel::performLayout (juce::Rectangle<float> area, bool apply, std::optional<StackedPass>* stackedPass)
{
    const auto laidOut = getItemsBeingLaidOut();
    const auto verticalList = isVertical();
    auto* placeholder = dragAndDropHandler.placeholder.get();
    const auto gapIndex = dragAndDropHandler.dropIndex;

    const auto withMainLength = [verticalList] (juce::Rectangle<float> r, float length)
    {
        return verticalList ? r.withHeight (length) : r.withWidth (length);
    };

    // Every item in order, then the gap of a reorder drag where it would land.
    const auto addEntries = [&] (auto& container, auto&& makeEntry)
    {
        const auto entryFor = [&] (Item& item)
        {
            auto entry = makeEntry (item);

            if (! apply)
                entry.associatedComponent = nullptr;

            return entry;
        };

        container.items.ensureStorageAllocated (laidOut.size() + 1);

        for (auto* item : laidOut)
            container.items.add (entryFor (*item));

        if (gapIndex != -1)
            container.items.insert (gapIndex, entryFor (*placeholder));
    };

    if (layoutDescriptor.makeGrid != nullptr)
    {
        auto grid = layoutDescriptor.makeGrid (area);
        addEntries (grid, [&] (Item& item)
        {
            return layoutDescriptor.makeGridItem != nullptr ? layoutDescriptor.makeGridItem (item, area)
                                                            : juce::GridItem (item);
        });

        if (layoutInLongArea)
            area = withMainLength (area, juce::jmax (longAreaLength, 0.0f));

        grid.performLayout (area.toNearestInt());
        return Extent::measure (grid.items, verticalList, contentPadding);
    }

    if (layoutDescriptor.makeFlexBox != nullptr)
    {
        auto box = layoutDescriptor.makeFlexBox (area);
        addEntries (box, [&] (Item& item) { return makeFlexEntry (item, area, true); });

        // The framework's flex box costs items × items memory and fails from
        // 46 341 items on: a list whose rows only follow one another is
        // stacked row by row instead, to the same positions. The long area
        // holds every row at its size, however many there are.
        const auto target = area.toNearestInt().toFloat();
        const auto rowBox = box.flexDirection == juce::FlexBox::Direction::row;
        const auto endless = layoutInLongArea && rowBox != verticalList;
        const auto lineLength = endless ? std::numeric_limits<double>::infinity()
                                        : (double) (rowBox ? target.getWidth() : target.getHeight());

        if (CV_StackedFlexLayout::canStack (box, lineLength))
        {
            StackedPass pass { CV_StackedFlexLayout::Line (box, target), {}, box.items.size() };

            for (auto& entry : box.items)
            {
                pass.line.place (entry);
                pass.extent.add (entry, verticalList);
            }

            const auto length = pass.extent.getLength (contentPadding);

            // Rows added later can follow these on a line without end, but
            // never the working order or the gap of a reorder drag.
            if (stackedPass != nullptr && endless && gapIndex == -1 && ! dragAndDropHandler.useWorkingOrder)
                *stackedPass = std::move (pass);

            return length;
        }

        // Long enough for every item at its size: a fixed length would make
        // the flex box squeeze the rows of a long list.
        if (layoutInLongArea)
            area = withMainLength (area, juce::jmax (longAreaLength, neededLength (box, verticalList), 0.0f));

        box.performLayout (area.toNearestInt().toFloat());
        return Extent::measure (box.items, verticalList, contentPadding);
    }

    return 0.0f;
}

float CV_ListPanel::layoutItems (bool apply)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto area = getLayoutArea();

    if (! apply)
        return performLayout (area, false);

    cancelPendingUpdate();
    stackedEnd.reset();

    const auto settings = getLayoutSettings();
    const auto change = ++changeCount;
    std::optional<StackedPass> measuring, placing;

    const auto length = performLayout (area, false, &measuring);
    const auto overflowing = overflows (length);
    const auto r = getContentBounds (area, length, overflowing);
    const auto placingArea = reserveScrollBarSpace && overflowing ? r.toFloat() : area;
    performLayout (placingArea, true, &placing);

    content.setBounds (r);
    viewport.setScrollBarsShown (false, false, isVertical() && overflowing, isHorizontal() && overflowing);
    viewport.setBounds (getLocalBounds());
    showItemsNearTheView();

    // Kept for the items added next, unless what the components did when
    // they moved changed the list, the panel or its layout meanwhile.
    if (measuring.has_value() && placing.has_value() && measuring->count == placing->count
         && changeCount == change && getLayoutSettings() == settings && items.size() >= measuring->count)
    {
        const auto count = measuring->count;
        stackedEnd = StackedEnd { settings, overflowing, placingArea, count > 0 ? items.getUnchecked (count - 1) : nullptr,
                                  change, std::move (*measuring), std::move (*placing) };
    }
    else if (changeCount != change)
    {
        stackedEnd.reset();
    }

    return length;
}

bool CV_ListPanel::layOutAddedItems()
{
    if (! stackedEnd.has_value())
        return false;

    auto& end = *stackedEnd;
    const auto count = end.measuring.count;
    const auto total = items.size();

    // Items only added at the end since: those laid out are still the first
    // ones in their order, and nothing else the layout reads has changed.
    const auto onlyAdded = end.changeCount == changeCount
                            && total >= count
                            && (count == 0 || items.getUnchecked (count - 1) == end.lastItem.get())
                            && ! dragAndDropHandler.useWorkingOrder && dragAndDropHandler.dropIndex == -1
                            && getLayoutSettings() == end.settings;

    const auto sameStartAndBreadth = [this] (juce::Rectangle<float> a, juce::Rectangle<float> b)
    {
        return a.getPosition() == b.getPosition()
            && (isVertical() ? a.getWidth() == b.getWidth() : a.getHeight() == b.getHeight());
    };

    if (onlyAdded && placeAddedItems (end.measuring, total, getLayoutArea(), false))
    {
        const auto length = end.measuring.extent.getLength (contentPadding);
        const auto overflowing = overflows (length);
        const auto r = getContentBounds (getLayoutArea(), length, overflowing);
        const auto placingArea = reserveScrollBarSpace && overflowing ? r.toFloat() : getLayoutArea();

        // Once the list passes the view's length, the content narrows by the
        // scroll bar's room and every item with it.
        if (changeCount == end.changeCount
             && overflowing == end.overflows
             && sameStartAndBreadth (placingArea, end.placingArea)
             && placeAddedItems (end.placing, total, placingArea, true))
        {
            if (total > 0)
                end.lastItem = items.getUnchecked (total - 1);

            // Nothing before the new items moves, and the view stays where it is.
            content.setSize (r.getWidth(), r.getHeight());
            showItemsNearTheView (count);
            return true;
        }
    }

    stackedEnd.reset();
    return false;
}

bool CV_ListPanel::placeAddedItems (StackedPass& pass, int end, juce::Rectangle<float> area, bool apply)
{
    const auto change = changeCount;

    while (pass.count < end)
    {
        auto entry = makeFlexEntry (*items.getUnchecked (pass.count), area, apply);

        if (! pass.line.canPlace (entry))
            return false;

        // A component that moves may do anything, such as delete an item or
        // lay the list out again: then the pass is no longer there to go on.
        pass.line.place (entry);

        if (changeCount != change)
            return false;

        pass.extent.add (entry, isVertical());
        ++pass.count;
    }

    return true;
}

void CV_ListPanel::showItemsNearTheView (int firstIndex)
{
    const auto view = viewport.getViewArea();
    const auto reach = isVertical() ? view.expanded (0, view.getHeight()) : view.expanded (view.getWidth(), 0);

    const auto* focusedItem = [this]() -> const juce::Component*
    {
        for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
            if (c->getParentComponent() == &content)
                return c;

        return nullptr;
    }();

    const auto* dragged = dragAndDropHandler.getDraggedItem();

    for (int i = juce::jmax (0, firstIndex); i < items.size(); ++i)
    {
        auto* item = items.getUnchecked (i);

        // The dragged item stays where the drag took it from, hidden.
        if (item == dragged)
            item->setVisible (false);
        else
            setItemShown (*item, item == focusedItem || reach.intersects (item->getBounds()));
    }
}

void CV_ListPanel::setItemShown (Item& item, bool shouldBeShown)
{
    if (shouldBeShown)
    {
        if (item.getParentComponent() != &content)
            content.addChildComponent (item);

        item.setVisible (true);
    }
    else
    {
        item.setVisible (false);

        if (item.getParentComponent() != &shelf)
            shelf.addChildComponent (item);
    }
}

void CV_ListPanel::resized()
{
    savedScrollPosition = getScrollPosition();
    layoutItems (true);
    setScrollPosition (savedScrollPosition);
}

void CV_ListPanel::lookAndFeelChanged()
{
    viewport.setScrollBarThickness (0);
    resized();
}

void CV_ListPanel::setOrientation (Orientation newOrientation)
{
    orientation = newOrientation;
    inertialHandler.setAxis (isVertical() ? CV_ViewportInertialHandler::vertical
                                          : CV_ViewportInertialHandler::horizontal);
    resized();
}

void CV_ListPanel::repaintWithParent()
{
    repaint();

    if (auto* parent = getParentComponent())
        parent->repaint();
}

//==============================================================================
void CV_ListPanel::setHighlightedItem (Item* item)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (item == nullptr || &item->getOwner() == this);

    if (item == highlightedItem.get() || (item != nullptr && ! item->isSelectable()))
        return;

    const juce::WeakReference<Item> previous (highlightedItem.get());
    highlightedItem = item;

    for (auto* changed : { previous.get(), item })
    {
        if (changed == nullptr)
            continue;

        if (auto* selectable = dynamic_cast<Selectable*> (changed->content))
            selectable->setSelected (changed == item);

        changed->repaint();
        changed->resized();
    }

    callListeners (listeners, [this] (Listener& l) { l.highlightChanged (*this); });
}

int CV_ListPanel::indexOfContent (const juce::Component* contentToFind) const
{
    for (int i = 0; i < items.size(); ++i)
        if (items.getUnchecked (i)->content == contentToFind)
            return i;

    return -1;
}

void CV_ListPanel::itemClicked (Item& item)
{
    const juce::WeakReference<Item> clicked (&item);

    if (highlightOnClick && item.isSelectable() && ! item.isHighlighted())
        setHighlightedItem (&item);

    // A listener may delete the item (a menu closing itself): nobody after it hears of the click.
    callListeners (listeners, [&] (Listener& l)
    {
        if (clicked != nullptr)
            l.itemClicked (*this, item);
    });

    if (clicked != nullptr && onItemClicked != nullptr)
    {
        const auto callback = onItemClicked;
        callback (*this, item);
    }
}

void CV_ListPanel::itemDoubleClicked (Item& item)
{
    const juce::WeakReference<Item> clicked (&item);

    callListeners (listeners, [&] (Listener& l)
    {
        if (clicked != nullptr)
            l.itemDoubleClicked (*this, item);
    });
}

//==============================================================================
void CV_ListPanel::scrollToItem (int index)
{
    if (! juce::isPositiveAndBelow (index, items.size()))
        return;

    layOutNowIfPending();
    const auto bounds = items.getUnchecked (index)->getBounds();
    const auto view = viewport.getViewArea();

    if (isVertical())
        viewport.setViewPosition (view.getX(), bounds.getY());
    else
        viewport.setViewPosition (bounds.getX(), view.getY());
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
    const auto bounds = items.getUnchecked (index)->getBounds();
    auto position = viewport.getViewPosition();
    const auto view = viewport.getViewArea();

    const auto keep = [] (int start, int size, int viewStart, int viewSize)
    {
        if (start < viewStart || size > viewSize)
            return start;

        if (start + size > viewStart + viewSize)
            return start + size - viewSize;

        return viewStart;
    };

    if (isVertical())
        position.y = keep (bounds.getY(), bounds.getHeight(), view.getY(), view.getHeight());
    else
        position.x = keep (bounds.getX(), bounds.getWidth(), view.getX(), view.getWidth());

    viewport.setViewPosition (position);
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
    return isVertical() ? viewport.getViewPositionY() : viewport.getViewPositionX();
}

void CV_ListPanel::setScrollPosition (int position)
{
    // Rows added a moment ago count, or the position would be cut short.
    layOutNowIfPending();

    if (isVertical())
        viewport.setViewPosition (0, position);
    else
        viewport.setViewPosition (position, 0);
}

bool CV_ListPanel::keyPressed (const juce::KeyPress& key)
{
    const auto up = key == juce::KeyPress::upKey, down = key == juce::KeyPress::downKey;
    const auto left = key == juce::KeyPress::leftKey, right = key == juce::KeyPress::rightKey;

    if (! (up || down || left || right))
        return false;

    layOutNowIfPending();

    if (viewport.hasKeyboardFocus (false) || ! navigationMode)
    {
        auto position = viewport.getViewPosition();
        const auto stepY = 0.1 * viewport.getHeight(), stepX = 0.1 * viewport.getWidth();

        if (up)     position.y = (int) (position.y - stepY);
        if (down)   position.y = (int) (position.y + stepY);
        if (left)   position.x = (int) (position.x - stepX);
        if (right)  position.x = (int) (position.x + stepX);

        viewport.setViewPosition (position);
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

    if (down)
    {
        for (int i = current + 1; i < items.size(); ++i)
            if (canTake (i)) { targetIndex = i; break; }
    }
    else
    {
        for (int i = (current < 0 ? items.size() : current); --i >= 0;)
            if (canTake (i)) { targetIndex = i; if (current >= 0) break; }
    }

    auto* target = items[targetIndex];

    if (target == highlightedItem.get())
        return;

    const juce::Component::SafePointer<CV_ListPanel> self (this);
    callListeners (listeners, [this, target] (Listener& l) { l.navigationRequested (*this, target); });

    if (self != nullptr && target != nullptr && target == highlightedItem.get())
        keepItemInView (items.indexOf (target));
}

//==============================================================================
void CV_ListPanel::setDragContainer (DragAndDropListContainer* container)
{
    dragAndDropHandler.end();
    dragAndDropHandler.attachTo (container);
}

void CV_ListPanel::addListener (Listener* l)                    { addTo (listeners, l); }
void CV_ListPanel::removeListener (Listener* l)                 { removeFrom (listeners, l); }
void CV_ListPanel::addContentListener (ContentListener* l)      { addTo (contentListeners, l); }
void CV_ListPanel::removeContentListener (ContentListener* l)   { removeFrom (contentListeners, l); }
void CV_ListPanel::addReorderListener (ReorderListener* l)      { addTo (reorderListeners, l); }
void CV_ListPanel::removeReorderListener (ReorderListener* l)   { removeFrom (reorderListeners, l); }
void CV_ListPanel::addScrollListener (ScrollListener* l)        { addTo (scrollListeners, l); }
void CV_ListPanel::removeScrollListener (ScrollListener* l)     { removeFrom (scrollListeners, l); }
