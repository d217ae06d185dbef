/*
    The account call-out that the header's picture opens: the user's picture,
    name and e-mail address, and a Logout button. A click on the picture
    opens the account settings page of the customer portal in the browser.

    The header controller builds a new one for every opening and hands it to
    the call-out presenter, which owns it from then on. Pictures come from
    the images cache: the placeholder until the user's own picture is there,
    either at once or when it arrives. Message thread only.
*/
#pragma once

#include "CV_Component.h"
#include "CV_ImageButton.h"
#include "CV_Label.h"
#include "CV_RectangleComponent.h"
#include "CV_TextButton.h"

class CVQ_AccountInfo : public CV_Component
{
public:
    static constexpr int preferredWidth = 370;
    static constexpr int preferredHeight = 166;

    explicit CVQ_AccountInfo (CV_GraphicThemes& themes);
    ~CVQ_AccountInfo() override;

    void setName (const juce::String& name);
    void setEmail (const juce::String& email);

    /** Becomes the Logout button's action, unless it is empty. */
    void setLogoutCallback (std::function<void()> callback);

    /** Shows the user's own picture from now on; a null image leaves the
        placeholder in place.
    */
    void setUserPicture (const juce::Image& picture);

    /** The address the picture opens: the portal's account settings. */
    static juce::String getPortalSettingsUrl();

    /** Runs after a click on the picture has asked for that address. */
    std::function<void()> onPictureClicked;

    void resized() override;
    void refresh() override;
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    CV_ImageButton accountImage;
    CV_Label nameLabel;
    CV_Label emailLabel;
    CV_TextButton logoutButton;

    /** The rule between the account details and the Logout button. */
    CV_RectangleComponent separator;

private:
    void updatePictureDescription();

    bool showsUserPicture = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_AccountInfo)
};
