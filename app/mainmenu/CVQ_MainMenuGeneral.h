/*
    The main menu's "General" page: the logged-in account (user name, full
    name, e-mail, round picture and a link to the account settings on the
    customer portal), the switches that leave the free products out of
    "Install All" and turn OpenGL drawing on, and a "Logout" button.

    A passive view: the menu controller fills in the account, gives "Logout"
    its action and binds the two switches to the settings. Until it does,
    the page shows the placeholder texts and picture and "Logout" does
    nothing. Message thread only.
*/
#pragma once

#include "CV_Component.h"
#include "CV_HyperLinkButton.h"
#include "CV_ImageButton.h"
#include "CV_Label.h"
#include "CV_RectangleComponent.h"
#include "CV_SwitchToggle.h"
#include "CV_TextButton.h"

class CVQ_MainMenuGeneral : public CV_Component
{
public:
    explicit CVQ_MainMenuGeneral (CV_GraphicThemes& themes);
    ~CVQ_MainMenuGeneral() override;

    /** Each replaces the label's text and its accessibility description. */
    void setUsername (const juce::String& text);
    void setName (const juce::String& text);
    void setEmail (const juce::String& text);

    /** Shows the account's own picture in place of the placeholder, which no
        longer replaces it when it arrives later. A null image changes nothing.
    */
    void setAccountImage (const juce::Image& image);

    /** What "Logout" does; nothing until set. */
    void setLogoutCallback (std::function<void()> callback);

    /** The switches the controller binds to "excludeFreeProductsFromInstallAll"
        and "openGLRender" through their toggle-state values.
    */
    CV_SwitchToggle& getExcludeFreeProductsToggle() noexcept    { return excludeFreeProductsToggle; }
    CV_SwitchToggle& getOpenGLToggle() noexcept                 { return openGLToggle; }

    /** The link's full address: the customer portal's account settings. */
    static juce::URL getAccountSettingsUrl();

    void resized() override;
    void refresh() override;
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    CV_ImageButton accountImage;
    CV_Label usernameLabel;
    CV_Label nameLabel;
    CV_Label emailLabel;
    CV_HyperLinkButton accountButton;
    CV_RectangleComponent topSeparator;
    CV_RectangleComponent bottomSeparator;
    CV_TextButton logoutButton;
    CV_Label settingsLabel;
    CV_SwitchToggle excludeFreeProductsToggle;
    CV_Label excludeFreeProductsLabel;
    CV_SwitchToggle openGLToggle;
    CV_Label openGLLabel;

private:
    void setAccountText (CV_Label& label, const juce::String& text);

    bool hasAccountImage = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_MainMenuGeneral)
};
