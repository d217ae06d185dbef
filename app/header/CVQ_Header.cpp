#include "CVQ_Header.h"

#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_ImageHelpers.h"
#include "CV_Icons.h"
#include "CV_Logo.h"

namespace
{
    /** A bell with its clapper, in a 24 x 24 box. */
    CV_Icon* createBellIcon()
    {
        auto* icon = new CV_Icon();
        icon->path = juce::Drawable::parseSVGPath ("M12 2.5c-.8 0-1.5.7-1.5 1.5v.6C7.6 5.3 5.5 7.9 5.5 11v4.6L3.8 17.3"
                                                   "c-.5.5-.1 1.2.5 1.2h15.4c.6 0 1-.7.5-1.2l-1.7-1.7V11"
                                                   "c0-3.1-2.1-5.7-5-6.4V4c0-.8-.7-1.5-1.5-1.5z"
                                                   "M9.5 19.5a2.5 2.5 0 0 0 5 0z");
        icon->referenceRectangle = { 0.0f, 0.0f, 24.0f, 24.0f };
        return icon;
    }

    constexpr float iconButtonInset = 0.15f;
}

CVQ_Header::CVQ_Header (CV_GraphicThemes& themesToUse)
    : CV_Component ("Corvane Quillet Header", themesToUse),
      notificationButton (createBellIcon(), 0.4f, "Notification Button"),
      accountButton (juce::Image(), "Account Button"),
      mainMenuButton (CV_Icons::createDotsIcon(), 0.3f, "Main Menu Button"),
      userNameLabel ({}, CV_Label::Style (juce::Colour (0xff000000), juce::Justification (20), CV_Fonts::getFont (20.0f, CV_Fonts::regular)),
                     "User Name Label"),
      aboutButton (juce::Image(), "About Button"),
      unreadBadge ("!", juce::Colour (0xffffffff), juce::Colour (0xffff0000), themesToUse)
{
    // On a first start the placeholder is fetched in the background; it takes
    // its place unless the user's own picture has come first.
    accountButton.setImage (getAccountPlaceholderImage (themes, accountButton, [this] (const juce::Image& image)
    {
        if (accountPictureName.isEmpty() || ! accountButton.getImage().isValid())
            accountButton.setImage (image);
    }));

    CV_setAccessibility (mainMenuButton, true, themes.translate ("Access to the Main Menu"));
    CV_setAccessibility (accountButton, true, themes.translate ("Show Account Information"));
    CV_setAccessibility (notificationButton, true, themes.translate ("Show Notifications"));
    CV_disableAccessibility (userNameLabel);
    CV_disableAccessibility (unreadBadge);

    updateLogo();

    mainMenuButton.setCircular (true);
    mainMenuButton.setBackgroundInset (iconButtonInset);
    notificationButton.setCircular (true);
    notificationButton.setBackgroundInset (iconButtonInset);
    accountButton.setCircular (true);
    accountButton.setOutlined (true);
    accountButton.setImageInset (accountImageInset);

    // The badge is clicked through the header, which hears its mouse events.
    unreadBadge.addMouseListener (this, false);

    refresh();
}

CVQ_Header::~CVQ_Header()
{
    unreadBadge.removeMouseListener (this);
}

//==============================================================================
void CVQ_Header::refresh()
{
    setComponentsVisible (true, { &mainMenuButton, &accountButton, &userNameLabel });
    setComponentsVisible (false, { &notificationButton });
    setComponentsVisible (hasUnreadNotifications, { &unreadBadge });

    if (hasUnreadNotifications)
        unreadBadge.toFront (false);

    setComponentsVisible (true, { &aboutButton });
    applyCurrentTheme();
}

void CVQ_Header::updateLogo()
{
    const auto themeName = themes.getCurrentThemeName();

    if (themeName == lastThemeName)
        return;

    aboutButton.setPlacement (juce::RectanglePlacement (juce::RectanglePlacement::centred
                                                        | juce::RectanglePlacement::onlyReduceInSize));
    CV_disableAccessibility (aboutButton);

    // Stored first, so that the refresh's own theme pass does not load it again.
    lastThemeName = themeName;
    logoPixels = {};
    drawLogo();
    refresh();
}

void CVQ_Header::drawLogo()
{
    // In the display's own pixels: the button fits a picture of them to its
    // area, which the display's scale then makes one to one again.
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (&aboutButton);
    const juce::Point<int> pixels (juce::roundToInt ((float) aboutButton.getWidth() * scale),
                                   juce::roundToInt ((float) aboutButton.getHeight() * scale));

    if (pixels == logoPixels && aboutButton.getImage().isValid())
        return;

    logoPixels = pixels;
    aboutButton.setImage (CV_Logo::createImage (pixels.x, pixels.y, logoHasLightMarks (themes)));
}

//==============================================================================
void CVQ_Header::paint (juce::Graphics& g)
{
    g.fillAll (themes.getColour (ThemeIds::windowBackgroundColour));

    g.setColour (themes.getColour (ThemeIds::windowOutlineColour));
    g.fillRect (getLocalBounds().removeFromBottom (1));
}

void CVQ_Header::resized()
{
    const int width = getWidth(), height = getHeight();
    auto r = getLocalBounds();

    if (mainMenuButton.getParentComponent() == this)
        mainMenuButton.setBounds (r.removeFromRight (height));

    if (accountButton.getParentComponent() == this)
        accountButton.setBounds (r.removeFromRight (height));

    if (notificationButton.getParentComponent() == this)
        notificationButton.setBounds (r.removeFromRight (height));

    if (unreadBadge.getParentComponent() == this)
    {
        unreadBadge.setBounds (getBadgeBounds (accountButton.getBounds(), getLocalBounds(), unreadBadge.getTextWidth()));
    }

    if (aboutButton.getParentComponent() == this)
    {
        aboutButton.setBounds (r.removeFromLeft (2 * height).reduced ((int) ((float) height * 0.2f)));
        drawLogo();
    }

    juce::Rectangle<int> nameArea ((width - 200) / 2, 10, 200, juce::jmax (height - 20, 0));

    if (userNameLabel.getParentComponent() == this)
        userNameLabel.setBounds (nameArea.removeFromTop ((int) ((float) nameArea.getHeight() * 0.6f)));
}

juce::Rectangle<int> CVQ_Header::getBadgeBounds (juce::Rectangle<int> accountArea, juce::Rectangle<int> headerArea,
                                                 int textWidth)
{
    // The badge's centre sits on the picture's rim at half past one.
    const auto side = (float) juce::jmin (accountArea.getWidth(), accountArea.getHeight());
    const auto radius = side * 0.5f * (1.0f - 2.0f * accountImageInset);
    const auto corner = accountArea.toFloat().getCentre() + juce::Point<float> (radius, -radius) * juce::MathConstants<float>::sqrt2 * 0.5f;

    const auto badgeWidth = juce::jmax (badgeSize, textWidth + 8);
    const auto badge = juce::Rectangle<int> (badgeWidth, badgeSize).withCentre (corner.roundToInt());

    return badge.constrainedWithin (headerArea);
}

void CVQ_Header::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme*)
{
    userNameLabel.setColour (juce::Label::textColourId, themes.getColour (ThemeIds::labelMainColour));
    updateLogo();
    resized();
    repaint();
}

void CVQ_Header::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == &unreadBadge && e.mouseWasClicked() && unreadBadge.contains (e.getPosition())
        && onUnreadBadgeClicked != nullptr)
        onUnreadBadgeClicked();
}
