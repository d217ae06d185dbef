/*
    A list panel's viewport, with the content it shows and the shelf that
    holds the rows away from the view.

    Every item has its place at all times, but on Linux moving a component
    that is showing costs a round trip to the display, and the framework
    walks every child of a component when it paints it, clips it or finds
    what lies under the pointer. So only the items within a view's length of
    the visible area are the content's children and shown; the others wait,
    hidden, on a shelf (a hidden child of the content, at its origin, so
    that they keep their bounds in the content's coordinates). A component
    leaving its parent is looked for among its siblings, so the shelf keeps
    its items in small groups. When the view moves, the items near it are
    found by binary search in the panel's layout, and only those that come
    or go move between the shelf and the content: a scroll costs the same
    whatever the list's length. The item that holds the keyboard focus, and
    the one a reorder drag took away, stay on the content.

    The content is the drop target of reorder drags, and the viewport owns
    the panel's momentum scroller. Private to the panel; message thread only.
*/
#pragma once

#include "CV_ListPanel.h"

#include <vector>

class CV_ListPanel::ListViewport : public juce::Viewport
{
public:
    explicit ListViewport (CV_ListPanel& owner);
    ~ListViewport() override;

    juce::Component& getContent() noexcept                      { return content; }
    CV_ViewportInertialHandler& getInertialHandler() noexcept   { return inertialHandler; }

    /** A new item, which waits on the shelf until the view comes near it. */
    void addItem (Item&);

    /** An item leaving the panel, taken off the content or the shelf. */
    void removeItem (Item&);

    /** Takes every item off, in time linear in their number. */
    void removeAllItems();

    /** The content's bounds after a layout of the whole list; the view
        scrolls along the main axis exactly when the content overflows.
    */
    void setContentBounds (juce::Rectangle<int> bounds, bool overflowing);

    /** The content's new size after part of the list was laid out; the view
        stays where it is.
    */
    void setContentSize (juce::Rectangle<int> bounds);

    /** The room kept for a scroll bar: the look-and-feel's thickness, and 3. */
    int getScrollBarRoom();

    //==============================================================================
    /** The view position along the main axis; setting it brings the other to 0. */
    int getScrollPosition() const;
    void setScrollPosition (int position);

    /** Brings the leading edge of the bounds to the start of the view along
        the main axis; the other position stays.
    */
    void scrollToStartOf (juce::Rectangle<int> bounds);

    /** Scrolls along the main axis by as little as shows the bounds whole
        (their leading edge when longer than the view).
    */
    void keepInView (juce::Rectangle<int> bounds);

    /** Up or Down moves the view by a tenth of its height, Left or Right by a
        tenth of its width.
    */
    void scrollByTenth (const juce::KeyPress& key);

    /** Shows the items within a view's length of the visible area and
        shelves those that left it.
    */
    void showItemsNearTheView();

    void visibleAreaChanged (const juce::Rectangle<int>&) override;

private:
    /** Holds the items, the drop target of reorder drags. */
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

        JUCE_DECLARE_NON_COPYABLE (Content)
    };

    /** The items away from the view, hidden, in groups of a few. */
    class Shelf
    {
    public:
        explicit Shelf (juce::Component& content);
        ~Shelf();

        /** Puts a hidden item in a group with room (nothing when it is on the shelf). */
        void put (Item&);

        /** Takes the item off the shelf (nothing when it is not on it). */
        void take (Item&);

        /** Takes every item off. */
        void clear();

        bool holds (const Item&) const;

    private:
        static constexpr int groupSize = 64;

        juce::Component root;
        juce::OwnedArray<juce::Component> groups;
        std::vector<juce::Component*> withRoom;

        JUCE_DECLARE_NON_COPYABLE (Shelf)
    };

    Item* findFocusedItem() const;
    void show (Item&);
    void hide (Item&);

    CV_ListPanel& owner;
    Content content;
    Shelf shelf;
    CV_ViewportInertialHandler inertialHandler;

    // The items on the content, shown (or hidden while a reorder drags it).
    std::vector<Item*> shown;

    JUCE_DECLARE_NON_COPYABLE (ListViewport)
};
