/*
 * Renders three icon-style buttons through the toolkit's look-and-feel into snapshots and checks
 * pixels: CV_IconButton's background per state, circle and margin; CV_IconAndTextButton's split
 * into icon and caption areas; and CV_ImageButton's placement, circular crop and outline. Each
 * test attaches the fixture's look-and-feel, sets a size, then alternates setters with snapshots.
 * Every check therefore reads the state left by the setters before it. Colours are read from the
 * registry after each setTheme call, so the expectations follow whichever theme is active. Every
 * test detaches the look-and-feel before its button is destroyed.
 */
#include "CV_Constants.h"
#include "CV_IconAndTextButton.h"
#include "CV_IconButton.h"
#include "CV_ImageButton.h"
#include "WidgetTestSupport.h"

using namespace toolkittest;

namespace
{
    using Ids = CV_LookAndFeel::ColourIds;

    // Pixels the button leaves unpainted read as this colour. That is how the tests tell the
    // outside of a circle or a margin from the background.
    const auto transparent = juce::Colours::transparentBlack;

    /** A filled 10 by 10 square: fitted into a view it shows exactly where the icon goes. */
    CV_Icon* makeSquareIcon()
    {
        // The raw pointer goes straight to a button constructor; the tests never delete it
        // themselves.
        auto* icon = new CV_Icon();
        icon->path.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
        return icon;
    }

    // Fills the whole ARGB picture with one colour. In a snapshot its drawn area is then exactly
    // the opaque region, and any edge pixel reads back as that colour.
    juce::Image makePicture (int width, int height, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        image.clear (image.getBounds(), colour);
        return image;
    }

    // An empty subclass, so these tests share WidgetTest's lookAndFeel, registry and snapshot
    // helpers under their own suite name.
    class IconButtonsTest : public WidgetTest {};
}

//==============================================================================
TEST_F (IconButtonsTest, IconButtonBackgroundFollowsStateShapeAndMargin)
{
    // With no icon only the background is drawn. The defaults checked below are square, without an
    // outline and without a margin.
    CV_IconButton button (nullptr, 1.0f, "Main Menu Button");
    EXPECT_EQ (button.getButtonText(), "Main Menu Button");
    EXPECT_FALSE (button.isCircular());
    EXPECT_FALSE (button.hasOutline());
    EXPECT_EQ (button.getMarginRatio(), 0.0f);
    button.setLookAndFeel (lookAndFeel.get());
    button.setSize (60, 40);

    // Both themes run the same checks; SCOPED_TRACE names the theme in any failure message.
    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        registry->setTheme (theme);
        const auto off = registry->getColour (ThemeIds::toggleButtonOffBackgroundColour);
        const auto on = registry->getColour (ThemeIds::toggleButtonOnBackgroundColour);

        button.setCircular (false);
        button.setMarginRatio (0.0f);
        EXPECT_EQ (snapshot (button).getPixelAt (0, 0), off);

        button.setState (juce::Button::buttonOver);
        // Hover lays a faint translucent overlay over the off colour. composed gives the blend,
        // and the tolerance of 2 per channel absorbs rounding.
        EXPECT_PRED3 (near, snapshot (button).getPixelAt (0, 0), composed (off, juce::Colour (0x08000000)), 2);
        button.setState (juce::Button::buttonNormal);

        button.setToggleState (true, juce::dontSendNotification);
        // (59, 39) is the last pixel of a 60 by 40 button, so the on colour is seen to fill the
        // whole area.
        EXPECT_EQ (snapshot (button).getPixelAt (59, 39), on);
        button.setToggleState (false, juce::dontSendNotification);

        button.setEnabled (false);
        // Disabled keeps the off colour but lowers its alpha; the tolerance of 3 allows for
        // rounding.
        EXPECT_PRED3 (near, snapshot (button).getPixelAt (0, 0), off.withAlpha ((juce::uint8) 76), 3);
        button.setEnabled (true);

        // Circular with a margin of 0.1 on 60 x 40: the circle fills the square (14, 4, 32, 32).
        button.setCircular();
        // Sets the ratio that getMarginRatio reports. Trace: 0.1 of 60 by 40 leaves 48 by 32. The
        // circle takes the smaller side, 32, as its diameter and centres it at (60 - 32) / 2 = 14
        // across and 4 down.
        button.setBackgroundInset (0.1f);
        EXPECT_EQ (button.getMarginRatio(), 0.1f);
        const auto image = snapshot (button);
        // (30, 20) is the centre, and (16, 20) lies 2 pixels inside the circle's left edge at x =
        // 14.
        EXPECT_EQ (image.getPixelAt (30, 20), off);
        EXPECT_EQ (image.getPixelAt (16, 20), off);
        // These three stay transparent: (12, 20) is left of the circle, (15, 5) sits in the
        // square's corner outside the arc, and (30, 2) is in the top margin.
        EXPECT_EQ (image.getPixelAt (12, 20), transparent);
        EXPECT_EQ (image.getPixelAt (15, 5), transparent);
        EXPECT_EQ (image.getPixelAt (30, 2), transparent);
    }

    // The outline, when asked for, runs along the background's edge.
    button.setCircular (false);
    // Back to a square without a margin, so column 0 is the background's edge. The theme is still
    // the last one the loop set.
    button.setMarginRatio (0.0f);
    button.setOutline();
    EXPECT_EQ (snapshot (button).getPixelAt (0, 20), registry->getColour (ThemeIds::toggleButtonOutlineColour));
    // The centre keeps the plain off colour, so the outline stays on the edge.
    EXPECT_EQ (snapshot (button).getPixelAt (30, 20), registry->getColour (ThemeIds::toggleButtonOffBackgroundColour));

    // Detached before the button goes out of scope, so it no longer refers to the fixture's
    // look-and-feel.
    button.setLookAndFeel (nullptr);
}

TEST_F (IconButtonsTest, IconIsFittedAndScaledAboutTheCentreInItsColour)
{
    // Scale 0.4 on a 40 by 40 button gives a fitted icon of 0.4 x 40 = 16 pixels, centred at (40 -
    // 16) / 2 = 12, which matches the bounds checked below.
    CV_IconButton button (makeSquareIcon(), 0.4f, "Options Button");
    button.setLookAndFeel (lookAndFeel.get());
    button.setSize (40, 40);

    // Without a background of its own, only the icon shows: (12, 12) to (28, 28).
    button.setColour (Ids::toggleButtonOffBackgroundColourId, transparent);
    button.setColour (Ids::toggleButtonOnBackgroundColourId, transparent);
    auto image = snapshot (button);
    EXPECT_EQ (opaqueBounds (image), juce::Rectangle<int> (12, 12, 16, 16));
    // With no colour set on the button, the icon takes the theme's off text colour.
    EXPECT_EQ (image.getPixelAt (20, 20), registry->getColour (ThemeIds::toggleButtonOffTextColour));

    // The theme changes mid-test; the toggled icon then takes the dark theme's on text colour.
    registry->setTheme (ThemeIds::dark);
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (snapshot (button).getPixelAt (20, 20), registry->getColour (ThemeIds::toggleButtonOnTextColour));

    // A text colour of its own wins, one per state, faded when disabled.
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::red);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::blue);
    EXPECT_EQ (snapshot (button).getPixelAt (20, 20), juce::Colours::blue);
    button.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (snapshot (button).getPixelAt (20, 20), juce::Colours::red);
    button.setEnabled (false);
    // The red stays but its alpha is lowered, within 3 per channel.
    EXPECT_PRED3 (near, snapshot (button).getPixelAt (20, 20), juce::Colours::red.withAlpha ((juce::uint8) 76), 3);
    button.setEnabled (true);

    // Margins move the background, not the icon.
    button.setMarginRatio (0.25f);
    // The backgrounds are transparent, so only the icon counts; it keeps its 16-pixel square at
    // (12, 12).
    EXPECT_EQ (opaqueBounds (snapshot (button)), juce::Rectangle<int> (12, 12, 16, 16));

    // Another look-and-feel draws its own background and still the icon.
    juce::LookAndFeel_V4 framework;
    // framework is declared after button, so it is destroyed first. That is why the button is
    // detached from it at the end.
    button.setLookAndFeel (&framework);
    image = snapshot (button);
    EXPECT_EQ (image.getPixelAt (20, 20), juce::Colours::red);
    // (5, 20) lies outside the icon, where the framework draws its own background instead of the
    // red icon colour.
    EXPECT_NE (image.getPixelAt (5, 20), juce::Colours::red);

    // A stroked icon without a thickness is drawn 1.5 wide.
    auto* line = new CV_Icon();
    line->path.startNewSubPath (0.0f, 0.0f);
    line->path.lineTo (10.0f, 0.0f);
    // A 10-wide reference rectangle centred vertically on the line maps it across the full
    // 40-pixel width at mid-height.
    line->referenceRectangle = { 0.0f, -5.0f, 10.0f, 10.0f };
    line->drawingMode = CV_Icon::stroke;
    line->strokeThickness = 0.0f;
    CV_IconButton stroked (line, 1.0f, "Line");
    stroked.setLookAndFeel (lookAndFeel.get());
    stroked.setColour (Ids::toggleButtonOffBackgroundColourId, transparent);
    stroked.setSize (40, 40);
    const auto lineBounds = opaqueBounds (snapshot (stroked), 40);
    EXPECT_EQ (lineBounds.getHeight(), 2);
    // The line spans the whole width, and its stroke covers exactly two rows of the snapshot.
    EXPECT_GE (lineBounds.getWidth(), 40);

    stroked.setLookAndFeel (nullptr);
    button.setLookAndFeel (nullptr);
}

//==============================================================================
TEST_F (IconButtonsTest, IconAndTextButtonPlacesIconAndCaption)
{
    // Here the first argument is the displayed text and the last becomes the component name. This
    // button starts circular with a 20-pixel font.
    CV_IconAndTextButton button ("Refresh", makeSquareIcon(), 0.5f, "Refresh Button");
    EXPECT_EQ (button.getButtonText(), "Refresh");
    EXPECT_EQ (button.getName(), "Refresh Button");
    EXPECT_TRUE (button.isCircular());
    EXPECT_FALSE (button.hasOutline());
    EXPECT_FLOAT_EQ (button.getFont().getHeight(), 20.0f);
    button.setSize (200, 40);

    using Areas = std::pair<juce::Rectangle<int>, juce::Rectangle<int>>;
    // The icon gets a square as tall as the button, 40 by 40, and the caption takes the remaining
    // 200 - 40 = 160 pixels.
    EXPECT_EQ (button.getIconAndCaptionAreas(), Areas ({ 0, 0, 40, 40 }, { 40, 0, 160, 40 }));

    // Side 1 moves the icon square to the right end, at x = 200 - 40 = 160, with the caption on
    // the left.
    button.setIconSide (1);
    EXPECT_EQ (button.getIconAndCaptionAreas(), Areas ({ 160, 0, 40, 40 }, { 0, 0, 160, 40 }));

    button.setIconSide (0);
    // The margin scales per axis: 0.1 x 200 = 20 across and 0.1 x 40 = 4 down leave (20, 4, 160,
    // 32). The icon takes a 32 square at x = 20, and the caption takes the remaining 128 from x =
    // 52.
    button.setMarginRatio (0.1f);
    EXPECT_EQ (button.getIconAndCaptionAreas(), Areas ({ 20, 4, 32, 32 }, { 52, 4, 128, 32 }));
    button.setMarginRatio (0.0f);

    button.setLookAndFeel (lookAndFeel.get());

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        registry->setTheme (theme);
        const auto body = registry->getColour (ThemeIds::toggleButtonOffBackgroundColour);
        const auto caption = registry->getColour (ThemeIds::toggleButtonOffTextColour);

        // Inverted swaps the two colours: the body takes the caption colour, and the icon and text
        // take the body colour.
        for (const bool inverted : { false, true })
        {
            SCOPED_TRACE (inverted ? "inverted" : "plain");
            button.setInverted (inverted);
            const auto fill = inverted ? caption : body;
            const auto letters = inverted ? body : caption;
            const auto image = snapshot (button);

            // (5, 20) is inside the body, left of the icon; (20, 20) is the icon's centre.
            EXPECT_EQ (image.getPixelAt (5, 20), fill);
            EXPECT_EQ (image.getPixelAt (20, 20), letters) << "the icon, over the body";
            // More than 20 pixels of the letters' colour in the text area show that the caption
            // was drawn.
            EXPECT_GT (countNear (image, letters, { 80, 8, 80, 24 }), 20) << "the caption";
            // The circular shape leaves the top-left corner mostly transparent.
            EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 128) << "rounded corner";
        }
    }

    // Disabled: body and caption fade.
    button.setInverted (false);
    button.setEnabled (false);
    EXPECT_PRED3 (near, snapshot (button).getPixelAt (5, 20),
                  registry->getColour (ThemeIds::toggleButtonOffBackgroundColour).withAlpha ((juce::uint8) 76), 3);
    button.setEnabled (true);

    // Another look-and-feel: its button background only, neither icon nor caption.
    juce::LookAndFeel_V4 framework;
    button.setLookAndFeel (&framework);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::red);
    // No pixel within 60 of red anywhere: the framework draws neither the icon nor the caption in
    // the button's text colour.
    EXPECT_EQ (countNear (snapshot (button), juce::Colours::red, {}, 60), 0);
    button.setLookAndFeel (nullptr);
}

//==============================================================================
TEST_F (IconButtonsTest, ImageButtonPlacesItsPicture)
{
    const auto red = juce::Colours::red;
    CV_ImageButton button (makePicture (30, 20, red), "Account Button");
    button.setLookAndFeel (lookAndFeel.get());
    button.setSize (50, 50);
    EXPECT_FALSE (button.isCircular());
    EXPECT_FALSE (button.hasOutline());

    // Centred and never enlarged.
    auto image = snapshot (button);
    // Centred without scaling: (50 - 30) / 2 = 10 across and (50 - 20) / 2 = 15 down. (10, 15) and
    // (39, 34) are the picture's first and last pixels.
    EXPECT_EQ (opaqueBounds (image), juce::Rectangle<int> (10, 15, 30, 20));
    EXPECT_EQ (image.getPixelAt (10, 15), red);
    EXPECT_EQ (image.getPixelAt (39, 34), red);

    // A larger picture is scaled down to fit.
    button.setImage (makePicture (100, 60, red));
    // 100 by 60 shrinks by 50 / 100 to 50 by 30, keeping its aspect ratio, and is centred at (50 -
    // 30) / 2 = 10 down.
    EXPECT_EQ (opaqueBounds (snapshot (button)), juce::Rectangle<int> (0, 10, 50, 30));

    button.setPlacement (juce::RectanglePlacement::stretchToFit);
    // stretchToFit drops the aspect ratio and fills the whole 50 by 50.
    EXPECT_EQ (opaqueBounds (snapshot (button)), juce::Rectangle<int> (0, 0, 50, 50));

    // setImageInset sets the value getMarginRatio reports. 0.1 of 50 is 5 on each side, leaving 40
    // by 40 at (5, 5).
    button.setImageInset (0.1f);
    EXPECT_EQ (button.getMarginRatio(), 0.1f);
    EXPECT_EQ (opaqueBounds (snapshot (button)), juce::Rectangle<int> (5, 5, 40, 40));

    button.setLookAndFeel (nullptr);
}

TEST_F (IconButtonsTest, CircularImageButtonCropsAndOutlines)
{
    const auto blue = juce::Colours::blue;
    CV_ImageButton button (makePicture (60, 60, blue), "Account Image");
    button.setLookAndFeel (lookAndFeel.get());
    button.setSize (60, 60);

    const auto square = snapshot (button);
    EXPECT_EQ (square.getPixelAt (4, 4), blue);

    button.setCircular();
    EXPECT_TRUE (button.isCircular());
    const auto round = snapshot (button);
    EXPECT_EQ (round.getPixelAt (30, 30), blue);
    EXPECT_EQ (round.getPixelAt (30, 2), blue);
    // (4, 4) is about 37 pixels from the centre (30, 30), outside the 30-pixel radius, so the
    // circular crop removes it.
    EXPECT_NE (round.getPixelAt (4, 4), blue) << "cropped to the circle";

    // The veil is round too: the corners stay as they were.
    button.setState (juce::Button::buttonDown);
    const auto pressed = snapshot (button);
    // Pressing changes the centre colour but not the corner.
    EXPECT_NE (pressed.getPixelAt (30, 30), round.getPixelAt (30, 30));
    EXPECT_EQ (pressed.getPixelAt (4, 4), round.getPixelAt (4, 4));
    button.setState (juce::Button::buttonNormal);

    // The outline runs along the circle's edge, in the theme's outline colour.
    button.setOutlined (true);
    EXPECT_TRUE (button.hasOutline());
    const auto outlined = snapshot (button);
    const auto outline = registry->getColour (ThemeIds::toggleButtonOutlineColour);
    EXPECT_EQ (outlined.getPixelAt (30, 30), blue);
    // The outlined snapshot must have more than 40 extra pixels near the outline colour than the
    // plain round one. This measures the outline apart from what the picture already contains.
    EXPECT_GT (countNear (outlined, outline, {}, 40), countNear (round, outline, {}, 40) + 40);

    // Another look-and-feel draws no outline.
    juce::LookAndFeel_V4 framework;
    button.setLookAndFeel (&framework);
    // Same count as the round snapshot, so the framework adds no outline pixels.
    EXPECT_EQ (countNear (snapshot (button), outline, {}, 40), countNear (round, outline, {}, 40));

    // Without a picture only the shadow and the outline show.
    button.setLookAndFeel (lookAndFeel.get());
    button.setImage ({});
    const auto empty = snapshot (button);
    // With no picture, the centre shows what lies beneath it, within 2 of the callout outline
    // colour.
    EXPECT_PRED3 (near, empty.getPixelAt (30, 30), registry->getColour (ThemeIds::calloutBoxOutlineColour), 2);
    EXPECT_GT (countNear (empty, outline, {}, 40), 40);

    button.setLookAndFeel (nullptr);
}
