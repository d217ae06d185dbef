/*
 * Builds and destroys the whole main-menu application for controller tests: isolated folders, a
 * fake backend loaded with fixtures, a manager, themes, a desktop window holding a page frame with
 * the main menu as its side panel, and the controller driving them. Helpers then log in, write
 * product version files, open menu sections, wait for the menu's page stack to settle and drive a
 * mouse through the window. createApplication must run before any helper that reads the
 * controller, menu or window. destroyApplication takes things down in reverse dependency order and
 * also runs from TearDown.
 */
#include "MenuControllerFixture.h"

#include "AppTestPictures.h"
#include "CV_Constants.h"
#include "ProductVersionFile.h"

#include <stdexcept>

namespace menutest
{

void MenuControllerTest::SetUp()
{
    IsolatedFolders::SetUp();

    // The fake server starts before any application exists, and the backend URL variable is
    // pointed at it so the application under test talks to it.
    backend = std::make_unique<fakebackend::FakeBackend>();
    ASSERT_TRUE (backend->isRunning());

    juce::String error;
    ASSERT_TRUE (backend->loadFixtures (fakebackend::FakeBackend::getDefaultFixturesFolder(), &error)) << error;
    environment.set ("QUILLET_BACKEND_URL", backend->getBaseUrl());
}

void MenuControllerTest::TearDown()
{
    // The application goes before the backend and the folders it was built on.
    destroyApplication();
    backend.reset();
    IsolatedFolders::TearDown();
}

void MenuControllerTest::createApplication()
{
    manager = std::make_unique<Manager>();
    // The counter lets logIn tell when the manager has refreshed.
    manager->addListener (&refreshCounter);

    themes = std::make_unique<CV_GraphicThemes> (AppPaths::imagesCacheFolder(), AppPaths::languagesFolder());

    window = std::make_unique<juce::Component> ("Test Window");
    window->setBounds (20, 20, windowWidth, windowHeight);
    // The callout presenter and look and feel are bound to this window.
    presenter = std::make_unique<CV_CalloutPresenter> (*window);
    lookAndFeel = std::make_unique<CVQ_LookAndFeel> (*themes);
    window->setLookAndFeel (lookAndFeel.get());

    pageFrame = std::make_unique<CV_PageFrame> (*themes);
    content = std::make_unique<CV_Component> ("Test Page", *themes);
    pageFrame->setContent (content.get(), true);

    mainMenu = std::make_unique<CVQ_MainMenu> (*themes);
    pageFrame->setSidePanel (mainMenu.get());

    window->addAndMakeVisible (*pageFrame);
    pageFrame->setBounds (window->getLocalBounds());
    // The window goes on the desktop so components can show and take mouse events.
    window->addToDesktop (0);
    window->setVisible (true);

    // Built last, from references to everything above.
    controller = std::make_unique<CVQ_MainMenuController> (*mainMenu, *pageFrame, navigation, *manager, *themes, *presenter);

    auto chooser = std::make_unique<AnsweringFolderChooser>();
    // Ownership moves to the controller; the fixture keeps a raw pointer to answer folder
    // requests, valid until the controller is destroyed.
    folderChooser = chooser.get();
    controller->setFolderChooser (std::move (chooser));
}

void MenuControllerTest::destroyApplication()
{
    // Nothing was created, or it was already destroyed, so TearDown can call this after a test
    // already did.
    if (manager == nullptr)
        return;

    // The controller goes first because it refers to the menu, frame, manager, themes and
    // presenter; its chooser goes with it, so the raw pointer is cleared.
    controller.reset();
    folderChooser = nullptr;
    mainMenu.reset();
    content.reset();
    pageFrame.reset();

    if (window != nullptr)
    {
        // The look and feel is detached before it is destroyed below.
        window->setLookAndFeel (nullptr);
        window->removeFromDesktop();
    }

    presenter.reset();
    lookAndFeel.reset();
    window.reset();
    themes.reset();

    manager->removeListener (&refreshCounter);
    manager.reset();
    // Lets messages posted during destruction run before the next test starts.
    testsupport::pumpMessages (10);
}

void MenuControllerTest::installDemoProducts()
{
    const auto write = [] (const juce::String& code, const juce::String& folder, const juce::String& version)
    {
        const auto file = ProductVersionFile::getFileForProductCode (code);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // Each file holds the product folder on its first line and the version on its second, with
        // Unix newlines.
        ASSERT_TRUE (file.replaceWithText (folder + "\n" + version + "\n", false, false, "\n"));
    };

    write ("QLPN", "Quillet Piano", "1.2.0-12");
    write ("QLST", "Quillet Strings", "2.0.0-30");
    write ("QLFL", "Quillet Flute", "1.0.0-3");
}

void MenuControllerTest::logIn()
{
    // Reads the count before logging in, so that only a refresh after this call ends the wait.
    const int before = refreshCounter.refreshes;
    manager->getAccountAndLicenseManager().logIn ("demo", "demo");

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return refreshCounter.refreshes > before && manager->getUserInfo() != nullptr; },
                                         20000));
    ASSERT_GT (manager->getProducts().size(), 0);
}

void MenuControllerTest::openMenuAt (const juce::String& section)
{
    pageFrame->showSidePanel();
    controller->jumpToSection (section);

    // Waits until the side panel has slid fully in, then for the stack to hold one page.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return pageFrame->getSidePanelPosition() >= 1.0f && ! pageFrame->isSliding(); }));
    waitForStack (1);
}

CVQ_MainMenuInstallationPaths& MenuControllerTest::openPathsPage()
{
    openMenuAt (MainMenuCaptions::pluginsFormatsAndPath);

    // GoogleTest's fatal assertions work only in functions returning void, so this helper throws
    // instead, which fails the test with the message.
    if (mainMenu->installationPathsPage == nullptr)
        throw std::runtime_error ("the paths page did not open");

    return *mainMenu->installationPathsPage;
}

CVQ_MainMenuInstallationPaths::FormatItem& MenuControllerTest::row (const juce::String& name)
{
    // Yields a row only when the paths page is open and has a row of that name; otherwise it
    // throws.
    auto* item = mainMenu->installationPathsPage != nullptr ? mainMenu->installationPathsPage->findFormatItem (name) : nullptr;

    if (item == nullptr)
        throw std::runtime_error (("no row " + name).toStdString());

    return *item;
}

void MenuControllerTest::waitForStack (int numPages)
{
    ASSERT_TRUE (testsupport::pumpUntil ([&]
    {
        // The stack counts as settled only when no jump is pending, the carousel has stopped, the
        // page count matches and a page is current.
        return ! controller->isJumpPending()
            && ! mainMenu->stackPanel.carousel.isAnimating()
            && getNumPages() == numPages
            && getCurrentPage() != nullptr;
    }, 15000)) << "pages: " << getNumPages();

    testsupport::pumpMessages (20);
}

bool MenuControllerTest::isBackShown() const
{
    // Back counts as shown only when the header asks for it, the button is attached to the header
    // and it is actually showing.
    return mainMenu->header.showBackButton && mainMenu->header.backButton.getParentComponent() == &mainMenu->header
            && mainMenu->header.backButton.isShowing();
}

Product* MenuControllerTest::findProduct (const juce::String& name) const
{
    for (auto* product : manager->getProducts())
        if (product->getName() == name)
            return product;

    return nullptr;
}

CVQ_MenuList::Item* MenuControllerTest::findRootEntry (const juce::String& title) const
{
    if (mainMenu->rootPage == nullptr)
        return nullptr;

    for (auto* entry : mainMenu->rootPage->menuList.getItems())
        if (entry->actionArea.titleLabel.getText() == title)
            return entry;

    return nullptr;
}

juce::StringArray MenuControllerTest::getLinkRequests() const
{
    juce::StringArray ids;

    // One product field per download request the fake backend received, in the order it lists
    // them.
    for (auto& request : backend->getRequests ("installer/download"))
        ids.add (request.formField (ServerKeys::product));

    return ids;
}

//==============================================================================
testsupport::MouseDriver& MenuControllerTest::getMouse()
{
    // Created on first use and bound to the window.
    if (mouse == nullptr)
        mouse = std::make_unique<testsupport::MouseDriver> (*window);

    return *mouse;
}

void MenuControllerTest::press (juce::Component& component, juce::Point<int> position)
{
    // Far apart from the last event, so that no press reads as a double click.
    getMouse().moveAndPress (getMouse().inWindow (component, position));
}

void MenuControllerTest::dragTo (juce::Component& component, juce::Point<int> position)
{
    // A short pause before the drag, and a longer one before a release, spaces the events out.
    getMouse().wait (20);
    getMouse().dragTo (getMouse().inWindow (component, position));
}

void MenuControllerTest::release (juce::Component& component, juce::Point<int> position)
{
    getMouse().wait (50);
    getMouse().release (getMouse().inWindow (component, position));
}

void MenuControllerTest::click (juce::Component& component, std::optional<juce::Point<int>> position)
{
    // With no position given, the click lands on the component's centre.
    const auto point = position.value_or (component.getLocalBounds().getCentre());
    press (component, point);
    release (component, point);
}

juce::Image MenuControllerTest::saveScreenshot (const juce::String& name)
{
    // Captures the whole window, not only the page, and returns the image after writing it.
    const auto image = window->createComponentSnapshot (window->getLocalBounds());
    apptest::writeScreenshot (image, name);
    return image;
}

} // namespace menutest
