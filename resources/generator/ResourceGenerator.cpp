/*
    Draws the program's own pictures and writes them into the resources
    folder: the four icons as path data in the framework's path stream format,
    and the maker's logo (drawn by the toolkit's CV_Logo, which the header
    also draws at its own size) as two PNG pictures, one with dark marks for
    bright backgrounds and one with light marks for dark backgrounds.

    Run it after changing a drawing; the build embeds what it wrote:
        cmake --build build/debug --target quillet_resource_generator
        build/debug/resources/quillet_resource_generator resources
*/
#include "CV_Logo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
    //==============================================================================
    /** Points on circles, with angles in degrees measured clockwise from 12 o'clock. */
    struct Circle
    {
        juce::Point<float> centre;

        juce::Point<float> at (float degrees, float radius) const
        {
            const auto a = juce::degreesToRadians (degrees);
            return { centre.x + radius * std::sin (a), centre.y - radius * std::cos (a) };
        }

        /** Appends an arc from the path's current point (which must lie on the
            circle at `from`) to `to`, as `segments` cubic curves.
        */
        void arcTo (juce::Path& path, float radius, float from, float to, int segments) const
        {
            const auto step = (to - from) / (float) segments;
            const auto k = radius * 4.0f / 3.0f * std::tan (juce::degreesToRadians (step) / 4.0f);

            for (int i = 0; i < segments; ++i)
            {
                const auto a = from + step * (float) i;
                const auto b = a + step;
                const auto ra = juce::degreesToRadians (a), rb = juce::degreesToRadians (b);
                const auto p0 = at (a, radius), p3 = at (b, radius);
                const juce::Point<float> t0 { std::cos (ra), std::sin (ra) }, t3 { std::cos (rb), std::sin (rb) };

                path.cubicTo (p0 + t0 * k, p3 - t3 * k, p3);
            }
        }
    };

    juce::Point<float> rotateHalfTurn (juce::Point<float> p, juce::Point<float> c)
    {
        return c * 2.0f - p;
    }

    //==============================================================================
    /** One half of the spinner's ring: from its rounded tail near `tail` round
        to the arrowhead whose base lies at `head` and whose tip is given.
    */
    void addSpinnerHalf (juce::Path& path, const Circle& circle, float tail, float head,
                         juce::Point<float> tip)
    {
        constexpr float outer = 19.5f, inner = 14.2f;
        constexpr float middle = (outer + inner) * 0.5f;
        constexpr float headOuter = 24.92f, headInner = 2.0f * middle - headOuter;
        constexpr float capRadius = (outer - inner) * 0.5f;

        path.startNewSubPath (circle.at (tail, outer));
        circle.arcTo (path, outer, tail, head, 4);
        path.lineTo (circle.at (head, headOuter));
        path.lineTo (tip);
        path.lineTo (circle.at (head, headInner));
        path.lineTo (circle.at (head, inner));
        circle.arcTo (path, inner, head, tail, 4);

        // The rounded tail: half a circle bulging backwards along the ring.
        const auto a = juce::degreesToRadians (tail);
        const juce::Point<float> backwards { -std::cos (a), -std::sin (a) };
        const auto bulge = backwards * (capRadius * 4.0f / 3.0f);
        path.cubicTo (circle.at (tail, inner) + bulge, circle.at (tail, outer) + bulge, circle.at (tail, outer));
        path.closeSubPath();
    }

    juce::Path makeSpinner()
    {
        const Circle circle { { 19.9f, 24.5f } };
        const juce::Point<float> tip { 12.5f, 41.3f };

        juce::Path path;
        // Segment ends at 90 and 270 degrees keep the curves' control points
        // inside the ring's sides.
        addSpinnerHalf (path, circle, 10.0f, 170.0f, tip);
        addSpinnerHalf (path, circle, 190.0f, 350.0f, rotateHalfTurn (tip, circle.centre));
        return path;
    }

    //==============================================================================
    juce::Path makePencil()
    {
        // Along the pencil (u, from the point) and across it (v).
        const juce::Point<float> point { 33.92f, 49.58f };
        const auto s = 1.0f / std::sqrt (2.0f);
        const auto at = [&] (float u, float v) { return point + juce::Point<float> { (u + v) * s, (v - u) * s }; };

        constexpr float halfWidth = 3.3f, coneEnd = 6.6f;
        const float k = halfWidth * 0.5523f;

        // The rounded end's outermost control points meet the drawing's edges.
        const float capCentre = 19.26f * std::sqrt (2.0f) - halfWidth - k;
        const float bandStart = capCentre - 3.0f, bandEnd = capCentre - 1.8f, notch = 0.9f;

        juce::Path path;
        path.startNewSubPath (at (0.0f, 0.0f));
        path.lineTo (at (2.4f, -0.85f));                 // the lead
        path.lineTo (at (coneEnd, -halfWidth));
        path.lineTo (at (bandStart, -halfWidth));
        path.lineTo (at (bandStart, -halfWidth + notch));
        path.lineTo (at (bandEnd, -halfWidth + notch));
        path.lineTo (at (bandEnd, -halfWidth));
        path.lineTo (at (capCentre, -halfWidth));
        path.cubicTo (at (capCentre + k, -halfWidth), at (capCentre + halfWidth, -k), at (capCentre + halfWidth, 0.0f));
        path.cubicTo (at (capCentre + halfWidth, k), at (capCentre + k, halfWidth), at (capCentre, halfWidth));
        path.lineTo (at (bandEnd, halfWidth));
        path.lineTo (at (bandEnd, halfWidth - notch));
        path.lineTo (at (bandStart, halfWidth - notch));
        path.lineTo (at (bandStart, halfWidth));
        path.lineTo (at (coneEnd, halfWidth));
        path.lineTo (at (2.4f, 0.85f));
        path.lineTo (at (0.0f, 0.0f));
        path.closeSubPath();
        return path;
    }

    //==============================================================================
    juce::Path makeDots()
    {
        constexpr float r = 2.4f;
        const float k = r * 0.5523f;

        juce::Path path;

        for (auto cx : { 2.4f, 12.0f, 21.6f })
        {
            const float cy = 2.4f;
            path.startNewSubPath (cx, cy + r);
            path.cubicTo (cx - k, cy + r, cx - r, cy + k, cx - r, cy);
            path.cubicTo (cx - r, cy - k, cx - k, cy - r, cx, cy - r);
            path.cubicTo (cx + k, cy - r, cx + r, cy - k, cx + r, cy);
            path.cubicTo (cx + r, cy + k, cx + k, cy + r, cx, cy + r);
            path.closeSubPath();
        }

        return path;
    }

    //==============================================================================
    juce::Path makeFolder()
    {
        juce::Path path;

        // The back panel with its tab on the upper left.
        path.startNewSubPath (34.30f, 32.53f);
        path.cubicTo (34.30f, 31.87f, 34.84f, 31.33f, 35.50f, 31.33f);
        path.lineTo (43.70f, 31.33f);
        path.cubicTo (44.60f, 31.33f, 45.00f, 32.20f, 45.37f, 34.39f);
        path.lineTo (55.24f, 34.39f);
        path.cubicTo (55.90f, 34.39f, 56.44f, 34.93f, 56.44f, 35.59f);
        path.lineTo (56.44f, 37.83f);
        path.lineTo (34.30f, 37.83f);
        path.closeSubPath();

        // The front panel, wider at the top than at the bottom.
        path.startNewSubPath (32.88f, 40.47f);
        path.lineTo (57.85f, 40.47f);
        path.cubicTo (59.10f, 40.47f, 59.80f, 41.10f, 59.80f, 42.20f);
        path.lineTo (57.05f, 56.45f);
        path.cubicTo (56.90f, 57.20f, 56.45f, 57.67f, 55.83f, 57.67f);
        path.lineTo (34.91f, 57.67f);
        path.cubicTo (34.29f, 57.67f, 33.84f, 57.20f, 33.69f, 56.45f);
        path.lineTo (30.94f, 42.20f);
        path.cubicTo (30.94f, 41.10f, 31.64f, 40.47f, 32.88f, 40.47f);
        path.closeSubPath();
        return path;
    }

    //==============================================================================
    bool writePath (const juce::Path& path, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);

        if (! out.openedOk())
            return false;

        path.writePathToStream (out);
        return out.getStatus().wasOk();
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: quillet_resource_generator <resources folder>" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File resources (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    bool ok = writePath (makeSpinner(), resources.getChildFile ("icons/spinner.path"))
           && writePath (makePencil(),  resources.getChildFile ("icons/pencil.path"))
           && writePath (makeDots(),    resources.getChildFile ("icons/dots.path"))
           && writePath (makeFolder(),  resources.getChildFile ("icons/folder.path"));

    ok = ok && writePng (CV_Logo::createImage (CV_Logo::width, CV_Logo::height, false), resources.getChildFile ("logos/LogoDarkMarks.png"))
            && writePng (CV_Logo::createImage (CV_Logo::width, CV_Logo::height, true), resources.getChildFile ("logos/LogoLightMarks.png"));

    if (! ok)
    {
        std::cerr << "could not write into " << resources.getFullPathName() << std::endl;
        return 1;
    }

    return 0;
}
