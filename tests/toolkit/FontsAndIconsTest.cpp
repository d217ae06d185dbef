/*
 * Tests font lookup by style index, the embedded font licence, the stored icon paths and the views
 * that draw them. The font tests check that each style index maps to one shared typeface and that
 * an out-of-range index falls back to the framework default. The icon tests parse each stored path
 * in the framework's path stream format and compare its bounds and symmetry. The view tests build
 * a component on the fixture's registry, set its size and read pixels from `snapshot`, so that
 * fitting, scaling, colour, themes, turning and badge drawing are all checked on real output.
 */
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_IconComponent.h"
#include "CV_Icons.h"
#include "CV_ImageComponent.h"
#include "CV_NotificationComponent.h"
#include "MessagePump.h"
#include "ToolkitTestSupport.h"

#include "CV_BinaryData.h"

namespace
{
    class FontsAndIconsTest : public toolkittest::ThemedTest {};

    // Snapshots clip child components and use scale 1, so image pixels line up with component
    // coordinates.
    juce::Image snapshot (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }
}

TEST (FontsTest, EachStyleIsItsRobotoFaceAndIsParsedOnce)
{
    // The position in this list is the style index passed to getFont.
    const char* styles[] = { "Regular", "Italic", "Bold", "Bold Italic", "Light", "Light Italic",
                             "Medium", "Medium Italic", "Thin", "Thin Italic" };

    for (int style = 0; style < 10; ++style)
    {
        SCOPED_TRACE (style);
        // The arguments are the height first, then the style index.
        const auto font = CV_Fonts::getFont (23.0f, style);

        EXPECT_EQ (font.getTypefacePtr()->getName(), "Roboto");
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), juce::String (styles[style]));
        EXPECT_FLOAT_EQ (font.getHeight(), 23.0f);
        EXPECT_GT (font.getStringWidthFloat ("Quillet"), 0.0f);

        // One face per style, shared by every font made from it.
        EXPECT_EQ (CV_Fonts::getFont (14.0f, style).getTypefacePtr(), font.getTypefacePtr());
    }

    // Style 0 (Regular) and style 2 (Bold) must not share a face.
    EXPECT_NE (CV_Fonts::getFont (20.0f, 0).getTypefacePtr(), CV_Fonts::getFont (20.0f, 2).getTypefacePtr());

    // Bold is wider than thin for the same text.
    EXPECT_GT (CV_Fonts::getFont (20.0f, CV_Fonts::bold).getStringWidthFloat ("Install All"),
               CV_Fonts::getFont (20.0f, CV_Fonts::thin).getStringWidthFloat ("Install All"));

    // The framework's height limits hold.
    EXPECT_FLOAT_EQ (CV_Fonts::getFont (0.0f, 0).getHeight(), 0.1f);
    EXPECT_FLOAT_EQ (CV_Fonts::getFont (50000.0f, 0).getHeight(), 10000.0f);
}

TEST (FontsTest, AnUnknownStyleGivesTheDefaultFont)
{
    // The cases are -1, the first index past the last style (10), and a value far out of range.
    for (int style : { -1, 10, 1000 })
    {
        const auto font = CV_Fonts::getFont (37.0f, style);
        // The requested height of 37 is ignored as well: the result is the framework's default
        // font.
        EXPECT_EQ (font, juce::Font()) << style;
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f) << style;
    }

    EXPECT_EQ (CV_Fonts::getTypeface (10), nullptr);
}

TEST (FontsTest, TheFacesNoticeAndLicenceAreEmbedded)
{
    // The notice the faces carry, then the licence's terms whole; the
    // appendix for licensors, with its notice to fill in, is no term.
    const auto licence = CV_Fonts::getLicenceText();
    EXPECT_TRUE (licence.startsWith ("The Roboto Fonts\nCopyright 2011 Google Inc. All Rights Reserved.\n"));
    EXPECT_TRUE (licence.contains ("\nApache License\nVersion 2.0, January 2004\n"));
    EXPECT_TRUE (licence.contains ("\n9. Accepting Warranty or Additional Liability."));
    // trimEnd lets trailing blank lines pass.
    EXPECT_TRUE (licence.trimEnd().endsWith ("\nEND OF TERMS AND CONDITIONS"));
}

//==============================================================================
TEST (IconsTest, EachIconHasTheShapeOfItsDrawing)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<CV_Icon> icon;
        const char* data;
        int size;
        juce::Rectangle<float> bounds;     // x, y, width, height
        // Each drawing's number of subpaths is expected both as its count of 'm' commands and as
        // its count of 'c' closes.
        int subPaths;
    };

    // The arguments are left, right, top, bottom, which differs from Rectangle's x, y, width,
    // height. Read the table below in that order.
    const auto box = [] (float x1, float x2, float y1, float y2) { return juce::Rectangle<float>::leftTopRightBottom (x1, y1, x2, y2); };

    Case cases[] =
    {
        { "spinner", std::unique_ptr<CV_Icon> (CV_Icons::createSpinnerIcon()), CV_BinaryData::spinner_path, CV_BinaryData::spinner_pathSize, box (0.36f, 39.40f, -0.10f, 49.04f), 2 },
        { "pencil",  std::unique_ptr<CV_Icon> (CV_Icons::createPencilIcon()),  CV_BinaryData::pencil_path,  CV_BinaryData::pencil_pathSize,  box (33.92f, 53.18f, 30.32f, 49.58f), 1 },
        { "dots",    std::unique_ptr<CV_Icon> (CV_Icons::createDotsIcon()),    CV_BinaryData::dots_path,    CV_BinaryData::dots_pathSize,    box (0.0f, 24.0f, 0.0f, 4.8f), 3 },
        { "folder",  std::unique_ptr<CV_Icon> (CV_Icons::createFolderIcon()),  CV_BinaryData::folder_path,  CV_BinaryData::folder_pathSize,  box (30.94f, 59.80f, 31.33f, 57.67f), 2 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& icon = *c.icon;
        const auto bounds = icon.path.getBounds();

        EXPECT_NEAR (bounds.getX(),      c.bounds.getX(), 0.2f);
        EXPECT_NEAR (bounds.getY(),      c.bounds.getY(), 0.2f);
        EXPECT_NEAR (bounds.getRight(),  c.bounds.getRight(), 0.2f);
        EXPECT_NEAR (bounds.getBottom(), c.bounds.getBottom(), 0.2f);

        // Every stored icon is expected to come with the defaults: fill mode, thickness 1, an
        // empty reference rectangle and no drawable. With the empty reference rectangle, the
        // reference bounds fall back to the path's own bounds.
        EXPECT_TRUE (icon.path.isUsingNonZeroWinding());
        EXPECT_EQ (icon.drawingMode, CV_Icon::fill);
        EXPECT_FLOAT_EQ (icon.strokeThickness, 1.0f);
        EXPECT_TRUE (icon.referenceRectangle.isEmpty());
        EXPECT_EQ (icon.drawable, nullptr);
        EXPECT_EQ (icon.getReferenceBounds(), bounds);

        // The stored commands: non-zero winding, then only m, l, b, c, ending in e.
        int subPaths = 0, closes = 0;
        // `false` makes the stream read the embedded bytes in place instead of copying them.
        juce::MemoryInputStream in (c.data, (size_t) c.size, false);
        // This is the framework's path stream format: 'n' for non-zero winding, then commands
        // until 'e'.
        ASSERT_EQ (in.readByte(), 'n');

        for (;;)
        {
            const auto command = in.readByte();
            if (command == 'e') break;

            ASSERT_TRUE (juce::String ("mlbc").containsChar (command)) << (int) command;
            // Each coordinate is a 4-byte float. 'm' and 'l' carry 2 floats (8 bytes), 'b' carries
            // 6 (24 bytes) and 'c' carries none. Any quadratic command would fail the check above.
            const int floats = command == 'm' || command == 'l' ? 2 : command == 'b' ? 6 : 0;
            subPaths += command == 'm' ? 1 : 0;
            closes += command == 'c' ? 1 : 0;
            in.skipNextBytes (floats * 4);
        }

        // Nothing may follow the 'e'.
        EXPECT_TRUE (in.isExhausted());
        EXPECT_EQ (subPaths, c.subPaths);
        EXPECT_EQ (closes, c.subPaths);
    }

    // The spinner's two halves turn into each other by half a turn about its centre.
    std::unique_ptr<CV_Icon> spinner (CV_Icons::createSpinnerIcon());
    // This is about the middle of the spinner's bounds: (0.36 + 39.40) / 2 ≈ 19.9 and (-0.10 +
    // 49.04) / 2 ≈ 24.5.
    const juce::Point<float> centre { 19.9f, 24.5f };
    int inside = 0, mismatches = 0;

    // A half-unit grid over the bounds: 98 rows by 80 columns, 7840 sample points.
    for (float y = 0.25f; y < 49.0f; y += 0.5f)
    {
        for (float x = 0.25f; x < 40.0f; x += 0.5f)
        {
            const bool here = spinner->path.contains (x, y);
            inside += here ? 1 : 0;
            // centre × 2 − p is p turned half a turn about the centre, so each hit is compared
            // with its mirror.
            mismatches += here != spinner->path.contains (centre * 2.0f - juce::Point<float> { x, y }) ? 1 : 0;
        }
    }

    EXPECT_GT (inside, 1000);
    // Fewer than 2 % of the inside points may differ, which allows for samples right on an edge.
    EXPECT_LT (mismatches, inside / 50);
    EXPECT_TRUE (spinner->path.contains (13.3f, 41.3f));       // near the lower arrow's tip
    EXPECT_TRUE (spinner->path.contains (26.5f, 7.7f));        // near the upper arrow's tip
    EXPECT_FALSE (spinner->path.contains (centre));            // the ring is hollow

    std::unique_ptr<CV_Icon> dots (CV_Icons::createDotsIcon());
    // These are the middles of the three dots across the 24-unit width. 7.2 lies in the gap
    // between the first two.
    for (float x : { 2.4f, 12.0f, 21.6f })
        EXPECT_TRUE (dots->path.contains (x, 2.4f));
    EXPECT_FALSE (dots->path.contains (7.2f, 2.4f));
}

//==============================================================================
TEST_F (FontsAndIconsTest, AnIconIsFittedIntoTheViewAndScaledAboutItsCentre)
{
    // 180 x 40 at half size: the spinner (39.0 x 49.1) fits by height, then halves
    // about (90, 20): about 15.9 x 20 in the middle.
    CV_IconComponent view (CV_Icons::createSpinnerIcon(), 0.5f, juce::Colours::white, *registry);
    view.setSize (180, 40);

    // The transform maps the path into the view. The height fit is 40 / 49.14, and half of that
    // scales the 39.04-unit width to about 15.9.
    const auto placed = view.getIcon()->path.getBounds().transformedBy (view.getIconTransform());
    EXPECT_NEAR (placed.getWidth(), 15.9f, 0.1f);
    EXPECT_NEAR (placed.getHeight(), 20.0f, 0.01f);
    EXPECT_NEAR (placed.getCentreX(), 90.0f, 0.01f);
    EXPECT_NEAR (placed.getCentreY(), 20.0f, 0.01f);

    const auto image = snapshot (view);
    const auto drawn = toolkittest::opaqueBounds (image, 64);
    // The 15.9 x 20 box centred on (90, 20) spans about 82 to 98 across and 10 to 30 down, within
    // a pixel.
    EXPECT_NEAR (drawn.getX(), 82, 1);
    EXPECT_NEAR (drawn.getRight(), 98, 1);
    EXPECT_NEAR (drawn.getY(), 10, 1);
    EXPECT_NEAR (drawn.getBottom(), 30, 1);

    // Drawn in its colour; hollow in the middle.
    EXPECT_EQ (image.getPixelAt (90, 20).getAlpha(), 0);
    // Both flags start true, so the call must clear them: clicks pass through the icon and its
    // children.
    bool self = true, children = true;
    view.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

TEST_F (FontsAndIconsTest, IconModesAndTheirAbsence)
{
    // A null icon draws nothing and does not fail.
    CV_IconComponent empty (nullptr, 1.0f, juce::Colours::white, *registry);
    empty.setSize (30, 30);
    EXPECT_TRUE (toolkittest::opaqueBounds (snapshot (empty)).isEmpty());

    // The test keeps this raw pointer so that it can change drawingMode after handing the icon to
    // the view.
    auto* line = new CV_Icon();
    line->path.startNewSubPath (0.0f, 10.0f);
    line->path.lineTo (20.0f, 10.0f);
    line->referenceRectangle = { 0.0f, 0.0f, 20.0f, 20.0f };
    line->drawingMode = CV_Icon::stroke;
    line->strokeThickness = 0.0f;            // means 1.5
    CV_IconComponent stroked (line, 1.0f, juce::Colours::white, *registry);
    stroked.setSize (20, 20);

    // The line at y = 10 must give a stroke at most 3 pixels tall that spans at least 19 of the 20
    // columns.
    const auto drawn = toolkittest::opaqueBounds (snapshot (stroked), 64);
    EXPECT_NEAR (drawn.getCentreY(), 10, 1);
    EXPECT_LE (drawn.getHeight(), 3);
    EXPECT_GE (drawn.getWidth(), 19);

    line->drawingMode = 7;                   // no such mode: nothing drawn
    EXPECT_TRUE (toolkittest::opaqueBounds (snapshot (stroked)).isEmpty());
}

TEST_F (FontsAndIconsTest, TheIconTakesTheThemesLabelColour)
{
    // Red from the constructor is used while the registry has no theme.
    CV_IconComponent view (CV_Icons::createDotsIcon(), 1.0f, juce::Colours::red, *registry);
    view.setSize (48, 10);
    EXPECT_EQ (view.getIconColour(), juce::Colours::red);

    // A theme change replaces the colour with the theme's main label colour.
    registry->setTheme (ThemeIds::dark);
    const auto label = registry->getColour (ThemeIds::labelMainColour);
    EXPECT_EQ (view.getIconColour(), label);
    EXPECT_EQ (snapshot (view).getPixelAt (4, 5), label);       // the middle of the first dot

    // A colour set after the theme takes over from it.
    view.setColour (juce::Colours::blue);
    EXPECT_EQ (snapshot (view).getPixelAt (4, 5), juce::Colours::blue);

    // The framework's colour ids still work beside it.
    view.setColour (juce::Label::textColourId, juce::Colours::green);
    EXPECT_EQ (view.findColour (juce::Label::textColourId), juce::Colours::green);
}

TEST_F (FontsAndIconsTest, TheSpinnerTurnsAndItsAngleWraps)
{
    CV_IconComponent view (CV_Icons::createSpinnerIcon(), 1.0f, juce::Colours::white, *registry);

    // Each step adds angleStep. Since the 50th step lands back near 0, 50 × angleStep is one full
    // turn.
    for (int i = 1; i <= 49; ++i)
    {
        view.step();
        ASSERT_NEAR (view.getAngle(), i * CV_IconComponent::angleStep, 1e-9);
    }

    view.step();                             // the fiftieth step completes the turn
    EXPECT_GE (view.getAngle(), 0.0);
    EXPECT_LT (view.getAngle(), 1e-12);

    // Many further steps keep the angle within [0, 2π).
    for (int i = 0; i < 5000; ++i)
    {
        view.step();
        ASSERT_GE (view.getAngle(), 0.0);
        ASSERT_LT (view.getAngle(), juce::MathConstants<double>::twoPi);
    }

    // The timer drives it; switching on or off starts again from 0.
    view.setSpinning (true);
    EXPECT_EQ (view.getAngle(), 0.0);
    EXPECT_TRUE (view.isSpinning());
    // The test waits for at least two timer steps; the 1e-9 allows for rounding.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return view.getAngle() >= 2 * CV_IconComponent::angleStep - 1e-9; }));

    view.setSpinning (false);
    EXPECT_EQ (view.getAngle(), 0.0);
    EXPECT_FALSE (view.isSpinning());
    // Once spinning is off, no timer moves the angle.
    testsupport::pumpMessages (100);
    EXPECT_EQ (view.getAngle(), 0.0);
}

TEST_F (FontsAndIconsTest, ATurnedIconIsDrawnTurned)
{
    // A bar across the top half; turned by half a turn it lies in the bottom half.
    auto* bar = new CV_Icon();
    bar->path.addRectangle (0.0f, 0.0f, 20.0f, 10.0f);
    bar->referenceRectangle = { 0.0f, 0.0f, 20.0f, 20.0f };
    CV_IconComponent view (bar, 1.0f, juce::Colours::white, *registry);
    view.setSize (20, 20);

    // Before turning, (10, 4) lies inside the bar.
    EXPECT_EQ (snapshot (view).getPixelAt (10, 4).getAlpha(), 255);

    // 25 steps of a 50-step turn make half a turn, π. About the middle of the 20 x 20 reference,
    // (10, 10), the bar moves to rows 10 to 20.
    for (int i = 0; i < 25; ++i)
        view.step();

    const auto image = snapshot (view);
    EXPECT_EQ (image.getPixelAt (10, 4).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (10, 15).getAlpha(), 255);
}

TEST_F (FontsAndIconsTest, ABadgeIsAFilledEllipseWithItsText)
{
    // The text is white on a red filled ellipse, as the pixel checks below show.
    CV_NotificationComponent badge ("3", juce::Colours::white, juce::Colours::red, *registry);
    badge.setSize (20, 20);

    // The name is fixed whatever the text, and the badge stays out of accessibility and keyboard
    // focus.
    EXPECT_EQ (badge.getName(), "Notification Badge");
    EXPECT_FALSE (badge.isAccessible());
    EXPECT_FALSE (badge.getWantsKeyboardFocus());

    auto image = snapshot (badge);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);                     // outside the circle
    EXPECT_EQ (image.getPixelAt (3, 10), juce::Colours::red);              // inside, left of the text
    EXPECT_EQ (toolkittest::opaqueBounds (image, 128), juce::Rectangle<int> (1, 1, 18, 18));

    // The text is white on red somewhere in the middle.
    const auto whitish = [] (const juce::Image& img)
    {
        int n = 0;
        for (int y = 4; y < 16; ++y)
            for (int x = 4; x < 16; ++x)
                n += img.getPixelAt (x, y).getGreen() > 200 ? 1 : 0;
        return n;
    };

    EXPECT_GT (whitish (image), 5);

    // Empty text leaves only the ellipse.
    badge.setText ({});
    EXPECT_EQ (whitish (snapshot (badge)), 0);
    EXPECT_EQ (badge.getText(), "");

    badge.setSize (1, 1);                     // too small for anything: no failure
    juce::ignoreUnused (snapshot (badge));
}

TEST (ImageComponentTest, ThePictureIsStretchedOverTheWholeView)
{
    // The image is cleared to transparent before two pixels are set: red on the left, blue on the
    // right.
    juce::Image picture (juce::Image::ARGB, 2, 1, true);
    picture.setPixelAt (0, 0, juce::Colours::red);
    picture.setPixelAt (1, 0, juce::Colours::blue);

    CV_ImageComponent view ("Product Picture");
    EXPECT_EQ (view.getName(), "Product Picture");
    // Stretch-to-fit is the default placement.
    EXPECT_EQ (view.getImagePlacement(), juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit));

    view.setImage (picture);
    view.setSize (40, 20);
    const auto image = view.createComponentSnapshot (view.getLocalBounds());

    // At 40 x 20, the left half is red and the right half blue. Points near the top and bottom of
    // the left edge show that the height is stretched too.
    EXPECT_EQ (image.getPixelAt (2, 1), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (2, 18), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (37, 10), juce::Colours::blue);
}
