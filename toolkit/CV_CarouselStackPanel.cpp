/*
 * Drives a carousel as a stack of pages. pushPage slides forward to a newly added page, and
 * popPage slides back and queues the page it leaves. The carousel's animationEnded notice then
 * removes the queued pages. From each animationStarted to the next animationEnded, neither the
 * panel nor its pages take clicks.
 */
#include "CV_CarouselStackPanel.h"

CV_CarouselStackPanel::CV_CarouselStackPanel (CV_GraphicThemes& themes)
    : carousel (themes, speedThreshold)
{
    // Drags may only lead back toward earlier pages.
    carousel.setForwardSwipeDisabled (true);
    addAndMakeVisible (carousel);
    carousel.addListener (this);
}

CV_CarouselStackPanel::~CV_CarouselStackPanel()
{
    carousel.removeListener (this);
}

void CV_CarouselStackPanel::resized()
{
    carousel.setBounds (getLocalBounds());
}

void CV_CarouselStackPanel::pushPage (juce::Component* page)
{
    if (page == nullptr || carousel.isAnimating())
        return;

    const int n = carousel.getNumPages();
    carousel.addPage (page);
    // n is counted before the page is added, so only a push onto existing pages slides.
    carousel.setCurrentPage (page, n > 0);
}

void CV_CarouselStackPanel::popPage()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const int current = carousel.getCurrentIndex();

    if (carousel.isAnimating() || current <= 0)
        return;

    const auto pages = carousel.getPages();
    // The last live page is queued, which need not be the current one.
    auto* top = pages.getLast();

    if (! pagesToRemove.contains (top))
        pagesToRemove.add (top);

    carousel.setCurrentPage (pages[current - 1], true);
}

void CV_CarouselStackPanel::currentPageChanged (int, int)
{
}

void CV_CarouselStackPanel::animationStarted()
{
    setInterceptsMouseClicks (false, false);
}

void CV_CarouselStackPanel::animationEnded()
{
    setInterceptsMouseClicks (true, true);

    // Taken first: each removal may end another slide and come back here.
    const auto queued = std::exchange (pagesToRemove, {});

    for (const auto& page : queued)
        if (auto* component = page.get())
            carousel.removePage (component);
}
