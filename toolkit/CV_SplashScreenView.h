/*
    The page shown while the application waits before it knows what to show
    (reading the remembered login, say): an optional logo, a title and a
    turning busy spinner, centred in one column. It is left out of
    accessibility as a whole. Message thread only.
*/
#pragma once

#include "CV_Component.h"
#include "CV_FormattedText.h"
#include "CV_IconComponent.h"
#include "CV_LogoComponent.h"

class CV_SplashScreenView : public CV_Component
{
public:
    explicit CV_SplashScreenView (CV_GraphicThemes& themes);
    ~CV_SplashScreenView() override;

    /** Replaces the title's text by the runs. Their colour gives way to the
        theme's main label colour while a theme is current.
    */
    void setTitle (std::vector<CV_FormattedText::TextInfo> runs);

    /** Shows the maker's logo above the title, in place of any earlier one,
        in the marks that suit the current theme.
    */
    void setLogo();

    /** The logo, or nullptr before the first setLogo(). */
    CV_LogoComponent* getPicture() const noexcept       { return picture.get(); }

    /** Lays out and takes the current theme's colours again. */
    void refresh() override;

    void resized() override;

    /** Recolours the title after the theme. */
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    //==============================================================================
    /** Owners may set its runs directly and then call refresh(). */
    CV_FormattedText titleText;

    /** Turns from construction on. */
    CV_IconComponent spinner;

private:
    std::unique_ptr<CV_LogoComponent> picture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_SplashScreenView)
};
