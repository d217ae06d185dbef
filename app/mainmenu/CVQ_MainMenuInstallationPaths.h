/*
    The main menu's "Plugins, Formats & Path" page: one row per plug-in
    format (name, folder, install switch, explanation) in a scrolling list,
    with "Cancel", "Apply" and "Reset to default" below.

    A passive view: the menu controller adds the rows, binds each row's
    folder field and install switch to the settings, gives the folder field
    its folder-choosing action, wires the three buttons and enables "Cancel"
    and "Apply" while the settings hold unapplied changes. The page only
    shows or hides a row's folder as its install switch turns. Message
    thread only.
*/
#pragma once

#include "CV_Component.h"
#include "CV_FormattedText.h"
#include "CV_Label.h"
#include "CV_ListPanel.h"
#include "CV_SwitchToggle.h"
#include "CV_TextButton.h"
#include "CV_TextEditor.h"

class CVQ_MainMenuInstallationPaths : public CV_Component,
                                      public juce::Button::Listener
{
public:
    //==============================================================================
    /** One format's row. Its folder field is read-only and shows the folder
        bound to its text value; it is shown while the format is to be
        installed, or always when the row has no install switch.
    */
    class FormatItem : public CV_Component
    {
    public:
        FormatItem (const juce::String& name, bool showInstallToggle, CV_GraphicThemes& themes);
        ~FormatItem() override;

        /** How a disabled install switch is faded (refresh() applies it). */
        static constexpr float disabledToggleAlpha = 0.3f;

        /** 150 while the folder field shows, 100 otherwise. */
        int getPreferredHeight() const;

        /** The same, grown where the row is so narrow at that width that its
            explanation would be cut off.
        */
        int getPreferredHeight (int width) const;

        /** Shows why the folder just chosen was refused, under the folder
            field; an empty text takes the message away.
        */
        void setFolderProblem (const juce::String& message);
        juce::String getFolderProblem() const               { return problemLabel.getText(); }

        const juce::String& getFormatName() const noexcept  { return formatName; }

        void resized() override;
        void refresh() override;
        void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

        CV_FormattedText nameLabel;
        CV_TextEditor pathEditor;
        CV_SwitchToggle installToggle;
        CV_FormattedText description;
        const bool showInstallToggle;
        const int unitHeight = 50;

    private:
        const juce::String formatName;
        CV_Label problemLabel;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FormatItem)
    };

    //==============================================================================
    explicit CVQ_MainMenuInstallationPaths (CV_GraphicThemes& themes);
    ~CVQ_MainMenuInstallationPaths() override;

    /** Appends a row for the format and returns it; the list owns it. */
    FormatItem* addFormatItem (const juce::String& name, bool showInstallToggle);

    /** The rows, in list order. */
    juce::Array<FormatItem*> getFormatItems();

    /** The row of that format name, or nullptr. */
    FormatItem* findFormatItem (const juce::String& name);

    void resized() override;
    void refresh() override;
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    /** Message thread: ignored; clicks reach the controller through onClick. */
    void buttonClicked (juce::Button*) override;

    /** Message thread, for every state change of a row's install switch: shows
        or hides that row's folder and lays the list out again.
    */
    void buttonStateChanged (juce::Button*) override;

    CV_ListPanel list;
    CV_TextButton cancelButton;
    CV_TextButton applyButton;
    CV_TextButton resetButton;

private:
    static CV_ListPanel::LayoutDescriptor layout();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_MainMenuInstallationPaths)
};
