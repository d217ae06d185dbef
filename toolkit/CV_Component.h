/*
    The themed base of every toolkit view and application page: a framework
    component with a name, bound to the theme registry. It fills itself with
    the current theme's window background, lays itself out again and repaints
    when the theme changes, and keeps the accessibility focus in step with
    the keyboard focus.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "CV_GraphicThemes.h"

class CV_Component : public juce::Component,
                     public CV_GraphicThemes::Listener
{
public:
    CV_Component (const juce::String& componentName, CV_GraphicThemes& themes);
    ~CV_Component() override;

    void paint (juce::Graphics&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    /** Rebuilds, lays out and repaints the view after a change of its state;
        empty here.
    */
    virtual void refresh() {}

    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;
    void scaleChanged (CV_GraphicThemes& registry, float scale) override;

    CV_GraphicThemes& getThemes() const noexcept        { return themes; }

    /** Runs this view's own themeChanged() with the current theme (none when
        there is none), as a theme change would.
    */
    void applyCurrentTheme();

    /** Visible: adds and shows each listed component on top, skipping null
        entries. Not visible: removes each from the children. Then lays out.
    */
    void setComponentsVisible (bool visible, std::vector<juce::Component*> components);

protected:
    CV_GraphicThemes& themes;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_Component)
};
