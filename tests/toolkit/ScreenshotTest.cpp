/*
    Draws a sample of the toolkit's widgets in each theme and writes one PNG
    per theme into the build folder, for a person to look at.
*/
#include "CV_Accessibility.h"
#include "CV_Component.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_IconComponent.h"
#include "CV_Icons.h"
#include "CV_ImageComponent.h"
#include "CV_ImageHelpers.h"
#include "CV_LookAndFeel.h"
#include "CV_NotificationComponent.h"
#include "ToolkitTestSupport.h"

namespace
{
    /** Every font style as a line of text, in the theme's label colours. */
    class FontSamples : public CV_Component
    {
    public:
        explicit FontSamples (CV_GraphicThemes& registry) : CV_Component ("Font Samples", registry) {}

        void paint (juce::Graphics& g) override
        {
            const char* names[] = { "Regular", "Italic", "Bold", "Bold Italic", "Light", "Light Italic",
                                    "Medium", "Medium Italic", "Thin", "Thin Italic" };
            int y = 0;

            for (int style = 0; style < 10; ++style)
            {
                g.setFont (CV_Fonts::getFont (20.0f, style));
                g.setColour (themes.getColour (style % 2 == 0 ? ThemeIds::labelMainColour : ThemeIds::labelSecondaryColour));
                g.drawText (juce::String (style) + "  Roboto " + names[style] + "  Install All 1.0.11",
                            0, y, getWidth(), 26, juce::Justification::centredLeft, false);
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
            setLookAndFeel (&laf);
            for (auto* c : std::initializer_list<juce::Component*> { &logo, &spinner, &pencil, &dots, &folder,
                                                                     &bigSpinner, &bigPencil, &bigFolder, &badge, &wideBadge, &fonts, &scrollBar })
                addAndMakeVisible (c);

            scrollBar.setRangeLimits (0.0, 100.0);
            scrollBar.setCurrentRange (30.0, 25.0);
            setSize (900, 420);
        }

        ~SamplePage() override
        {
            setLookAndFeel (nullptr);
        }

        void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* theme) override
        {
            logo.setImage (getLogoImage (registry));
            CV_Component::themeChanged (registry, theme);
        }

        void paint (juce::Graphics& g) override
        {
            CV_Component::paint (g);

            // A call-out background behind the font samples.
            juce::Path callout;
            callout.addRoundedRectangle (fonts.getBounds().expanded (12).toFloat(), 8.0f);
            juce::Image cached;
            juce::Component parent, content;
            juce::CallOutBox box (content, {}, &parent);
            laf.drawCallOutBoxBackground (box, g, callout, cached);
        }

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

    class ScreenshotTest : public toolkittest::ThemedTest {};
}

TEST_F (ScreenshotTest, OnePicturePerTheme)
{
    CV_LookAndFeel lookAndFeel (*registry);

    {
        SamplePage page (*registry, lookAndFeel);
        std::map<juce::String, juce::Image> shots;

        for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
        {
            registry->setTheme (theme);
            auto image = page.createComponentSnapshot (page.getLocalBounds());
            shots[theme] = image;

            const auto file = juce::File (QUILLET_SCREENSHOT_FOLDER).getChildFile ("toolkit-" + theme.toLowerCase() + ".png");
            file.deleteFile();
            {
                juce::FileOutputStream out (file);
                ASSERT_TRUE (out.openedOk());
                ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
            }
            EXPECT_GT (file.getSize(), 10000);

            EXPECT_EQ (image.getPixelAt (5, 5), registry->getColour (ThemeIds::windowBackgroundColour));
        }

        // The themes differ where the page shows them.
        EXPECT_NE (shots[ThemeIds::bright].getPixelAt (5, 5), shots[ThemeIds::dark].getPixelAt (5, 5));
    }
}
