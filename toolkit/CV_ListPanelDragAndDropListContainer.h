/*
    Hosts the reorder drags of list panels: a component around the list (or
    the page holding it) that draws the dragged picture and tells its
    listeners when a drag starts and ends. Message thread only.
*/
#pragma once

#include "CV_ListPanel.h"

class CV_ListPanel::DragAndDropListContainer : public juce::Component,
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
