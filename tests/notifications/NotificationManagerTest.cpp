#include "MessagePump.h"
#include "NotificationManager.h"

#include <gtest/gtest.h>
#include <thread>

using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    // Records what reaches the listeners, on the message thread.
    struct Recorder : public NotificationManager::Listener
    {
        void notificationAdded (NotificationManager* m, NotificationManager::Notification* n) override
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            EXPECT_EQ (m, expectedManager);
            added.add (n->id);
        }

        void notificationRead (NotificationManager* m, NotificationManager::Notification* n) override
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            EXPECT_EQ (m, expectedManager);
            EXPECT_TRUE (n->read);
            read.add (n->id);
        }

        void notificationsChanged (NotificationManager* m) override
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            EXPECT_EQ (m, expectedManager);
            ++changes;
        }

        NotificationManager* expectedManager = nullptr;
        juce::StringArray added, read;
        int changes = 0;
    };

    juce::StringArray idsOf (const NotificationManager::NotificationList& list)
    {
        juce::StringArray ids;

        for (auto* n : list)
            ids.add (n->id);

        return ids;
    }

    NotificationManager::Notification* find (NotificationManager& manager, const juce::String& id)
    {
        for (auto* n : manager.getNotifications())
            if (n->id == id)
                return n;

        return nullptr;
    }

    class NotificationManagerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            recorder.expectedManager = &manager;
            manager.addListener (&recorder);
        }

        void TearDown() override
        {
            manager.removeListener (&recorder);
        }

        NotificationManager manager;
        Recorder recorder;
    };
}

TEST_F (NotificationManagerTest, DuplicateIdAddsNothingAndPostsNothing)
{
    EXPECT_EQ (manager.getNumUnread(), 0);
    EXPECT_TRUE (manager.getNotifications().isEmpty());

    int firstActionRuns = 0, secondActionRuns = 0;
    const auto before = juce::Time::currentTimeMillis();
    manager.addNotification ("synth", "Update", "Synth 2.0 is out", [&] { ++firstActionRuns; });
    manager.addNotification ("synth", "Other title", "Other text", [&] { ++secondActionRuns; });
    manager.addNotification ("Synth", "Update", "Ids compare with case", {});

    ASSERT_EQ (manager.getNotifications().size(), 2);
    auto* synth = find (manager, "synth");
    ASSERT_NE (synth, nullptr);
    EXPECT_EQ (synth->title, "Update");
    EXPECT_EQ (synth->text, "Synth 2.0 is out");
    EXPECT_FALSE (synth->read);
    EXPECT_GE (synth->time, before);
    EXPECT_LE (synth->time, juce::Time::currentTimeMillis());
    synth->action();
    EXPECT_EQ (firstActionRuns, 1);
    EXPECT_EQ (secondActionRuns, 0);
    EXPECT_EQ (manager.getNumUnread(), 2);

    // Posted calls arrive in order, so once the last one is in, every call
    // the duplicate could have made would be in too.
    ASSERT_TRUE (pumpUntil ([&] { return recorder.added.size() >= 2; }));
    pumpMessages (20);
    EXPECT_EQ (recorder.added, juce::StringArray ("synth", "Synth"));
}

TEST_F (NotificationManagerTest, ReadOnesGoLastAndAreMarkedOnce)
{
    manager.addNotification ("a", "A", "", {});
    manager.addNotification ("b", "B", "", {});
    manager.addNotification ("c", "C", "", {});

    manager.readNotification (find (manager, "b"));
    auto list = manager.getNotifications();
    ASSERT_EQ (list.size(), 3);
    EXPECT_EQ (list[2]->id, "b");
    EXPECT_FALSE (list[0]->read);
    EXPECT_FALSE (list[1]->read);
    EXPECT_EQ (manager.getNumUnread(), 2);

    manager.readNotification (find (manager, "a"));
    list = manager.getNotifications();
    EXPECT_EQ (list[0]->id, "c");
    EXPECT_TRUE (list[1]->read);
    EXPECT_TRUE (list[2]->read);

    EXPECT_EQ (manager.getNumUnread(), 1);
    const auto order = idsOf (manager.getNotifications());

    // Reading an already read one changes nothing: no call, no new order.
    manager.readNotification (find (manager, "a"));
    EXPECT_EQ (idsOf (manager.getNotifications()), order);
    manager.readNotification (find (manager, "c"));

    ASSERT_TRUE (pumpUntil ([&] { return recorder.read.size() >= 3; }));
    pumpMessages (20);
    EXPECT_EQ (recorder.read, juce::StringArray ("b", "a", "c"));
    EXPECT_EQ (manager.getNumUnread(), 0);
}

// A refresh adds and removes one notification per product. Whatever mix of
// changes comes between two reads, the list read is whole and in order, and
// an id that left can come back.
TEST_F (NotificationManagerTest, ABatchOfChangesReadsWholeAndInOrder)
{
    for (int i = 0; i < 300; ++i)
        manager.addNotification ("n" + juce::String (i), "N", "", {});

    for (int i = 0; i < 300; i += 3)
        manager.readNotification (find (manager, "n" + juce::String (i)));

    juce::StringArray expectedUnread, expectedRead;

    for (int i = 0; i < 300; ++i)
    {
        const auto id = "n" + juce::String (i);

        if (i % 5 == 0)
            manager.removeNotification (id);
        else
            (i % 3 == 0 ? expectedRead : expectedUnread).add (id);

        manager.addNotification (id, "Again", "", {});   // listed already, or gone and back
        manager.addNotification ("m" + juce::String (i), "M", "", {});
    }

    // Those that came back are new and unread, like every "m".
    for (int i = 0; i < 300; i += 5)
        expectedUnread.add ("n" + juce::String (i));

    for (int i = 0; i < 300; ++i)
        expectedUnread.add ("m" + juce::String (i));

    const auto list = manager.getNotifications();
    ASSERT_EQ (list.size(), expectedUnread.size() + expectedRead.size());

    juce::StringArray unread, read;
    bool readSeen = false;

    for (auto* n : list)
    {
        EXPECT_FALSE (readSeen && ! n->read) << "an unread one after a read one: " << n->id;
        readSeen = readSeen || n->read;
        (n->read ? read : unread).add (n->id);
    }

    unread.sort (true);
    read.sort (true);
    expectedUnread.sort (true);
    expectedRead.sort (true);
    EXPECT_EQ (unread, expectedUnread);
    EXPECT_EQ (read, expectedRead);
    EXPECT_EQ (manager.getNumUnread(), expectedUnread.size());
}

TEST_F (NotificationManagerTest, NotificationsThatLeftTheListAreNeitherMarkedNorReported)
{
    manager.addNotification ("kept", "", "", {});
    manager.addNotification ("gone", "", "", {});

    // A view may still hold one that has since been removed; it stays valid
    // for the view, but the manager no longer acts on it.
    NotificationManager::Notification::Ptr held = find (manager, "gone");
    ASSERT_NE (held, nullptr);
    manager.removeNotification ("gone");
    manager.readNotification (held.get());
    manager.readNotification (nullptr);
    EXPECT_FALSE (held->read);
    EXPECT_EQ (idsOf (manager.getNotifications()), juce::StringArray ("kept"));

    manager.readNotification (find (manager, "kept"));
    ASSERT_TRUE (pumpUntil ([&] { return recorder.read.size() >= 1; }));
    pumpMessages (20);

    // The added call of "gone" ran after it was removed, so it was dropped.
    EXPECT_EQ (recorder.added, juce::StringArray ("kept"));
    EXPECT_EQ (recorder.read, juce::StringArray ("kept"));

    manager.clearNotifications();
    EXPECT_TRUE (manager.getNotifications().isEmpty());
    EXPECT_EQ (manager.getNumUnread(), 0);
}

TEST (NotificationManagerLifetime, PostedCallsToADestroyedManagerAreDropped)
{
    Recorder recorder;

    {
        NotificationManager manager;
        recorder.expectedManager = &manager;
        manager.addListener (&recorder);
        manager.addNotification ("a", "", "", {});
        manager.readNotification (find (manager, "a"));
    }

    // Give the posted calls every chance to run.
    bool sentinel = false;
    juce::MessageManager::callAsync ([&] { sentinel = true; });
    ASSERT_TRUE (pumpUntil ([&] { return sentinel; }));
    EXPECT_TRUE (recorder.added.isEmpty());
    EXPECT_TRUE (recorder.read.isEmpty());
}

TEST_F (NotificationManagerTest, ChangeCheckReportsRemovalsOncePerTick)
{
    // The flag starts set: the first check reports a change with nothing done.
    ASSERT_TRUE (pumpUntil ([&] { return recorder.changes >= 1; }, 4000));
    EXPECT_EQ (recorder.changes, 1);

    // Two removals in one period, neither of a listed id, give one report.
    manager.removeNotification ("unknown");
    manager.removeNotification ("other");
    ASSERT_TRUE (pumpUntil ([&] { return recorder.changes >= 2; }, 4000));

    // Additions and reads have calls of their own and leave the flag alone:
    // a whole period with only those passes without a report.
    manager.addNotification ("a", "", "", {});
    manager.readNotification (find (manager, "a"));
    pumpMessages (NotificationManager::changeCheckIntervalMs + 300);
    EXPECT_EQ (recorder.changes, 2);
    EXPECT_EQ (recorder.added, juce::StringArray ("a"));
    EXPECT_EQ (recorder.read, juce::StringArray ("a"));
}

TEST_F (NotificationManagerTest, WorkerChangesTheListWhileTheMessageThreadReadsIt)
{
    constexpr int rounds = 400;
    std::atomic<bool> done { false };

    // The worker does what a product refresh does: adds one notification per
    // product with an update and removes the others, over and over.
    std::thread worker ([&]
    {
        for (int i = 0; i < rounds; ++i)
        {
            manager.addNotification ("p" + juce::String (i), "Update", "Product " + juce::String (i), {});

            if (i % 2 == 0)
                manager.removeNotification ("p" + juce::String (i));

            if (i % 50 == 0)
                manager.removeNotification ("p" + juce::String (i - 1));
        }

        done = true;
    });

    int reads = 0;

    while (! done || reads == 0)
    {
        const auto list = manager.getNotifications();
        const auto unread = manager.getNumUnread();
        EXPECT_GE (unread, 0);

        for (auto* n : list)
        {
            EXPECT_TRUE (n->id.startsWith ("p"));
            EXPECT_EQ (n->title, "Update");
        }

        if (! list.isEmpty())
            manager.readNotification (list.getFirst().get());

        pumpMessages (1);
        ++reads;
    }

    worker.join();

    juce::StringArray expected;
    for (int i = 0; i < rounds; ++i)
    {
        expected.add ("p" + juce::String (i));
        if (i % 2 == 0)
            expected.removeString ("p" + juce::String (i));
        if (i % 50 == 0)
            expected.removeString ("p" + juce::String (i - 1));
    }

    auto ids = idsOf (manager.getNotifications());
    ids.sortNatural();
    EXPECT_EQ (ids, expected);

    // Every notification that stayed in the list was reported as added.
    bool sentinel = false;
    juce::MessageManager::callAsync ([&] { sentinel = true; });
    ASSERT_TRUE (pumpUntil ([&] { return sentinel; }));

    for (const auto& id : expected)
        EXPECT_TRUE (recorder.added.contains (id)) << id;
}
