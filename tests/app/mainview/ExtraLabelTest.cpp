#include "CVQ_ExtraLabel.h"
#include "ProductRowTestSupport.h"

using namespace rowtest;

namespace
{
    class ExtraLabelTest : public RowTestBase {};

    struct TagCase
    {
        const char* text;
        int tagWidth;
    };
}

TEST_F (ExtraLabelTest, TagWidthCountsCharactersButCapitalIWithAtLeastFour)
{
    const TagCase cases[] =
    {
        { "FREE",          40 },
        { "DISCONTINUED", 100 },     // ten characters once its two "I" are gone
        { "NEW",           40 },     // fewer than four still gets 40
        { "III",           40 },     // only "I": no characters at all
        { "",              40 },
        { "iiiii",         50 },     // lower-case i counts
        { "BETA RELEASE", 120 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        CVQ_ExtraLabel badge (c.text, juce::Colour (0xff112233), *registry);
        EXPECT_EQ (badge.getTagWidth(), c.tagWidth);
        EXPECT_EQ (badge.getName(), juce::String (c.text));
        EXPECT_EQ (badge.getText(), juce::String (c.text));

        // The point juts out by 0.3 of the height.
        const auto bounds = badge.getTagPath (20).getBounds();
        EXPECT_FLOAT_EQ (bounds.getWidth(), (float) c.tagWidth + 6.0f);
        EXPECT_FLOAT_EQ (bounds.getHeight(), 20.0f);
    }
}

TEST_F (ExtraLabelTest, LabelSitsFourPixelsInAndClicksPassThrough)
{
    CVQ_ExtraLabel badge ("FREE", juce::Colour (0xff68196e), *registry);
    badge.setBounds (0, 48, 1000, 20);

    ASSERT_EQ (badge.getNumChildComponents(), 1);
    auto* label = dynamic_cast<juce::Label*> (badge.getChildComponent (0));
    ASSERT_NE (label, nullptr);
    EXPECT_TRUE (label->isVisible());
    EXPECT_EQ (label->getName(), "FREE label");
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (4, 0, 996, 20));
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xffffffff));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 16.0f);

    bool selfClicks = true, childClicks = true;
    badge.getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
    EXPECT_FALSE (childClicks);

    // Narrower than the inset: nothing negative.
    badge.setBounds (0, 0, 2, 20);
    EXPECT_EQ (label->getWidth(), 0);
}

TEST_F (ExtraLabelTest, PaintsOnlyItsTagInItsColour)
{
    const juce::Colour colour (0xffb83f39);
    CVQ_ExtraLabel badge ("DISCONTINUED", colour, *registry);
    badge.setBounds (0, 0, 300, 20);

    juce::Image image (juce::Image::ARGB, 300, 20, true);
    {
        juce::Graphics g (image);
        badge.paint (g);
    }

    EXPECT_EQ (image.getPixelAt (2, 10), colour);           // tag body
    EXPECT_EQ (image.getPixelAt (99, 2), colour);           // right edge of the rectangle
    EXPECT_EQ (image.getPixelAt (104, 10), colour);         // the point, at mid height
    EXPECT_EQ (image.getPixelAt (104, 1).getAlpha(), 0);    // beside the point
    EXPECT_EQ (image.getPixelAt (200, 10).getAlpha(), 0);   // the rest stays clear
}
