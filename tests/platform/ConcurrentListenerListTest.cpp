#include "ConcurrentListenerList.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
    struct Listener
    {
        explicit Listener (int idToUse) : id (idToUse) {}
        int id;
    };

    using List = platform::ConcurrentListenerList<Listener>;
}

TEST (ConcurrentListenerList, CallsLastAddedFirstAndFollowsChangesMadeDuringAPass)
{
    List list;
    Listener a (1), b (2), c (3), d (4);
    list.add (&a);
    list.add (&b);
    list.add (&b);
    list.add (nullptr);
    list.add (&c);
    EXPECT_EQ (list.size(), 3);

    std::vector<int> heard;
    list.call ([&] (Listener& l)
    {
        heard.push_back (l.id);

        if (l.id == 3)
        {
            list.remove (&c);    // itself: no waiting for its own call
            list.remove (&a);    // not reached yet: skipped
            list.add (&d);       // added during the pass: not called in it
        }
    });

    EXPECT_EQ (heard, (std::vector<int> { 3, 2 }));

    heard.clear();
    list.call ([&] (Listener& l) { heard.push_back (l.id); });
    EXPECT_EQ (heard, (std::vector<int> { 4, 2 }));
}

// A call that waits for another thread must not keep that thread from
// removing another listener; removing the listener being called waits for
// its call to end, so that it is never called after remove() returns.
TEST (ConcurrentListenerList, RemovingWaitsOnlyForACallOfThatListener)
{
    List list;
    Listener slow (1), other (2);
    list.add (&other);
    list.add (&slow);

    juce::WaitableEvent entered, release;
    std::thread caller ([&]
    {
        list.call ([&] (Listener& l)
        {
            if (l.id == 1)
            {
                entered.signal();
                release.wait (10000);
            }
        });
    });

    ASSERT_TRUE (entered.wait (5000));

    // Another listener goes at once, although the call is still running.
    std::atomic<bool> otherRemoved { false };
    std::thread removeOther ([&] { list.remove (&other); otherRemoved = true; });
    removeOther.join();
    EXPECT_TRUE (otherRemoved);

    std::atomic<bool> slowRemoved { false };
    std::thread removeSlow ([&] { list.remove (&slow); slowRemoved = true; });
    juce::Thread::sleep (200);
    EXPECT_FALSE (slowRemoved) << "removed while its call was still running";

    release.signal();
    removeSlow.join();
    caller.join();
    EXPECT_TRUE (slowRemoved);
    EXPECT_EQ (list.size(), 0);
}
