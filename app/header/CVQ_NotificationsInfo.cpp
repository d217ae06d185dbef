#include "CVQ_NotificationsInfo.h"

#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_ListPanelItem.h"
#include "CV_ListPanelLayoutDescriptor.h"

namespace
{
    /** The unread rows' tint: the text colour, faintly. */
    constexpr float unreadFillAlpha = 0.06f;

    constexpr float markerSize = 10.0f;
}

//==============================================================================
CVQ_NotificationsInfo::NotificationComponent::NotificationComponent (CV_GraphicThemes& themesToUse,
                                                                     const NotificationManager::Notification& notification)
    : CV_Component ("Notification", themesToUse),
      id (notification.id),
      read (notification.read.load()),
      titleLabel (notification.title,
                  CV_Label::Style (juce::Colour (0xff000000), juce::Justification (17), CV_Fonts::getFont (23.0f, CV_Fonts::regular)),
                  "Title Label"),
      descriptionLabel (notification.text,
                        CV_Label::Style (juce::Colour (0xffb6b6b6), juce::Justification (9), CV_Fonts::getFont (20.0f, CV_Fonts::regular)),
                        "Description Label"),
      timeLabel (formatDate (notification.time),
                 CV_Label::Style (juce::Colour (0xffb6b6b6), juce::Justification (18), CV_Fonts::getFont (20.0f, CV_Fonts::italic)),
                 "Time Label")
{
    CV_setAccessibility (*this, true, themes.translate (notification.title) + "\n" + themes.translate (notification.text));
    CV_disableAccessibility (titleLabel);
    CV_disableAccessibility (descriptionLabel);
    CV_disableAccessibility (timeLabel);

    // Every click goes to the list item around the row.
    setInterceptsMouseClicks (false, false);

    for (auto* label : { &titleLabel, &descriptionLabel, &timeLabel })
        label->setInterceptsMouseClicks (false, false);

    refresh();
}

CVQ_NotificationsInfo::NotificationComponent::~NotificationComponent() = default;

juce::String CVQ_NotificationsInfo::NotificationComponent::formatDate (juce::int64 millisecondsSince1970)
{
    return juce::Time (millisecondsSince1970).toString (true, false);
}

void CVQ_NotificationsInfo::NotificationComponent::refresh()
{
    for (auto* label : { &titleLabel, &descriptionLabel, &timeLabel })
        addAndMakeVisible (label);

    applyCurrentTheme();
}

void CVQ_NotificationsInfo::NotificationComponent::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme*)
{
    // Without a theme the labels keep their built-in colours.
    if (themes.getCurrentTheme() != nullptr)
    {
        titleLabel.setColour (juce::Label::textColourId, themes.getColour (ThemeIds::labelMainColour));
        descriptionLabel.setColour (juce::Label::textColourId, themes.getColour (ThemeIds::labelSecondaryColour));
        timeLabel.setColour (juce::Label::textColourId, themes.getColour (ThemeIds::labelSecondaryColour));
    }

    resized();
    repaint();
}

void CVQ_NotificationsInfo::NotificationComponent::resized()
{
    const auto side = getMarkerSide();
    const auto textWidth = juce::jmax (getWidth() - side, 0);
    juce::Rectangle<int> area (side, 2, textWidth - juce::jmin (textWidth, 10), juce::jmax (getHeight() - 4, 0));

    descriptionLabel.setBounds (area.removeFromBottom ((int) ((float) area.getHeight() * 0.5f)));

    // The date shares the title's line, on its right.
    timeLabel.setBounds (area.removeFromRight (juce::jmin (120, area.getWidth() * 2 / 5)));
    titleLabel.setBounds (area);
}

void CVQ_NotificationsInfo::NotificationComponent::paint (juce::Graphics& g)
{
    const auto themed = themes.getCurrentTheme() != nullptr;
    const auto ink = themed ? themes.getColour (ThemeIds::labelMainColour) : juce::Colour (0xff000000);

    if (! read)
        g.fillAll (themed ? ink.withAlpha (unreadFillAlpha) : juce::Colour (0xfff5f5f5));

    const auto side = (float) getMarkerSide();
    const juce::Rectangle<float> marker ((side - markerSize) / 2.0f, ((float) getHeight() - markerSize) / 2.0f, markerSize, markerSize);

    g.setColour (ink);

    if (read)
        g.drawEllipse (marker.reduced (0.5f), 1.0f);
    else
        g.fillEllipse (marker);
}

//==============================================================================
CVQ_NotificationsInfo::CVQ_NotificationsInfo (CV_GraphicThemes& themesToUse, CV_CalloutPresenter& presenterToUse,
                                              NotificationManager& managerToUse)
    : CV_Component ("Notifications Info", themesToUse),
      list (CV_ListPanel::flexList (60, 4.0f)),
      presenter (presenterToUse),
      notificationManager (managerToUse),
      titleLabel ("Notifications",
                  CV_Label::Style (juce::Colour (0xff000000), juce::Justification (36), CV_Fonts::getFont (23.0f, CV_Fonts::regular)),
                  "Title Label"),
      noNotificationsLabel ("There are no notifications",
                            CV_Label::Style (juce::Colour (0xffb6b6b6), juce::Justification (36), CV_Fonts::getFont (20.0f, CV_Fonts::italic)),
                            "No Notification Label")
{
    CV_setAccessibility (titleLabel, true, themes.translate ("Notifications"));
    CV_setAccessibility (list, true, themes.translate ("Notification List"));
    CV_setAccessibility (noNotificationsLabel, true, themes.translate ("There are no notifications"));

    notificationManager.addListener (this);
    rebuildList();

    list.onItemClicked = [this] (CV_ListPanel&, CV_ListPanel::Item& item) { rowClicked (item); };
}

CVQ_NotificationsInfo::~CVQ_NotificationsInfo()
{
    notificationManager.removeListener (this);
}

void CVQ_NotificationsInfo::rebuildList()
{
    JUCE_ASSERT_MESSAGE_THREAD

    list.clear();

    // One copy of the list, so that a refresh on another thread cannot change it under the loop.
    for (auto* notification : notificationManager.getNotifications())
        list.addItem (new NotificationComponent (themes, *notification), true, true);

    refresh();
}

void CVQ_NotificationsInfo::refresh()
{
    setComponentsVisible (true, { &titleLabel });

    const bool hasRows = list.getNumItems() > 0;
    setComponentsVisible (hasRows, { &list });
    setComponentsVisible (! hasRows, { &noNotificationsLabel });

    applyCurrentTheme();
}

void CVQ_NotificationsInfo::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme*)
{
    // The call-out's box takes the theme's background; its texts follow.
    if (themes.getCurrentTheme() != nullptr)
    {
        titleLabel.setColour (juce::Label::textColourId, themes.getColour (ThemeIds::labelMainColour));
        noNotificationsLabel.setColour (juce::Label::textColourId, themes.getColour (ThemeIds::labelSecondaryColour));
    }

    resized();
    repaint();
}

void CVQ_NotificationsInfo::resized()
{
    auto r = getLocalBounds();
    titleLabel.setBounds (r.removeFromTop (juce::jmin (50, r.getHeight())));

    if (list.getParentComponent() == this)
        list.setBounds (r);
    else if (noNotificationsLabel.getParentComponent() == this)
        noNotificationsLabel.setBounds (r);
}

void CVQ_NotificationsInfo::rowClicked (CV_ListPanel::Item& item)
{
    if (auto* row = dynamic_cast<NotificationComponent*> (item.content))
    {
        // Found again by id in a fresh copy: one removed since the rows were built is skipped.
        NotificationManager::Notification::Ptr notification;

        for (auto* listed : notificationManager.getNotifications())
            if (listed->id == row->id)
                notification = listed;

        if (notification != nullptr)
        {
            notificationManager.readNotification (notification.get());

            if (notification->action != nullptr)
                notification->action();
        }
    }

    // The action may have shown a call-out of its own: that one stays.
    if (presenter.getContent() == this)
        presenter.hideCurrentCallout();
}
