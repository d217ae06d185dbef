/*
    The logo view: the product name's thin letters kept at the display's
    scale, and the logo in the same place and size as the logo picture in
    the framework's picture view that it stands in for.
*/
#include "CV_Logo.h"
#include "CV_LogoComponent.h"
#include "LogoSharpness.h"

namespace
{
    /** A page background with the logo view over all of it. */
    class Backdrop : public juce::Component
    {
    public:
        Backdrop (juce::Component& content, juce::Colour colourToUse, int width, int height)
            : colour (colourToUse)
        {
            addAndMakeVisible (content);
            setSize (width, height);
            content.setBounds (getLocalBounds());
        }

        void paint (juce::Graphics& g) override     { g.fillAll (colour); }

    private:
        juce::Colour colour;
    };

    /** The smallest area that holds every pixel with more than a quarter of full alpha. */
    juce::Rectangle<int> inkBounds (const juce::Image& image)
    {
        int left = image.getWidth(), top = image.getHeight(), right = 0, bottom = 0;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                if (image.getPixelAt (x, y).getAlpha() > 64)
                {
                    left = juce::jmin (left, x);
                    top = juce::jmin (top, y);
                    right = juce::jmax (right, x + 1);
                    bottom = juce::jmax (bottom, y + 1);
                }
            }
        }

        return right > left ? juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom) : juce::Rectangle<int>();
    }
}

TEST (LogoComponentTest, KeepsTheThinLettersAtTheDisplaysScale)
{
    struct Marks { bool light; juce::Colour background; };

    for (const auto& marks : { Marks { false, juce::Colours::white }, Marks { true, juce::Colour (0xff232931) } })
    {
        for (const auto scale : { 1.0f, 1.25f, 2.0f })
        {
            SCOPED_TRACE (juce::String (marks.light ? "light" : "dark") + " marks at scale " + juce::String (scale));

            // A page's logo row at its usual size, drawn as a display of that scale draws it.
            CV_LogoComponent logo (marks.light);
            Backdrop page (logo, marks.background, 400, 75);
            const auto shown = page.createComponentSnapshot (page.getLocalBounds(), true, scale);

            ASSERT_EQ (shown.getWidth(), juce::roundToInt (400 * scale));
            EXPECT_TRUE (testsupport::keepsTheProductNamesLetters (shown, CV_Logo::createImage (CV_Logo::width, CV_Logo::height, marks.light),
                                                                   marks.background));
        }
    }
}

TEST (LogoComponentTest, SitsWhereTheLogoPictureWouldCentredAndNeverEnlarged)
{
    const auto picture = CV_Logo::createImage (CV_Logo::width, CV_Logo::height, false);

    for (const auto size : { juce::Point<int> (400, 75), juce::Point<int> (160, 75), juce::Point<int> (300, 400),
                             juce::Point<int> (700, 300) })
    {
        SCOPED_TRACE (size.toString());

        CV_LogoComponent logo (false);
        logo.setSize (size.x, size.y);

        juce::ImageComponent pictureView;
        pictureView.setImage (picture, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        pictureView.setSize (size.x, size.y);

        const auto drawn = inkBounds (logo.createComponentSnapshot (logo.getLocalBounds(), true, 1.0f));
        const auto expected = inkBounds (pictureView.createComponentSnapshot (pictureView.getLocalBounds(), true, 1.0f));

        EXPECT_FALSE (expected.isEmpty());
        EXPECT_NEAR (drawn.getX(), expected.getX(), 1);
        EXPECT_NEAR (drawn.getY(), expected.getY(), 1);
        EXPECT_NEAR (drawn.getRight(), expected.getRight(), 1);
        EXPECT_NEAR (drawn.getBottom(), expected.getBottom(), 1);
    }
}
