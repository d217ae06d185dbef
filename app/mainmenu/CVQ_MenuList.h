/*
    A column of large menu entries: each entry is an icon tile at the left,
    a bold title and a one-line description, and runs its action when it is
    clicked or when Return is pressed while it has the keyboard focus. An
    entry without an action is shown dimmed and does nothing.
    Message thread only.
*/
#pragma once

#include "CV_Component.h"
#include "CV_IconComponent.h"
#include "CV_Label.h"
#include "CV_ListPanel.h"

class CVQ_MenuList : public CV_Component
{
public:
    /** Each entry's flex basis and its margin on every side. */
    static constexpr int itemHeight = 80;
    static constexpr float itemMargin = 8.0f;

    //==============================================================================
    /** One entry of the list. */
    class Item : public CV_Component
    {
    public:
        /** Opacity of an entry that has no action. */
        static constexpr float dimmedAlpha = 0.3f;

        //==============================================================================
        /** The entry's text part: it shows the title and description and turns
            a mouse press and release into the entry's action.
        */
        class ActionArea : public CV_Component
        {
        public:
            ActionArea (CV_GraphicThemes& themes, const juce::String& title, const juce::String& description,
                        std::function<void()> action, std::function<void (bool)> onPressedChanged);
            ~ActionArea() override;

            /** Shows the press overlay. */
            void mouseDown (const juce::MouseEvent&) override;

            /** Takes the press overlay away: a drag is no click to show. */
            void mouseDrag (const juce::MouseEvent&) override;

            /** Takes the overlay away and posts the action, wherever the
                pointer is, so that it runs after this event has been handled.
            */
            void mouseUp (const juce::MouseEvent&) override;

            /** Draws nothing: the entry's own painting shows through. */
            void paint (juce::Graphics&) override {}
            void resized() override;
            void refresh() override {}
            void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

            CV_Label titleLabel;
            CV_Label descriptionLabel;
            std::function<void()> action;
            std::function<void (bool)> onPressedChanged;

        private:
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActionArea)
        };

        //==============================================================================
        /** Takes ownership of the icon; iconScale is the share of the tile it fills. */
        Item (const juce::String& title, const juce::String& description, CV_Icon* icon, float iconScale,
              std::function<void()> action, CV_GraphicThemes& themes);
        ~Item() override;

        /** Presses, drags and releases on the tile go to the action area. */
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        void paint (juce::Graphics&) override;

        /** Return while this entry has the focus runs the action at once. */
        bool keyPressed (const juce::KeyPress&) override;

        void resized() override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
        void refresh() override {}
        void themeChanged (CV_GraphicThemes&, CV_GraphicThemes::Theme*) override {}

        bool isPressed() const noexcept     { return pressed; }
        bool hasAction() const              { return actionArea.action != nullptr; }

        ActionArea actionArea;
        CV_IconComponent iconComponent;

    private:
        bool pressed = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Item)
    };

    //==============================================================================
    explicit CVQ_MenuList (CV_GraphicThemes& themes);
    ~CVQ_MenuList() override;

    /** Appends an entry that the list owns; the entry owns the icon. */
    void addItem (const juce::String& title, const juce::String& description, CV_Icon* icon, float iconScale,
                  std::function<void()> action);

    /** The entries, in list order. */
    juce::Array<Item*> getItems();

    void resized() override;
    void refresh() override {}

    CV_ListPanel listPanel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_MenuList)
};
