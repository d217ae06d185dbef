#include "CVQ_HeaderController.h"

#include "CVQ_AccountInfo.h"
#include "CVQ_NotificationsInfo.h"
#include "CV_Constants.h"
#include "CV_ImageHelpers.h"

CVQ_HeaderController::CVQ_HeaderController (CVQ_Header& h, CV_NavigationInstructions& n,
                                            Manager& m, CV_CalloutPresenter& p)
    : header (h), navigation (n), manager (m), presenter (p)
{
    header.mainMenuButton.onClick = [this] { navigation.navigate (MainMenuCaptions::mainMenu, { "Root" }); };
    header.aboutButton.onClick = [this] { navigation.navigate (MainMenuCaptions::mainMenu, { MainMenuCaptions::about }); };
    header.accountButton.onClick = [this] { showAccountCallout(); };
    header.notificationButton.onClick = [this] { showNotificationsCallout(); };
    header.onUnreadBadgeClicked = [this] { showNotificationsCallout(); };

    manager.addListener (this);
    manager.getNotificationManager().addListener (this);
}

CVQ_HeaderController::~CVQ_HeaderController()
{
    manager.getNotificationManager().removeListener (this);
    manager.removeListener (this);

    header.mainMenuButton.onClick = nullptr;
    header.aboutButton.onClick = nullptr;
    header.accountButton.onClick = nullptr;
    header.notificationButton.onClick = nullptr;
    header.onUnreadBadgeClicked = nullptr;
}

//==============================================================================
juce::String CVQ_HeaderController::getDisplayName (const UserInfo& user)
{
    return user.firstname + " " + user.lastname;
}

juce::String CVQ_HeaderController::getPictureName (const UserInfo& user)
{
    return CV_ImagesCache::toFileName (user.username);
}

//==============================================================================
void CVQ_HeaderController::showAccountCallout()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Before the first login, or after a log-out with the main view still
    // shown, there is nobody to show.
    const auto* current = manager.getUserInfo();

    if (current == nullptr)
        return;

    // A copy: the Manager replaces its record at the next login.
    const UserInfo user (*current);
    auto& themes = header.getThemes();

    auto* info = new CVQ_AccountInfo (themes);
    info->setName (getDisplayName (user));
    info->setEmail (user.email);

    // The presenter owns the call-out, and the Manager and the themes outlive
    // them both: the button never reaches a controller that has gone.
    info->setLogoutCallback ([&owner = manager, &shownBy = presenter, &themes]
    {
        owner.requestLogOut (&shownBy, &themes);
    });

    // The picture leaves the call-out for the portal's page, as a menu's
    // entry leaves its menu: a page that could not be opened is then told
    // at once, since no message takes the place of an open call-out.
    info->onPictureClicked = [&shownBy = presenter] { shownBy.hideCurrentCallout(); };

    if (const auto name = getPictureName (user); name.isNotEmpty())
    {
        juce::Component::SafePointer<CVQ_AccountInfo> safeInfo (info);

        info->setUserPicture (getImageFromCacheOrUrl (themes, name, juce::URL (user.profileImage), "png", *info,
                                                      [safeInfo] (const juce::Image& picture)
                                                      {
                                                          if (safeInfo != nullptr)
                                                              safeInfo->setUserPicture (picture);
                                                      }));
    }

    info->setSize (CVQ_AccountInfo::preferredWidth, CVQ_AccountInfo::preferredHeight);
    presenter.showCallout (info, &header.accountButton, true, false);
}

void CVQ_HeaderController::showNotificationsCallout()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* info = new CVQ_NotificationsInfo (header.getThemes(), presenter, manager.getNotificationManager());
    info->setSize (CVQ_NotificationsInfo::preferredWidth, CVQ_NotificationsInfo::preferredHeight);

    juce::Component* target = &header.accountButton;

    if (header.notificationButton.isShowing())
        target = &header.notificationButton;
    else if (header.unreadBadge.isShowing())
        target = &header.unreadBadge;

    presenter.showCallout (info, target, true, false);
}

void CVQ_HeaderController::updateNotificationBadge()
{
    JUCE_ASSERT_MESSAGE_THREAD

    int unread = 0;

    for (auto* notification : manager.getNotificationManager().getNotifications())
        if (! notification->read)
            ++unread;

    header.hasUnreadNotifications = unread > 0;
    header.unreadBadge.setText (juce::String (unread));
    header.refresh();
}

//==============================================================================
void CVQ_HeaderController::userInfoUpdated (UserInfo* userInfo)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (userInfo == nullptr)
        return;

    const UserInfo user (*userInfo);
    auto& themes = header.getThemes();

    header.userNameLabel.setText (getDisplayName (user), juce::dontSendNotification);

    const auto name = getPictureName (user);
    header.accountPictureName = name;

    juce::Image picture;

    if (name.isNotEmpty())
    {
        // A picture that arrives after another user has logged in is dropped.
        juce::Component::SafePointer<CVQ_Header> safeHeader (&header);

        picture = getImageFromCacheOrUrl (themes, name, juce::URL (user.profileImage), "png", header.accountButton,
                                          [safeHeader, name] (const juce::Image& arrived)
                                          {
                                              if (safeHeader != nullptr && safeHeader->accountPictureName == name)
                                                  safeHeader->accountButton.setImage (arrived);
                                          });
    }

    // Until the user's own picture is there, the placeholder stands in, not the last user's.
    header.accountButton.setImage (picture.isValid() ? picture : getAccountPlaceholderImage (themes));
}
