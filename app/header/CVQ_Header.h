/*
    The strip above the product list: the maker's logo (a button to the About
    section), the logged-in user's name in the middle, the user's picture (a
    button to the account call-out) and the main-menu button.

    The header is a view only: its controller sets every button action and
    writes the user's name and picture and the unread count. The unread
    badge sits over the top-right corner of the account picture while there
    are unread notifications; a click on it opens the notifications. The
    notification bell is built but never shown.

    Message thread only.
*/
#pragma once

#include "CV_Component.h"
#include "CV_IconButton.h"
#include "CV_ImageButton.h"
#include "CV_Label.h"
#include "CV_NotificationComponent.h"

class CVQ_Header : public CV_Component
{
public:
    explicit CVQ_Header (CV_GraphicThemes& themes);
    ~CVQ_Header() override;

    /** Re-applies the child set (the badge only while hasUnreadNotifications
        is set), the layout and the theme.
    */
    void refresh() override;

    /** Shows the logo for the current theme, unless it is already shown.
        The logo is drawn for the pixels of the About button, whenever that
        size changes, so that its thin letters survive: a picture of it
        scaled down that far would lose them.
    */
    void updateLogo();

    void paint (juce::Graphics&) override;
    void resized() override;
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    /** Where the badge goes in a header of that size, over the top-right
        corner of an account picture of that area, wide enough for its text.
    */
    static juce::Rectangle<int> getBadgeBounds (juce::Rectangle<int> accountArea, juce::Rectangle<int> headerArea,
                                                int textWidth);

    /** The share of the account button left empty around its picture. */
    static constexpr float accountImageInset = 0.15f;

    /** The badge's height, and its least width. */
    static constexpr int badgeSize = 20;

    //==============================================================================
    CV_IconButton notificationButton;
    CV_ImageButton accountButton;
    CV_IconButton mainMenuButton;
    CV_Label userNameLabel;
    CV_ImageButton aboutButton;

    /** Set by the controller while at least one notification is unread. */
    bool hasUnreadNotifications = false;

    CV_NotificationComponent unreadBadge;

    /** Run when the user clicks the unread badge. */
    std::function<void()> onUnreadBadgeClicked;

    /** The image-cache name of the user's picture that the account button
        should show (empty while it shows the placeholder). Written by the
        controller, so that a picture arriving for an earlier user is dropped.
    */
    juce::String accountPictureName;

private:
    void mouseUp (const juce::MouseEvent&) override;
    void drawLogo();

    juce::String lastThemeName;
    juce::Point<int> logoPixels;        // the size the logo was last drawn for

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_Header)
};
