/*
    The toolkit's scrolling list: any number of components (contents), each
    wrapped in an Item, laid out one after the other by a pluggable flex-box
    or grid description inside a viewport that scrolls by wheel and keyboard,
    without scroll bars. It reports clicks and double clicks on items, keeps
    at most one highlighted item, can insert header rows, and can let the
    user drag an item to another place (the owner then moves it).

    A drag does not scroll the list (a desktop list scrolls by its wheel, and
    a drag that scrolled would carry the control it started on along under
    the pointer, to be clicked at the release). The momentum handler is there
    for an owner that registers it for drags. Whatever moves the view under
    a press (the wheel, the keys, such a handler), the press then activates
    nothing at its release: neither its item nor the button it was made on.

    The panel owns its items, which delete their contents when told to. The
    owner changes the list through calls that say what changed, and the
    panel lays out the items from the first one changed on, once for any
    number of changes in a row: when the message loop next runs, or sooner
    when a place is read. Only the items near the view are shown, so that
    painting, finding what lies under the pointer and scrolling cost the same
    whatever the list's length; the item that holds the keyboard focus stays
    shown, and the Tab key scrolls the item it focuses into view.

    The nested types live in headers of their own, which include this one:
    CV_ListPanelItem.h, CV_ListPanelHeaderSection.h,
    CV_ListPanelLayoutDescriptor.h, CV_ListPanelListeners.h (the listener and
    Selectable interfaces) and CV_ListPanelDragAndDropListContainer.h. A file
    includes those whose types it uses.

    Message thread only.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "CV_ComponentWithInertiaHandler.h"
#include "CV_ViewportInertialHandler.h"
#include "CV_WeakListenerList.h"

#include <functional>
#include <memory>

class CV_ListPanel : public CV_ComponentWithInertiaHandler
{
public:
    class Item;
    class HeaderSection;
    class DragAndDropListContainer;

    struct LayoutDescriptor;

    enum Orientation
    {
        vertical = 0,
        horizontal = 1
    };

    //==============================================================================
    class Listener;
    class ContentListener;
    class ReorderListener;
    class ScrollListener;
    class Selectable;

    /** Where a dragged item would land: before or after an item, or nowhere. */
    struct DropPosition
    {
        Item* item = nullptr;
        bool before = true;
    };

    /** Finds the drop position from the dragged item, the pointer in the
        content and the items being laid out (all but the dragged one).
    */
    using DropPositionFunction = std::function<DropPosition (Item*, juce::Point<float>, const juce::Array<Item*>&)>;

    //==============================================================================
    /** A column of items 30 high with a margin of 4. */
    CV_ListPanel();
    explicit CV_ListPanel (LayoutDescriptor layout);
    ~CV_ListPanel() override;

    /** A single-line flex box in that direction; each item has the size as its
        flex basis, shrinks when it must and has the margin on all four sides.
    */
    static LayoutDescriptor flexList (juce::FlexBox::Direction direction, int itemSize, float margin);

    /** The same as a column. */
    static LayoutDescriptor flexList (int itemSize, float margin);

    /** Replaces the layout and lays the panel out again. */
    void setLayout (LayoutDescriptor layout);

    //==============================================================================
    /** Wraps the content in a new item at the index (at the end when the index
        is out of range) and tells the content listeners; the layout follows
        (see the class comment).
    */
    Item* insertItem (int index, juce::Component* content, bool ownsContent, bool selectable);

    /** Wraps the content in a new item at the end of the list. */
    Item* addItem (juce::Component* content, bool ownsContent, bool selectable);

    /** A selectable item that does not own its content. */
    Item* addItem (juce::Component* content);

    /** An item that owns its content. */
    Item* addOwnedItem (juce::Component* content, bool selectable);

    /** Appends a header row, owned and never highlighted. */
    Item* addHeader (const juce::String& text, juce::Colour textColour, juce::Colour backgroundColour, int key);

    /** Deletes the item at the index (and the content it owns). A reorder drag
        of it ends without a move.
    */
    void removeItem (int index);

    /** Moves an item so that it ends up at the index `to` (the last place when
        out of range).
    */
    void moveItem (int from, int to);

    /** Deletes every item (and the contents they own), tells the content
        listeners and lays out; nothing when the list is empty. A reorder drag
        in progress ends first, without a move.
    */
    void clear();

    int getNumItems() const noexcept                    { return items.size(); }

    /** The item at the index; nullptr when out of range. */
    Item* getItem (int index) const noexcept            { return items[index]; }

    /** The items in list order. */
    const juce::OwnedArray<Item>& getItems() const noexcept   { return items; }

    /** The item's index in the list; -1 when it is not one of its items. */
    int indexOf (const Item* item) const noexcept;

    /** The index of the item whose content it is; -1 when none. */
    int indexOfContent (const juce::Component* content) const;

    //==============================================================================
    /** Lays the items out over the panel's area and returns the content's length
        along the main axis. With false nothing moves: the length is measured only.
    */
    float layoutItems (bool apply);

    /** The content's length along the main axis, measured afresh. */
    float getContentLength()                            { return layoutItems (false); }

    void resized() override;
    void lookAndFeelChanged() override;

    /** Vertical or horizontal; lays the panel out again. */
    void setOrientation (Orientation newOrientation);
    bool isHorizontal() const noexcept                  { return orientation == horizontal; }
    bool isVertical() const noexcept                    { return orientation == vertical; }

    //==============================================================================
    /** Makes the item the highlighted one (nullptr for none). A non-selectable
        item or the current one changes nothing.
    */
    void setHighlightedItem (Item* item);
    Item* getHighlightedItem() const noexcept;
    int getHighlightedIndex() const noexcept            { return indexOf (getHighlightedItem()); }

    //==============================================================================
    /** Brings the item's leading edge to the start of the view. */
    void scrollToItem (int index);
    void scrollToContent (const juce::Component* content);

    /** Scrolls by as little as shows the whole item (its leading edge when it
        is longer than the view); nothing when it is in view already.
    */
    void keepItemInView (int index);

    /** Remembers the view position along the main axis and returns it. */
    int saveScrollPosition();
    void restoreScrollPosition();

    int getScrollPosition() const;
    void setScrollPosition (int position);

    /** The viewport showing the items; its view position may be set directly. */
    juce::Viewport& getViewport() noexcept;

    /** Up and Down scroll by a tenth of the view (Left and Right across it),
        or in navigation mode ask the listeners to move the highlight.
    */
    bool keyPressed (const juce::KeyPress&) override;

    /** The list's momentum scroller. The list does not register it for mouse
        events: an owner that wants drags to scroll the list does (on the
        panel, for every nested child); reorder drags pause it.
    */
    CV_ViewportInertialHandler* getInertiaHandler() override;

    //==============================================================================
    /** The container that runs reorder drags; nullptr for none. It must be an
        ancestor of the panel on screen.
    */
    void setDragContainer (DragAndDropListContainer* container);
    DragAndDropListContainer* getDragContainer() const noexcept;

    /** True from the start of a reorder drag to its drop or end. */
    bool isReordering() const noexcept;

    /** The item being dragged to another place; nullptr when none is. */
    Item* getDraggedItem() const noexcept;

    /** Where the dragged item would land among the others; -1 for nowhere yet. */
    int getDropIndex() const noexcept;

    /** Replaces the rule that finds where a dragged item would land; the
        default (an empty function) goes before the first item whose middle
        lies beyond the pointer, or after the last.
    */
    void setDropPositionFunction (DropPositionFunction function);

    //==============================================================================
    void addListener (Listener*);
    void removeListener (Listener*);
    void addContentListener (ContentListener*);
    void removeContentListener (ContentListener*);
    void addReorderListener (ReorderListener*);
    void removeReorderListener (ReorderListener*);
    void addScrollListener (ScrollListener*);
    void removeScrollListener (ScrollListener*);

    //==============================================================================
    /** Called after the listeners when an item is clicked. */
    std::function<void (CV_ListPanel&, Item&)> onItemClicked;

    /** A click on a selectable item highlights it. */
    bool highlightOnClick = false;

    /** A press shows the item's highlight for a moment. */
    bool pressFeedback = false;

    /** Up and Down ask the listeners to move the highlight instead of scrolling,
        unless the viewport itself has the keyboard focus.
    */
    bool navigationMode = false;

    /** The items may be dragged to another place (needs a drag container). */
    bool reorderEnabled = false;

    // Read at the next layout: call resized() after changing them.

    /** Lays out along an area at least longAreaLength long, so that items keep
        their size however many there are; otherwise in the panel's own length.
    */
    bool layoutInLongArea = true;
    float longAreaLength = 50000.0f;

    /** Narrows the content by the scroll-bar thickness + 3 when it overflows. */
    bool reserveScrollBarSpace = true;

    /** Space before the first and after the last item along the main axis. */
    float contentPadding = 0.0f;

    /** Copied into every item added. */
    juce::BorderSize<float> itemBorder;

private:
    class PressWatch;
    class ListViewport;
    class Reorderer;
    class Arranger;

    /** The gap of a reorder drag: an entry laid out before the item at the
        index among those laid out, where the dragged item would land.
    */
    struct Gap
    {
        int index = -1;
        Item* entry = nullptr;
    };

    void itemsChanged (int firstIndex);
    void renumber (int first, int last);
    void deleteAllItems();
    void repaintWithParent();
    void viewMoved (const juce::Rectangle<int>& visibleArea);
    void layOutNowIfPending();

    int getNumLaidOut() const noexcept;
    Item& getLaidOut (int index) const noexcept;
    Gap getGap() const noexcept;

    void itemClicked (Item&);
    void itemDoubleClicked (Item&);
    void dragStarted (Item&);
    void itemMoved (Item&, int from, int to);
    void navigate (bool down);

    Orientation orientation = vertical;
    int savedScrollPosition = 0;

    juce::OwnedArray<Item> items;
    juce::WeakReference<Item> highlightedItem;

    // The parts, in the order they are built; the panel deletes its items first.
    std::unique_ptr<PressWatch> pressWatch;
    std::unique_ptr<ListViewport> viewport;
    std::unique_ptr<Reorderer> reorderer;
    std::unique_ptr<Arranger> arranger;

    CV_WeakListenerList<Listener> listeners;
    CV_WeakListenerList<ContentListener> contentListeners;
    CV_WeakListenerList<ReorderListener> reorderListeners;
    CV_WeakListenerList<ScrollListener> scrollListeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_ListPanel)
};
