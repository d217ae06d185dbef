/*
 * Holds a header strip, a page and a right-hand side panel through safe pointers, without owning
 * them, and slides the panel over a dimming overlay. Setters swap a slot and call refresh, which
 * sets visibility and z-order before resized places everything from the panel's openness. Showing
 * or hiding moves the openness target and starts a timer that steps it to 0 or 1; a mouse release
 * on the overlay hides the panel.
 */
#include "CV_PageFrame.h"

#include "CV_Accessibility.h"

const juce::Colour CV_PageFrame::overlayColour (0x66000000);

CV_PageFrame::CV_PageFrame (CV_GraphicThemes& registry)
    : CV_Component ("Page Frame", registry),
      overlay (overlayColour),
      touchBroadcaster (overlay)
{
    CV_disableAccessibility (overlay);
    openness.reset (slideSteps);
    openness.setCurrentAndTargetValue (0.0f);
    touchBroadcaster.addListener (this);
}

CV_PageFrame::~CV_PageFrame()
{
    stopTimer();
    touchBroadcaster.removeListener (this);
}

//==============================================================================
bool CV_PageFrame::holds (juce::Component* component) const
{
    // resized skips a slot that is null, deleted or not a child of this frame.
    return component != nullptr && component->getParentComponent() == this;
}

void CV_PageFrame::replace (juce::Component::SafePointer<juce::Component>& slot, juce::Component* newComponent)
{
    // The component shown already stays where it is in the z-order.
    if (slot != nullptr && slot != newComponent)
    {
        // Only the old component is taken out here; the new one is just remembered, and the
        // setters follow with refresh.
        removeChildComponent (slot);
        resized();
    }

    slot = newComponent;
}

void CV_PageFrame::setContent (juce::Component* newContent, bool shouldHideHeader)
{
    if (newContent == nullptr)
        return;

    replace (content, newContent);
    hideHeader = shouldHideHeader;
    refresh();
}

void CV_PageFrame::setHeader (juce::Component* newHeader)
{
    if (newHeader == nullptr)
        return;

    replace (header, newHeader);
    refresh();
}

void CV_PageFrame::setSidePanel (juce::Component* newSidePanel)
{
    if (newSidePanel == nullptr)
        return;

    replace (sidePanel, newSidePanel);
    refresh();
}

void CV_PageFrame::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void CV_PageFrame::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
void CV_PageFrame::setPageAccessible (bool accessible)
{
    for (auto* c : { content.getComponent(), header.getComponent() })
        if (c != nullptr)
            c->setAccessible (accessible);
}

void CV_PageFrame::showSidePanel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    setPageAccessible (false);
    // Only the target moves: openness stays at 0 until the first timer step, so this refresh still
    // leaves the overlay hidden.
    openness.setTargetValue (1.0f);
    refresh();
    startTimer (slideIntervalMs);
}

void CV_PageFrame::hideSidePanel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    setPageAccessible (true);

    if (content != nullptr)
        content->grabKeyboardFocus();

    // Posted and guarded by a safe pointer, so listeners run after this call returns, are skipped
    // if the frame is deleted first, and are told even when the panel was closed already.
    juce::MessageManager::callAsync ([frame = juce::Component::SafePointer<CV_PageFrame> (this)]
    {
        if (frame != nullptr)
            frame->listeners.call ([] (Listener& l) { l.sidePanelHidden(); });
    });

    openness.setTargetValue (0.0f);
    refresh();
    startTimer (slideIntervalMs);
}

void CV_PageFrame::timerCallback()
{
    // One eighth of the way per step; the value lands exactly on its target at the last step,
    // which the equality tests below need to stop the timer.
    const auto position = openness.getNextValue();

    if (position == 1.0f)
    {
        stopTimer();

        if (sidePanel != nullptr)
            sidePanel->grabKeyboardFocus();
    }
    else if (position == 0.0f)
    {
        stopTimer();
    }

    refresh();
}

void CV_PageFrame::touchUp (const juce::MouseEvent&)
{
    hideSidePanel();
}

//==============================================================================
void CV_PageFrame::refresh()
{
    if (header != nullptr)
        setComponentsVisible (! hideHeader, { header });

    setComponentsVisible (true, { content });

    // True only while openness is above 0, so the overlay appears on the first opening step and
    // goes at the last closing step.
    if (isSidePanelShown())
    {
        setComponentsVisible (true, { &overlay });
        overlay.toFront (false);
    }
    else
    {
        setComponentsVisible (false, { &overlay });
    }

    // The panel lies above the overlay, whatever came into the frame since.
    setComponentsVisible (true, { sidePanel });

    if (sidePanel != nullptr)
        sidePanel->toFront (false);

    resized();
    repaint();
}

void CV_PageFrame::resized()
{
    // With w 1000 and the panel 500 wide: at openness 0.5 the overlay ends and the panel starts at
    // 750; open, both at 500; closed, the panel starts at 1000, off the right edge.
    const auto w = getWidth(), h = getHeight();
    auto free = getLocalBounds();

    if (holds (header))
        header->setBounds (free.removeFromTop (juce::jmin (h, headerHeight)));

    if (holds (content))
        content->setBounds (free);

    // On a window narrower than the panel, the panel and its half-width
    // shrink with it, so that the open panel lies wholly inside the window.
    const auto o = openness.getCurrentValue();
    const auto panelWidth = juce::jmin (w, sidePanelWidth);
    const auto overlayEnd = (int) ((float) w - (float) panelWidth * o);

    if (holds (&overlay))
        overlay.setBounds (0, 0, juce::jmax (0, juce::jmin (w, overlayEnd)), h);

    if (holds (sidePanel))
    {
        // On a 300-pixel window the panel is 300 wide and, open, x is (300 + 150 - 300) - 150 = 0.
        const auto x = (int) ((float) (w + panelWidth / 2) - (float) panelWidth * o) - panelWidth / 2;
        sidePanel->setBounds (x, 0, juce::jmax (0, panelWidth), h);
    }
}
