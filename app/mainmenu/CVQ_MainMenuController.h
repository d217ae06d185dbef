/*
    Drives the main menu: opens it at a section, builds each page anew when
    its section opens, wires the pages to the account and the settings,
    keeps each page's title on the page itself so that Back restores the
    title of the page returned to, and shows Back only above the first page.
    A page replaced in its slot leaves the stack by itself, and its title
    goes with it.

    The "Plugins, Formats & Path" section shows the first-run Welcome page
    until its "Next" is pressed, then the page of formats and folders. Its
    changes stay unapplied until the user applies them, which reinstalls the
    installed products, or cancels them; whenever the menu changes page or
    closes with changes pending, the controller asks which.

    Everything runs on the message thread, including the listener calls.
*/
#pragma once

#include "CVQ_FolderChooser.h"
#include "CVQ_MainMenu.h"
#include "CVQ_MainMenuInstallationPaths.h"
#include "CV_CalloutPresenter.h"
#include "CV_CancellableLambdaInvoker.h"
#include "CV_FormattedText.h"
#include "CV_NavigationInstructions.h"
#include "CV_PageFrame.h"
#include "CV_TwoOptionMessageBox.h"
#include "Manager.h"



class CVQ_MainMenuController : public juce::ReferenceCountedObject,
                               public CV_CarouselPanel::Listener,
                               public Settings::Listener,
                               public CV_PageFrame::Listener,
                               private juce::AsyncUpdater
{
public:
    /** How long after a jump its section's page is built. */
    static constexpr int jumpDelayMs = 10;

    CVQ_MainMenuController (CVQ_MainMenu& mainMenu, CV_PageFrame& pageFrame,
                            CV_NavigationInstructions& navigation, Manager& manager,
                            CV_GraphicThemes& themes, CV_CalloutPresenter& presenter);
    ~CVQ_MainMenuController() override;

    /** Takes the open pages off the stack at once and, a moment later, opens
        the named section ("General", "Plugins, Formats & Path",
        "Accessibility", "About"), or the root page for any other name. A new
        jump cancels one that has not happened yet.
    */
    void jumpToSection (const juce::String& section);

    /** What "Back" does: slides back one page, only above the first page and
        not while a slide runs.
    */
    void goBack();

    /** True when goBack() would go back now. */
    bool canGoBack() const;

    /** What "Done" does: closes the menu. */
    void closeMenu();

    /** The titles of the pages on the stack up to the current one (a page
        that Back leaves counts no more), then of those waiting for a slide
        to end before they are pushed, in stack order.
    */
    juce::StringArray getPageTitles() const;

    /** True while a jump waits for its delayed call. */
    bool isJumpPending() const                                  { return pendingJump != nullptr; }

    /** Replaces the folder dialog; tests put in one that answers at once. */
    void setFolderChooser (std::unique_ptr<CVQ_FolderChooser> chooser);

    /** The products that applying folder and format changes reinstalls: the
        installed ones (up to date, with an update, or newer), free or not,
        without a download waiting or running, in list order.
    */
    juce::Array<Product*> getProductsToReinstall();

    /** The reinstall question while it is shown, otherwise null. */
    CV_TwoOptionMessageBox* getReinstallQuestion() const    { return isAskingToReinstall() ? reinstallQuestion.getComponent() : nullptr; }

    /** True while the reinstall question is shown. */
    bool isAskingToReinstall() const;

    //==============================================================================
    /** Message thread, told by the menu's page stack. */
    void currentPageChanged (int newIndex, int previousIndex) override;
    void animationEnded() override;

    /** Message thread, told by the settings. */
    void settingsChanged() override;
    void settingsApplied() override;
    void settingsApplyFailed() override;

    /** Message thread, posted by the page frame after its side panel was hidden. */
    void sidePanelHidden() override;

private:
    void openSection (const juce::String& section);

    void showRootPage();
    void showGeneralPage();
    void showAccessibilityPage();
    void showAboutPage();
    void showInstallationPathsPage();

    /** Shows the title in the header at once and records it on the page. */
    void setPageTitle (juce::Component& page, const juce::String& title);
    void pushPage (juce::Component* page);
    void handleAsyncUpdate() override;

    void verifyAndApplyCriticalActions();
    void applyChangesAndReinstall();

    void addFormatItems();
    void addFormatItem (const juce::String& name, bool selectable, bool showInstallToggle, const juce::String& format,
                        juce::Value folder, juce::Value install, std::vector<CV_FormattedText::TextInfo> description);

    // A row as a folder request refers to it: the page may be rebuilt while
    // the dialog is open.
    using FormatRow = juce::Component::SafePointer<CVQ_MainMenuInstallationPaths::FormatItem>;

    /** Opens the folder dialog for the row; the folder chosen goes into its folder value. */
    void selectAudioPluginFormatDirectory (const juce::String& format, juce::Value folder, FormatRow row);
    static void folderChosen (const juce::File& chosen, juce::Value folder, FormatRow row);
    void updateApplyAndCancelButtons();

    CVQ_MainMenu& mainMenu;
    CV_PageFrame& pageFrame;
    CV_NavigationInstructions& navigation;
    Manager& manager;
    CV_GraphicThemes& themes;
    CV_CalloutPresenter& presenter;

    juce::WeakReference<CV_CancellableLambdaInvoker> pendingJump;
    std::unique_ptr<CVQ_FolderChooser> directoryChooser;

    // Pages built while a slide ran, pushed in order once it has ended.
    juce::Array<juce::Component::SafePointer<juce::Component>> pagesToPush;

    juce::Component::SafePointer<CV_TwoOptionMessageBox> reinstallQuestion;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CVQ_MainMenuController)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_MainMenuController)
};
