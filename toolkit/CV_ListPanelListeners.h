/*
    The interfaces through which a list panel tells others what happens to
    it, and the one a content implements to show its item's highlight.
*/
#pragma once

#include "CV_ListPanel.h"

/** Told about clicks, the highlight and navigation keys. Every call comes
    on the message thread, the last registered listener first. A listener
    deleted without being removed is skipped.
*/
class CV_ListPanel::Listener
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
class CV_ListPanel::ContentListener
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
class CV_ListPanel::ReorderListener
{
public:
    virtual ~ReorderListener() = default;

    virtual void dragStarted (CV_ListPanel&, Item&) {}

    /** The user dropped the item: `from` is its index in the list before the
        drag, `to` the index among the other items before which it goes
        (their number for the end). The panel's order is unchanged: the
        owner rearranges its model and the panel (moveItem).
    */
    virtual void itemMoved (CV_ListPanel&, Item&, int from, int to) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ReorderListener)
};

/** Told whenever the visible part of the content changes; message thread,
    last registered first.
*/
class CV_ListPanel::ScrollListener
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
class CV_ListPanel::Selectable
{
public:
    virtual ~Selectable() = default;
    virtual void setSelected (bool isSelected) = 0;
};
