/*
    The main menu in the side panel of the page frame: a header bar with
    "Back", the page title and "Done" above a stack of pages that slide
    sideways, and one owning slot per kind of page.

    A passive frame: the menu controller builds each page anew when its
    section opens, puts it into its slot (destroying the page that was
    there, which leaves the stack by itself), pushes it onto the stack, sets
    the title and decides when Back shows. Message thread only.
*/
#pragma once

#include "CVQ_MenuHeader.h"
#include "CV_CarouselStackPanel.h"

class CVQ_MainMenuRoot;
class CVQ_MainMenuGeneral;
class CVQ_MainMenuInstallationPaths;
class CVQ_MainMenuAccessibility;
class CVQ_MainMenuWelcome;
class CVQ_MainMenuAbout;

class CVQ_MainMenu : public CV_Component
{
public:
    /** The header's height (all of the menu when it is lower). */
    static constexpr int headerHeight = 80;

    explicit CVQ_MainMenu (CV_GraphicThemes& themes);
    ~CVQ_MainMenu() override;

    void resized() override;

    /** Shows the header and the stack, and lays them out. */
    void refresh() override;

    CVQ_MenuHeader header;
    CV_CarouselStackPanel stackPanel;

    // The page slots, owned here; the stack only refers to the pages.
    std::unique_ptr<CVQ_MainMenuRoot> rootPage;
    std::unique_ptr<CVQ_MainMenuGeneral> generalPage;
    std::unique_ptr<CVQ_MainMenuInstallationPaths> installationPathsPage;
    std::unique_ptr<CVQ_MainMenuAccessibility> accessibilityPage;
    std::unique_ptr<CVQ_MainMenuWelcome> welcomePage;
    std::unique_ptr<CVQ_MainMenuAbout> aboutPage;

    /** The pages held in the slots, in slot order, skipping empty slots. */
    std::vector<juce::Component*> getPages() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_MainMenu)
};
