/*
 * The General page of the main menu shows the account's username, name, e-mail, picture and a link
 * to its portal settings, a Logout button, and two setting switches. The constructor names each
 * part for accessibility, shows a placeholder picture that a real account picture later
 * supersedes, and ends with refresh(), which passes true for every part and then applies the
 * current theme. Callers fill in the account through the setters, whose texts also become the
 * labels' accessible names. themeChanged recolours the labels and separators, and resized stacks
 * the parts from the top, keeping Logout at the bottom.
 */
#include "CVQ_MainMenuGeneral.h"

#include "CVQ_MenuLayout.h"
#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_ImageHelpers.h"

namespace
{
    // Account lines use the larger black 23-point style and the e-mail and switch labels the grey
    // 20-point one, both left-aligned.
    CV_Label::Style accountStyle()      { return { juce::Colour (0xff000000), juce::Justification::centredLeft, CV_Fonts::getFont (23.0f, CV_Fonts::regular) }; }
    CV_Label::Style secondaryStyle()    { return { juce::Colour (0xffb6b6b6), juce::Justification::centredLeft, CV_Fonts::getFont (20.0f, CV_Fonts::regular) }; }

    // Returns its argument so the separators can be hidden from accessibility in one call each;
    // they are only decoration.
    CV_RectangleComponent& withoutAccessibility (CV_RectangleComponent& separator)
    {
        CV_disableAccessibility (separator, {});
        return separator;
    }
}

CVQ_MainMenuGeneral::CVQ_MainMenuGeneral (CV_GraphicThemes& t)
    : CV_Component ("Main Menu General", t),
      accountImage ({}, "Account Image"),
      usernameLabel ("Username", accountStyle(), "UserName Label"),
      nameLabel ("Name", accountStyle(), "Name Label"),
      emailLabel ("E-Mail", secondaryStyle(), "E-Mail Label"),
      accountButton ("Corvane Account", getAccountSettingsUrl(), "Account Button"),
      topSeparator (juce::Colour (0xff000000)),
      bottomSeparator (juce::Colour (0xff000000)),
      logoutButton ("Logout", "Logout Button"),
      settingsLabel ("Settings", { juce::Colour (0xff000000), juce::Justification::centredLeft, CV_Fonts::getFont (23.0f, CV_Fonts::regular) }, "Settings Label"),
      excludeFreeProductsToggle ("Exclude Free Products"),
      excludeFreeProductsLabel ("Exclude FREE Products from \"Install All\"", secondaryStyle(), "Exclude Free Products Update Label"),
      openGLToggle ("OpenGL"),
      openGLLabel ("Enable OpenGL Render", secondaryStyle(), "Enable OpenGL Render Label")
{
    withoutAccessibility (topSeparator);
    withoutAccessibility (bottomSeparator);

    // Each toggle takes its label's text as its accessible name, so a screen reader announces a
    // switch by what it controls; the picture and the settings heading are left out.
    CV_setAccessibility (accountButton, true, "Open Customer Portal");
    CV_setAccessibility (logoutButton, true, "Log Out");
    CV_setAccessibility (excludeFreeProductsToggle, true, excludeFreeProductsLabel.getText());
    CV_setAccessibility (openGLToggle, true, openGLLabel.getText());
    CV_setAccessibility (accountImage, false, {});
    CV_setAccessibility (settingsLabel, false, {});
    CV_setAccessibility (openGLLabel, false, {});

    accountButton.setJustification (juce::Justification::bottomLeft);
    accountButton.setFont (CV_Fonts::getFont (23.0f, CV_Fonts::regular));

    // The picture takes no clicks, so they reach the page beneath it.
    accountImage.setInterceptsMouseClicks (false, false);
    accountImage.setCircular (true);
    accountImage.setOutlined (true);
    accountImage.setImageInset (0.05f);

    // The placeholder comes from the images cache; when it is not there yet it
    // arrives later on the message thread, unless the account's own picture
    // has taken its place by then.
    auto placeholder = getAccountPlaceholderImage (themes, *this, [this] (const juce::Image& image)
    {
        // hasAccountImage is set only by setAccountImage, so a placeholder that arrives late never
        // covers a real picture already shown.
        if (! hasAccountImage)
            accountImage.setImage (image);
    });
    accountImage.setImage (placeholder);

    refresh();
}

CVQ_MainMenuGeneral::~CVQ_MainMenuGeneral() = default;

juce::URL CVQ_MainMenuGeneral::getAccountSettingsUrl()
{
    return juce::URL (WebLinks::customerPortalUrl() + "/settings");
}

void CVQ_MainMenuGeneral::setAccountText (CV_Label& label, const juce::String& text)
{
    // No change message is sent, and the accessible name is reset each time so it always matches
    // the shown text.
    label.setText (text, juce::dontSendNotification);
    CV_setAccessibility (label, true, text);
}

void CVQ_MainMenuGeneral::setUsername (const juce::String& text)    { setAccountText (usernameLabel, text); }
void CVQ_MainMenuGeneral::setName (const juce::String& text)        { setAccountText (nameLabel, text); }
void CVQ_MainMenuGeneral::setEmail (const juce::String& text)       { setAccountText (emailLabel, text); }

void CVQ_MainMenuGeneral::setAccountImage (const juce::Image& image)
{
    // A picture that could not be read leaves the placeholder in place.
    if (! image.isValid())
        return;

    // The flag stays set for the page's life, which is what the placeholder callback checks.
    hasAccountImage = true;
    accountImage.setImage (image);
}

void CVQ_MainMenuGeneral::setLogoutCallback (std::function<void()> callback)
{
    logoutButton.onClick = std::move (callback);
}

// With a page 400 wide, the reduced area is 384 wide; the image part is min(384, 126) = 126 wide,
// so the picture is a 100 by 100 square centred in it, 13 pixels in. The text column is then 242
// wide, with three 20-pixel lines and the account button in the remaining 40 pixels.
void CVQ_MainMenuGeneral::resized()
{
    // juce::Rectangle's removeFrom... never take more than remains and never
    // give negative sizes, which is what keeps small pages sound.
    auto area = getLocalBounds().reduced (8);
    area.removeFromTop (40);

    auto block = area.removeFromTop (100);
    auto imagePart = block.removeFromRight (juce::jmin (block.getWidth(), (int) (block.getWidth() * 0.33)));
    auto side = juce::jmin (imagePart.getWidth(), imagePart.getHeight());
    accountImage.setBounds (imagePart.getX() + (imagePart.getWidth() - side) / 2,
                            imagePart.getY() + (imagePart.getHeight() - side) / 2,
                            side, side);
    block.removeFromLeft (16);
    usernameLabel.setBounds (block.removeFromTop (20));
    nameLabel.setBounds (block.removeFromTop (20));
    emailLabel.setBounds (block.removeFromTop (20));
    accountButton.setBounds (block);

    area.reduce (8, 0);
    // Logout is taken from the bottom before the separators and gaps, so it stays anchored there
    // however tall the page is.
    logoutButton.setBounds (area.removeFromBottom (50));
    area.removeFromTop (40);
    topSeparator.setBounds (area.removeFromTop (1));
    area.removeFromTop (40);
    bottomSeparator.setBounds (area.removeFromTop (1));

    area.removeFromLeft (8);
    area.removeFromTop (40);

    // Space for the settings heading is reserved only while it is still a child of this page;
    // otherwise the switch rows move up.
    if (settingsLabel.getParentComponent() == this)
    {
        settingsLabel.setBounds (area.removeFromTop (25));
        area.removeFromTop (8);
    }

    CVQ_MenuLayout::layOutSwitchRow (*this, area, excludeFreeProductsLabel, excludeFreeProductsToggle);
    CVQ_MenuLayout::layOutSwitchRow (*this, area, openGLLabel, openGLToggle);
}

void CVQ_MainMenuGeneral::refresh()
{
    setComponentsVisible (true, { &usernameLabel });
    setComponentsVisible (true, { &emailLabel });
    setComponentsVisible (true, { &nameLabel });
    setComponentsVisible (true, { &accountButton });
    setComponentsVisible (true, { &accountImage });
    setComponentsVisible (true, { &topSeparator, &bottomSeparator });
    setComponentsVisible (true, { &logoutButton });
    setComponentsVisible (true, { &settingsLabel, &excludeFreeProductsLabel, &excludeFreeProductsToggle,
                                  &openGLToggle, &openGLLabel });
    applyCurrentTheme();
}

void CVQ_MainMenuGeneral::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme* theme)
{
    // With no theme, every colour falls back to juce::Colour(), which is transparent black.
    auto colour = [theme] (const juce::String& id) { return theme != nullptr ? theme->getColour (id) : juce::Colour(); };

    usernameLabel.setColour (juce::Label::textColourId, colour (ThemeIds::labelMainColour));
    nameLabel.setColour (juce::Label::textColourId, colour (ThemeIds::labelMainColour));
    emailLabel.setColour (juce::Label::textColourId, colour (ThemeIds::labelSecondaryColour));
    settingsLabel.setColour (juce::Label::textColourId, colour (ThemeIds::labelMainColour));

    for (auto* separator : { &topSeparator, &bottomSeparator })
    {
        // The separators keep their colour in a plain field, which triggers nothing by itself,
        // hence the explicit repaint.
        separator->colour = colour (ThemeIds::windowOutlineColour);
        separator->repaint();
    }

    excludeFreeProductsLabel.setColour (juce::Label::textColourId, colour (ThemeIds::labelSecondaryColour));
    openGLLabel.setColour (juce::Label::textColourId, colour (ThemeIds::labelSecondaryColour));

    resized();
    repaint();
}
