/*
    One entry of a list panel: a component holding the content, inset by a
    border, which the panel creates, places and deletes.

    A click counts where the item itself is hit: a content that should pass
    clicks to its item lets them through with
    setInterceptsMouseClicks (false, true), while its buttons keep theirs.
    A reorder drag may start anywhere on the item, or only on its drag
    handle when it has one. Message thread only.
*/
#pragma once

#include "CV_CancellableLambdaInvoker.h"
#include "CV_ListPanel.h"

class CV_ListPanel::Item : public juce::Component
{
public:
    Item (juce::Component* content, bool ownsContent, CV_ListPanel& owner, bool selectable);
    ~Item() override;

    /** Press feedback: shows the highlight for a moment, when the panel gives feedback. */
    void highlight();

    /** Makes this the highlighted item when it is selectable and not highlighted yet. */
    void select();

    bool isHighlighted() const;
    bool isPressed() const noexcept                     { return pressed; }
    bool isSelectable() const noexcept                  { return selectable; }
    juce::Component* getContent() const noexcept        { return content; }
    CV_ListPanel& getOwner() const noexcept             { return owner; }

    /** Its place in its panel's list; -1 for an entry that is not one of its items. */
    int getIndex() const noexcept                       { return index; }

    void setBorder (juce::BorderSize<float> newBorder);
    juce::BorderSize<float> getBorder() const noexcept  { return border; }

    /** Reorder drags start only on this component (or inside it) while it exists. */
    void setDragHandle (juce::Component* handle)        { dragHandle = handle; }
    juce::Component* getDragHandle() const noexcept     { return dragHandle.get(); }

    /** The fill of the highlighted or pressed item. */
    void setHighlightColour (juce::Colour colour);
    juce::Colour getHighlightColour() const noexcept    { return highlightColour; }

    /** The wrapped component. */
    juce::Component* const content;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void focusOfChildComponentChanged (FocusChangeType) override;

    /** How far, in pixels, a press may travel and still be a click. */
    static constexpr int clickDistanceLimit = 20;

    /** How long, in milliseconds, the press feedback shows. */
    static constexpr int pressFeedbackDuration = 250;

    /** How far, in pixels, a press must travel to start a reorder drag. */
    static constexpr int reorderStartDistance = 5;

private:
    // The panel keeps the index as the list changes.
    friend class CV_ListPanel;

    bool takesMouseEvent (const juce::MouseEvent&) const;

    const bool ownsContent;
    CV_ListPanel& owner;
    const bool selectable;
    int index = -1;
    bool pressed = false;
    juce::Colour highlightColour { juce::Colours::transparentWhite };
    juce::WeakReference<juce::Component> dragHandle;
    juce::BorderSize<float> border;
    juce::WeakReference<CV_CancellableLambdaInvoker> pressTimer;
    juce::Component::SafePointer<juce::Component> contentWatch;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Item)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Item)
};
