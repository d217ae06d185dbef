/*
    The product page: the title "Your Products", the Install All and Refresh
    buttons, and below them the scrolling list of family headers and product
    rows. While the catalogue is being fetched a message with a turning
    spinner takes the list's place.

    The view is passive: its controller fills and sorts the list, gives the
    buttons their actions, texts and enablement, sets isFetching and then
    calls refresh(). Message thread only.
*/
#pragma once

#include "CV_Component.h"
#include "CV_FormattedText.h"
#include "CV_IconAndTextButton.h"
#include "CV_IconComponent.h"
#include "CV_ListPanel.h"

class CVQ_MainView : public CV_Component
{
public:
    /** What stands in for the list while the catalogue is fetched. The
        spinner turns for the whole life of the view, shown or not.
    */
    class UpdateMessagView : public CV_Component
    {
    public:
        explicit UpdateMessagView (CV_GraphicThemes& themes);
        ~UpdateMessagView() override;

        void resized() override;
        void refresh() override;
        void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

        CV_FormattedText titleLabel;
        CV_IconComponent spinner;

    private:
        void showTitle();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateMessagView)
    };

    explicit CVQ_MainView (CV_GraphicThemes& themes);
    ~CVQ_MainView() override;

    /** Shows the list or the fetching message as isFetching says, lays out
        and applies the current theme.
    */
    void refresh() override;

    /** Also to be called when the Install All text changes: the button is
        as wide as its text needs, and never narrower than 150 pixels.
    */
    void resized() override;
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    /** The down-arrow-into-a-tray icon of "Install All"; the caller owns it. */
    static CV_Icon* createInstallIcon();

    //==============================================================================
    /** The family headers and product rows; the controller fills it. */
    CV_ListPanel list;
    CV_FormattedText yourProductsLabel;
    CV_IconAndTextButton refreshButton;
    CV_IconAndTextButton installAllButton;

    /** True while the catalogue is being fetched: the message replaces the list. */
    bool isFetching = false;

    UpdateMessagView updateMessageView;

    //==============================================================================
    static constexpr int productRowHeight = 100;
    static constexpr int headerRowHeight = 35;
    static constexpr float rowMargin = 4.0f;

private:
    static CV_ListPanel::LayoutDescriptor layout();
    int getInstallAllWidth (int height) const;
    void showChildrenForState();

    static constexpr int installAllMinWidth = 150;
    static constexpr float captionPadding = 8.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_MainView)
};
