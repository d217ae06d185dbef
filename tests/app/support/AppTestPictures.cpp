/*
 * Picture helpers for the application's tests. They make the PNG bytes of a single-colour square,
 * compare colours channel by channel with a tolerance, and count near or differing pixels. They
 * also write a snapshot as PNG into the folder named by QUILLET_SCREENSHOT_FOLDER.
 */
#include "AppTestPictures.h"

#include <gtest/gtest.h>

namespace apptest
{

juce::MemoryBlock makePng (int size, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    image.clear (image.getBounds(), colour);

    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    // All four channels are compared, alpha included. They are cast to int so that a difference of
    // unsigned bytes can go negative before abs. With tolerance 3, red 100 matches 103 but not
    // 104.
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance
        && std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance;
}

int countNear (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area, int tolerance)
{
    // An empty area means the whole image, and any area is clipped to the image. An area of 10×10
    // at (-5, -5), for example, counts only the 5×5 corner at the origin.
    area = (area.isEmpty() ? image.getBounds() : area).getIntersection (image.getBounds());
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;

    return count;
}

int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    // The -1 keeps a size mismatch apart from a count of 0, which means the images are identical.
    if (a.getBounds() != b.getBounds())
        return -1;

    int count = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return count;
}

juce::File writeScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File (QUILLET_SCREENSHOT_FOLDER).getChildFile (name + ".png");
    // Deleting first means a failed write cannot leave an older picture of the same name behind.
    file.deleteFile();

    bool written = false;
    {
        // The inner scope closes the stream before the file may be deleted below.
        juce::FileOutputStream out (file);
        written = out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }

    EXPECT_TRUE (written) << file.getFullPathName();

    if (! written)
        file.deleteFile();

    return file;
}

} // namespace apptest
