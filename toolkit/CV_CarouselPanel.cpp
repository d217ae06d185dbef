/*
 * Keeps weak references to an ordered list of pages, shows the current one at full size, and
 * places a run of neighbouring pages side by side during a slide. A slide is the state held in
 * sliding, fromPage, toPage and progress. setCurrentPage, the animator callbacks and the drag
 * handlers set it, and resized() turns it into page bounds. While a slide is on, only the pages
 * from fromPage to toPage are children; otherwise only the current page is. settle() brings the
 * carousel back to that rest state and runs before the list changes. Mouse events on a page reach
 * this carousel through the listener that addPage installs.
 */
#include "CV_CarouselPanel.h"

#include "CV_Icons.h"

namespace
{
    constexpr float arrowIconScale = 0.4f;
    const juce::Colour arrowColour (0xff808080);
    // Caps the width of each arrow; resized() shares a narrow width between the two arrows.
    constexpr int maxArrowWidth = 40;

    /** Coordinates round to the nearest integer, halves to even. */
    int roundHalfEven (float value)     { return (int) std::nearbyint (value); }
}

CV_CarouselPanel::CV_CarouselPanel (CV_GraphicThemes& themes, float threshold)
    : speedThreshold (threshold),
      leftArrow (CV_Icons::createPencilIcon(), arrowIconScale, arrowColour, themes),
      rightArrow (CV_Icons::createPencilIcon(), arrowIconScale, arrowColour, themes)
{
    // The animator moves progress during a programmatic slide and after a released drag; every
    // value it gives lays the pages out again.
    animator.onValue = [this] (double value) { onAnimatorValue (value); };
    animator.onFinished = [this] { onAnimatorFinished(); };

    for (auto* arrow : { &leftArrow, &rightArrow })
    {
        // The arrows take no clicks, so presses pass through to the pages underneath and reach
        // this carousel as page mouse events.
        arrow->setInterceptsMouseClicks (false, false);
        arrow->setAlwaysOnTop (true);
        // Added hidden; updateArrows() alone decides when an arrow shows.
        addChildComponent (arrow);
    }
}

CV_CarouselPanel::~CV_CarouselPanel()
{
    // Pages may outlive the carousel; they must not call it afterwards.
    for (auto* page : getPages())
        page->removeMouseListener (this);
}

//==============================================================================
juce::Array<juce::Component*> CV_CarouselPanel::getPages() const
{
    // Entries for deleted pages stay in pages as null references. Skipping them here makes every
    // index in this class a position among live pages.
    juce::Array<juce::Component*> live;

    for (const auto& page : pages)
        if (auto* component = page.get())
            live.add (component);

    return live;
}

int CV_CarouselPanel::indexOf (juce::Component* page) const
{
    // A null page maps to -1 without a search, so a missing currentPage gives index -1.
    return page != nullptr ? getPages().indexOf (page) : -1;
}

//==============================================================================
void CV_CarouselPanel::addPage (juce::Component* page)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (page == nullptr || indexOf (page) >= 0)
        return;

    // With this listener, presses and drags on the page come to mouseDown, mouseDrag and mouseUp.
    // The destructor and removePage() take it off again.
    page->addMouseListener (this, false);
    // The page is not made a child here. showPages() adds it once it becomes current or lies
    // within a slide.
    pages.add (page);
    listeners.call ([] (Listener& l) { l.pagesChanged(); });

    // Only the first page becomes current by itself. Later pages wait for setCurrentPage().
    if (getNumPages() == 1)
        setCurrentPage (page, false);

    updateArrows (false);
    resized();
}

void CV_CarouselPanel::removePage (juce::Component* page)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (indexOf (page) < 0)
        return;

    // Ends any slide first, so that fromPage and toPage no longer name a page that is about to
    // leave.
    settle();

    // The end of the slide may have had a listener remove the page already.
    const int index = indexOf (page);

    if (index < 0)
        return;

    // Read before currentPage is cleared; it decides the -1 notice below.
    const bool wasCurrent = (page == currentPage.get());

    page->removeMouseListener (this);
    removeChildComponent (page);

    if (wasCurrent)
        currentPage = nullptr;

    // Only the live entry is erased. Null references left by deleted pages stay in the array.
    for (int i = 0; i < pages.size(); ++i)
    {
        if (pages.getReference (i).get() == page)
        {
            pages.remove (i);
            break;
        }
    }

    updateArrows (false);
    resized();

    // oldIndex is the index the removed page had before it left the list.
    if (wasCurrent)
        listeners.call ([index] (Listener& l) { l.currentPageChanged (-1, index); });

    listeners.call ([] (Listener& l) { l.pagesChanged(); });
}

void CV_CarouselPanel::setCurrentPage (juce::Component* page, bool animate)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (indexOf (page) < 0 || page == currentPage.get())
        return;

    // A slide in progress ends first, unless this page is the one it is
    // finishing the move onto.
    if (sliding && (animate || page != toPage.get()))
        settle();

    // The end of the slide may have changed the list.
    const int newIndex = indexOf (page);

    if (newIndex < 0 || page == currentPage.get())
        return;

    // oldIndex is -1 when no page was current.
    auto* previous = currentPage.get();
    const int oldIndex = indexOf (previous);
    // With no page current there is nothing to slide from, so the page simply appears.
    const bool slide = animate && previous != nullptr;

    if (slide)
        beginTransition (previous, page);

    // Set after beginTransition(), so the slide still runs from the old page. Set before the
    // animation, so arrows and listeners see the new page at once.
    currentPage = page;
    updateArrows (false);

    if (slide)
    {
        // beginTransition() has just set progress to 0, so this animates from 0 to 1.
        animator.start (progress, 1.0f, animationDurationMs);
        listeners.call ([] (Listener& l) { l.animationStarted(); });
    }
    else
    {
        // A finishing released drag (see mouseUp) arrives here with sliding still on. Its two
        // pages stay children until the animation ends and settle() runs.
        if (! sliding)
            showPages (newIndex, newIndex);

        resized();
    }

    listeners.call ([newIndex, oldIndex] (Listener& l) { l.currentPageChanged (newIndex, oldIndex); });
}

//==============================================================================
void CV_CarouselPanel::settle()
{
    sliding = false;
    progress = 0.0f;
    fromPage = nullptr;
    toPage = nullptr;
    speed = 0.0f;

    // Read before stop(), so only a slide cut short here is reported. A slide that runs to its end
    // is reported by onAnimatorFinished().
    const bool wasAnimating = animator.isRunning();
    animator.stop();

    // With no current page the index is -1. That matches no position, so every page leaves the
    // children.
    const int current = getCurrentIndex();
    showPages (current, current);
    updateArrows (false);
    resized();

    if (wasAnimating)
        listeners.call ([] (Listener& l) { l.animationEnded(); });
}

void CV_CarouselPanel::showPages (int a, int b)
{
    const auto live = getPages();
    // The order of the two ends does not matter: showPages(3, 1) shows pages 1 to 3.
    const int lo = juce::jmin (a, b), hi = juce::jmax (a, b);

    for (int i = 0; i < live.size(); ++i)
    {
        auto* page = live.getUnchecked (i);

        // Z-order index 0 puts each page at the back, below the arrows.
        if (i >= lo && i <= hi)
            addAndMakeVisible (page, 0);
        else
            removeChildComponent (page);
    }
}

void CV_CarouselPanel::updateArrows (bool hideAll)
{
    const int n = getNumPages();
    const int current = getCurrentIndex();
    // The arrows hide when there is only one page, during a slide and while a press lasts.
    const bool hidden = n <= 1 || sliding || hideAll;

    // For example, with 3 pages and page 0 current, only the right arrow shows.
    leftArrow.setVisible (! hidden && current != 0);
    rightArrow.setVisible (! hidden && current != n - 1);
}

void CV_CarouselPanel::beginTransition (juce::Component* from, juce::Component* to)
{
    fromPage = from;
    toPage = to;
    // Every page between the two ends is shown as well, so a slide across several pages passes
    // over them.
    showPages (indexOf (from), indexOf (to));
    sliding = true;
    progress = 0.0f;
    speed = 0.0f;
    resized();
}

//==============================================================================
void CV_CarouselPanel::resized()
{
    const auto w = (float) getWidth();
    const auto h = getHeight();
    const auto live = getPages();
    const int from = live.indexOf (fromPage.get());
    const int to = live.indexOf (toPage.get());

    // If either end of a slide has been deleted, this falls back to the current page's full-size
    // bounds.
    if (sliding && from >= 0 && to >= 0)
    {
        // The pages from one end of the slide to the other move together.
        const int step = to >= from ? 1 : -1;

        for (int i = from;; i += step)
        {
            // Example: with from 2, to 3, width 400 and progress 0.25, page 2 sits at -100 and
            // page 3 at 300. Going back from 3 to 2, page 3 sits at 100 and page 2 at -300.
            const auto x = (float) (i - from) * w - (float) (to - from) * w * progress;
            // std::nearbyint follows the current rounding mode, which by default rounds halves to
            // even: 2.5 becomes 2 and 3.5 becomes 4.
            live.getUnchecked (i)->setBounds (roundHalfEven (x), 0, getWidth(), h);

            if (i == to)
                break;
        }
    }
    else if (auto* page = currentPage.get())
    {
        page->setBounds (getLocalBounds());
    }

    const int arrowH = juce::jmax (arrowHeight, 0);
    // With a width of 60, the left arrow gets 40 and the right arrow 20. With a width of 30, the
    // left arrow gets 30 and the right arrow 0.
    const int a = juce::jmin (getWidth(), maxArrowWidth);
    const int b = juce::jmin (getWidth() - a, maxArrowWidth);
    leftArrow.setBounds (0, 0, a, arrowH);
    rightArrow.setBounds (getWidth() - b, 0, b, arrowH);
}

//==============================================================================
void CV_CarouselPanel::onAnimatorValue (double value)
{
    // speed is the size of the latest step, measured the same way as in mouseDrag.
    speed = std::abs ((float) value - progress);
    progress = (float) value;
    resized();
}

void CV_CarouselPanel::onAnimatorFinished()
{
    // The animator is idle by now, so settle() leaves the notice to this.
    settle();
    listeners.call ([] (Listener& l) { l.animationEnded(); });
}

//==============================================================================
void CV_CarouselPanel::mouseDown (const juce::MouseEvent&)
{
    // Hides both arrows for the length of the press. The settle() in mouseUp, or the end of the
    // slide, brings them back.
    if (isAnimating() || gesturesDisabled)
        return;

    updateArrows (true);
}

void CV_CarouselPanel::beginDrag (int dx)
{
    const int n = getNumPages();
    const int current = getCurrentIndex();
    const auto live = getPages();

    // A negative dx (a drag to the left) heads for the next page, and a positive dx heads for the
    // previous one. With a dx of 0, no slide starts.
    if (dx < 0 && current < n - 1 && ! forwardSwipeDisabled)
        beginTransition (currentPage.get(), live[current + 1]);
    else if (dx > 0 && current > 0)
        beginTransition (currentPage.get(), live[current - 1]);
}

void CV_CarouselPanel::mouseDrag (const juce::MouseEvent& e)
{
    // A width of zero is excluded because progress is divided by it below.
    if (isAnimating() || gesturesDisabled || currentPage == nullptr || getWidth() <= 0)
        return;

    // dx is the total offset from the press, not the step since the last event.
    const int dx = juce::roundToInt (e.position.x - e.mouseDownPosition.x);

    if (! sliding)
    {
        // The first moving event only picks the neighbour. progress stays 0 until the next event.
        beginDrag (dx);
        return;
    }

    const auto forward = [this] { return indexOf (fromPage.get()) < indexOf (toPage.get()); };

    // This is true when the drag has crossed back over the press point, against the direction of
    // the slide. A slide toward a later page needs a negative dx. The drag then tries a slide the
    // other way from the current page.
    if (forward() == (dx >= 0))
    {
        beginDrag (dx);

        // No page lies that way: the pages rest until the drag turns back.
        if (forward() == (dx >= 0))
        {
            // For example, on the first page, a drag that turns left again when going forward is
            // disabled ends up here.
            settle();
            return;
        }
    }

    const auto old = progress;
    // Example: a dx of -120 across a width of 400 gives progress 0.3.
    progress = std::abs ((float) dx / (float) getWidth());
    speed = std::abs (progress - old);
    resized();
}

void CV_CarouselPanel::mouseUp (const juce::MouseEvent& e)
{
    if (isAnimating() || gesturesDisabled)
        return;

    // The distance is rounded first: 2.4 pixels counts as a click, while 2.6 rounds to 3 and
    // counts as a drag.
    const auto distance = std::nearbyint (e.position.getDistanceFrom (e.mouseDownPosition));
    auto* target = toPage.get();

    if (distance < (float) clickDistance || ! sliding || target == nullptr)
    {
        settle();
        return;
    }

    // For example, with a threshold of 0.03 and a width of 400, a last step of 16 pixels (0.04)
    // finishes the slide even at progress 0.2.
    const bool completes = progress > completionProgress || speed > speedThreshold;

    // A slide that does not complete animates back to 0, and the old page stays current.
    animator.start (progress, completes ? 1.0f : 0.0f, animationDurationMs);
    listeners.call ([] (Listener& l) { l.animationStarted(); });

    // The new page is current from the release on; the slide finishes in the animation.
    if (completes)
        setCurrentPage (target, false);
}
