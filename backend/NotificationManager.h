/*
    Keeps the application's in-app notifications: a list, held only in
    memory, of short messages with a title, a text, the time they were added,
    a read flag and an optional action.

    Notifications are added and removed on whichever thread refreshes the
    products (often the login worker) while views read the list on the
    message thread, so the list is guarded and handed out as a copy. A
    refresh adds and removes one notification per product: each change
    costs the same however long the list is, and the list is put in order
    once, when it is next read, rather than after every change.
    Notifications are reference-counted: a view that keeps one keeps it
    alive, even after it has left the list.

    Listeners are called on the message thread only: notificationAdded and
    notificationRead through posted calls, which are skipped when their
    notification has left the list or the manager is gone by the time they
    run; notificationsChanged at the first 2000 ms check after a removal.
*/
#pragma once

#include <atomic>
#include <functional>
#include <unordered_set>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

class NotificationManager : private juce::Timer,
                            private juce::AsyncUpdater
{
public:
    class Notification : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Notification>;

        Notification (juce::String id, juce::String title, juce::String text,
                      std::function<void()> action);

        const juce::String id;
        const juce::String title;
        const juce::String text;

        /** When it was added, in milliseconds since 1970 (UTC). */
        const juce::int64 time;

        /** Run by the view when the user chooses the notification; may be empty. */
        const std::function<void()> action;

        /** Set once by readNotification, never cleared. */
        std::atomic<bool> read { false };

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Notification)
    };

    using NotificationList = juce::ReferenceCountedArray<Notification>;

    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void notificationAdded (NotificationManager* /*manager*/, Notification* /*notification*/) {}
        virtual void notificationRead (NotificationManager* /*manager*/, Notification* /*notification*/) {}
        virtual void notificationsChanged (NotificationManager* /*manager*/) {}
    };

    /** Starts with an empty list and the change flag set, so that the first
        check, 2000 ms on, reports a change.
    */
    NotificationManager();
    ~NotificationManager() override;

    /** Adds a notification unless one with this id (case-sensitive) is listed.
        Callable from any thread.
    */
    void addNotification (juce::String id, juce::String title, juce::String text,
                          std::function<void()> action);

    /** Marks a listed notification read, once. A notification that is not in
        the list is left alone.
    */
    void readNotification (Notification* notification);

    /** Removes the notification with this id, if any, and marks the list
        changed either way. Callable from any thread.
    */
    void removeNotification (const juce::String& id);

    /** Removes every notification and marks the list changed. */
    void clearNotifications();

    /** A copy of the list in display order: unread before read. */
    NotificationList getNotifications() const;

    int getNumUnread() const;

    /** Listeners are added and removed on the message thread. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    static constexpr int changeCheckIntervalMs = 2000;

private:
    /** Ranks unread before read; nothing else decides. */
    struct ReadFlagSorter
    {
        static int compareElements (const Notification* a, const Notification* b) noexcept
        {
            const bool aRead = a->read, bRead = b->read;
            return aRead == bRead ? 0 : (aRead ? 1 : -1);
        }
    };

    void timerCallback() override;
    void handleAsyncUpdate() override;

    /** Puts the list in display order, if a change has left it out of order. */
    void sortLocked() const;
    bool isListed (const Notification* notification) const;

    template <typename Callback>
    void postToListeners (Notification::Ptr notification, Callback callback);

    juce::CriticalSection lock;
    mutable NotificationList notifications;        // guarded by lock
    std::unordered_set<juce::String> listedIds;    // guarded by lock
    mutable bool inOrder = true;                   // guarded by lock
    std::atomic<bool> changed { true };
    juce::ListenerList<Listener> listeners;
    juce::WeakReference<NotificationManager> selfReference;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NotificationManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationManager)
};
