/*
 * Keeps weak references to the components whose drags are under way, and tells the registered
 * listeners when a drag starts and ends. isDragging answers from that set, which is added to on
 * start and emptied of the ended source, along with any deleted ones, on end.
 */
#include "CV_ListPanelDragAndDropListContainer.h"

CV_ListPanel::DragAndDropListContainer::DragAndDropListContainer() = default;
CV_ListPanel::DragAndDropListContainer::~DragAndDropListContainer() = default;

// A duplicate add is ignored, so each listener is called once per event.
void CV_ListPanel::DragAndDropListContainer::addListener (Listener* listener)      { listeners.addIfNotAlreadyThere (listener); }
void CV_ListPanel::DragAndDropListContainer::removeListener (Listener* listener)   { listeners.removeFirstMatchingValue (listener); }

// Walks backwards, from the last registered listener, and checks the size on each step so that
// removals during a call skip nothing already gone.
template <typename Callback>
void CV_ListPanel::DragAndDropListContainer::callListeners (Callback&& callback)
{
    // A listener may leave the list during the call.
    for (int i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            callback (*listeners.getUnchecked (i));
}

// A null source is never dragging, even while deleted sources leave null references in the set.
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

// Deleted sources are pruned on every end as well, so their entries do not build up.
void CV_ListPanel::DragAndDropListContainer::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& details)
{
    // Drags of deleted components end with their source gone.
    sources.removeIf ([&details] (const auto& s) { return s.get() == nullptr || s.get() == details.sourceComponent.get(); });
    callListeners ([&details] (Listener& l) { l.dragEnded (details); });
}
