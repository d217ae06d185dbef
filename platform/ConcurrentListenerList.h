/*
    A listener list for objects whose listeners are called on worker threads
    while the message thread adds and removes them.

    No lock is held while a listener is called: a call walks a copy of the
    list, so a listener that posts to the message thread and waits for it
    cannot deadlock against a message-thread add or remove of another
    listener. What a locked list gave stays true: remove() waits for a call
    of that same listener running on another thread, so once it returns the
    listener is never called again and may be deleted. (A listener must
    therefore not wait for the thread that is removing it.)

    As with the framework's list: each listener is held once, calls go from
    the last added to the first, a listener removed during a pass is not
    called any more in that pass, one added during a pass is not called in
    it, and a listener may remove itself or others from inside its call.
*/
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform
{

template <typename ListenerClass>
class ConcurrentListenerList
{
public:
    ConcurrentListenerList() = default;

    /** Adds the listener; null and listeners already held are ignored. */
    void add (ListenerClass* listener)
    {
        if (listener == nullptr)
            return;

        const std::lock_guard<std::mutex> sl (lock);

        if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
            listeners.push_back (listener);
    }

    /** Removes the listener and waits for its calls on other threads to return. */
    void remove (ListenerClass* listener)
    {
        std::unique_lock<std::mutex> sl (lock);
        listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
        waitForCallsLocked (sl, listener);
    }

    /** Removes every listener and waits for their calls on other threads to return. */
    void clear()
    {
        std::unique_lock<std::mutex> sl (lock);
        listeners.clear();
        waitForCallsLocked (sl, nullptr);
    }

    bool contains (ListenerClass* listener) const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
    }

    int size() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return (int) listeners.size();
    }

    /** Calls the function with each listener, from the last added to the first. */
    template <typename Callback>
    void call (Callback&& callback)
    {
        std::vector<ListenerClass*> pass;

        {
            const std::lock_guard<std::mutex> sl (lock);
            pass = listeners;
        }

        const auto thisThread = std::this_thread::get_id();

        for (auto it = pass.rbegin(); it != pass.rend(); ++it)
        {
            auto* listener = *it;

            {
                const std::lock_guard<std::mutex> sl (lock);

                if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
                    continue;

                running.push_back ({ listener, thisThread });
            }

            const ScopedCallEnd end { *this, listener, thisThread };
            callback (*listener);
        }
    }

private:
    struct RunningCall
    {
        ListenerClass* listener;
        std::thread::id thread;
    };

    struct ScopedCallEnd
    {
        ~ScopedCallEnd()
        {
            {
                const std::lock_guard<std::mutex> sl (owner.lock);
                auto& calls = owner.running;
                const auto found = std::find_if (calls.begin(), calls.end(), [this] (const RunningCall& c)
                {
                    return c.listener == listener && c.thread == thread;
                });

                if (found != calls.end())
                    calls.erase (found);
            }

            owner.callEnded.notify_all();
        }

        ConcurrentListenerList& owner;
        ListenerClass* listener;
        std::thread::id thread;
    };

    /** Waits while a call of the listener (of any, for null) runs on another
        thread; a call further up this thread's own stack cannot be waited for.
    */
    void waitForCallsLocked (std::unique_lock<std::mutex>& sl, ListenerClass* listener)
    {
        const auto thisThread = std::this_thread::get_id();

        callEnded.wait (sl, [&]
        {
            return std::none_of (running.begin(), running.end(), [&] (const RunningCall& c)
            {
                return (listener == nullptr || c.listener == listener) && c.thread != thisThread;
            });
        });
    }

    mutable std::mutex lock;
    std::condition_variable callEnded;
    std::vector<ListenerClass*> listeners;    // guarded by lock
    std::vector<RunningCall> running;         // guarded by lock

    ConcurrentListenerList (const ConcurrentListenerList&) = delete;
    ConcurrentListenerList& operator= (const ConcurrentListenerList&) = delete;
};

} // namespace platform
