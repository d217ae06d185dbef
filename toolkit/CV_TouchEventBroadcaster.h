/*
    Turns the mouse events on one component into touch notifications: down,
    up, tap (a short press that hardly moved) and double tap. The page frame
    watches its dimming overlay with one, so that a release there closes the
    side panel.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CV_TouchEventBroadcaster : private juce::MouseListener
{
public:
    /** A press longer than this is no tap. */
    static constexpr int maxTapDurationMs = 500;

    /** A press whose release lies this far away, or farther, is no tap. */
    static constexpr int maxTapDistance = 5;

    /** Told on the message thread, from the mouse events of the watched component. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A short press and release close together; comes just before touchUp. */
        virtual void touchTap (const juce::MouseEvent&) {}
        virtual void touchDoubleTap (const juce::MouseEvent&) {}
        virtual void touchDown (const juce::MouseEvent&) {}
        virtual void touchUp (const juce::MouseEvent&) {}
    };

    /** Starts watching the component itself (not its children). */
    explicit CV_TouchEventBroadcaster (juce::Component& componentToWatch);

    /** Stops watching the component, unless it is gone already. */
    ~CV_TouchEventBroadcaster() override;

    /** Adds the listener once; null is ignored. */
    void addListener (Listener* listener)               { if (listener != nullptr) listeners.add (listener); }
    void removeListener (Listener* listener)            { if (listener != nullptr) listeners.remove (listener); }

    juce::Component* getComponent() const noexcept      { return component.get(); }

private:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** Calls the listeners, last added first, while the watched component exists. */
    void notify (void (Listener::*callback) (const juce::MouseEvent&), const juce::MouseEvent&);

    juce::WeakReference<juce::Component> component;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_TouchEventBroadcaster)
};
