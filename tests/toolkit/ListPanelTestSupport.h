/*
    Helpers for the list panel's tests: rows that pass clicks to their items,
    a window on the screen that holds a list and hosts its reorder drags, and
    a pointer that sends presses, drags, releases and wheel turns into a
    window the way the display does, so that every framework layer between
    (hit testing, mouse listeners, drag and drop) takes part.
*/
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "CV_ListPanelDragAndDropListContainer.h"
#include "CV_ListPanelItem.h"
#include "CV_ListPanelLayoutDescriptor.h"
#include "CV_ListPanelListeners.h"

namespace listtest
{

/** A plain row: passes clicks on itself to its item and remembers its selection. */
class Row : public juce::Component,
            public CV_ListPanel::Selectable
{
public:
    explicit Row (const juce::String& name, juce::Colour colour = juce::Colours::grey);

    void setSelected (bool isSelected) override     { selected = isSelected; }
    void paint (juce::Graphics& g) override         { g.fillAll (colour); }

    bool selected = false;
    juce::Colour colour;
};

//==============================================================================
/** A window in the top-left corner of the screen, away from where the
    display's own pointer rests, filled by a list panel and hosting its
    reorder drags. It leaves the screen when destroyed.
*/
class ListWindow : public CV_ListPanel::DragAndDropListContainer
{
public:
    ListWindow (int width, int height, CV_ListPanel::LayoutDescriptor layout = CV_ListPanel::flexList (40, 0.0f));
    ~ListWindow() override;

    void resized() override;

    /** Appends rows named "Row n" owned by their items, then lays the list out. */
    void addRows (int count);

    CV_ListPanel::Item& item (int index)            { return *panel.getItem (index); }

    /** An item's centre, in the window's coordinates. */
    juce::Point<float> centreOf (int index);

    CV_ListPanel panel;
};

//==============================================================================
/** One pointer (the mouse, or a finger) sending its events into a window. */
class Pointer
{
public:
    explicit Pointer (juce::Component& window,
                      juce::MouseInputSource::InputSourceType type = juce::MouseInputSource::InputSourceType::mouse,
                      int index = 0);

    void press (juce::Point<float> position);

    /** Moves (drags while pressed) in steps of at most the given length. */
    void moveTo (juce::Point<float> position, float stepLength = 1000.0f);

    void release();
    void click (juce::Point<float> position);
    void wheel (juce::Point<float> position, float deltaY);

private:
    void send (juce::ModifierKeys buttons);

    juce::Component& window;
    juce::MouseInputSource::InputSourceType type;
    int index;
    juce::Point<float> position;
    bool down = false;
};

/** The texts as a string array, for comparing what listeners were told. */
juce::StringArray strings (std::initializer_list<const char*> texts);

} // namespace listtest
