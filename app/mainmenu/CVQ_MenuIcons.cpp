#include "CVQ_MenuIcons.h"

namespace
{
    // The icons are drawn on a 24 x 24 grid and filled; holes come from the
    // non-zero winding of reversed sub-paths.
    const juce::Rectangle<float> grid (0.0f, 0.0f, 24.0f, 24.0f);

    CV_Icon* makeIcon (juce::Path path)
    {
        auto* icon = new CV_Icon();
        icon->path = std::move (path);
        icon->path.setUsingNonZeroWinding (false);
        icon->drawingMode = CV_Icon::fill;
        icon->referenceRectangle = grid;
        return icon;
    }
}

CV_Icon* CVQ_MenuIcons::createGearIcon()
{
    juce::Path gear;
    const juce::Point<float> centre (12.0f, 12.0f);
    constexpr int teeth = 8;
    constexpr float outer = 11.0f, inner = 8.0f;

    // Each tooth: up the leading edge, across the top, down the trailing edge.
    for (int i = 0; i < teeth; ++i)
    {
        const float step = juce::MathConstants<float>::twoPi / (float) teeth;
        const float a = (float) i * step;
        const auto at = [&] (float angle, float radius)
        {
            return centre.getPointOnCircumference (radius, angle);
        };

        const auto p0 = at (a - step * 0.25f, inner);
        const auto p1 = at (a - step * 0.15f, outer);
        const auto p2 = at (a + step * 0.15f, outer);
        const auto p3 = at (a + step * 0.25f, inner);

        if (i == 0)
            gear.startNewSubPath (p0);
        else
            gear.lineTo (p0);

        gear.lineTo (p1);
        gear.lineTo (p2);
        gear.lineTo (p3);
    }

    gear.closeSubPath();

    // The ring's hole and the hub (even-odd: hole, then hub inside it).
    gear.addEllipse (centre.x - 5.5f, centre.y - 5.5f, 11.0f, 11.0f);
    gear.addEllipse (centre.x - 3.0f, centre.y - 3.0f, 6.0f, 6.0f);
    return makeIcon (gear);
}

CV_Icon* CVQ_MenuIcons::createScreenIcon()
{
    juce::Path screen;
    screen.addRoundedRectangle (1.0f, 3.0f, 22.0f, 14.0f, 1.5f);
    screen.addRectangle (3.0f, 5.0f, 18.0f, 10.0f);    // the glass, cut out
    screen.addRectangle (10.0f, 17.0f, 4.0f, 3.0f);    // the neck
    screen.addRoundedRectangle (6.0f, 20.0f, 12.0f, 2.0f, 1.0f);
    return makeIcon (screen);
}

CV_Icon* CVQ_MenuIcons::createInfoIcon()
{
    juce::Path info;
    info.addRoundedRectangle (1.0f, 1.0f, 22.0f, 22.0f, 4.0f);
    info.addEllipse (10.25f, 4.5f, 3.5f, 3.5f);          // the dot, cut out
    info.addRoundedRectangle (10.5f, 9.5f, 3.0f, 10.0f, 1.0f);
    return makeIcon (info);
}
