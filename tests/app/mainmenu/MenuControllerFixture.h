/*
    A small stand-in for the main component, for the main menu's tests: a
    Manager against an in-process fake backend with the demo catalogue, the
    theme registry with the application's look-and-feel, a window on the
    desktop holding a page frame whose side panel is the main menu, the
    call-out presenter over the window, a navigation that records what it
    is asked, and the menu controller. Mouse clicks go through the window's
    peer, as a user's do.
*/
#pragma once

#include "CVQ_LookAndFeel.h"
#include "CVQ_MainMenuController.h"
#include "CVQ_MainMenuInstallationPaths.h"
#include "CVQ_MainMenuRoot.h"
#include "FakeBackend.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"
#include "MouseDriver.h"
#include "RecordingNavigation.h"

namespace menutest
{

using apptest::RecordingNavigation;

/** A folder dialog that answers with what the test gave it, at once. */
class AnsweringFolderChooser : public CVQ_FolderChooser
{
public:
    void chooseFolder (const juce::String& title, const juce::File& startFolder, Callback onClosed) override
    {
        ++numRequests;
        lastTitle = title;
        lastStartFolder = startFolder;

        if (onClosed != nullptr)
            onClosed (answer);
    }

    juce::File answer;
    int numRequests = 0;
    juce::String lastTitle;
    juce::File lastStartFolder;
};

/** Counts the Manager's finished catalogue refreshes. */
class RefreshCounter : public Manager::Listener
{
public:
    void productsListUpdated (bool ended) override      { if (ended) ++refreshes; }
    int refreshes = 0;
};

//==============================================================================
class MenuControllerTest : public testsupport::IsolatedFolders
{
protected:
    static constexpr int windowWidth = 1000;
    static constexpr int windowHeight = 760;

    void SetUp() override;
    void TearDown() override;

    /** Builds the Manager, the views and the controller, in the main component's order. */
    void createApplication();

    /** Destroys them in reverse order; the settings files stay. */
    void destroyApplication();

    /** Marks demo products installed by writing their version files:
        Quillet Piano up to date, Quillet Strings with an update, the free
        Quillet Flute up to date. Quillet Synth stays not installed.
    */
    void installDemoProducts();

    /** Logs the demo account in and waits for its catalogue. */
    void logIn();

    /** Opens the side panel and jumps to the section; waits until its page shows. */
    void openMenuAt (const juce::String& section);

    /** Opens the formats-and-folders page; a missing page fails the test
        there (it throws), rather than crashing the program.
    */
    CVQ_MainMenuInstallationPaths& openPathsPage();

    /** The formats-and-folders page's row of that name; throws when there is none. */
    CVQ_MainMenuInstallationPaths::FormatItem& row (const juce::String& name);

    /** Waits until no jump, slide or waiting page is left and the stack holds that many pages. */
    void waitForStack (int numPages);

    /** Clicks the component's centre (or the point, in its own coordinates) through the window. */
    void click (juce::Component& component, std::optional<juce::Point<int>> position = {});
    void press (juce::Component& component, juce::Point<int> position);
    void dragTo (juce::Component& component, juce::Point<int> position);
    void release (juce::Component& component, juce::Point<int> position);

    juce::String getTitle() const               { return mainMenu->header.titleLabel.getText(); }
    bool isBackShown() const;
    juce::Component* getCurrentPage() const     { return mainMenu->stackPanel.carousel.getCurrentPage(); }
    int getNumPages() const                     { return mainMenu->stackPanel.carousel.getNumPages(); }
    Settings& getSettings() const               { return manager->getSettings(); }
    Product* findProduct (const juce::String& name) const;

    /** The root page's entry with that title, or null. */
    CVQ_MenuList::Item* findRootEntry (const juce::String& title) const;

    /** The ids of the products whose download link was asked for, in order. */
    juce::StringArray getLinkRequests() const;

    /** Saves the window as a PNG into the build folder and returns its picture. */
    juce::Image saveScreenshot (const juce::String& name);

    std::unique_ptr<fakebackend::FakeBackend> backend;

    // In the main component's order of construction.
    std::unique_ptr<Manager> manager;
    std::unique_ptr<CV_GraphicThemes> themes;
    std::unique_ptr<juce::Component> window;
    std::unique_ptr<CV_CalloutPresenter> presenter;
    std::unique_ptr<CVQ_LookAndFeel> lookAndFeel;
    std::unique_ptr<CV_PageFrame> pageFrame;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<CVQ_MainMenu> mainMenu;
    std::unique_ptr<CVQ_MainMenuController> controller;

    RecordingNavigation navigation;
    RefreshCounter refreshCounter;
    AnsweringFolderChooser* folderChooser = nullptr;   // owned by the controller

private:
    testsupport::MouseDriver& getMouse();
    std::unique_ptr<testsupport::MouseDriver> mouse;
};

} // namespace menutest
