/*
    Drag-to-scroll with momentum for a framework viewport, along one axis.

    While the pointer drags, the viewed content follows it; on release the
    content keeps moving at the speed of the last drag step and slows down by
    a fixed friction every 16 ms until it moves less than a pixel per step.

    The handler acts on the mouse events of the components it is registered
    with as a mouse listener; registering it is its owner's business (the
    list panel owns one but does not register it: its lists scroll by wheel
    and keys). It samples the speed from the moves of the watched component,
    the viewport's viewed content. Message thread only.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CV_ViewportInertialHandler : public juce::MouseListener,
                                   public juce::ComponentListener,
                                   public juce::Timer
{
public:
    enum Axis
    {
        horizontal = 0,
        vertical = 1
    };

    /** Neither pointer is owned; both must outlive the handler. Any axis other
        than horizontal or vertical follows drags but gives no momentum.
    */
    CV_ViewportInertialHandler (juce::Viewport* viewport, juce::Component* watchedComponent, int axis);
    ~CV_ViewportInertialHandler() override;

    /** Forgets any gesture, listens to the watched component's moves and lets
        the viewport scroll without scroll bars along the axis only.
    */
    void attach();

    /** Changes the axis and attaches again. */
    void setAxis (int newAxis);
    int getAxis() const noexcept                        { return axis; }

    /** While disabled, drags and releases are ignored. Disabling also stops a
        running momentum and forgets the gesture, so that the next drag starts
        afresh from wherever the view is then.
    */
    void setEnabled (bool shouldBeEnabled);
    bool isEnabled() const noexcept                     { return enabled; }

    /** Pixels per 16 ms step that the momentum moves the view by. */
    float getVelocity() const noexcept                  { return velocity; }

    /** True while the pointer drags the view. */
    bool isDragging() const noexcept                    { return dragging; }

    //==============================================================================
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void timerCallback() override;

    /** The momentum's decay per step. */
    static constexpr float friction = 0.95f;

    /** The momentum's step, in milliseconds. */
    static constexpr int stepInterval = 16;

private:
    juce::Point<int> getViewPosition() const;
    bool dragIsBlocked (const juce::MouseEvent&) const;
    void forgetGesture();

    bool enabled = true;
    int axis;
    juce::Viewport* viewport;
    bool dragStarted = false;
    bool dragging = false;
    juce::Point<int> dragStartViewPosition;
    juce::Point<int> lastViewPosition;
    float lastStep = 0.0f;
    float velocity = 0.0f;
    juce::Component* watchedComponent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_ViewportInertialHandler)
};
