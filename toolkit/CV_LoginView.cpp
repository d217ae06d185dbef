#include "CV_LoginView.h"

#include "CV_Accessibility.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_Icons.h"
#include "CV_ImageHelpers.h"
#include "CV_PageColumn.h"

CV_LoginView::CV_LoginView (CV_GraphicThemes& registry)
    : CV_Component ("Login View", registry),
      titleText ({}, juce::Justification::centred, "Login Title", registry),
      usernameEditor ({}, "User ID / E-Mail", "Username Editor"),
      passwordEditor ({}, "Password", "Password Editor"),
      forgotPasswordLink ("Forgot Password?", juce::URL(), "Forgot Password Link"),
      errorText ("Error Label", registry),
      loginButton ("Login", "Login Button"),
      createAccountLink ("Don't have an account? Create new!", juce::URL(), "Create New Account Link"),
      spinner (CV_Icons::createSpinnerIcon(), 0.5f, juce::Colour (0xff000000), registry)
{
    CV_setAccessibility (usernameEditor, true, themes.translate ("Username Text Field"));
    CV_setAccessibility (passwordEditor, true, themes.translate ("Password Text Field"));
    CV_setAccessibility (forgotPasswordLink, true, themes.translate ("Forgot Password?"));
    CV_setAccessibility (createAccountLink, true, themes.translate ("Create Account"));
    CV_setAccessibility (loginButton, true, themes.translate ("Log In"));
    CV_disableAccessibility (titleText);
    CV_disableAccessibility (spinner);

    passwordEditor.setPasswordCharacter ((juce::juce_wchar) 0x00b7);

    refresh();

    for (auto* editor : { &usernameEditor, &passwordEditor })
    {
        // The same asynchronous press as a click, so the owner sees no difference.
        editor->onReturnKey = [this] { loginButton.triggerClick(); };

        // Whatever the line said was about the text as it was.
        editor->onTextChange = [this] { setErrorMessage ({}); };
    }

    // The spinner keeps turning while hidden, so that it never shows
    // standing still or starting from the same angle.
    spinner.setSpinning (true);
}

CV_LoginView::~CV_LoginView() = default;

void CV_LoginView::setTitle (std::vector<CV_FormattedText::TextInfo> runs)
{
    titleText.setText (std::move (runs));
    refresh();
}

void CV_LoginView::setErrorMessage (const juce::String& message)
{
    JUCE_ASSERT_MESSAGE_THREAD

    busy = false;
    showError = message.isNotEmpty();

    // Plain red only until refresh() below gives it the theme's error colour,
    // which is when no theme is current.
    errorText.setText ({ CV_FormattedText::TextInfo (message, juce::Colour (0xffff0000), CV_Fonts::getFont (20.0f, CV_Fonts::regular)) });
    errorText.setJustification (juce::Justification::centred);
    CV_setAccessibility (errorText, true, themes.translate (message));

    refresh();
}

void CV_LoginView::setBusy (bool shouldBeBusy)
{
    JUCE_ASSERT_MESSAGE_THREAD

    showError = false;
    busy = shouldBeBusy;
    refresh();
}

void CV_LoginView::setLogo()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (picture != nullptr)
        removeChildComponent (picture.get());

    picture = std::make_unique<CV_LogoComponent> (logoHasLightMarks (themes));
    CV_disableAccessibility (*picture);
    refresh();
}

void CV_LoginView::refresh()
{
    setComponentsVisible (true, { &loginButton, &titleText, &usernameEditor, &passwordEditor,
                                  &forgotPasswordLink, &createAccountLink });

    // One line for both: an error, when there is one, wins over the spinner.
    setComponentsVisible (showError, { &errorText });
    setComponentsVisible (busy && ! showError, { &spinner });

    if (picture != nullptr)
        addAndMakeVisible (*picture);

    titleText.setJustification (juce::Justification::centred);
    applyLinkLook();
    applyCurrentTheme();
}

void CV_LoginView::applyLinkLook()
{
    forgotPasswordLink.setJustification (juce::Justification::centredRight);
    forgotPasswordLink.setFont (CV_Fonts::getFont (14.0f, CV_Fonts::regular));
}

void CV_LoginView::themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme)
{
    if (newTheme == nullptr)
        return;

    const auto main = newTheme->getColour (ThemeIds::labelMainColour);
    titleText.setTextColour (main);
    errorText.setTextColour (newTheme->getColour (ThemeIds::labelErrorColour));

    // The spinner follows later theme changes by itself, but not a theme that
    // was current before it was made: black would vanish on a dark page.
    spinner.setColour (main);
    CV_Component::themeChanged (registry, newTheme);
}

void CV_LoginView::resized()
{
    using Column = CV_PageColumn;

    const auto width = Column::getItemWidth (getWidth());
    auto column = Column::makeColumn (*this, picture.get());
    auto& items = column.items;

    items.add (Column::makeSpacer (1.0f));
    items.add (Column::makeItem (titleText, width, 50.0f));
    items.add (Column::makeSpacer (1.0f));
    items.add (Column::makeItem (usernameEditor, width, 50.0f));
    items.add (Column::makeSpacer (0.2f));
    items.add (Column::makeItem (passwordEditor, width, 50.0f));
    items.add (Column::makeItem (forgotPasswordLink, width, 25.0f));
    items.add (Column::makeSpacer (1.0f));

    // The line keeps its height when empty, so nothing below it moves.
    if (Column::isChildOf (&errorText, *this))
        items.add (Column::makeItem (errorText, width, 50.0f));
    else if (Column::isChildOf (&spinner, *this))
        items.add (Column::makeItem (spinner, width, 50.0f));
    else
        items.add (juce::FlexItem (width, 50.0f));

    items.add (Column::makeSpacer (1.0f));
    items.add (Column::makeItem (loginButton, width, 50.0f));
    items.add (Column::makeSpacer (1.0f));
    items.add (Column::makeItem (createAccountLink, width, 50.0f));
    items.add (Column::makeSpacer (2.0f));

    column.performLayout (getLocalBounds().toFloat());
}
