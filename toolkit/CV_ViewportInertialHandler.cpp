/*
 * Gives a viewport drag-to-scroll with momentum along one axis. mouseDrag moves the view with the
 * pointer, measured from where the view stood when the gesture began. Meanwhile
 * componentMovedOrResized, fed by the moves of the watched component, records the last step along
 * the axis. mouseUp turns that step into a velocity and starts the 16 ms timer, whose ticks shrink
 * the velocity by the friction and move the view until it falls below a pixel. forgetGesture
 * resets the shared gesture state on each release, on disabling and on attach.
 */
#include "CV_ViewportInertialHandler.h"

CV_ViewportInertialHandler::CV_ViewportInertialHandler (juce::Viewport* viewportToScroll,
                                                        juce::Component* watched, int scrollAxis)
    : axis (scrollAxis), viewport (viewportToScroll), watchedComponent (watched)
{
    // On a touch screen the framework scrolls on drag only for sources that
    // cannot hover, which leaves the mouse free to select.
    if (viewport != nullptr)
        for (auto& source : juce::Desktop::getInstance().getMouseSources())
            if (source.isTouch())
                viewport->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::nonHover);

    // setAxis attaches again later; this is the first attach.
    attach();
}

CV_ViewportInertialHandler::~CV_ViewportInertialHandler()
{
    // The timer is stopped before the listener goes, so no tick comes after destruction.
    stopTimer();

    if (watchedComponent != nullptr)
        watchedComponent->removeComponentListener (this);
}

void CV_ViewportInertialHandler::attach()
{
    JUCE_ASSERT_MESSAGE_THREAD
    forgetGesture();
    // A running timer is left on: its next tick moves by 0 and stops, since 0 is below 1.
    velocity = 0.0f;

    // The framework's listener list holds each listener once.
    if (watchedComponent != nullptr)
        watchedComponent->addComponentListener (this);

    if (viewport == nullptr)
        return;

    // The first two arguments hide both scroll bars; the last two allow scrolling along the chosen
    // axis only. Any other axis leaves the viewport's settings as they were.
    if (axis == horizontal)
        viewport->setScrollBarsShown (false, false, false, true);
    else if (axis == vertical)
        viewport->setScrollBarsShown (false, false, true, false);
}

void CV_ViewportInertialHandler::setAxis (int newAxis)
{
    axis = newAxis;
    attach();
}

void CV_ViewportInertialHandler::setEnabled (bool shouldBeEnabled)
{
    enabled = shouldBeEnabled;

    if (! enabled)
    {
        // A release seen while disabled is lost, so a gesture cut short here
        // must not carry over into the next one.
        stopTimer();
        velocity = 0.0f;
        forgetGesture();
    }
}

void CV_ViewportInertialHandler::forgetGesture()
{
    dragStarted = false;
    dragging = false;
    dragStartViewPosition = {};
    lastViewPosition = {};
    lastStep = 0.0f;
}

juce::Point<int> CV_ViewportInertialHandler::getViewPosition() const
{
    return viewport != nullptr ? viewport->getViewPosition() : juce::Point<int>();
}

bool CV_ViewportInertialHandler::dragIsBlocked (const juce::MouseEvent& e) const
{
    // Walks from the event's component up to the viewport; if the viewport is not an ancestor, the
    // walk goes on to the top. Any component with the ignore-drag flag blocks the drag.
    for (auto* c = e.eventComponent; c != nullptr && c != viewport; c = c->getParentComponent())
        if (c->getViewportIgnoreDragFlag())
            return true;

    return false;
}

//==============================================================================
void CV_ViewportInertialHandler::mouseDrag (const juce::MouseEvent& e)
{
    if (! enabled || dragIsBlocked (e))
        return;

    // Runs once per gesture, on its first drag event.
    if (! dragStarted)
    {
        dragStarted = true;
        dragStartViewPosition = getViewPosition();

        // The first speed sample of the gesture is measured from here, not
        // from wherever the last gesture left the sampling.
        lastViewPosition = dragStartViewPosition;
    }

    const auto offset = e.getOffsetFromDragStart();

    if (! dragging)
    {
        // A drag with no offset yet does not count, so a press that never moves releases with
        // velocity 0.
        if (offset.isOrigin())
            return;

        dragging = true;
    }

    // Under never mode the gesture is still tracked, but the view is left where it is.
    if (viewport == nullptr || viewport->getScrollOnDragMode() == juce::Viewport::ScrollOnDragMode::never)
        return;

    // The view moves against the pointer so that the content follows it: from a start at y 100, an
    // offset of +30 puts the view at y 70.
    viewport->setViewPosition (dragStartViewPosition - offset);
}

void CV_ViewportInertialHandler::componentMovedOrResized (juce::Component& component, bool wasMoved, bool)
{
    // Only moves of the watched component during a drag are sampled.
    if (&component != watchedComponent || ! dragging || ! wasMoved)
        return;

    const auto position = getViewPosition();

    // A move that leaves the view in place keeps the previous step: a view going from y 70 to 64
    // gives a lastStep of -6.
    if (position != lastViewPosition)
        lastStep = (float) (axis == vertical ? position.y - lastViewPosition.y
                                             : position.x - lastViewPosition.x);

    lastViewPosition = position;
}

void CV_ViewportInertialHandler::mouseUp (const juce::MouseEvent& e)
{
    if (! enabled)
        return;

    // A release without a drag gives no momentum; after a lastStep of -6 the velocity is -6.
    velocity = dragging ? lastStep : 0.0f;
    forgetGesture();
    // The timer starts even at zero velocity; its first tick then stops it.
    startTimer (stepInterval);

    // The release is passed on to the viewport's own handler as well.
    if (viewport != nullptr)
        viewport->mouseUp (e);
}

void CV_ViewportInertialHandler::timerCallback()
{
    // No momentum is applied while a new drag is on.
    if (dragging)
        return;

    velocity *= friction;
    // The cast truncates towards zero: -6 becomes -5.7 and a step of -5. A velocity of -6 falls
    // below 1 in size after 35 ticks, and the steps are already 0 from below 1.
    const auto step = (int) velocity;

    if (viewport != nullptr && (axis == horizontal || axis == vertical))
    {
        auto position = viewport->getViewPosition();

        if (axis == horizontal)
            position.x += step;
        else
            position.y += step;

        viewport->setViewPosition (position);
    }

    if (std::abs (velocity) < 1.0f)
        stopTimer();
}
