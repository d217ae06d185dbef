/*
 * Checks whether a logo shown at a small size keeps the thin strokes of its product name.
 * areaAveraged scales the logo picture down to the shown area by box filtering, which gives the
 * reference. columnInk reduces the product-name strip of both images to one ink value per column,
 * and productNameArea places that strip with the same centred fit that areaAveraged uses.
 * keepsTheProductNamesLetters compares the two column profiles and gives a gtest verdict.
 * enlargedAboveReference stacks the two images so a person can compare them. If the fit in
 * productNameArea and in areaAveraged drifted apart, the compared columns would no longer line up.
 */
#include "LogoSharpness.h"

#include <algorithm>
#include <cmath>

namespace testsupport
{

namespace
{
    /** How far each column of the area stands out from the background: the
        sum of its pixels' distances from it.
    */
    std::vector<double> columnInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
    {
        // There is one entry per column, and entry i belongs to column area.getX() + i.
        // keepsTheProductNamesLetters relies on this order when it names a faint column.
        std::vector<double> ink;

        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            double sum = 0;

            for (int y = area.getY(); y < area.getBottom(); ++y)
            {
                const auto c = image.getPixelAt (x, y);
                // The distance is the sum of the absolute red, green and blue differences; alpha
                // is ignored. For example, a 46-pixel column that is fully black on white scores
                // 46 × 765 = 35190.
                sum += std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                     + std::abs (c.getBlue() - background.getBlue());
            }

            ink.push_back (sum);
        }

        return ink;
    }

    /** Where the product's name, the logo's thinnest strokes, lies in an area
        that shows the logo centred and scaled to fit: x 218 to the end and
        y 130 to 176 of the picture.
    */
    juce::Rectangle<int> productNameArea (juce::Rectangle<int> area, const juce::Image& logoPicture)
    {
        // The smaller ratio makes the whole picture fit. For example, a 1000×400 picture in a
        // 200×100 area gives ratios 0.2 and 0.25, so the scale is 0.2, left is 0 and top is (100 −
        // 80) / 2 = 10.
        const auto scale = juce::jmin ((float) area.getWidth() / (float) logoPicture.getWidth(),
                                       (float) area.getHeight() / (float) logoPicture.getHeight());
        const auto left = ((float) area.getWidth() - (float) logoPicture.getWidth() * scale) / 2.0f;
        const auto top = ((float) area.getHeight() - (float) logoPicture.getHeight() * scale) / 2.0f;

        // The strip is given in the picture's own pixels and is mapped by the same scale and
        // offsets. Offsets count from 0, as for an image's getBounds(). Rounding outward keeps
        // partly covered columns, and the intersection clips the strip to the area.
        return juce::Rectangle<float> (left + 218.0f * scale, top + 130.0f * scale, 344.0f * scale, 46.0f * scale)
                   .getSmallestIntegerContainer().getIntersection (area);
    }
}

juce::Image areaAveraged (const juce::Image& picture, juce::Rectangle<int> area, juce::Colour background)
{
    // This is the same centred fit as in productNameArea, computed in double precision.
    const auto scale = juce::jmin ((double) area.getWidth() / picture.getWidth(), (double) area.getHeight() / picture.getHeight());
    const auto offsetX = (area.getWidth() - picture.getWidth() * scale) / 2.0;
    const auto offsetY = (area.getHeight() - picture.getHeight() * scale) / 2.0;
    const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
    // The result has no alpha channel, because the background is already laid under every pixel.
    juce::Image result (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

    for (int y = 0; y < area.getHeight(); ++y)
    {
        for (int x = 0; x < area.getWidth(); ++x)
        {
            // Output pixel x covers the source span from left to right in picture pixels. With a
            // scale of 0.2 and no offset, pixel 0 covers source columns 0 to 5.
            const auto left = (x - offsetX) / scale, right = (x + 1 - offsetX) / scale;
            const auto top = (y - offsetY) / scale, bottom = (y + 1 - offsetY) / scale;
            double sum[4] = {}, weights = 0;

            // Source rows run from the truncated top to the ceiling of bottom, clamped to the
            // picture. In the margin beside the picture this range can be empty, so weights stays
            // 0.
            for (int sy = juce::jmax (0, (int) top); sy < juce::jmin (picture.getHeight(), (int) std::ceil (bottom)); ++sy)
            {
                // This is how much of source row sy lies inside the footprint. For example, with
                // top 4.5 and bottom 9.5, row 4 contributes 0.5 and row 5 contributes 1.
                const auto wy = juce::jmin (bottom, sy + 1.0) - juce::jmax (top, (double) sy);

                for (int sx = juce::jmax (0, (int) left); sx < juce::jmin (picture.getWidth(), (int) std::ceil (right)); ++sx)
                {
                    const auto w = wy * (juce::jmin (right, sx + 1.0) - juce::jmax (left, (double) sx));
                    const auto c = source.getPixelColour (sx, sy);
                    const auto a = c.getFloatAlpha();
                    // Colours are weighted by alpha, so transparent pixels add coverage weight but
                    // no colour.
                    sum[0] += w * a * c.getRed();
                    sum[1] += w * a * c.getGreen();
                    sum[2] += w * a * c.getBlue();
                    sum[3] += w * a;
                    weights += w;
                }
            }

            // Pixels outside the picture are the background's.
            const auto total = (right - left) * (bottom - top);
            // total includes the part of the footprint outside the picture. Dividing by total
            // rather than by weights therefore counts that part as uncovered, and the background
            // shows through it.
            const auto cover = weights > 0 ? sum[3] / total : 0.0;
            // Each channel is the alpha-weighted average plus the background scaled by the
            // uncovered share. For example, a pixel a quarter covered by opaque black on white
            // gives 0 + 0.75 × 255 = 191.25, which rounds to 191.
            auto channel = [&] (int i, juce::uint8 back) { return (juce::uint8) juce::roundToInt ((sum[i] / total) + (1.0 - cover) * back); };
            result.setPixelAt (x, y, juce::Colour (channel (0, background.getRed()), channel (1, background.getGreen()),
                                                   channel (2, background.getBlue())));
        }
    }

    return result;
}

::testing::AssertionResult keepsTheProductNamesLetters (const juce::Image& shown, const juce::Image& logoPicture,
                                                        juce::Colour background)
{
    if (! shown.isValid() || ! logoPicture.isValid())
        return ::testing::AssertionFailure() << "no picture to compare";

    // The reference is built at the shown image's size so that its columns match the shown columns
    // one to one.
    const auto reference = areaAveraged (logoPicture, shown.getBounds(), background);
    const auto productName = productNameArea (shown.getBounds(), logoPicture);
    const auto inkShown = columnInk (shown, productName, background);
    const auto inkReference = columnInk (reference, productName, background);
    // This is the strongest reference column, and both thresholds below are measured against it.
    const auto peak = *std::max_element (inkReference.begin(), inkReference.end());

    // Column by column the letters' strokes are all there, each about as
    // strong as in the reference.
    juce::StringArray faint;
    double difference = 0, total = 0;

    for (size_t i = 0; i < inkShown.size(); ++i)
    {
        difference += std::abs (inkShown[i] - inkReference[i]);
        total += inkReference[i];

        // A column is flagged only if the reference has real ink there. For example, with a peak
        // of 10000, a reference column of 5000 is flagged when the shown column has 2900. A
        // reference column of 2000 is never flagged, however weak the shown column is.
        if (inkReference[i] > 0.3 * peak && inkShown[i] <= 0.6 * inkReference[i])
            faint.add ("column " + juce::String (productName.getX() + (int) i) + ": " + juce::String (inkShown[i])
                       + " of " + juce::String (inkReference[i]));
    }

    // The total absolute difference is taken relative to the reference's ink. A strip with no
    // reference ink scores 1.0, so it fails.
    const auto share = total > 0 ? difference / total : 1.0;

    if (faint.isEmpty() && share < 0.15)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "the product name in " << productName.toString()
                                         << " differs from the reference by " << share
                                         << " of its ink; faint strokes: " << faint.joinIntoString ("; ");
}

juce::Image enlargedAboveReference (const juce::Image& shown, const juce::Image& logoPicture,
                                    juce::Colour background, int zoom)
{
    const auto reference = areaAveraged (logoPicture, shown.getBounds(), background);
    // The image is twice the shown height so that the reference fits below the shown picture. It
    // is cleared at creation.
    juce::Image large (juce::Image::RGB, shown.getWidth() * zoom, shown.getHeight() * 2 * zoom, true);

    juce::Graphics g (large);
    // Low-quality resampling turns each pixel into a plain zoom × zoom block, so single-pixel
    // strokes stay visible instead of being blurred.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (shown, juce::AffineTransform::scale ((float) zoom));
    // The reference is shifted down by the enlarged height of the shown image.
    g.drawImageTransformed (reference, juce::AffineTransform::scale ((float) zoom).translated (0.0f, (float) (shown.getHeight() * zoom)));

    return large;
}

} // namespace testsupport
