/*
 * Registers with the theme registry for the component's lifetime and answers theme and scale
 * changes by laying out and repainting. Accessibility focus follows the keyboard focus that this
 * component itself gains or loses.
 */
#include "CV_Component.h"

#include "CV_Constants.h"

CV_Component::CV_Component (const juce::String& componentName, CV_GraphicThemes& registry)
    : juce::Component (componentName), themes (registry)
{
    themes.addListener (this);
}

CV_Component::~CV_Component()
{
    themes.removeListener (this);
}

void CV_Component::paint (juce::Graphics& g)
{
    g.fillAll (themes.getColour (ThemeIds::windowBackgroundColour));
}

void CV_Component::focusGained (FocusChangeType)
{
    auto* handler = getAccessibilityHandler();

    // hasKeyboardFocus(false) is true only when this component holds the focus, not one of its
    // children. A focused child therefore keeps its own accessibility focus.
    if (handler == nullptr || ! hasKeyboardFocus (false) || handler->hasFocus (false))
        return;

    handler->grabFocus();
}

void CV_Component::focusLost (FocusChangeType)
{
    auto* handler = getAccessibilityHandler();

    if (handler == nullptr || ! handler->hasFocus (false))
        return;

    handler->giveAwayFocus();
}

void CV_Component::themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme*)
{
    resized();
    repaint();
}

void CV_Component::scaleChanged (CV_GraphicThemes&, float)
{
    resized();
    repaint();
}

void CV_Component::applyCurrentTheme()
{
    // themeChanged() is virtual, so a subclass override runs here.
    themeChanged (themes, themes.getCurrentTheme());
}

void CV_Component::setComponentsVisible (bool visible, std::vector<juce::Component*> components)
{
    for (auto* component : components)
    {
        if (component == nullptr)
            continue;

        if (visible)
            addAndMakeVisible (component);
        else
            removeChildComponent (component);
    }

    // The layout runs once, after every listed component has been added or removed.
    resized();
}
