/*
 * Builds the account panel of the header: the user's picture, name, e-mail, a logout button and a
 * separator line. The picture shows a placeholder until setUserPicture gives a valid image, and
 * the shared flag showsUserPicture stops a late placeholder from replacing it. Clicking the
 * picture opens the customer portal's settings page, then calls onPictureClicked when one is set.
 * The picture's accessible description is rebuilt from both labels whenever setName or setEmail
 * changes either. refresh adds the children and styles the logout button, themeChanged recolours
 * the labels and separator, and resized lays everything out.
 */
#include "CVQ_AccountInfo.h"

#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_ImageHelpers.h"
#include "CV_LookAndFeel.h"
#include "ProcessLauncher.h"

CVQ_AccountInfo::CVQ_AccountInfo (CV_GraphicThemes& themesToUse)
    : CV_Component ("Account Info", themesToUse),
      accountImage (juce::Image(), "Account Image"),
      nameLabel ("Name", CV_Label::Style (juce::Colour (0xff000000), juce::Justification (17), CV_Fonts::getFont (23.0f, CV_Fonts::regular)),
                 "Name Label"),
      emailLabel ("E-Mail", CV_Label::Style (juce::Colour (0xffb6b6b6), juce::Justification (9), CV_Fonts::getFont (20.0f, CV_Fonts::regular)),
                  "E-Mail Label"),
      logoutButton ("Logout", "Logout Button"),
      separator (juce::Colour (0xff000000))
{
    // The placeholder, unless the user's own picture is shown by the time it arrives.
    accountImage.setImage (getAccountPlaceholderImage (themes, accountImage, [this] (const juce::Image& image)
    {
        // The placeholder can arrive after setUserPicture has run; the flag keeps the user's
        // picture on screen.
        if (! showsUserPicture)
            accountImage.setImage (image);
    }));

    CV_setAccessibility (accountImage, true, themes.translate ("Open Customer Portal"));
    CV_setAccessibility (logoutButton, true, themes.translate ("Log Out"));
    CV_disableAccessibility (nameLabel);
    CV_disableAccessibility (emailLabel);
    CV_disableAccessibility (separator);

    accountImage.onClick = [this]
    {
        platform::ProcessLauncher::openUrl (getPortalSettingsUrl());

        // onPictureClicked is optional, so it is called only when set, and only after the portal
        // has been asked to open.
        if (onPictureClicked != nullptr)
            onPictureClicked();
    };

    accountImage.setCircular (true);
    accountImage.setOutlined (true);
    accountImage.setImageInset (0.05f);

    refresh();
}

CVQ_AccountInfo::~CVQ_AccountInfo() = default;

juce::String CVQ_AccountInfo::getPortalSettingsUrl()
{
    return WebLinks::customerPortalUrl() + "/settings";
}

//==============================================================================
void CVQ_AccountInfo::setName (const juce::String& name)
{
    nameLabel.setText (name, juce::dontSendNotification);
    updatePictureDescription();
}

void CVQ_AccountInfo::setEmail (const juce::String& email)
{
    emailLabel.setText (email, juce::dontSendNotification);
    updatePictureDescription();
}

void CVQ_AccountInfo::updatePictureDescription()
{
    // Only the prefix is translated; the name and e-mail are appended as the labels hold them.
    CV_setAccessibility (accountImage, true, themes.translate ("Open Customer Portal: ")
                                                 + nameLabel.getText() + " " + emailLabel.getText());
}

void CVQ_AccountInfo::setLogoutCallback (std::function<void()> callback)
{
    // A null callback keeps the current onClick instead of clearing it.
    if (callback != nullptr)
        logoutButton.onClick = std::move (callback);
}

void CVQ_AccountInfo::setUserPicture (const juce::Image& picture)
{
    // An invalid image leaves the flag false, so a placeholder that arrives later can still be
    // shown.
    if (! picture.isValid())
        return;

    showsUserPicture = true;
    accountImage.setImage (picture);
}

//==============================================================================
void CVQ_AccountInfo::refresh()
{
    for (auto* child : std::initializer_list<juce::Component*> { &emailLabel, &nameLabel, &accountImage, &logoutButton, &separator })
    {
        addAndMakeVisible (child);
        resized();
    }

    // The theme's error colour is used as the logout button's background, with invertedColours
    // set.
    logoutButton.setColour (CV_LookAndFeel::textButtonBackgroundColourId, themes.getColour (ThemeIds::labelErrorColour));
    logoutButton.invertedColours = true;
    logoutButton.repaint();

    applyCurrentTheme();
}

void CVQ_AccountInfo::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme*)
{
    nameLabel.setColour (juce::Label::textColourId, themes.getColour (ThemeIds::labelMainColour));
    emailLabel.setColour (juce::Label::textColourId, themes.getColour (ThemeIds::labelSecondaryColour));
    separator.colour = themes.getColour (ThemeIds::windowOutlineColour);
    resized();
    repaint();
}

void CVQ_AccountInfo::resized()
{
    // Example, 300 × 150: reduced to 284 × 134; logout takes 50, the gap 8, leaving 76 high. The
    // picture column is 93 wide, so the square side is 76, centred. The text is 191 wide and 60
    // high, split 30 / 30 between name and e-mail.
    auto r = getLocalBounds().reduced (8);

    logoutButton.setBounds (r.removeFromBottom (juce::jmin (50, r.getHeight())));
    const auto gap = r.removeFromBottom (8);
    // The line is 1 pixel high at the gap's middle, and 0 high when no gap is left.
    separator.setBounds (gap.getX(), gap.getY() + gap.getHeight() / 2, gap.getWidth(), gap.getHeight() > 0 ? 1 : 0);

    auto pictureColumn = r.removeFromLeft (juce::jmin ((int) ((double) r.getWidth() * 0.33), r.getWidth()));
    const auto side = juce::jmin (pictureColumn.getWidth(), pictureColumn.getHeight());
    accountImage.setBounds (pictureColumn.getX() + (pictureColumn.getWidth() - side) / 2,
                            pictureColumn.getY() + (pictureColumn.getHeight() - side) / 2, side, side);

    auto text = r.withTrimmedTop (8).withTrimmedBottom (8);
    nameLabel.setBounds (text.removeFromTop ((int) ((float) text.getHeight() * 0.5f)));
    emailLabel.setBounds (text);
}
