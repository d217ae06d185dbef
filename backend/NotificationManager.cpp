#include "NotificationManager.h"

NotificationManager::Notification::Notification (juce::String idToUse, juce::String titleToUse,
                                                 juce::String textToUse, std::function<void()> actionToUse)
    : id (std::move (idToUse)),
      title (std::move (titleToUse)),
      text (std::move (textToUse)),
      time (juce::Time::currentTimeMillis()),
      action (std::move (actionToUse))
{
}

//==============================================================================
NotificationManager::NotificationManager()
{
    // Made here, on one thread, so that workers posting calls later only copy
    // the shared reference and never race to create it.
    selfReference = this;
    startTimer (changeCheckIntervalMs);
}

NotificationManager::~NotificationManager()
{
    masterReference.clear();
    stopTimer();
    cancelPendingUpdate();

    const juce::ScopedLock sl (lock);
    notifications.clear();
    listedIds.clear();
}

//==============================================================================
void NotificationManager::addNotification (juce::String id, juce::String title, juce::String text,
                                           std::function<void()> action)
{
    Notification::Ptr added;

    {
        const juce::ScopedLock sl (lock);

        if (! listedIds.insert (id).second)
            return;

        // Unread, it is in order after unread ones only.
        if (auto* last = notifications.getLast().get(); last != nullptr && last->read)
            inOrder = false;

        added = new Notification (std::move (id), std::move (title), std::move (text), std::move (action));
        notifications.add (added);
    }

    postToListeners (added, [] (Listener& l, NotificationManager* m, Notification* n) { l.notificationAdded (m, n); });
}

void NotificationManager::readNotification (Notification* notification)
{
    Notification::Ptr marked;

    {
        const juce::ScopedLock sl (lock);

        // Only a listed notification is touched: a pointer a view kept from an
        // older list may no longer be valid.
        if (notification != nullptr && notifications.contains (notification)
             && ! notification->read.exchange (true))
            marked = notification;

        if (marked == nullptr)
            return;

        inOrder = false;
    }

    postToListeners (marked, [] (Listener& l, NotificationManager* m, Notification* n) { l.notificationRead (m, n); });
}

void NotificationManager::removeNotification (const juce::String& id)
{
    Notification::Ptr removed;   // released outside the lock

    {
        const juce::ScopedLock sl (lock);

        // Taking one out leaves the rest in order.
        if (listedIds.erase (id) > 0)
        {
            for (int i = 0; i < notifications.size(); ++i)
            {
                if (notifications.getObjectPointerUnchecked (i)->id == id)
                {
                    removed = notifications.removeAndReturn (i);
                    break;
                }
            }
        }
    }

    changed = true;
}

void NotificationManager::clearNotifications()
{
    NotificationList removed;

    {
        const juce::ScopedLock sl (lock);
        removed.swapWith (notifications);
        listedIds.clear();
        inOrder = true;
    }

    changed = true;
}

NotificationManager::NotificationList NotificationManager::getNotifications() const
{
    const juce::ScopedLock sl (lock);
    sortLocked();
    return notifications;
}

int NotificationManager::getNumUnread() const
{
    const juce::ScopedLock sl (lock);
    int unread = 0;

    for (auto* n : notifications)
        if (! n->read)
            ++unread;

    return unread;
}

void NotificationManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void NotificationManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
void NotificationManager::timerCallback()
{
    if (changed.exchange (false))
        triggerAsyncUpdate();
}

void NotificationManager::handleAsyncUpdate()
{
    listeners.call ([this] (Listener& l) { l.notificationsChanged (this); });
}

void NotificationManager::sortLocked() const
{
    // Stable: notifications with the same read flag keep the order they came in.
    if (! inOrder && notifications.size() > 1)
    {
        ReadFlagSorter sorter;
        notifications.sort (sorter, true);
    }

    inOrder = true;
}

bool NotificationManager::isListed (const Notification* notification) const
{
    const juce::ScopedLock sl (lock);
    return notifications.contains (notification);
}

template <typename Callback>
void NotificationManager::postToListeners (Notification::Ptr notification, Callback callback)
{
    // The call holds the manager weakly and the notification by reference, so
    // neither can dangle when it runs; a notification removed in the meantime
    // is no news any more.
    juce::MessageManager::callAsync ([weakManager = selfReference, notification, callback]
    {
        auto* manager = weakManager.get();

        if (manager == nullptr || ! manager->isListed (notification.get()))
            return;

        manager->listeners.call ([&] (Listener& l) { callback (l, manager, notification.get()); });
    });
}
