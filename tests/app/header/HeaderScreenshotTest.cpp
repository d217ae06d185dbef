/*
 * Takes screenshots of the header and of both of its call-outs, in the bright theme and then the
 * dark one. prepare logs in the demo user and leaves three notifications, one of them read, so the
 * badge shows 2. Each screenshot is written out and also checked: the badge is red, and the
 * call-out's background colour fills enough of its box.
 */
#include "HeaderTestSupport.h"

#include "CVQ_NotificationsInfo.h"
#include "CV_Constants.h"

using namespace headertest;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    class HeaderScreenshotTest : public HeaderTest
    {
    protected:
        /** The demo user logged in, with three notifications of which one is read. */
        void prepare()
        {
            logIn ("demo", "demo");
            ASSERT_TRUE (pumpUntil ([&] { return header->accountButton.getImage().getWidth() == demoPictureSize; }));

            auto& notifications = manager->getNotificationManager();
            notifications.addNotification ("piano", "Update available", "Quillet Piano 1.2.0 is ready", {});
            notifications.addNotification ("strings", "Update available", "Quillet Strings 2.0.1 is ready", {});
            notifications.addNotification ("welcome", "Welcome to Quillet", "Your instruments in one place", {});

            // All three must be unread, and the badge must show 3, before one is marked read, so
            // that the wait for "2" can only end through that mark.
            ASSERT_TRUE (pumpUntil ([&] { return notifications.getNumUnread() == 3 && header->unreadBadge.getText() == "3"; }));

            for (auto* n : notifications.getNotifications())
                if (n->id == "welcome")
                    notifications.readNotification (n);

            ASSERT_TRUE (pumpUntil ([&] { return header->unreadBadge.getText() == "2"; }));
        }

        // Pumps messages first so that repaints from the theme switch or a call-out just opened
        // land in the snapshot.
        juce::Image snapshotWindow()
        {
            pumpMessages (100);
            return window->createComponentSnapshot (window->getLocalBounds());
        }

        /** Whether the picture shows the call-out's box: its background fills most of it. */
        bool showsTheCallout (const juce::Image& image)
        {
            auto* box = presenter->getShownComponent();

            if (box == nullptr)
                return false;

            const auto area = window->getLocalArea (box, box->getLocalBounds());
            const auto filled = apptest::countNear (image, themes->getColour (ThemeIds::calloutBoxBackgroundColour), area);
            return filled > area.getWidth() * area.getHeight() / 3;
        }
    };
}

TEST_F (HeaderScreenshotTest, HeaderWithBadgeAndBothCalloutsInBothThemes)
{
    prepare();

    for (auto theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        themes->setTheme (theme);
        window->repaint();
        const auto name = theme.toLowerCase();

        const auto strip = snapshotWindow().getClippedImage (header->getBounds());
        EXPECT_TRUE (header->unreadBadge.isShowing());
        writeScreenshot (strip, "header-" + name);

        // The badge is drawn in its red over the picture's corner.
        const auto badge = header->unreadBadge.getBounds();
        // A point 6 pixels left of the badge's centre must have its red channel at full strength,
        // 255.
        EXPECT_EQ (strip.getPixelAt (badge.getCentreX() - 6, badge.getCentreY()).getRed(), 0xff);

        window->click (header->accountButton);
        ASSERT_NE (dynamic_cast<CVQ_AccountInfo*> (presenter->getContent()), nullptr);
        const auto account = snapshotWindow();
        writeScreenshot (account, "header-account-callout-" + name);
        EXPECT_TRUE (showsTheCallout (account));

        // Hidden before the badge click, so the notifications call-out opens on its own rather
        // than over the account one.
        presenter->hideCurrentCallout();
        window->click (header->unreadBadge);
        auto* notifications = dynamic_cast<CVQ_NotificationsInfo*> (presenter->getContent());
        ASSERT_NE (notifications, nullptr);
        EXPECT_EQ (notifications->list.getNumItems(), 3);
        const auto list = snapshotWindow();
        writeScreenshot (list, "header-notifications-callout-" + name);
        EXPECT_TRUE (showsTheCallout (list));

        presenter->hideCurrentCallout();
    }
}
