/*
 * Shows a download's state on a toggle-style pill. The setters store the state and the progress
 * fraction, then queue an update, so the message thread enables and repaints the button. The
 * painter draws a bar as wide as the progress, then a caption in a colour chosen to read against
 * whatever lies behind it.
 */
#include "CV_DownloadButton.h"

#include <cmath>

CV_DownloadButton::CV_DownloadButton (const juce::String& text, const juce::String& componentName)
    : CV_ToggleButton (text, componentName)
{
    setClickingTogglesState (false);
}

CV_DownloadButton::~CV_DownloadButton()
{
    // Keeps a queued update from running after the button is gone.
    cancelPendingUpdate();
}

void CV_DownloadButton::setDownloadState (int newState)
{
    state = newState;
    triggerAsyncUpdate();
}

void CV_DownloadButton::setProgress (float newProgress)
{
    progress = newProgress;
    triggerAsyncUpdate();
}

void CV_DownloadButton::handleAsyncUpdate()
{
    setEnabled (state == idle);
    repaint();
}

juce::String CV_DownloadButton::getCaption() const
{
    switch (state.load())
    {
        case waiting:     return "WAITING";
        case installing:  return "INSTALLING";

        case downloading:
        {
            const auto p = (double) progress.load();

            // Negative values and NaN both fail this test, so no figure is shown.
            if (! (p >= 0.0))
                return "DOWNLOADING";

            // Halves round to even: 12.5 % reads 12 %. Kept within int's range.
            return juce::String ((int) std::nearbyint (juce::jmin (p, 1.0e6) * 100.0)) + "%";
        }

        // Idle, and any state number without a case, shows the button's own text.
        default:          return getButtonText();
    }
}

juce::Colour CV_DownloadButton::getContrastingColour (juce::Colour colour)
{
    const auto r = colour.getFloatRed(), g = colour.getFloatGreen(), b = colour.getFloatBlue();
    // Weighted brightness: pure yellow gives sqrt(0.241 + 0.691) ≈ 0.97, so black.
    const auto brightness = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);

    return brightness >= 0.5f ? juce::Colours::black : juce::Colours::white;
}

void CV_DownloadButton::paintPill (juce::Graphics& g, const Pill& pill)
{
    const auto p = progress.load();

    juce::Path outer;
    outer.addRoundedRectangle (pill.area.toFloat(), pill.cornerSize);
    g.reduceClipRegion (outer);

    fillBody (g, pill);

    // The bar never reaches past the pill, whatever the figure says.
    const auto barWidth = (int) ((float) pill.area.getWidth() * juce::jlimit (0.0f, 1.0f, p >= 0.0f ? p : 0.0f));
    g.setColour (pill.textColour);
    g.fillRect (pill.area.withWidth (barWidth));

    fillVeilAndOutline (g, pill);

    // From half-full, the bar lies under the caption, so the caption contrasts with the bar's
    // colour.
    const auto onBar = state == downloading && p >= 0.5f;
    drawCaption (g, pill, getCaption(), onBar ? getContrastingColour (pill.textColour) : pill.textColour);
}
