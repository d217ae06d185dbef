/*
    The login form: an optional logo, a title, the user-name and password
    fields, a "Forgot Password?" link, one line that shows an error, a busy
    spinner or nothing, the "Login" button and a link to create an account,
    centred in one column.

    The view only shows state. Its owner gives the button its click action
    and the links their addresses, reads what was typed, and reports back
    through setBusy() and setErrorMessage(). Return in either field presses
    the button; typing clears the error line. Message thread only.
*/
#pragma once

#include "CV_Component.h"
#include "CV_FormattedText.h"
#include "CV_HyperLinkButton.h"
#include "CV_IconComponent.h"
#include "CV_LogoComponent.h"
#include "CV_TextButton.h"
#include "CV_TextEditor.h"

class CV_LoginView : public CV_Component
{
public:
    explicit CV_LoginView (CV_GraphicThemes& themes);
    ~CV_LoginView() override;

    /** Replaces the title's text by the runs. Their colour gives way to the
        theme's main label colour while a theme is current.
    */
    void setTitle (std::vector<CV_FormattedText::TextInfo> runs);

    /** Shows the message on the error line in place of the spinner, or, for
        an empty message, clears the line.
    */
    void setErrorMessage (const juce::String& message);

    /** Shows or hides the busy spinner; either way the error line is cleared. */
    void setBusy (bool shouldBeBusy);

    /** Shows the maker's logo above the title, in place of any earlier one,
        in the marks that suit the current theme.
    */
    void setLogo();

    juce::String getUsername() const                    { return usernameEditor.getText(); }
    juce::String getPassword() const                    { return passwordEditor.getText(); }

    /** The error text as shown (translated); empty when there is none. */
    juce::String getErrorMessage() const                { return errorText.getText(); }

    /** The logo, or nullptr before the first setLogo(). */
    CV_LogoComponent* getPicture() const noexcept       { return picture.get(); }

    /** Adds or removes the error line and the spinner after the two flags,
        lays out and takes the current theme's colours again.
    */
    void refresh() override;

    void resized() override;

    /** Recolours the title and the error text after the theme. */
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    //==============================================================================
    CV_FormattedText titleText;
    CV_TextEditor usernameEditor, passwordEditor;
    CV_HyperLinkButton forgotPasswordLink;

    /** Whether the error line shows; refresh() applies it. */
    bool showError = false;

    /** The error line. */
    CV_FormattedText errorText;
    CV_TextButton loginButton;
    CV_HyperLinkButton createAccountLink;

    /** Whether the spinner shows; refresh() applies it. */
    bool busy = false;

    /** Turns from construction on, shown only while busy. */
    CV_IconComponent spinner;

private:
    void applyLinkLook();

    std::unique_ptr<CV_LogoComponent> picture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_LoginView)
};
