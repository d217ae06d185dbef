/*
 * Supplies the look-and-feel that keeps twenty colour ids of its own in step with the theme
 * registry it listens to, plus the scroll bar, focus outline and call-out box drawing. The
 * constructor and destructor add and remove it as a listener, so it must not outlive the registry.
 * On each themeChanged from its own registry it copies every theme colour listed in
 * getThemeColourTable into the matching id; the drawing methods then read those ids with
 * findColour.
 */
#include "CV_LookAndFeel.h"

#include "CV_Constants.h"

namespace
{
    /** A red rounded frame over the focused component. */
    class FocusOutlineProperties : public juce::FocusOutline::OutlineWindowProperties
    {
    public:
        // The outline window covers exactly the focused component's screen rectangle.
        juce::Rectangle<int> getOutlineBounds (juce::Component& focused) override
        {
            return focused.getScreenBounds();
        }

        void drawOutline (juce::Graphics& g, int width, int height) override
        {
            g.setColour (juce::Colour (0xffff0000));
            // The three-pixel line is centred on the window's edge, so half of it falls outside
            // the window and is cut off.
            g.drawRoundedRectangle (juce::Rectangle<float> ((float) width, (float) height), 3.0f, 3.0f);
        }
    };
}

const std::vector<std::pair<int, juce::String>>& CV_LookAndFeel::getThemeColourTable()
{
    // Built once on first use; the order only fixes the order themeChanged copies colours in.
    static const std::vector<std::pair<int, juce::String>> table
    {
        { windowBackgroundColourId,          ThemeIds::windowBackgroundColour },
        { windowOutlineColourId,             ThemeIds::windowOutlineColour },
        { textButtonBackgroundColourId,      ThemeIds::textButtonBackgroundColour },
        { textButtonTextColourId,            ThemeIds::textButtonTextColour },
        { toggleButtonOnBackgroundColourId,  ThemeIds::toggleButtonOnBackgroundColour },
        { toggleButtonOffBackgroundColourId, ThemeIds::toggleButtonOffBackgroundColour },
        { toggleButtonOnTextColourId,        ThemeIds::toggleButtonOnTextColour },
        { toggleButtonOffTextColourId,       ThemeIds::toggleButtonOffTextColour },
        { toggleButtonOutlineColourId,       ThemeIds::toggleButtonOutlineColour },
        { hyperLinkButtonTextColourId,       ThemeIds::hyperLinkButtonTextColour },
        { textEditorBackgroundColourId,      ThemeIds::textEditorBackgroundColour },
        { textEditorOutlineColourId,         ThemeIds::textEditorOutlineColour },
        { textEditorTextColourId,            ThemeIds::textEditorTextColour },
        { textEditorEmptyTextColourId,       ThemeIds::textEditorEmptyTextColour },
        { labelMainColourId,                 ThemeIds::labelMainColour },
        { labelErrorColourId,                ThemeIds::labelErrorColour },
        { calloutBoxBackgroundColourId,      ThemeIds::calloutBoxBackgroundColour },
        { calloutBoxOutlineColourId,         ThemeIds::calloutBoxOutlineColour },
        { scrollbarsThumbColourId,           ThemeIds::scrollbarsThumbColour },
        { scrollbarsBackgroundColourId,      ThemeIds::scrollbarsBackgroundColour },
    };

    return table;
}

//==============================================================================
CV_LookAndFeel::CV_LookAndFeel (CV_GraphicThemes& registry)
    : themes (registry)
{
    themes.addListener (this);
}

CV_LookAndFeel::~CV_LookAndFeel()
{
    themes.removeListener (this);
}

juce::Colour CV_LookAndFeel::findFirstColour (const juce::Component* component, juce::Array<int> colourIds) const
{
    if (component == nullptr)
        return juce::Colours::transparentBlack;

    // All ids are tried in turn, and for each the component's own colour is checked before this
    // look-and-feel's, so a look-and-feel colour for the first id wins over a component colour for
    // the second; findColour with false does not look at parent components.
    for (auto id : colourIds)
    {
        if (component->isColourSpecified (id))
            return component->findColour (id, false);

        if (isColourSpecified (id))
            return findColour (id);
    }

    return juce::Colours::transparentBlack;
}

void CV_LookAndFeel::themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme)
{
    // A theme from another registry, or no theme at all, leaves the colours from the last theme in
    // place.
    if (&registry != &themes || newTheme == nullptr)
        return;

    for (const auto& [id, themeColourId] : getThemeColourTable())
        setColour (id, newTheme->getColour (themeColourId));
}

void CV_LookAndFeel::scaleChanged (CV_GraphicThemes&, float newScale)
{
    // Only stored here; getScale hands it to the toolkit's buttons.
    scale = newScale;
}

//==============================================================================
void CV_LookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                    bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                    bool, bool)
{
    g.fillAll (findColour (scrollbarsBackgroundColourId));

    juce::Path slotPath, thumbPath;

    // Bars at least 16 pixels thick get a one-pixel inset for the slot and two for the thumb; a
    // vertical bar 20 wide has an 18-wide slot and a 16-wide thumb with radius 8.
    const float slotIndent = juce::jmin (width, height) >= 16 ? 1.0f : 0.0f;
    const float slotIndentx2 = slotIndent * 2.0f;
    const float thumbIndent = slotIndent + 1.0f;
    const float thumbIndentx2 = thumbIndent * 2.0f;

    float gx1 = 0.0f, gy1 = 0.0f, gx2 = 0.0f, gy2 = 0.0f;

    if (isScrollbarVertical)
    {
        slotPath.addRoundedRectangle ((float) x + slotIndent, (float) y + slotIndent,
                                      (float) width - slotIndentx2, (float) height - slotIndentx2,
                                      ((float) width - slotIndentx2) * 0.5f);

        // With no thumb the path stays empty and the later fills and stroke draw nothing.
        if (thumbSize > 0)
            thumbPath.addRoundedRectangle ((float) x + thumbIndent, (float) thumbStartPosition + thumbIndent,
                                           (float) width - thumbIndentx2, (float) thumbSize - thumbIndentx2,
                                           ((float) width - thumbIndentx2) * 0.5f);
        // The slot's gradient runs across the bar's thickness, over its first 70 percent.
        gx1 = (float) x;
        gx2 = (float) x + (float) width * 0.7f;
    }
    else
    {
        slotPath.addRoundedRectangle ((float) x + slotIndent, (float) y + slotIndent,
                                      (float) width - slotIndentx2, (float) height - slotIndentx2,
                                      ((float) height - slotIndentx2) * 0.5f);

        if (thumbSize > 0)
            thumbPath.addRoundedRectangle ((float) thumbStartPosition + thumbIndent, (float) y + thumbIndent,
                                           (float) thumbSize - thumbIndentx2, (float) height - thumbIndentx2,
                                           ((float) height - thumbIndentx2) * 0.5f);
        gy1 = (float) y;
        gy2 = (float) y + (float) height * 0.7f;
    }

    const auto thumbColour = findColour (scrollbarsThumbColourId);
    auto trackColour1 = thumbColour, trackColour2 = thumbColour;

    // Only when no thumb colour is set are the slot's two ends darkened by overlays; with a theme
    // thumb colour the slot is drawn flat in that colour.
    if (! isColourSpecified (scrollbarsThumbColourId))
    {
        trackColour1 = thumbColour.overlaidWith (juce::Colour (0x44000000));
        trackColour2 = thumbColour.overlaidWith (juce::Colour (0x19000000));
    }

    g.setGradientFill (juce::ColourGradient (trackColour1, gx1, gy1, trackColour2, gx2, gy2, false));
    g.fillPath (slotPath);

    // The second pass shades the slot across its far 40 percent of thickness; the same coordinates
    // are reused for the thumb's highlight below.
    if (isScrollbarVertical)
    {
        gx1 = (float) x + (float) width * 0.6f;
        gx2 = (float) x + (float) width;
    }
    else
    {
        gy1 = (float) y + (float) height * 0.6f;
        gy2 = (float) y + (float) height;
    }

    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, gx1, gy1,
                                             juce::Colour (0x19000000), gx2, gy2, false));
    g.fillPath (slotPath);

    g.setColour (thumbColour);
    g.fillPath (thumbPath);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x10000000), gx1, gy1,
                                             juce::Colours::transparentBlack, gx2, gy2, false));

    {
        // The saved state limits the clip to this one fill, so the highlight only covers the
        // thumb's far half.
        juce::Graphics::ScopedSaveState state (g);

        if (isScrollbarVertical)
            g.reduceClipRegion (x + width / 2, y, width, height);
        else
            g.reduceClipRegion (x, y + height / 2, width, height);

        g.fillPath (thumbPath);
    }

    g.setColour (juce::Colour (0x4c000000));
    g.strokePath (thumbPath, juce::PathStrokeType (0.4f));
}

std::unique_ptr<juce::FocusOutline> CV_LookAndFeel::createFocusOutlineForComponent (juce::Component&)
{
    // Returning nullptr means the framework draws no outline for this component.
    if (! themes.showFocusOutline)
        return nullptr;

    return std::make_unique<juce::FocusOutline> (std::make_unique<FocusOutlineProperties>());
}

void CV_LookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& path, juce::Image&)
{
    const auto bounds = path.getBounds();
    const auto w = bounds.getWidth(), h = bounds.getHeight();

    // Pulled in by one pixel each way so the shadow's edge stays inside the box;
    // a path without area has nothing to pull in.
    if (w <= 1.0f || h <= 1.0f)
        return;

    // Scaling is about the origin, so a path whose bounds start at 0 loses exactly one pixel on
    // each axis: 200 by 100 becomes 199 by 99.
    auto scaled = path;
    scaled.applyTransform (juce::AffineTransform::scale ((w - 1.0f) / w, (h - 1.0f) / h));

    // The shadow member is reused; each call overwrites its colour and radius, so the outline
    // follows the current theme.
    shadow.colour = findColour (calloutBoxOutlineColourId);
    shadow.radius = 1;
    shadow.drawForPath (g, scaled);

    // Filling after the shadow covers its inner part, leaving only the outer edge as an outline.
    g.setColour (findColour (calloutBoxBackgroundColourId));
    g.fillPath (scaled);
}
