/*
    Connects the header to the rest of the program: the main-menu button and
    the logo open the main menu (at its root, or at the About section), the
    account picture opens the account call-out with the log-out, and the
    unread badge opens the notifications. After each login it shows the
    user's name and picture; it keeps the unread badge in step with the
    notification manager.

    Every callback arrives on the message thread (the Manager and the
    notification manager post theirs), where the header is changed directly.
*/
#pragma once

#include "CVQ_Header.h"
#include "CV_CalloutPresenter.h"
#include "CV_NavigationInstructions.h"
#include "Manager.h"

class CVQ_HeaderController : public juce::ReferenceCountedObject,
                             public Manager::Listener,
                             public NotificationManager::Listener
{
public:
    CVQ_HeaderController (CVQ_Header& header, CV_NavigationInstructions& navigation,
                          Manager& manager, CV_CalloutPresenter& presenter);
    ~CVQ_HeaderController() override;

    /** Opens a new account call-out with the current user's data; nothing
        while there is no logged-in user.
    */
    void showAccountCallout();

    /** Opens a new notifications call-out, pointing at the bell when it is
        shown, else at the unread badge or the account picture.
    */
    void showNotificationsCallout();

    /** Counts the unread notifications into the header's badge. */
    void updateNotificationBadge();

    /** The user's full name as the header and the call-out show it. */
    static juce::String getDisplayName (const UserInfo& user);

    /** The images-cache name of the user's picture; empty when the user name
        cannot be made a safe file name.
    */
    static juce::String getPictureName (const UserInfo& user);

    // Manager::Listener: message thread.
    void userInfoUpdated (UserInfo* userInfo) override;

    // NotificationManager::Listener: message thread.
    void notificationAdded (NotificationManager*, NotificationManager::Notification*) override     { updateNotificationBadge(); }
    void notificationRead (NotificationManager*, NotificationManager::Notification*) override      { updateNotificationBadge(); }
    void notificationsChanged (NotificationManager*) override                                      { updateNotificationBadge(); }

private:
    CVQ_Header& header;
    CV_NavigationInstructions& navigation;
    Manager& manager;
    CV_CalloutPresenter& presenter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_HeaderController)
};
