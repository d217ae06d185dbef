/*
    The notifications call-out: a title and one row per notification kept by
    the NotificationManager, unread ones first, or "There are no
    notifications". A click on a row marks that notification read, runs its
    action and closes the call-out.

    The list is rebuilt from one copy of the manager's list whenever the
    manager reports a change. Each row keeps its own copy of what it shows
    and finds its notification again by id when clicked, so a notification
    removed in the meantime is simply skipped. Message thread only.
*/
#pragma once

#include "CV_CalloutPresenter.h"
#include "CV_Component.h"
#include "CV_Label.h"
#include "CV_ListPanel.h"
#include "NotificationManager.h"

class CVQ_NotificationsInfo : public CV_Component,
                              private NotificationManager::Listener
{
public:
    static constexpr int preferredWidth = 370;
    static constexpr int preferredHeight = 300;

    //==============================================================================
    /** One notification as it was when the row was built. */
    class NotificationComponent : public CV_Component
    {
    public:
        NotificationComponent (CV_GraphicThemes& themes, const NotificationManager::Notification& notification);
        ~NotificationComponent() override;

        /** The date as the row shows it: "19 Jul 2022", local time, month through the translations. */
        static juce::String formatDate (juce::int64 millisecondsSince1970);

        void paint (juce::Graphics&) override;
        void resized() override;
        void refresh() override;
        void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

        const juce::String id;
        const bool read;

        CV_Label titleLabel;
        CV_Label descriptionLabel;
        CV_Label timeLabel;

    private:
        /** The square on the left that holds the read marker. */
        int getMarkerSide() const noexcept      { return juce::jmin (getWidth(), getHeight()); }

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationComponent)
    };

    //==============================================================================
    CVQ_NotificationsInfo (CV_GraphicThemes& themes, CV_CalloutPresenter& presenter,
                           NotificationManager& notificationManager);
    ~CVQ_NotificationsInfo() override;

    /** Rebuilds the rows from the manager's current list. */
    void rebuildList();

    void resized() override;
    void refresh() override;
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    CV_ListPanel list;

private:
    // NotificationManager::Listener: message thread.
    void notificationAdded (NotificationManager*, NotificationManager::Notification*) override     { rebuildList(); }
    void notificationRead (NotificationManager*, NotificationManager::Notification*) override      { rebuildList(); }
    void notificationsChanged (NotificationManager*) override                                      { rebuildList(); }

    void rowClicked (CV_ListPanel::Item& item);

    CV_CalloutPresenter& presenter;
    NotificationManager& notificationManager;

public:
    CV_Label titleLabel;
    CV_Label noNotificationsLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_NotificationsInfo)
};
