/*
    Shows one of an ordered list of pages at full size and slides
    horizontally from one page to another over 600 ms, easing out. It can
    also follow a horizontal drag and, on release, finish the slide or let
    it fall back (off by default). Listeners learn of page changes, of
    changes to the list and of the start and end of each slide.

    The carousel refers to its pages without owning them: a page deleted
    elsewhere simply drops out of the list. Message thread only.
*/
#pragma once

#include "CV_IconComponent.h"
#include "CV_ValueAnimator.h"

class CV_CarouselPanel : public juce::Component
{
public:
    /** The length of every slide. */
    static constexpr int defaultAnimationDurationMs = 600;

    /** A drag that moved less than this between press and release is a click. */
    static constexpr int clickDistance = 3;

    /** A release past this share of the width finishes the slide, whatever its speed. */
    static constexpr float completionProgress = 0.33f;

    //==============================================================================
    /** Told synchronously on the message thread, last added first. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The current page changed; an index is a position among the pages,
            -1 for none.
        */
        virtual void currentPageChanged (int newIndex, int oldIndex) = 0;

        /** A page was added to or removed from the list. */
        virtual void pagesChanged() {}

        /** A slide animation began. */
        virtual void animationStarted() {}

        /** A slide animation ended or was cut short. */
        virtual void animationEnded() {}
    };

    //==============================================================================
    /** The speed threshold is the share of the width that the last drag step
        must have covered for a release to finish the slide.
    */
    CV_CarouselPanel (CV_GraphicThemes& themes, float speedThreshold);
    ~CV_CarouselPanel() override;

    /** Appends the page, which stays owned by the caller. The first page becomes
        current at once, without a slide.
    */
    void addPage (juce::Component* page);

    /** Ends any slide, then takes the page out of the list and the children.
        Removing the current page leaves no page current. Nothing when the page
        is not in the list.
    */
    void removePage (juce::Component* page);

    /** Makes a page of the list current, sliding to it when asked to and a page
        was current before. Nothing when it is current already.
    */
    void setCurrentPage (juce::Component* page, bool animate);

    /** True while a slide animation runs. */
    bool isAnimating() const noexcept                   { return animator.isRunning(); }

    /** The pages that still exist, in order. */
    juce::Array<juce::Component*> getPages() const;
    int getNumPages() const                             { return getPages().size(); }

    /** The current page, null when there is none or it was deleted. */
    juce::Component* getCurrentPage() const noexcept    { return currentPage.get(); }

    /** The current page's index among getPages(), -1 when there is none. */
    int getCurrentIndex() const                         { return indexOf (currentPage.get()); }

    /** A drag toward the next page starts no slide while this is on. */
    void setForwardSwipeDisabled (bool shouldBeDisabled) noexcept  { forwardSwipeDisabled = shouldBeDisabled; }

    /** Presses, drags and releases move the pages only while this is on; off
        from construction, so that pages change through setCurrentPage() alone.
    */
    void setGesturesEnabled (bool shouldBeEnabled) noexcept        { gesturesDisabled = ! shouldBeEnabled; }

    void addListener (Listener* listener)               { if (listener != nullptr) listeners.add (listener); }
    void removeListener (Listener* listener)            { if (listener != nullptr) listeners.remove (listener); }

    //==============================================================================
    void resized() override;

    /** Also called for presses, drags and releases on the pages. */
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    int indexOf (juce::Component* page) const;

    /** Ends every slide and shows the current page alone. */
    void settle();
    void showPages (int a, int b);
    void updateArrows (bool hideAll);
    void beginTransition (juce::Component* from, juce::Component* to);
    void beginDrag (int dx);
    void onAnimatorValue (double value);
    void onAnimatorFinished();

    juce::WeakReference<juce::Component> currentPage;
    juce::Array<juce::WeakReference<juce::Component>> pages;
    float speedThreshold;

    // The slide shown: the pages from fromPage to toPage, moved together by
    // progress (0 at fromPage, 1 at toPage) times the distance between them.
    bool sliding = false;
    float progress = 0.0f;
    juce::WeakReference<juce::Component> fromPage, toPage;
    float speed = 0.0f;

    CV_ValueAnimator animator;
    CV_IconComponent leftArrow, rightArrow;
    int arrowHeight = 0;
    int animationDurationMs = defaultAnimationDurationMs;
    bool forwardSwipeDisabled = false;
    bool gesturesDisabled = true;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_CarouselPanel)
};
