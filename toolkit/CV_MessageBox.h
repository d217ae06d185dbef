/*
    What the toolkit's message boxes share: a title, a message and a row of
    controls at the bottom, drawn on the call-out background. The boxes
    only build and lay out their contents; the callout presenter shows
    them and gives their buttons their actions.
*/
#pragma once

#include "CV_Component.h"
#include "CV_FormattedText.h"
#include "CV_Label.h"

class CV_MessageBox : public CV_Component
{
public:
    /** The size a box takes when it is built. */
    static constexpr int defaultWidth = 500, defaultHeight = 300;

    /** The size of each control in the bottom row. */
    static constexpr int controlWidth = 180, controlHeight = 40;

    ~CV_MessageBox() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Adds the title, the message and the controls again; lays out and repaints. */
    void refresh() override;

    /** The title follows the theme's main label colour; the message keeps the colour it was built with. */
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    juce::String getTitleText() const                   { return title.getText(); }
    juce::String getMessageText() const                 { return message.getText(); }

protected:
    CV_MessageBox (const juce::String& componentName, const juce::String& titleText,
                   const juce::String& messageText, CV_GraphicThemes& themes);

    /** For the derived box's constructor, once its controls exist: shows
        everything and takes the default size.
    */
    void finishConstruction();

    /** The controls of the bottom row, in the order they are added. */
    virtual std::vector<juce::Component*> getControls() = 0;

    /** Places the controls in the bottom row. */
    virtual void layoutControls (juce::Rectangle<int> row) = 0;

    /** Places a control centred in the area at its fixed size, even when the area is smaller. */
    static void placeControl (juce::Component& control, juce::Rectangle<int> area);

private:
    CV_Label title;
    CV_FormattedText message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CV_MessageBox)
};
