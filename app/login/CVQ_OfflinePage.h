/*
    The page shown in place of every other page while the backend cannot be
    reached: the maker's logo, "Cannot contact server." over "Please check
    your Internet connection." and a Retry button, in one centred column.

    The page does not react to Retry itself: its owner sets the button's
    onClick. Message thread only.
*/
#pragma once

#include "CV_Component.h"
#include "CV_FormattedText.h"
#include "CV_LogoComponent.h"
#include "CV_TextButton.h"

class CVQ_OfflinePage : public CV_Component
{
public:
    static constexpr const char* message = "Cannot contact server.\nPlease check your Internet connection.";

    /** The widest the logo, message and button get; narrower pages give them half their width. */
    static constexpr int maxColumnWidth = 400;

    explicit CVQ_OfflinePage (CV_GraphicThemes& themes);
    ~CVQ_OfflinePage() override;

    /** Shows the maker's logo in place of any earlier one, in the marks that
        suit the current theme.
    */
    void setLogo();

    /** The logo, or nullptr before the first setLogo(). */
    CV_LogoComponent* getLogo() const noexcept          { return logoComponent.get(); }

    /** Shows the message, the button and the logo, lays out and recolours. */
    void refresh() override;

    void resized() override;

    /** Gives the message the theme's main label colour; the logo stays. */
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    //==============================================================================
    CV_TextButton retryButton;

private:
    std::unique_ptr<CV_LogoComponent> logoComponent;

public:
    CV_FormattedText messageText;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_OfflinePage)
};
