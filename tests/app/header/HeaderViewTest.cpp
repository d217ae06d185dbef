#include "HeaderTestSupport.h"

#include "AppTestPictures.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_ImageHelpers.h"
#include "CV_Logo.h"

#include <algorithm>
#include <cmath>

using namespace headertest;

namespace
{
    /** The header alone on the application's themes, "Bright" current. */
    class HeaderViewTest : public testsupport::IsolatedFolders
    {
    protected:
        void SetUp() override
        {
            IsolatedFolders::SetUp();
            themes = std::make_unique<CV_GraphicThemes> (home.getChildFile ("cache"), home.getChildFile ("Languages"));
            lookAndFeel = std::make_unique<CVQ_LookAndFeel> (*themes);
            header = std::make_unique<CVQ_Header> (*themes);
        }

        void TearDown() override
        {
            header.reset();
            lookAndFeel.reset();
            themes.reset();
            IsolatedFolders::TearDown();
        }

        std::unique_ptr<CV_GraphicThemes> themes;
        std::unique_ptr<CVQ_LookAndFeel> lookAndFeel;
        std::unique_ptr<CVQ_Header> header;
    };

    /** The picture scaled down to a width by the average of the pixels each
        output pixel covers, in proportion to how much of each it covers,
        centred in an area of that size and laid over the background: the
        best a picture can look at that size, to compare drawings with.
    */
    juce::Image areaAveraged (const juce::Image& picture, juce::Rectangle<int> area, juce::Colour background)
    {
        const auto scale = juce::jmin ((double) area.getWidth() / picture.getWidth(), (double) area.getHeight() / picture.getHeight());
        const auto offsetX = (area.getWidth() - picture.getWidth() * scale) / 2.0;
        const auto offsetY = (area.getHeight() - picture.getHeight() * scale) / 2.0;
        const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
        juce::Image result (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

        for (int y = 0; y < area.getHeight(); ++y)
        {
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto left = (x - offsetX) / scale, right = (x + 1 - offsetX) / scale;
                const auto top = (y - offsetY) / scale, bottom = (y + 1 - offsetY) / scale;
                double sum[4] = {}, weights = 0;

                for (int sy = juce::jmax (0, (int) top); sy < juce::jmin (picture.getHeight(), (int) std::ceil (bottom)); ++sy)
                {
                    const auto wy = juce::jmin (bottom, sy + 1.0) - juce::jmax (top, (double) sy);

                    for (int sx = juce::jmax (0, (int) left); sx < juce::jmin (picture.getWidth(), (int) std::ceil (right)); ++sx)
                    {
                        const auto w = wy * (juce::jmin (right, sx + 1.0) - juce::jmax (left, (double) sx));
                        const auto c = source.getPixelColour (sx, sy);
                        const auto a = c.getFloatAlpha();
                        sum[0] += w * a * c.getRed();
                        sum[1] += w * a * c.getGreen();
                        sum[2] += w * a * c.getBlue();
                        sum[3] += w * a;
                        weights += w;
                    }
                }

                // Pixels outside the picture are the background's.
                const auto total = (right - left) * (bottom - top);
                const auto cover = weights > 0 ? sum[3] / total : 0.0;
                auto channel = [&] (int i, juce::uint8 back) { return (juce::uint8) juce::roundToInt ((sum[i] / total) + (1.0 - cover) * back); };
                result.setPixelAt (x, y, juce::Colour (channel (0, background.getRed()), channel (1, background.getGreen()),
                                                       channel (2, background.getBlue())));
            }
        }

        return result;
    }

    /** How far each column of the area stands out from the background: the
        sum of its pixels' distances from it.
    */
    std::vector<double> columnInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
    {
        std::vector<double> ink;

        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            double sum = 0;

            for (int y = area.getY(); y < area.getBottom(); ++y)
            {
                const auto c = image.getPixelAt (x, y);
                sum += std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                     + std::abs (c.getBlue() - background.getBlue());
            }

            ink.push_back (sum);
        }

        return ink;
    }

    struct LayoutRow
    {
        const char* what;
        int width, height;
        juce::Rectangle<int> menu, account, about, name;
    };
}

TEST_F (HeaderViewTest, LaysItsWidgetsOutOverEveryWidthWithoutNegativeSizes)
{
    const LayoutRow rows[] =
    {
        { "normal",              1024, 80, { 944, 0, 80, 80 }, { 864, 0, 80, 80 }, { 16, 16, 128, 48 }, { 412, 10, 200, 36 } },
        { "page frame's width",   800, 80, { 720, 0, 80, 80 }, { 640, 0, 80, 80 }, { 16, 16, 128, 48 }, { 300, 10, 200, 36 } },
        { "no room for the logo", 180, 80, { 100, 0, 80, 80 }, {  20, 0, 80, 80 }, { 16, 16,   0, 48 }, { -10, 10, 200, 36 } },
        { "narrower than 2 x H",  150, 80, {  70, 0, 80, 80 }, {   0, 0, 70, 80 }, { 16, 16,   0, 48 }, { -25, 10, 200, 36 } },
        { "narrower than H",       50, 80, {   0, 0, 50, 80 }, {   0, 0,  0, 80 }, { 16, 16,   0, 48 }, { -75, 10, 200, 36 } },
        { "nothing",                0, 80, {   0, 0,  0, 80 }, {   0, 0,  0, 80 }, { 16, 16,   0, 48 }, { -100, 10, 200, 36 } },
        { "low",                  600, 15, { 585, 0, 15, 15 }, { 570, 0, 15, 15 }, {  3,  3,  24,  9 }, { 200, 10, 200,  0 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        header->setBounds (0, 0, row.width, row.height);

        EXPECT_EQ (header->mainMenuButton.getBounds(), row.menu);
        EXPECT_EQ (header->accountButton.getBounds(), row.account);
        EXPECT_EQ (header->aboutButton.getBounds(), row.about);
        EXPECT_EQ (header->userNameLabel.getBounds(), row.name);

        for (auto* child : header->getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << child->getName();
            EXPECT_GE (child->getHeight(), 0) << child->getName();
        }
    }
}

TEST_F (HeaderViewTest, TheBellIsNeverShownAndTheBadgeOnlyWhileThereAreUnreadNotifications)
{
    header->setBounds (0, 0, 800, 80);
    EXPECT_EQ (header->notificationButton.getParentComponent(), nullptr);
    EXPECT_EQ (header->unreadBadge.getParentComponent(), nullptr);
    EXPECT_EQ (header->unreadBadge.getText(), "!");

    header->hasUnreadNotifications = true;
    header->refresh();
    EXPECT_EQ (header->notificationButton.getParentComponent(), nullptr);
    ASSERT_EQ (header->unreadBadge.getParentComponent(), header.get());
    EXPECT_TRUE (header->unreadBadge.isVisible());

    // In front of the account picture, which it overlaps at the top right.
    const auto& children = header->getChildren();
    EXPECT_GT (children.indexOf (&header->unreadBadge), children.indexOf (&header->accountButton));

    header->hasUnreadNotifications = false;
    header->refresh();
    EXPECT_EQ (header->unreadBadge.getParentComponent(), nullptr);
}

TEST_F (HeaderViewTest, TheBadgeSitsOnTheTopRightOfThePictureWideEnoughForItsCount)
{
    header->setBounds (0, 0, 800, 80);
    header->hasUnreadNotifications = true;

    const auto font = CV_Fonts::getFont (16.0f, CV_Fonts::bold);

    for (auto text : { "3", "12", "99", "100" })
    {
        SCOPED_TRACE (text);
        header->unreadBadge.setText (text);
        header->refresh();

        const auto badge = header->unreadBadge.getBounds();
        const auto account = header->accountButton.getBounds();

        EXPECT_EQ (badge.getHeight(), CVQ_Header::badgeSize);
        EXPECT_GE (badge.getWidth(), CVQ_Header::badgeSize);
        EXPECT_GE ((float) badge.getWidth() - 2.0f, font.getStringWidthFloat (text));

        // Its centre lies in the picture's top-right quarter, on the picture's rim.
        const auto centre = badge.getCentre();
        EXPECT_GT (centre.x, account.getCentreX());
        EXPECT_LT (centre.y, account.getCentreY());
        EXPECT_TRUE (header->getLocalBounds().contains (badge));
    }

    // Two digits in a 20-pixel header still fit inside it, with no negative size.
    header->unreadBadge.setText ("12");
    for (auto width : { 0, 10, 40 })
    {
        header->setBounds (0, 0, width, 14);
        const auto badge = header->unreadBadge.getBounds();
        EXPECT_GE (badge.getWidth(), 0);
        EXPECT_GE (badge.getHeight(), 0);
        EXPECT_TRUE (header->getLocalBounds().contains (badge) || badge.isEmpty()) << width;
    }
}

TEST_F (HeaderViewTest, TheLogoFollowsTheThemeAndIsNotReloadedForTheSameName)
{
    header->setBounds (0, 0, 800, 80);

    // The logo in the theme's marks, drawn for the button's pixels.
    const auto bright = header->aboutButton.getImage();
    ASSERT_TRUE (bright.isValid());
    EXPECT_EQ (bright.getBounds(), juce::Rectangle<int> (128, 48));
    EXPECT_EQ (apptest::countDifferentPixels (bright, CV_Logo::createImage (128, 48, false)), 0);

    // A theme broadcast that keeps the name leaves the very same picture.
    header->themeChanged (*themes, themes->getCurrentTheme());
    EXPECT_TRUE (header->aboutButton.getImage() == bright);

    themes->setTheme (ThemeIds::dark);
    const auto dark = header->aboutButton.getImage();
    ASSERT_TRUE (dark.isValid());
    EXPECT_FALSE (dark == bright);
    EXPECT_EQ (apptest::countDifferentPixels (dark, CV_Logo::createImage (128, 48, true)), 0);
    EXPECT_GT (apptest::countDifferentPixels (dark, bright), 0);
    EXPECT_EQ (header->aboutButton.getBounds(), juce::Rectangle<int> (16, 16, 128, 48));

    header->refresh();
    EXPECT_TRUE (header->aboutButton.getImage() == dark);

    themes->setTheme (ThemeIds::bright);
    EXPECT_EQ (apptest::countDifferentPixels (header->aboutButton.getImage(), bright), 0);
}

TEST_F (HeaderViewTest, TheNameFollowsTheThemeAndTheHeaderPaintsItsBackgroundAndBottomRule)
{
    header->setBounds (0, 0, 400, 80);

    for (auto theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        themes->setTheme (theme);

        EXPECT_EQ (header->userNameLabel.findColour (juce::Label::textColourId), themes->getColour (ThemeIds::labelMainColour));

        juce::Image image (juce::Image::ARGB, 400, 80, true);
        {
            juce::Graphics g (image);
            header->paint (g);
        }
        EXPECT_EQ (image.getPixelAt (200, 40), themes->getColour (ThemeIds::windowBackgroundColour));
        EXPECT_EQ (image.getPixelAt (200, 79), themes->getColour (ThemeIds::windowOutlineColour));
    }
}

TEST_F (HeaderViewTest, KeyboardAndScreenReaderReachTheAccountAndMenuButtonsOnly)
{
    EXPECT_TRUE (header->accountButton.isAccessible());
    EXPECT_EQ (header->accountButton.getDescription(), "Show Account Information");
    EXPECT_TRUE (header->accountButton.getWantsKeyboardFocus());
    EXPECT_TRUE (header->mainMenuButton.isAccessible());
    EXPECT_EQ (header->mainMenuButton.getDescription(), "Access to the Main Menu");
    EXPECT_EQ (header->notificationButton.getDescription(), "Show Notifications");

    for (juce::Component* ignored : { (juce::Component*) &header->aboutButton, (juce::Component*) &header->userNameLabel,
                                      (juce::Component*) &header->unreadBadge })
    {
        EXPECT_FALSE (ignored->isAccessible()) << ignored->getName();
        EXPECT_FALSE (ignored->getWantsKeyboardFocus()) << ignored->getName();
    }
}

TEST_F (HeaderViewTest, TheLogoKeepsItsThinLettersAtTheSizeItIsShown)
{
    header->setBounds (0, 0, 1024, 80);

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        SCOPED_TRACE (theme);
        themes->setTheme (theme);

        // Compared with the logo picture scaled down as well as it can be.
        const auto area = header->aboutButton.getBounds();
        const auto background = themes->getColour (ThemeIds::windowBackgroundColour);
        const auto logo = getLogoImage (*themes);
        const auto shown = header->createComponentSnapshot (area, true, 1.0f);
        const auto reference = areaAveraged (logo, area.withZeroOrigin(), background);

        // The product's name, the logo's thinnest strokes: x 218 to the end
        // and y 130 to 176 of the picture, here about 50 to 124 and 28 to 38.
        const auto scale = juce::jmin ((float) area.getWidth() / (float) logo.getWidth(), (float) area.getHeight() / (float) logo.getHeight());
        const auto left = ((float) area.getWidth() - (float) logo.getWidth() * scale) / 2.0f;
        const auto productName = juce::Rectangle<float> (left + 218.0f * scale, 130.0f * scale, 344.0f * scale, 46.0f * scale)
                                     .getSmallestIntegerContainer().getIntersection (area.withZeroOrigin());

        // Column by column, the letters' strokes are all there, each about as
        // strong as in the reference; scaling the picture down by sampling it
        // leaves some out altogether.
        const auto inkShown = columnInk (shown, productName, background);
        const auto inkReference = columnInk (reference, productName, background);
        const auto peak = *std::max_element (inkReference.begin(), inkReference.end());
        double difference = 0, total = 0;

        for (size_t i = 0; i < inkShown.size(); ++i)
        {
            difference += std::abs (inkShown[i] - inkReference[i]);
            total += inkReference[i];

            if (inkReference[i] > 0.3 * peak)
            {
                EXPECT_GT (inkShown[i], 0.6 * inkReference[i]) << "column " << productName.getX() + (int) i;
            }
        }

        EXPECT_LT (difference / total, 0.15);

        // Above, the logo as shown; below, the reference; five times larger.
        const auto zoom = 5;
        juce::Image large (juce::Image::RGB, area.getWidth() * zoom, area.getHeight() * 2 * zoom, true);
        {
            juce::Graphics g (large);
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            g.drawImageTransformed (shown, juce::AffineTransform::scale ((float) zoom));
            g.drawImageTransformed (reference, juce::AffineTransform::scale ((float) zoom).translated (0.0f, (float) (area.getHeight() * zoom)));
        }

        EXPECT_GT (apptest::writeScreenshot (large, "header-logo-" + theme.toLowerCase()).getSize(), 1000);
    }
}
