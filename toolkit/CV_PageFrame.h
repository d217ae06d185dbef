/*
    The container of the window's pages: one page (the content) under an
    optional header strip, and a side panel that slides in from the right
    over a dimming overlay. The application puts its login, splash and main
    views in as content, its header on top and its main menu into the side
    panel. A release of the mouse on the overlay closes the panel; listeners
    learn, through a posted call, that it was closed.

    The frame shows the components it is given without owning them. While
    the panel is open the page and the header are hidden from accessibility.
    Message thread only.
*/
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "CV_Component.h"
#include "CV_RectangleComponent.h"
#include "CV_TouchEventBroadcaster.h"

class CV_PageFrame : public CV_Component,
                     private juce::Timer,
                     private CV_TouchEventBroadcaster::Listener
{
public:
    /** The height of the header strip (less when the frame is lower). */
    static constexpr int headerHeight = 80;

    /** The width of the side panel (the frame's width when that is less). */
    static constexpr int sidePanelWidth = 500;

    /** A slide takes this many steps, one per interval. */
    static constexpr int slideSteps = 8;
    static constexpr int slideIntervalMs = 40;

    /** The overlay's colour: black at alpha 0x66. */
    static const juce::Colour overlayColour;

    //==============================================================================
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Called on the message thread, posted by hideSidePanel() after it returned. */
        virtual void sidePanelHidden() = 0;
    };

    //==============================================================================
    explicit CV_PageFrame (CV_GraphicThemes& themes);
    ~CV_PageFrame() override;

    /** Replaces the page; with hideHeader the header leaves the frame and the
        page takes its whole height. A null page changes nothing.
    */
    void setContent (juce::Component* newContent, bool hideHeader);

    /** Replaces the header strip; null changes nothing. */
    void setHeader (juce::Component* newHeader);

    /** Replaces the side panel's content; null changes nothing. */
    void setSidePanel (juce::Component* newSidePanel);

    juce::Component* getContent() const noexcept            { return content.getComponent(); }
    juce::Component* getHeader() const noexcept             { return header.getComponent(); }
    juce::Component* getSidePanel() const noexcept          { return sidePanel.getComponent(); }

    /** Where the side panel is: 0 closed, 1 open, in between while it slides. */
    float getSidePanelPosition() const noexcept             { return openness.getCurrentValue(); }

    /** True while the side panel is not fully closed. */
    bool isSidePanelShown() const noexcept                  { return getSidePanelPosition() > 0.0f; }

    /** True while the panel slides. */
    bool isSliding() const                                  { return isTimerRunning(); }

    /** Hides the page and the header from accessibility and slides the panel
        in; once it is open the panel gets the keyboard focus.
    */
    void showSidePanel();

    /** Gives the page back to accessibility and the keyboard focus, posts
        sidePanelHidden to the listeners, and slides the panel out. Also when
        it is closed already.
    */
    void hideSidePanel();

    /** Adds the listener once; null is ignored. Listeners are called last added first. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    /** Shows the header, the page, the overlay (while the panel is not closed)
        and the side panel, lays them out and repaints.
    */
    void refresh() override;

    void paint (juce::Graphics&) override     {}
    void resized() override;

    /** One step of the slide, as the timer takes it every 40 ms. */
    void timerCallback() override;

    const CV_RectangleComponent& getOverlay() const noexcept    { return overlay; }

private:
    // CV_TouchEventBroadcaster::Listener: message thread, for the overlay.
    void touchUp (const juce::MouseEvent&) override;

    void setPageAccessible (bool accessible);
    void replace (juce::Component::SafePointer<juce::Component>& slot, juce::Component* newComponent);
    bool holds (juce::Component* component) const;

    juce::Component::SafePointer<juce::Component> header, content, sidePanel;
    juce::LinearSmoothedValue<float> openness;
    CV_RectangleComponent overlay;
    CV_TouchEventBroadcaster touchBroadcaster;
    bool hideHeader = false;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_PageFrame)
};
