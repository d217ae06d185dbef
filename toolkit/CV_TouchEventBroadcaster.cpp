#include "CV_TouchEventBroadcaster.h"

CV_TouchEventBroadcaster::CV_TouchEventBroadcaster (juce::Component& componentToWatch)
    : component (&componentToWatch)
{
    componentToWatch.addMouseListener (this, false);
}

CV_TouchEventBroadcaster::~CV_TouchEventBroadcaster()
{
    if (auto* watched = component.get())
        watched->removeMouseListener (this);
}

void CV_TouchEventBroadcaster::notify (void (Listener::*callback) (const juce::MouseEvent&),
                                       const juce::MouseEvent& e)
{
    // A listener may delete the watched component, and with it the event's
    // component: the walk stops there.
    struct ComponentChecker
    {
        bool shouldBailOut() const noexcept     { return watched.get() == nullptr; }
        juce::WeakReference<juce::Component> watched;
    };

    listeners.callChecked (ComponentChecker { component }, [&] (Listener& l) { (l.*callback) (e); });
}

void CV_TouchEventBroadcaster::mouseDown (const juce::MouseEvent& e)
{
    notify (&Listener::touchDown, e);
}

void CV_TouchEventBroadcaster::mouseUp (const juce::MouseEvent& e)
{
    // Both measures come from the events themselves: the press's time stamp and
    // position travel with the release. Halves round to even.
    const auto distance = std::nearbyint (e.position.getDistanceFrom (e.mouseDownPosition));
    const bool isTap = e.getLengthOfMousePress() < maxTapDurationMs && distance < (float) maxTapDistance;

    if (isTap)
    {
        // A tap listener may delete the watched component and, with its owner,
        // this broadcaster: nothing of this object is touched after that.
        const juce::WeakReference<juce::Component> watched (component);
        notify (&Listener::touchTap, e);

        if (watched == nullptr)
            return;
    }

    notify (&Listener::touchUp, e);
}

void CV_TouchEventBroadcaster::mouseDoubleClick (const juce::MouseEvent& e)
{
    notify (&Listener::touchDoubleTap, e);
}
