/*
    Listeners that may be deleted without being removed: each is held by a
    weak reference and skipped once it is gone, and held once however often
    it is added. Calls go from the last added to the first. During a call a
    listener may remove itself or others, which are then skipped, or delete
    the component that owns the list, which ends the call.

    Message thread only.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

template <typename ListenerType>
class CV_WeakListenerList
{
public:
    void add (ListenerType* listener)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        forgetDeleted();

        if (listener != nullptr && ! contains (listener))
            listeners.add (listener);
    }

    void remove (ListenerType* listener)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        listeners.removeIf ([listener] (const auto& entry) { return entry.get() == nullptr || entry.get() == listener; });
    }

    bool contains (const ListenerType* listener) const
    {
        for (const auto& entry : listeners)
            if (entry.get() == listener)
                return true;

        return false;
    }

    /** Calls the function with every listener, the last added first, as long
        as the owner exists.
    */
    template <typename Callback>
    void call (juce::Component& owner, Callback&& callback)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        const juce::Component::SafePointer<juce::Component> ownerWatch (&owner);
        const auto snapshot = listeners;

        for (int i = snapshot.size(); --i >= 0;)
        {
            if (ownerWatch == nullptr)
                return;

            if (auto* listener = snapshot.getReference (i).get())
                if (contains (listener))
                    callback (*listener);
        }
    }

private:
    void forgetDeleted()
    {
        listeners.removeIf ([] (const auto& entry) { return entry.get() == nullptr; });
    }

    juce::Array<juce::WeakReference<ListenerType>> listeners;
};
