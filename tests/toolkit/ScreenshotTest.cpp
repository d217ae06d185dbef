/*
    Draws a sample of the toolkit's widgets in each theme and writes PNGs
    per theme into the build folder, for a person to look at.
*/
#include "CV_Accessibility.h"
#include "CV_ButtonBusyState.h"
#include "CV_Component.h"
#include "CV_Constants.h"
#include "CV_DownloadButton.h"
#include "CV_Fonts.h"
#include "CV_FormattedText.h"
#include "CV_HyperLinkButton.h"
#include "CV_IconAndTextButton.h"
#include "CV_IconButton.h"
#include "CV_IconComponent.h"
#include "CV_Icons.h"
#include "CV_ImageButton.h"
#include "CV_ImageComponent.h"
#include "CV_ImageHelpers.h"
#include "CV_Label.h"
#include "CV_LookAndFeel.h"
#include "CV_NotificationComponent.h"
#include "CV_SwitchToggle.h"
#include "CV_TextButton.h"
#include "CV_TextEditor.h"
#include "CV_ToggleButton.h"
#include "MessagePump.h"
#include "ToolkitTestSupport.h"

namespace
{
    /** Every font style as a line of text, in the theme's label colours. */
    class FontSamples : public CV_Component
    {
    public:
        // The base class keeps the registry, and paint reads it as themes.
        explicit FontSamples (CV_GraphicThemes& registry) : CV_Component ("Font Samples", registry) {}

        void paint (juce::Graphics& g) override
        {
            // Labels matched by index to the style numbers 0 to 9 passed to CV_Fonts::getFont.
            const char* names[] = { "Regular", "Italic", "Bold", "Bold Italic", "Light", "Light Italic",
                                    "Medium", "Medium Italic", "Thin", "Thin Italic" };
            int y = 0;

            for (int style = 0; style < 10; ++style)
            {
                g.setFont (CV_Fonts::getFont (20.0f, style));
                // Even styles use the main colour; odd ones, which the names mark as italic, use
                // the secondary colour.
                g.setColour (themes.getColour (style % 2 == 0 ? ThemeIds::labelMainColour : ThemeIds::labelSecondaryColour));
                g.drawText (juce::String (style) + "  Roboto " + names[style] + "  Install All 1.0.11",
                            0, y, getWidth(), 26, juce::Justification::centredLeft, false);
                // 26 px per line: ten lines end at y 260, and the error line fills 260 to 284,
                // inside the 290-px height that resized gives this component.
                y += 26;
            }

            g.setFont (CV_Fonts::getFont (16.0f, CV_Fonts::regular));
            g.setColour (themes.getColour (ThemeIds::labelErrorColour));
            g.drawText ("Invalid username or password. Please try again.", 0, y, getWidth(), 24,
                        juce::Justification::centredLeft, false);
        }
    };

    /** A sample page: logo, icons, badges, fonts, a scroll bar and a call-out background. */
    class SamplePage : public CV_Component
    {
    public:
        // Icons at two scales, a one-digit and a two-digit badge, the font samples and a scroll
        // bar; passing true to ScrollBar makes it vertical.
        SamplePage (CV_GraphicThemes& registry, CV_LookAndFeel& lookAndFeel)
            : CV_Component ("Sample Page", registry),
              laf (lookAndFeel),
              logo ("Logo"),
              spinner (CV_Icons::createSpinnerIcon(), 0.8f, {}, registry),
              pencil (CV_Icons::createPencilIcon(), 0.8f, {}, registry),
              dots (CV_Icons::createDotsIcon(), 0.8f, {}, registry),
              folder (CV_Icons::createFolderIcon(), 0.8f, {}, registry),
              bigSpinner (CV_Icons::createSpinnerIcon(), 0.9f, {}, registry),
              bigPencil (CV_Icons::createPencilIcon(), 0.9f, {}, registry),
              bigFolder (CV_Icons::createFolderIcon(), 0.9f, {}, registry),
              badge ("3", juce::Colours::white, juce::Colour (0xffe04848), registry),
              wideBadge ("12", juce::Colours::white, juce::Colour (0xffe04848), registry),
              fonts (registry),
              scrollBar (true)
        {
            // Applies the shared look-and-feel to the page and its children; the destructor clears
            // it again.
            setLookAndFeel (&laf);
            for (auto* c : std::initializer_list<juce::Component*> { &logo, &spinner, &pencil, &dots, &folder,
                                                                     &bigSpinner, &bigPencil, &bigFolder, &badge, &wideBadge, &fonts, &scrollBar })
                addAndMakeVisible (c);

            // A range of 0 to 100 with the thumb covering 30 to 55.
            scrollBar.setRangeLimits (0.0, 100.0);
            scrollBar.setCurrentRange (30.0, 25.0);
            setSize (900, 420);
        }

        ~SamplePage() override
        {
            // Detaches the look-and-feel, which the test creates before the page and destroys
            // after it.
            setLookAndFeel (nullptr);
        }

        // The logo picture comes from the registry for each theme, so it is fetched again on every
        // change before the base handles the rest.
        void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* theme) override
        {
            logo.setImage (getLogoImage (registry));
            CV_Component::themeChanged (registry, theme);
        }

        void paint (juce::Graphics& g) override
        {
            // The base paint runs first, then the call-out background is drawn over it. Children
            // are painted after paint, so the font samples appear on top.
            CV_Component::paint (g);

            // A call-out background behind the font samples.
            juce::Path callout;
            // A rounded rectangle 12 px outside the font samples, with corners of radius 8: 340,
            // 32, 500 × 290 becomes 328, 20, 524 × 314.
            callout.addRoundedRectangle (fonts.getBounds().expanded (12).toFloat(), 8.0f);
            juce::Image cached;
            // These exist only because drawCallOutBoxBackground takes a CallOutBox. Declared
            // before box, they are destroyed after it, and cached is new on each paint, so nothing
            // carries over between paints.
            juce::Component parent, content;
            juce::CallOutBox box (content, {}, &parent);
            laf.drawCallOutBoxBackground (box, g, callout, cached);
        }

        // Fixed layout inside 900 × 420: small icons every 60 px on y 150, badges at y 220, large
        // icons side by side from y 280, font samples on the right and the scroll bar ending at x
        // 886.
        void resized() override
        {
            logo.setBounds (20, 20, 281, 112);
            const int iconsTop = 150;
            spinner.setBounds (20, iconsTop, 48, 48);
            pencil.setBounds (80, iconsTop, 48, 48);
            dots.setBounds (140, iconsTop, 48, 48);
            folder.setBounds (200, iconsTop, 48, 48);
            bigSpinner.setBounds (20, 280, 100, 100);
            bigPencil.setBounds (120, 280, 100, 100);
            bigFolder.setBounds (220, 280, 100, 100);
            badge.setBounds (20, 220, 24, 24);
            wideBadge.setBounds (60, 220, 36, 24);
            fonts.setBounds (340, 32, 500, 290);
            scrollBar.setBounds (870, 20, 16, 380);
        }

    private:
        CV_LookAndFeel& laf;
        CV_ImageComponent logo;
        CV_IconComponent spinner, pencil, dots, folder, bigSpinner, bigPencil, bigFolder;
        CV_NotificationComponent badge, wideBadge;
        FontSamples fonts;
        juce::ScrollBar scrollBar;
    };

    /** A round picture with a few colours, standing in for an account picture. */
    juce::Image makeAccountPicture()
    {
        // 96 × 96 ARGB, cleared to transparent before drawing.
        juce::Image image (juce::Image::ARGB, 96, 96, true);
        juce::Graphics g (image);
        // A diagonal gradient from the top-left to the bottom-right corner, filling the whole
        // picture.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3f7fbf), 0.0f, 0.0f, juce::Colour (0xffe0a040), 96.0f, 96.0f, false));
        g.fillAll();
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        // Two white ellipses at 85% opacity, both centred at x 48; the lower one reaches y 114 and
        // is clipped at the bottom edge, 96.
        g.fillEllipse (33.0f, 18.0f, 30.0f, 30.0f);
        g.fillEllipse (18.0f, 54.0f, 60.0f, 60.0f);
        return image;
    }

    /** Every button and text widget, in its usual looks and states. */
    class WidgetsPage : public CV_Component
    {
    public:
        WidgetsPage (CV_GraphicThemes& registry, CV_LookAndFeel& lookAndFeel)
            : CV_Component ("Widgets Page", registry),
              login ("Login", "Login Button"), hovered ("Hovered", "Hovered Button"),
              pressed ("Pressed", "Pressed Button"), disabled ("Disabled", "Disabled Button"),
              inverted ("Logout", "Logout Button"),
              toggleOff ("OPEN", "Open Button"), toggleOn ("UNINSTALL", "Uninstall Button"),
              toggleHovered ("UPDATE", "Update Button"),
              install ("INSTALL", "Install Button"), waiting ("INSTALL", "Waiting Button"),
              downloadingLow ("INSTALL", "Downloading Button"), downloadingHigh ("INSTALL", "Downloading Button"),
              installing ("INSTALL", "Installing Button"), busy ("INSTALL", "Busy Button"),
              link ("Forgot Password?", juce::URL(), "Forgot Password Link"),
              switchOff ("Switch Off"), switchOn ("Switch On"),
              dots (CV_Icons::createDotsIcon(), 0.4f, "Options Button"),
              menu (CV_Icons::createDotsIcon(), 0.5f, "Main Menu Button"),
              folder (CV_Icons::createFolderIcon(), 0.5f, "Folder Button"),
              selected (CV_Icons::createPencilIcon(), 0.5f, "Selected Button"),
              refresh ("Refresh", CV_Icons::createSpinnerIcon(), 0.5f, "Refresh Button"),
              installAll ("Install All", CV_Icons::createFolderIcon(), 0.5f, "Install All Button"),
              refreshDisabled ("Refresh", CV_Icons::createSpinnerIcon(), 0.5f, "Disabled Refresh Button"),
              account (makeAccountPicture(), "Account Button"),
              squarePicture (makeAccountPicture(), "Square Picture"),
              smallLabel ("Small label", {}, "Small Label"), label ("Label", {}, "Label"),
              largeLabel ("Large bold label", {}, "Large Label"), errorLabel ("Invalid username or password.", {}, "Error Label"),
              username ("", "Username", "Username Editor"),
              password ("anna@example.com", "Password", "Password Editor"),
              path ("/home/anna/.vst3", "VST3 Path", "VST3  Editor"),
              text ("About Text", registry)
        {
            setLookAndFeel (&lookAndFeel);

            // States are forced here, with no mouse, so the snapshot shows the hover and pressed
            // looks.
            hovered.setState (juce::Button::buttonOver);
            pressed.setState (juce::Button::buttonDown);
            disabled.setEnabled (false);
            inverted.setInverted();
            toggleOn.setToggleState (true, juce::dontSendNotification);
            toggleHovered.setState (juce::Button::buttonOver);

            // One download button per state; the two downloading ones differ only in progress,
            // 0.35 and 0.7.
            waiting.setDownloadState (CV_DownloadButton::waiting);
            downloadingLow.setDownloadState (CV_DownloadButton::downloading);
            downloadingLow.setProgress (0.35f);
            downloadingHigh.setDownloadState (CV_DownloadButton::downloading);
            downloadingHigh.setProgress (0.7f);
            installing.setDownloadState (CV_DownloadButton::installing);
            // busy goes through CV_setButtonBusy rather than a download state.
            CV_setButtonBusy (busy);

            // switchOn starts toggled on, and isSettled waits for its knob to reach the on end
            // before a snapshot.
            switchOn.setToggleState (true, juce::dontSendNotification);

            // Icon button variants: two circular, one of them with an inset background, one
            // outlined, one toggled on.
            dots.setCircular();
            menu.setCircular();
            menu.setBackgroundInset (0.15f);
            folder.setOutline();
            selected.setToggleState (true, juce::dontSendNotification);
            refreshDisabled.setEnabled (false);
            installAll.setInverted();

            // The account picture is drawn circular and outlined with a 5% inset, and next to it
            // the same picture is drawn square with an outline.
            account.setCircular (true);
            account.setOutlined (true);
            account.setImageInset (0.05f);
            squarePicture.setOutline();

            path.makeReadOnly();
            path.setActionCallback ([] {});

            for (auto* c : std::initializer_list<juce::Component*> {
                     &login, &hovered, &pressed, &disabled, &inverted, &toggleOff, &toggleOn, &toggleHovered,
                     &install, &waiting, &downloadingLow, &downloadingHigh, &installing, &busy, &link,
                     &switchOff, &switchOn, &dots, &menu, &folder, &selected, &refresh, &installAll, &refreshDisabled,
                     &account, &squarePicture, &smallLabel, &label, &largeLabel, &errorLabel,
                     &username, &password, &path, &text })
                addAndMakeVisible (c);

            setSize (900, 560);
        }

        ~WidgetsPage() override
        {
            // Clears the look-and-feel set in the constructor; the test's lookAndFeel is declared
            // first and outlives the page.
            setLookAndFeel (nullptr);
        }

        // True once neither switch is sliding and switchOn's knob sits at 1.0, its on end.
        // Messages are pumped until this holds, so the knob check reads a finished frame.
        bool isSettled() const
        {
            return ! switchOn.isSliding() && ! switchOff.isSliding() && switchOn.getKnobPosition() == 1.0f;
        }

        void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* theme) override
        {
            // Label styles and the formatted text bake in colours from the registry, so they are
            // rebuilt on every theme change before the base call.
            const auto main = registry.getColour (ThemeIds::labelMainColour);
            const auto secondary = registry.getColour (ThemeIds::labelSecondaryColour);
            smallLabel.setStyle (CV_Label::makeSmallStyle (secondary, juce::Justification::centredLeft));
            label.setStyle (CV_Label::makeStyle (main, juce::Justification::centredLeft, CV_Fonts::regular));
            largeLabel.setStyle (CV_Label::makeLargeStyle (main, juce::Justification::centredLeft, CV_Fonts::bold));
            errorLabel.setStyle (CV_Label::makeStyle (registry.getColour (ThemeIds::labelErrorColour), juce::Justification::centredLeft, CV_Fonts::regular));

            // Three runs in one text: large bold, regular, and small italic in the secondary
            // colour.
            text.setText ({ CV_FormattedText::makeLargeTextInfo ("Corvane Quillet ", main, CV_Fonts::bold),
                            CV_FormattedText::makeTextInfo ("installs, updates and uninstalls your instruments. ", main, CV_Fonts::regular),
                            CV_FormattedText::makeSmallTextInfo ("Version 1.0.11", secondary, CV_Fonts::italic) });

            CV_Component::themeChanged (registry, theme);
        }

        void resized() override
        {
            // Gives each component the same size and moves right by width plus gap. The first row
            // of five 150-px buttons with 20-px gaps starts at x 20, 190, 360, 530 and 700.
            auto place = [] (std::initializer_list<juce::Component*> row, int x, int y, int w, int h, int gap)
            {
                for (auto* c : row)
                {
                    c->setBounds (x, y, w, h);
                    x += w + gap;
                }
            };

            place ({ &login, &hovered, &pressed, &disabled, &inverted }, 20, 20, 150, 40, 20);
            place ({ &toggleOff, &toggleOn, &toggleHovered }, 20, 80, 150, 36, 20);
            // Six download buttons take 6 × 130 + 5 × 14 = 850 px, ending at x 870 inside the
            // 900-px page.
            place ({ &install, &waiting, &downloadingLow, &downloadingHigh, &installing, &busy }, 20, 130, 130, 36, 14);
            link.setBounds (20, 185, 200, 30);
            place ({ &switchOff, &switchOn }, 240, 189, 42, 22, 20);
            place ({ &dots, &menu, &folder, &selected }, 380, 180, 40, 40, 16);
            place ({ &refresh, &installAll, &refreshDisabled }, 20, 235, 180, 40, 20);
            account.setBounds (640, 180, 80, 80);
            squarePicture.setBounds (740, 180, 80, 80);
            place ({ &smallLabel, &label, &largeLabel }, 20, 290, 260, 30, 20);
            errorLabel.setBounds (20, 325, 400, 30);
            place ({ &username, &password, &path }, 20, 370, 270, 40, 20);
            // The last widget ends at y 540, inside the page's 560-px height.
            text.setBounds (20, 430, 500, 110);
        }

        // Public, so the test can find each widget's position in the snapshot.
        CV_TextButton login, hovered, pressed, disabled, inverted;
        CV_ToggleButton toggleOff, toggleOn, toggleHovered;
        CV_DownloadButton install, waiting, downloadingLow, downloadingHigh, installing, busy;
        CV_HyperLinkButton link;
        CV_SwitchToggle switchOff, switchOn;
        CV_IconButton dots, menu, folder, selected;
        CV_IconAndTextButton refresh, installAll, refreshDisabled;
        CV_ImageButton account, squarePicture;
        CV_Label smallLabel, label, largeLabel, errorLabel;
        CV_TextEditor username, password, path;
        CV_FormattedText text;
    };

    // Only the themed fixture is needed; it supplies registry.
    class ScreenshotTest : public toolkittest::ThemedTest {};
}

TEST_F (ScreenshotTest, OnePicturePerTheme)
{
    // Declared before the page so it outlives it.
    CV_LookAndFeel lookAndFeel (*registry);

    {
        // The inner scope destroys the page and its snapshots before lookAndFeel.
        SamplePage page (*registry, lookAndFeel);
        std::map<juce::String, juce::Image> shots;

        for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
        {
            registry->setTheme (theme);
            auto image = page.createComponentSnapshot (page.getLocalBounds());
            shots[theme] = image;
            toolkittest::writeScreenshot (image, "toolkit-" + theme.toLowerCase());

            // Pixel (5, 5) lies above and left of every child, the first of which starts at 20,
            // 20, so it shows the page background.
            EXPECT_EQ (image.getPixelAt (5, 5), registry->getColour (ThemeIds::windowBackgroundColour));
        }

        // The themes differ where the page shows them.
        EXPECT_NE (shots[ThemeIds::bright].getPixelAt (5, 5), shots[ThemeIds::dark].getPixelAt (5, 5));
    }
}

TEST_F (ScreenshotTest, ButtonsAndTextWidgetsInEachTheme)
{
    CV_LookAndFeel lookAndFeel (*registry);
    WidgetsPage page (*registry, lookAndFeel);

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        // Tags any failure with the theme name.
        SCOPED_TRACE (theme);
        registry->setTheme (theme);
        // Waits up to 2000, in pumpUntil's units, for the switches to stop sliding; a failure here
        // ends the test.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return page.isSettled(); }, 2000));

        const auto image = page.createComponentSnapshot (page.getLocalBounds());
        // Written before the checks, so a picture exists even when a check fails.
        toolkittest::writeScreenshot (image, "toolkit-widgets-" + theme.toLowerCase());

        // A few looks that tell the themes apart, each where the page shows it.
        const auto at = [&] (juce::Component& c, int x, int y) { return image.getPixelAt (c.getX() + x, c.getY() + y); };
        // 8 px in from the left and half way down the 40-px button. The inverted button is sampled
        // at the same spot and shows the text colour there instead.
        EXPECT_EQ (at (page.login, 8, 20), registry->getColour (ThemeIds::textButtonBackgroundColour));
        EXPECT_EQ (at (page.inverted, 8, 20), registry->getColour (ThemeIds::textButtonTextColour));
        // toggleOn and busy are expected to share the on-state background at 20, 18.
        EXPECT_EQ (at (page.toggleOn, 20, 18), registry->getColour (ThemeIds::toggleButtonOnBackgroundColour));
        EXPECT_EQ (at (page.busy, 20, 18), registry->getColour (ThemeIds::toggleButtonOnBackgroundColour));
        EXPECT_EQ (at (page.downloadingHigh, 20, 18), registry->getColour (ThemeIds::toggleButtonOffTextColour)) << "the bar";
        // x 30, half way down the 42 × 22 switch, toward its right end.
        EXPECT_EQ (at (page.switchOn, 30, 11), juce::Colours::white) << "the knob at the on end";
        EXPECT_EQ (at (page.username, 12, 20), registry->getColour (ThemeIds::textEditorBackgroundColour));
        EXPECT_EQ (at (page, 5, 5), registry->getColour (ThemeIds::windowBackgroundColour));
    }
}
