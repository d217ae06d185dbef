/*
 * Checks the notifications call-out shown under the header's account button: its empty-list text,
 * the rows built from the notification manager, what a click on a row does, and how the texts
 * follow the theme. The fixture's helpers create the call-out the way the controller does, read
 * rows back out of its list, and click them through the test window. Actions added with counting()
 * record their id in ran, so a test can see which actions ran and how often. Changes in the
 * manager reach an open call-out only as messages are pumped, so tests wait for them with
 * pumpUntil.
 */
#include "HeaderTestSupport.h"

#include "CVQ_NotificationsInfo.h"
#include "CV_Constants.h"
#include "CV_ListPanelItem.h"

using namespace headertest;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    using Row = CVQ_NotificationsInfo::NotificationComponent;

    class NotificationsInfoTest : public HeaderTest
    {
    protected:
        NotificationManager& notifications()    { return manager->getNotificationManager(); }

        /** Shows a new notifications call-out under the account picture, as the controller does. */
        CVQ_NotificationsInfo& show()
        {
            // The call-out is created with new and passed to showCallout, with no other owner
            // here. Tests that need it after it closes guard it with a SafePointer.
            auto* info = new CVQ_NotificationsInfo (*themes, *presenter, notifications());
            info->setSize (CVQ_NotificationsInfo::preferredWidth, CVQ_NotificationsInfo::preferredHeight);
            presenter->showCallout (info, &header->accountButton, true, false);
            return *info;
        }

        // Returns null both for an index past the list's end and for an item whose content is not
        // a notification row.
        static Row* rowAt (CVQ_NotificationsInfo& info, int index)
        {
            auto* item = info.list.getItem (index);
            return item != nullptr ? dynamic_cast<Row*> (item->content) : nullptr;
        }

        // Lists row ids from top to bottom and appends "(read)" to read ones, so one comparison
        // checks both order and read state, e.g. { "b", "a(read)" }.
        static juce::StringArray rowIds (CVQ_NotificationsInfo& info)
        {
            juce::StringArray ids;

            for (int i = 0; i < info.list.getNumItems(); ++i)
                if (auto* row = rowAt (info, i))
                    ids.add (row->id + (row->read ? "(read)" : ""));

            return ids;
        }

        /** Clicks the row through the window; the list lays out when the loop runs. */
        void clickRow (CVQ_NotificationsInfo& info, int index)
        {
            // Twenty pumped messages let the list lay out its items before one is looked up and
            // clicked.
            pumpMessages (20);
            ASSERT_NE (info.list.getItem (index), nullptr);
            window->click (*info.list.getItem (index));
        }

        // Searches the manager's current notifications, not the call-out's rows, so it returns
        // null for an id that has been removed even while its row is still shown.
        NotificationManager::Notification::Ptr find (const juce::String& id)
        {
            for (auto* n : notifications().getNotifications())
                if (n->id == id)
                    return n;

            return nullptr;
        }

        std::function<void()> counting (const juce::String& id)
        {
            // The lambda captures this, so it must not run after the fixture is gone.
            return [this, id] { ran.add (id); };
        }

        // Ids of the counting() actions in the order they ran. Duplicates are kept, so a second
        // run of the same action appears twice.
        juce::StringArray ran;
    };
}

TEST_F (NotificationsInfoTest, AnEmptyListShowsItsTextUntilTheFirstNotificationArrives)
{
    auto& info = show();

    EXPECT_EQ (info.titleLabel.getParentComponent(), &info);
    EXPECT_EQ (info.titleLabel.getText(), "Notifications");
    EXPECT_EQ (info.titleLabel.getBounds(), juce::Rectangle<int> (0, 0, 370, 50));
    EXPECT_EQ (info.noNotificationsLabel.getParentComponent(), &info);
    EXPECT_EQ (info.noNotificationsLabel.getText(), "There are no notifications");
    EXPECT_EQ (info.noNotificationsLabel.getBounds(), juce::Rectangle<int> (0, 50, 370, 250));
    // While there are no notifications the list is not a child at all. The label fills the 250 px
    // under the 50 px title, across 370 px.
    EXPECT_EQ (info.list.getParentComponent(), nullptr);

    notifications().addNotification ("first", "Update available", "Quillet Piano 1.2.0 is out", counting ("first"));
    // The new notification reaches the call-out that is already open only through the message
    // loop, hence the wait.
    ASSERT_TRUE (pumpUntil ([&] { return info.list.getNumItems() == 1; }));

    EXPECT_EQ (info.list.getParentComponent(), &info);
    EXPECT_EQ (info.list.getBounds(), juce::Rectangle<int> (0, 50, 370, 250));
    // The list takes over exactly the label's area of 0, 50, 370, 250, and the label is taken out.
    EXPECT_EQ (info.noNotificationsLabel.getParentComponent(), nullptr);
    EXPECT_TRUE (info.list.isAccessible());
    EXPECT_EQ (info.list.getDescription(), "Notification List");
}

TEST_F (NotificationsInfoTest, ARowShowsItsCopyOfTitleTextAndDateAndPassesClicksOn)
{
    notifications().addNotification ("n", "Update available", "Quillet Piano 1.2.0", {});
    auto& info = show();
    pumpMessages (20);

    auto* row = rowAt (info, 0);
    ASSERT_NE (row, nullptr);
    const auto notification = find ("n");

    EXPECT_EQ (row->id, "n");
    EXPECT_EQ (row->titleLabel.getText(), "Update available");
    EXPECT_EQ (row->descriptionLabel.getText(), "Quillet Piano 1.2.0");
    // The expected time is built with the row's own formatDate on the manager's stored time, so
    // the check does not depend on the clock at the moment of adding.
    EXPECT_EQ (row->timeLabel.getText(), Row::formatDate (notification->time));
    EXPECT_EQ (row->getDescription(), "Update available\nQuillet Piano 1.2.0");
    EXPECT_TRUE (row->isAccessible());
    // Both start true, so the EXPECT_FALSE checks show that the call wrote them: neither the row
    // nor its labels take mouse clicks themselves.
    bool clicks = true, childClicks = true;
    row->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);

    // The date is shown: it has room on the title's line, right of the title.
    ASSERT_GT (row->getWidth(), 0);
    const auto date = row->timeLabel.getBounds();
    // The date label is at least as wide as its text, with 2 px of slack, so the date is not cut
    // short.
    EXPECT_GE (date.getWidth(), row->timeLabel.getFont().getStringWidth (row->timeLabel.getText()) - 2);
    EXPECT_GT (date.getHeight(), 10);
    EXPECT_TRUE (row->getLocalBounds().contains (date));
    EXPECT_GE (date.getX(), row->titleLabel.getRight());

    // A fixed day, in the form the rows use.
    EXPECT_EQ (Row::formatDate (juce::Time (2022, 6, 19, 12, 0).toMilliseconds()), "19 Jul 2022");
    EXPECT_EQ (Row::formatDate (juce::Time (2026, 11, 3, 9, 30).toMilliseconds()), "3 Dec 2026");
}

TEST_F (NotificationsInfoTest, ClickingAnUnreadRowMarksItReadRunsItsActionOnceAndCloses)
{
    notifications().addNotification ("a", "A", "first", counting ("a"));
    notifications().addNotification ("b", "B", "second", counting ("b"));
    auto& info = show();
    juce::Component::SafePointer<CVQ_NotificationsInfo> watch (&info);
    EXPECT_EQ (rowIds (info), juce::StringArray ({ "a", "b" }));

    // Before any click the rows follow the order in which the notifications were added.
    clickRow (info, 0);
    EXPECT_EQ (ran, juce::StringArray ({ "a" }));
    EXPECT_TRUE (find ("a")->read);
    EXPECT_FALSE (presenter->isShowingCallout());

    // The call-out lives on until the next one and follows the change: read ones last.
    ASSERT_TRUE (pumpUntil ([&] { return watch != nullptr && rowIds (info) == juce::StringArray ({ "b", "a(read)" }); }));

    // A click on a row that is already read still runs its action, so ran holds "a" twice. The
    // order stays the same because "a" is still read.
    presenter->showCallout (&info, &header->accountButton, true, false);
    clickRow (info, 1);
    EXPECT_EQ (ran, juce::StringArray ({ "a", "a" }));
    EXPECT_FALSE (presenter->isShowingCallout());
    pumpMessages (100);
    EXPECT_EQ (rowIds (info), juce::StringArray ({ "b", "a(read)" }));
}

TEST_F (NotificationsInfoTest, ARowWithoutActionOnlyCloses)
{
    notifications().addNotification ("quiet", "Quiet", "no action", {});
    auto& info = show();

    clickRow (info, 0);
    EXPECT_FALSE (presenter->isShowingCallout());
    // The row is marked read even when there is no action to run.
    EXPECT_TRUE (find ("quiet")->read);
}

TEST_F (NotificationsInfoTest, ARowWhoseNotificationWasRemovedIsSkipped)
{
    notifications().addNotification ("gone", "Gone", "removed meanwhile", counting ("gone"));
    notifications().addNotification ("kept", "Kept", "still there", counting ("kept"));
    auto& info = show();
    pumpMessages (20);

    // Removed, but the call-out hears of it only at the manager's next check.
    notifications().removeNotification ("gone");
    // The row for "gone" is still listed, so the click below lands on a row whose notification no
    // longer exists.
    ASSERT_EQ (rowIds (info), juce::StringArray ({ "gone", "kept" }));

    clickRow (info, 0);
    EXPECT_TRUE (ran.isEmpty());
    EXPECT_FALSE (presenter->isShowingCallout());
    EXPECT_FALSE (find ("kept")->read);

    // Once the manager's check runs, the stale row drops out of the list.
    ASSERT_TRUE (pumpUntil ([&] { return rowIds (info) == juce::StringArray ({ "kept" }); }));
}

TEST_F (NotificationsInfoTest, AnActionThatShowsAnotherCalloutKeepsIt)
{
    // This action opens a second call-out from inside the click, and the row's closing must leave
    // that one showing.
    notifications().addNotification ("opens", "Opens", "another call-out", [this]
    {
        auto* other = new juce::Component ("Other");
        other->setSize (100, 100);
        presenter->showCallout (other, nullptr, true, false);
    });

    auto& info = show();
    clickRow (info, 0);

    ASSERT_NE (presenter->getContent(), nullptr);
    EXPECT_EQ (presenter->getContent()->getName(), "Other");
    EXPECT_TRUE (presenter->isShowingCallout());
}

TEST_F (NotificationsInfoTest, TextsFollowTheTheme)
{
    notifications().addNotification ("n", "Title", "Text", {});
    auto& info = show();
    pumpMessages (20);

    // Each theme change must reach the title and row labels already on screen, without reopening
    // the call-out.
    for (auto theme : { ThemeIds::dark, ThemeIds::bright })
    {
        SCOPED_TRACE (theme);
        themes->setTheme (theme);
        auto* row = rowAt (info, 0);
        ASSERT_NE (row, nullptr);

        EXPECT_EQ (info.titleLabel.findColour (juce::Label::textColourId), themes->getColour (ThemeIds::labelMainColour));
        EXPECT_EQ (row->titleLabel.findColour (juce::Label::textColourId), themes->getColour (ThemeIds::labelMainColour));
        EXPECT_EQ (row->descriptionLabel.findColour (juce::Label::textColourId), themes->getColour (ThemeIds::labelSecondaryColour));
        EXPECT_EQ (row->timeLabel.findColour (juce::Label::textColourId), themes->getColour (ThemeIds::labelSecondaryColour));
    }
}
