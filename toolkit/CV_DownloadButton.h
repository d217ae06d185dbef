/*
    The install button of a product row: the toolkit's pill with a progress
    bar and a caption that tells the download state ("WAITING",
    "DOWNLOADING" or a percentage, "INSTALLING"). Clicking never changes its
    toggle state; only code does, through CV_setButtonBusy and
    CV_setButtonIdle.

    The download state and the progress may be set from any thread: they are
    stored atomically and reach the screen through an asynchronous update,
    which also enables the button exactly while it is idle.
*/
#pragma once

#include "CV_ToggleButton.h"

#include <atomic>

class CV_DownloadButton : public CV_ToggleButton,
                          private juce::AsyncUpdater
{
public:
    enum DownloadState
    {
        idle = 0,
        waiting = 1,
        downloading = 2,
        installing = 3
    };

    CV_DownloadButton (const juce::String& text, const juce::String& componentName);
    ~CV_DownloadButton() override;

    /** Any thread. A state outside idle to installing reads as idle. */
    void setDownloadState (int newState);
    int getDownloadState() const noexcept                   { return state.load(); }

    /** Any thread. A fraction, 1 when complete; negative for no figure. */
    void setProgress (float newProgress);
    float getProgress() const noexcept                      { return progress.load(); }

    /** The caption the button shows now. */
    juce::String getCaption() const;

    /** Black or white, whichever reads better on the colour. */
    static juce::Colour getContrastingColour (juce::Colour colour);

protected:
    void paintPill (juce::Graphics&, const Pill&) override;

private:
    /** Message thread: enables the button only while idle, and repaints it. */
    void handleAsyncUpdate() override;

    std::atomic<float> progress { -1.0f };
    std::atomic<int> state { idle };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_DownloadButton)
};
