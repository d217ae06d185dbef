/*
    The toolkit's scrolling list: any number of components (contents), each
    wrapped in an Item, laid out one after the other by a pluggable flex-box
    or grid description inside a viewport that scrolls by wheel and keyboard,
    without scroll bars.

    A drag does not scroll the list (a desktop list scrolls by its wheel, and
    a drag that scrolled would carry the control it started on along under
    the pointer, to be clicked at the release). The momentum handler is there
    for an owner that registers it for drags. Whatever moves the view under
    a press (the wheel, the keys, such a handler), the press then activates
    nothing at its release: neither its item nor the button it was made on.

    The panel owns its items; an item deletes its content with itself when
    told to. It reports clicks and double clicks on items, keeps at most one
    highlighted item, can insert header rows, and can let the user drag an
    item to another place (the owner applies the move to its own model).

    Long lists stay fast: adding items lays the panel out once, when the
    message loop next runs or at the next resized(), whichever comes first
    (an owner that sorts `items` in place calls resized() afterwards); the
    rows of a flex-box list are placed one after the other, in time linear
    in their number; and only the items within a view's length of the
    visible area are shown. A list built a slice at a time stays linear
    too: when items were only added at the end since the last layout, and
    that layout stacked its rows, the layout that follows the additions
    places the new items behind the last one and leaves the others where
    they are, to the places a layout of the whole list gives. Anything else
    (the panel's size, the settings below, an item gone, a reorder drag, the
    list passing the view's length) lays the whole list out again. For this
    an item's flex entry may depend on the layout area's position and
    breadth, and on the item, but not on the area's length along the list,
    which grows with it.
    Every item has its place at all times, but on Linux moving a component
    that is showing costs a round trip to the display, so the items out of
    reach stay hidden until the view comes near them; they are not the
    content's children meanwhile, so that painting the list, and finding
    what lies under the pointer, walk only the items near the view. The item that holds
    the keyboard focus always stays shown, and moving the focus with the Tab
    key scrolls the focused item into view.

    Message thread only.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "CV_CancellableLambdaInvoker.h"
#include "CV_ComponentWithInertiaHandler.h"
#include "CV_StackedFlexLayout.h"
#include "CV_ViewportInertialHandler.h"

#include <limits>
#include <optional>

class CV_ListPanel : public CV_ComponentWithInertiaHandler,
                     private juce::AsyncUpdater
{
public:
    class Item;

    //==============================================================================
    /** How the items are laid out: either a flex box or a grid, each made by a
        container factory for the layout area and an entry factory per item.
        The grid is used when its container factory is set.
    */
    struct LayoutDescriptor
    {
        using FlexBoxFactory  = std::function<juce::FlexBox (juce::Rectangle<float>)>;
        using FlexItemFactory = std::function<juce::FlexItem (Item&, juce::Rectangle<float>)>;
        using GridFactory     = std::function<juce::Grid (juce::Rectangle<float>)>;
        using GridItemFactory = std::function<juce::GridItem (Item&, juce::Rectangle<float>)>;

        LayoutDescriptor() = default;
        LayoutDescriptor (FlexBoxFactory container, FlexItemFactory item);

        /** A grid layout. */
        static LayoutDescriptor grid (GridFactory container, GridItemFactory item);

        FlexBoxFactory makeFlexBox;
        FlexItemFactory makeFlexItem;
        GridFactory makeGrid;
        GridItemFactory makeGridItem;
    };

    enum Orientation
    {
        vertical = 0,
        horizontal = 1
    };

    //==============================================================================
    /** Told about clicks, the highlight and navigation keys. Every call comes
        on the message thread, the last registered listener first. A listener
        deleted without being removed is skipped.
    */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void highlightChanged (CV_ListPanel&) {}
        virtual void itemDoubleClicked (CV_ListPanel&, Item&) {}
        virtual void itemClicked (CV_ListPanel&, Item&) = 0;

        /** Up or Down in navigation mode: the item the user asks for. The panel
            leaves the highlight alone; when the listener highlights the target,
            the panel scrolls it into view.
        */
        virtual void navigationRequested (CV_ListPanel&, Item* /*target*/) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Told when items come and go; message thread, last registered first. */
    class ContentListener
    {
    public:
        virtual ~ContentListener() = default;

        virtual void itemAdded (CV_ListPanel&, Item&) {}
        virtual void cleared (CV_ListPanel&) {}

        /** After every addition and after a clear. */
        virtual void contentChanged (CV_ListPanel&) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ContentListener)
    };

    /** Told about drag-and-drop reordering; message thread, last registered first. */
    class ReorderListener
    {
    public:
        virtual ~ReorderListener() = default;

        virtual void dragStarted (CV_ListPanel&, Item&) {}

        /** The user dropped the item: `from` is its index in the list before the
            drag, `to` the index among the other items before which it goes
            (their number for the end). The panel's order is unchanged: the
            owner rearranges its model and the panel.
        */
        virtual void itemMoved (CV_ListPanel&, Item&, int from, int to) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ReorderListener)
    };

    /** Told whenever the visible part of the content changes; message thread,
        last registered first.
    */
    class ScrollListener
    {
    public:
        virtual ~ScrollListener() = default;

        virtual void visibleAreaChanged (CV_ListPanel&, const juce::Rectangle<int>& visibleArea) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ScrollListener)
    };

    /** A content that shows whether its item is highlighted implements this;
        called on the message thread when the highlight comes or goes.
    */
    class Selectable
    {
    public:
        virtual ~Selectable() = default;
        virtual void setSelected (bool isSelected) = 0;
    };

    //==============================================================================
    /** One entry of the list: a component holding the content, inset by a border.

        A click counts where the item itself is hit: a content that should pass
        clicks to its item lets them through with
        setInterceptsMouseClicks (false, true), while its buttons keep theirs.
        A reorder drag may start anywhere on the item, or only on its drag
        handle when it has one.
    */
    class Item : public juce::Component
    {
    public:
        Item (juce::Component* content, bool ownsContent, CV_ListPanel& owner, bool selectable);
        ~Item() override;

        /** Press feedback: shows the highlight for a moment, when the panel gives feedback. */
        void highlight();

        /** Makes this the highlighted item when it is selectable and not highlighted yet. */
        void select();

        bool isHighlighted() const;
        bool isPressed() const noexcept                     { return pressed; }
        bool isSelectable() const noexcept                  { return selectable; }
        juce::Component* getContent() const noexcept        { return content; }
        CV_ListPanel& getOwner() const noexcept             { return owner; }

        void setBorder (juce::BorderSize<float> newBorder);
        juce::BorderSize<float> getBorder() const noexcept  { return border; }

        /** Reorder drags start only on this component (or inside it) while it exists. */
        void setDragHandle (juce::Component* handle)        { dragHandle = handle; }
        juce::Component* getDragHandle() const noexcept     { return dragHandle.get(); }

        /** The fill of the highlighted or pressed item. */
        void setHighlightColour (juce::Colour colour);
        juce::Colour getHighlightColour() const noexcept    { return highlightColour; }

        /** The wrapped component. */
        juce::Component* const content;

        //==============================================================================
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        void focusOfChildComponentChanged (FocusChangeType) override;

        /** How far, in pixels, a press may travel and still be a click. */
        static constexpr int clickDistanceLimit = 20;

        /** How long, in milliseconds, the press feedback shows. */
        static constexpr int pressFeedbackDuration = 250;

    private:
        bool takesMouseEvent (const juce::MouseEvent&) const;

        const bool ownsContent;
        CV_ListPanel& owner;
        const bool selectable;
        bool pressed = false;
        juce::Colour highlightColour { juce::Colours::transparentWhite };
        juce::WeakReference<juce::Component> dragHandle;
        juce::BorderSize<float> border;
        juce::WeakReference<CV_CancellableLambdaInvoker> pressTimer;
        juce::Component::SafePointer<juce::Component> contentWatch;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Item)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Item)
    };

    //==============================================================================
    /** A header row: the title on the left fifth, a thin rule across the row.
        Its key is kept for the owner, which sorts rows by it.
    */
    class HeaderSection : public juce::Component
    {
    public:
        HeaderSection (const juce::String& text, juce::Colour textColour, juce::Colour backgroundColour, int key);
        ~HeaderSection() override;

        juce::String getText() const                        { return label.getText(); }
        juce::Colour getTextColour() const                  { return label.findColour (juce::Label::textColourId); }
        juce::Colour getBackgroundColour() const            { return label.findColour (juce::Label::backgroundColourId); }
        int getSortKey() const noexcept                     { return key; }

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::Label label;

        /** The rule's colour, drawn at half opacity; the text colour at first. */
        juce::Colour lineColour { juce::Colours::black };

    private:
        int key;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderSection)
    };

    //==============================================================================
    /** Hosts reorder drags: a component around the list (or the page holding
        it) that draws the dragged picture and tells its listeners when a drag
        starts and ends.
    */
    class DragAndDropListContainer : public juce::Component,
                                     public juce::DragAndDropContainer
    {
    public:
        /** Called on the message thread, the last registered first. */
        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void dragStarted (const juce::DragAndDropTarget::SourceDetails&) {}
            virtual void dragEnded (const juce::DragAndDropTarget::SourceDetails&) {}
        };

        DragAndDropListContainer();
        ~DragAndDropListContainer() override;

        void addListener (Listener*);
        void removeListener (Listener*);

        /** True from the start of a drag of that component to its end. */
        bool isDragging (const juce::Component* source) const;

    protected:
        void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override;
        void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;

    private:
        template <typename Callback>
        void callListeners (Callback&& callback);

        juce::Array<Listener*> listeners;
        juce::Array<juce::WeakReference<juce::Component>> sources;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragAndDropListContainer)
    };

    //==============================================================================
    /** The component inside the viewport that holds the items; the drop target
        of reorder drags.
    */
    class Content : public juce::Component,
                    public juce::DragAndDropTarget
    {
    public:
        explicit Content (CV_ListPanel& owner);

        bool isInterestedInDragSource (const SourceDetails&) override;
        void itemDragMove (const SourceDetails&) override;
        void itemDropped (const SourceDetails&) override;

    private:
        CV_ListPanel& owner;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
    };

    /** The panel's viewport: tells the panel's scroll listeners where it looks. */
    class ViewportThatNotifies : public juce::Viewport
    {
    public:
        explicit ViewportThatNotifies (CV_ListPanel& owner);
        void visibleAreaChanged (const juce::Rectangle<int>&) override;

    private:
        CV_ListPanel& owner;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewportThatNotifies)
    };

    //==============================================================================
    /** Where a dragged item would land: before or after an item, or nowhere. */
    struct DropPosition
    {
        Item* item = nullptr;
        bool before = true;
    };

    /** The state of a reorder drag. While one runs the panel lays out a working
        copy of its order without the dragged item, with a gap where it would land.
    */
    class DragAndDropListHandler : public DragAndDropListContainer::Listener
    {
    public:
        explicit DragAndDropListHandler (CV_ListPanel& owner);
        ~DragAndDropListHandler() override;

        bool isActive() const noexcept                                  { return active; }
        int getDropIndex() const noexcept                               { return dropIndex; }
        const juce::Array<Item*>& getWorkingOrder() const noexcept      { return workingOrder; }
        Item* getDraggedItem() const;

        /** The drop position for a point in the content; the default rule when
            no function is set.
        */
        DropPosition getDropPosition (Item* dragged, juce::Point<float> positionInContent) const;

        /** Replaces the rule that finds the drop position for (dragged item,
            pointer in the content, items being laid out).
        */
        std::function<DropPosition (Item*, juce::Point<float>, const juce::Array<Item*>&)> dropPositionFunction;

        void dragEnded (const juce::DragAndDropTarget::SourceDetails&) override;

    private:
        friend class CV_ListPanel;
        friend class Item;
        friend class Content;

        struct HiddenItem
        {
            Item* item;
            int index;
        };

        void start (Item& dragged, const juce::MouseInputSource& source);
        void moveTo (juce::Point<float> positionInContent);
        void drop (Item* dragged, juce::Point<float> positionInContent);
        void end (bool layOut = true);
        void itemDeleted (Item& item);
        void setDropIndex (int newIndex);
        void attachTo (DragAndDropListContainer* container);

        juce::Array<Item*> workingOrder;
        juce::Array<HiddenItem> hiddenItems;
        int dropIndex = -1;
        bool active = false;
        bool useWorkingOrder = false;
        CV_ListPanel& owner;
        std::unique_ptr<Item> placeholder;
        juce::Component::SafePointer<DragAndDropListContainer> container;

        JUCE_DECLARE_NON_COPYABLE (DragAndDropListHandler)
    };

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
    /** Wraps the content in a new item at the end of the list and tells the
        content listeners; the layout follows (see the class comment).
    */
    Item* addItem (juce::Component* content, bool ownsContent, bool selectable);

    /** A selectable item that does not own its content. */
    Item* addItem (juce::Component* content);

    /** An item that owns its content. */
    Item* addOwnedItem (juce::Component* content, bool selectable);

    /** Appends a header row, owned and never highlighted. */
    Item* addHeader (const juce::String& text, juce::Colour textColour, juce::Colour backgroundColour, int key);

    /** Deletes every item (and the contents they own), tells the content
        listeners and lays out; nothing when the list is empty. A reorder drag
        in progress ends first, without a move.
    */
    void clear();

    juce::OwnedArray<Item>& getItems() noexcept         { return items; }
    int getNumItems() const noexcept                    { return items.size(); }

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
    Item* getHighlightedItem() const noexcept           { return highlightedItem.get(); }
    int getHighlightedIndex() const noexcept            { return items.indexOf (highlightedItem.get()); }
    int indexOfContent (const juce::Component* content) const;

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

    /** Up and Down scroll by a tenth of the view (Left and Right across it),
        or in navigation mode ask the listeners to move the highlight.
    */
    bool keyPressed (const juce::KeyPress&) override;

    /** The list's momentum scroller. The list does not register it for mouse
        events: an owner that wants drags to scroll the list does (on the
        panel, for every nested child); reorder drags pause it.
    */
    CV_ViewportInertialHandler* getInertiaHandler() override  { return &inertialHandler; }

    //==============================================================================
    /** The container that runs reorder drags; nullptr for none. It must be an
        ancestor of the panel on screen.
    */
    void setDragContainer (DragAndDropListContainer* container);
    DragAndDropListContainer* getDragContainer() const noexcept     { return dragAndDropHandler.container.getComponent(); }

    DragAndDropListHandler& getDragAndDropHandler() noexcept        { return dragAndDropHandler; }
    const DragAndDropListHandler& getDragAndDropHandler() const noexcept { return dragAndDropHandler; }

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
    friend class Item;
    friend class Content;
    friend class DragAndDropListHandler;

    //==============================================================================
    /** Follows each press on the list's content. Once the view moves under a
        pointer that is down, what lies under it is no longer what was
        pressed: the press is called off, so that its release clicks neither
        its item nor the button it was made on. The framework's button still
        hears the release; it is kept out of its pressed state, which is what
        makes a release a click. Mouse events and view moves come on the
        message thread.
    */
    class PressWatch : public juce::MouseListener
    {
    public:
        explicit PressWatch (CV_ListPanel& owner);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        /** The view moved: calls off the press that is down, if any. */
        void viewMoved();

        /** True from the view's move to the release of the press it called off. */
        bool isCalledOff() const noexcept                { return calledOff; }

    private:
        void callOff();

        CV_ListPanel& owner;
        bool down = false;
        bool calledOff = false;
        juce::Point<int> viewAtPress;
        juce::WeakReference<juce::Component> pressed;

        JUCE_DECLARE_NON_COPYABLE (PressWatch)
    };

    /** The length of a list, gathered entry by entry: from the leading margin
        of the entry that starts first to the trailing margin of the entry
        that ends last, plus the padding at both ends.
    */
    struct Extent
    {
        template <typename Entry>
        void add (const Entry& entry, bool verticalList);

        template <typename Entry>
        static float measure (const juce::Array<Entry>& entries, bool verticalList, float padding);

        float getLength (float padding) const;

        bool isEmpty = true;
        float start = std::numeric_limits<float>::max(), end = 0.0f, startMargin = 0.0f, endMargin = 0.0f;
    };

    /** One pass over stacked rows as it ended: the line they were placed on,
        the length they measure and how many there were.
    */
    struct StackedPass
    {
        CV_StackedFlexLayout::Line line;
        Extent extent;
        int count = 0;
    };

    /** What the panel's size and settings were at a layout. */
    struct LayoutSettings
    {
        bool operator== (const LayoutSettings&) const;

        juce::Rectangle<int> bounds;
        Orientation orientation;
        float contentPadding;
        bool layoutInLongArea, reserveScrollBarSpace;
        int scrollBarThickness;
    };

    /** Where the last layout left a list of stacked rows: the items added
        after it are placed behind the last one from there. Its measuring
        pass ran in the panel's area, its placing pass in the content's,
        narrower by the scroll bar's room when the list overflows.
    */
    struct StackedEnd
    {
        LayoutSettings settings;
        bool overflows;
        juce::Rectangle<float> placingArea;
        juce::WeakReference<Item> lastItem;
        int changeCount;
        StackedPass measuring, placing;
    };

    template <typename ListenerType, typename Callback>
    void callListeners (juce::Array<juce::WeakReference<ListenerType>>& list, Callback&& callback);

    void handleAsyncUpdate() override;
    bool layOutAddedItems();
    bool placeAddedItems (StackedPass& pass, int end, juce::Rectangle<float> area, bool apply);
    LayoutSettings getLayoutSettings();
    bool overflows (float length) const;
    juce::Rectangle<int> getContentBounds (juce::Rectangle<float> area, float length, bool overflowing);
    void repaintWithParent();
    void showItemsNearTheView (int firstIndex = 0);
    void setItemShown (Item& item, bool shouldBeShown);
    void layOutNowIfPending();
    juce::Rectangle<float> getLayoutArea() const;
    juce::FlexItem makeFlexEntry (Item& item, juce::Rectangle<float> area, bool apply) const;
    float performLayout (juce::Rectangle<float> area, bool apply, std::optional<StackedPass>* stackedPass = nullptr);
    juce::Array<Item*> getItemsBeingLaidOut() const;
    void itemClicked (Item&);
    void itemDoubleClicked (Item&);
    void navigate (bool down);
    void itemGoing (Item&);
    void deleteAllItems();

    int savedScrollPosition = 0;
    LayoutDescriptor layoutDescriptor;
    Orientation orientation = vertical;

    // Before the items and the reorder handler's placeholder, which tell the
    // panel when they go, up to its very end. The count goes up with every
    // item deleted and every whole layout: a kept end holds while it stays.
    std::optional<StackedEnd> stackedEnd;
    int changeCount = 0;

    // Before the viewport, which tells it of moves from its own construction on.
    PressWatch pressWatch;
    Content content;

    // A hidden child of the content, at its origin, holding the items out of
    // the view's reach: the framework walks every child of a component when
    // it paints it, clips it or finds what lies under the pointer, so only
    // the items near the view are the content's own children. Items keep
    // their bounds in the content's coordinates either way.
    juce::Component shelf;

public:
    /** The viewport showing the items; its view position may be set directly. */
    ViewportThatNotifies viewport;

private:
    CV_ViewportInertialHandler inertialHandler;
    juce::WeakReference<Item> highlightedItem;
    DragAndDropListHandler dragAndDropHandler;

public:
    /** The items in list order. An owner may reorder them in place and then
        call resized().
    */
    juce::OwnedArray<Item> items;

private:
    juce::Array<juce::WeakReference<Listener>> listeners;
    juce::Array<juce::WeakReference<ContentListener>> contentListeners;
    juce::Array<juce::WeakReference<ReorderListener>> reorderListeners;
    juce::Array<juce::WeakReference<ScrollListener>> scrollListeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_ListPanel)
};
