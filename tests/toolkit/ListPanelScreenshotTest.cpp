/*
    Draws a sample list (family headers over product rows, one highlighted)
    in each theme and writes list-bright.png and list-dark.png into the build
    folder, for a person to look at.
*/
#include "CV_Component.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_ListPanel.h"
#include "CV_ListPanelItem.h"
#include "CV_ListPanelLayoutDescriptor.h"
#include "CV_LookAndFeel.h"
#include "ToolkitTestSupport.h"

namespace
{
    /** A product row: a picture, a name and a version on a card. */
    class SampleRow : public CV_Component
    {
    public:
        // Builds a card that draws itself; it holds only the texts and the colour that paint
        // needs.
        SampleRow (const juce::String& productName, const juce::String& version, juce::Colour pictureColour, CV_GraphicThemes& registry)
            : CV_Component (productName, registry), name (productName), detail (version), colour (pictureColour)
        {
            // The card takes no clicks itself but lets its children take them, so a press on the
            // card passes through to whatever lies beneath it.
            setInterceptsMouseClicks (false, true);
        }

        // Fills the whole card with a rounded background, then cuts a square from the left side as
        // high as the card and insets it by 8, so a card h high gets a picture h - 16 square.
        void paint (juce::Graphics& g) override
        {
            auto area = getLocalBounds().toFloat();
            g.setColour (themes.getColour (ThemeIds::calloutBoxBackgroundColour));
            g.fillRoundedRectangle (area, 6.0f);

            const auto picture = area.removeFromLeft (area.getHeight()).reduced (8.0f);
            g.setGradientFill (juce::ColourGradient (colour.brighter (0.4f), picture.getTopLeft(), colour.darker (0.3f), picture.getBottomRight(), false));
            g.fillRoundedRectangle (picture, 8.0f);

            // After an 8-pixel gap, the name fills the top 55 percent of what is left, sitting on
            // its lower edge, and the version fills the rest, hanging from its top.
            area.removeFromLeft (8.0f);
            g.setColour (themes.getColour (ThemeIds::labelMainColour));
            g.setFont (CV_Fonts::getFont (20.0f, CV_Fonts::medium));
            g.drawText (name, area.removeFromTop (area.getHeight() * 0.55f), juce::Justification::bottomLeft);
            g.setColour (themes.getColour (ThemeIds::labelSecondaryColour));
            g.setFont (CV_Fonts::getFont (15.0f, CV_Fonts::regular));
            g.drawText (detail, area, juce::Justification::topLeft);
        }

    private:
        juce::String name, detail;
        juce::Colour colour;
    };

    /** A page holding the list, rebuilt in the colours of each theme. */
    class ListPage : public CV_Component
    {
    public:
        // The list is inset by 10 in a 520 by 400 page, so it is 500 by 380.
        explicit ListPage (CV_GraphicThemes& registry)
            : CV_Component ("List Page", registry), list (CV_ListPanel::flexList (64, 4.0f))
        {
            list.itemBorder = juce::BorderSize<float> (3.0f);
            addAndMakeVisible (list);
            setSize (520, 400);
        }

        // Clears the list first so that each theme change rebuilds it rather than adding to it. It
        // then adds three headers, each followed by two rows, nine items in all. Index 2 is
        // therefore the second row under the first header.
        void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* theme) override
        {
            list.clear();
            const char* families[] = { "Pianos", "Synthesizers", "Strings" };
            const juce::Colour pictures[] = { juce::Colour (0xff3d7bd9), juce::Colour (0xffd9703d), juce::Colour (0xff3db37a) };

            for (int f = 0; f < 3; ++f)
            {
                list.addHeader (families[f], registry.getColour (ThemeIds::labelSecondaryColour),
                                registry.getColour (ThemeIds::windowBackgroundColour), f);

                // Dropping the last character turns a family such as "Pianos" into a row name such
                // as "Piano 1".
                for (int p = 0; p < 2; ++p)
                    list.addOwnedItem (new SampleRow (juce::String (families[f]).dropLastCharacters (1) + " " + juce::String (p + 1),
                                                      "Version 1." + juce::String (f) + "." + juce::String (p) + "  -  Up to date",
                                                      pictures[f], registry), true);
            }

            // The highlight colour is set on item 2 before it is highlighted, and the test reads
            // this same colour from the image.
            list.getItem (2)->setHighlightColour (registry.getColour (ThemeIds::textButtonBackgroundColour));
            list.setHighlightedItem (list.getItem (2));
            // Setting the bounds again would not lay out the new items while the list's size is
            // unchanged, so resized is called here.
            list.resized();
            CV_Component::themeChanged (registry, theme);
        }

        void resized() override
        {
            list.setBounds (getLocalBounds().reduced (10));
        }

        CV_ListPanel list;
    };

    // The fixture supplies the registry that the page and the look-and-feel use.
    class ListPanelScreenshotTest : public toolkittest::ThemedTest {};
}

TEST_F (ListPanelScreenshotTest, OnePicturePerTheme)
{
    CV_LookAndFeel lookAndFeel (*registry);
    ListPage page (*registry);
    page.setLookAndFeel (&lookAndFeel);
    std::map<juce::String, juce::Image> shots;

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        registry->setTheme (theme);
        // The snapshot is taken after setTheme, so it is expected to show the list as rebuilt in
        // that theme's colours.
        const auto image = page.createComponentSnapshot (page.getLocalBounds());
        shots[theme] = image;

        toolkittest::writeScreenshot (image, "list-" + theme.toLowerCase());

        // The highlighted row shows its highlight in its margin; the others do not.
        const auto highlighted = page.getLocalArea (page.list.getItem (2), page.list.getItem (2)->getLocalBounds());
        const auto plain = page.getLocalArea (page.list.getItem (1), page.list.getItem (1)->getLocalBounds());
        // One pixel inside the top of the highlighted item must show the highlight colour, and two
        // pixels above the plain item must show the window background.
        EXPECT_EQ (image.getPixelAt (highlighted.getCentreX(), highlighted.getY() + 1), registry->getColour (ThemeIds::textButtonBackgroundColour));
        EXPECT_EQ (image.getPixelAt (plain.getCentreX(), plain.getY() - 2), registry->getColour (ThemeIds::windowBackgroundColour));
    }

    // The point (5, 5) lies in the page's 10-pixel margin, outside the list, so it shows the page
    // itself, which must differ between the two themes.
    EXPECT_NE (shots[ThemeIds::bright].getPixelAt (5, 5), shots[ThemeIds::dark].getPixelAt (5, 5));
    // Detaches the stack-owned look-and-feel from the page before the test ends.
    page.setLookAndFeel (nullptr);
}
