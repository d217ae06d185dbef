/*
    A stack of pages on a carousel, for views that open one page over
    another and go back: the owner pushes a page by adding it to the
    carousel and sliding to it; popPage() slides back one page and removes
    the page it left once the slide is over. While a slide runs, neither the
    panel nor its pages take clicks. Message thread only.
*/
#pragma once

#include "CV_CarouselPanel.h"

class CV_CarouselStackPanel : public juce::Component,
                              private CV_CarouselPanel::Listener
{
public:
    /** The share of the width per drag step above which a released drag finishes the slide. */
    static constexpr float speedThreshold = 0.03f;

    explicit CV_CarouselStackPanel (CV_GraphicThemes& themes);
    ~CV_CarouselStackPanel() override;

    /** Adds the page on top and slides to it (shows it at once when it is the
        first); nothing while a slide runs.
    */
    void pushPage (juce::Component* page);

    /** Slides back to the page below the current one and removes the top page
        when the slide has ended. Nothing while a slide runs, and nothing on
        the first page, which has no page below it.
    */
    void popPage();

    void resized() override;

    /** The pages; the owner adds them, makes them current and removes them here. */
    CV_CarouselPanel carousel;

private:
    void currentPageChanged (int newIndex, int oldIndex) override;
    void animationStarted() override;
    void animationEnded() override;

    juce::Array<juce::WeakReference<juce::Component>> pagesToRemove;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_CarouselStackPanel)
};
