/*
 * Lays the menu out as a header strip over the page stack, and lists the page slots that hold a
 * page. The controller fills the slots. refresh attaches the header and the stack and lays them
 * out.
 */
#include "CVQ_MainMenu.h"

#include "CVQ_MainMenuAbout.h"
#include "CVQ_MainMenuAccessibility.h"
#include "CVQ_MainMenuGeneral.h"
#include "CVQ_MainMenuInstallationPaths.h"
#include "CVQ_MainMenuRoot.h"
#include "CVQ_MainMenuWelcome.h"

CVQ_MainMenu::CVQ_MainMenu (CV_GraphicThemes& themesToUse)
    : CV_Component ("Main Menu", themesToUse),
      header (themesToUse),
      stackPanel (themesToUse)
{
    // Tab moves among the menu's own widgets only.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    refresh();
}

CVQ_MainMenu::~CVQ_MainMenu()
{
    // The slots go from the last to the first, before the stack and the header.
    aboutPage.reset();
    welcomePage.reset();
    accessibilityPage.reset();
    installationPathsPage.reset();
    generalPage.reset();
    rootPage.reset();
}

std::vector<juce::Component*> CVQ_MainMenu::getPages() const
{
    std::vector<juce::Component*> pages;

    // The order is fixed as root, general, installation paths, accessibility, welcome, about.
    // Empty slots are skipped, so a menu with no pages gives an empty vector.
    for (juce::Component* page : std::initializer_list<juce::Component*> { rootPage.get(), generalPage.get(),
                                                                           installationPathsPage.get(),
                                                                           accessibilityPage.get(),
                                                                           welcomePage.get(), aboutPage.get() })
        if (page != nullptr)
            pages.push_back (page);

    return pages;
}

void CVQ_MainMenu::refresh()
{
    addAndMakeVisible (header);
    addAndMakeVisible (stackPanel);
    resized();
}

void CVQ_MainMenu::resized()
{
    auto area = getLocalBounds();

    // The header is capped by the menu's height: a menu 50 tall gets a 50-tall header and a stack
    // of zero height.
    if (header.getParentComponent() == this)
        header.setBounds (area.removeFromTop (juce::jmin (headerHeight, area.getHeight())));

    // The stack takes whatever height the header leaves below it.
    if (stackPanel.getParentComponent() == this)
        stackPanel.setBounds (area);
}
