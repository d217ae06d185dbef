/*
 * Builds the XML replies the fake backend serves for families and products, and runs
 * ProductPageTest's lifetime. SetUp starts the backend and points the environment at it. serve
 * loads a catalogue into the backend, and buildPage assembles the Manager, themes, window, page
 * frame, view and controller. closePage takes them apart roughly in reverse. The refresh and login
 * helpers take CatalogueCounter's count before acting, then pump messages until the count has
 * grown and both view and controller are idle. Tests call buildPage before any helper that reaches
 * into manager, view or controller, since those stay null until it runs.
 */
#include "MainViewTestSupport.h"

#include "ProductListReading.h"

#include "CV_Constants.h"
#include "CV_ListPanelHeaderSection.h"
#include "CV_ListPanelItem.h"

namespace mainviewtest
{

namespace
{
    // Every reply opens with the XML declaration and a root element carrying status 1; each caller
    // appends its items and then closes the root itself.
    const juce::String replyHead ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<peltanotification><status>1</status>\n");

    // The product code, the picture path and the manual link all come from codeOf (p.id), so id 7
    // gives T7, pictures/T7.png and a manual URL ending in T7. Names and families go in as raw
    // text, so table entries should hold no XML special characters.
    juce::String productItem (const CatalogueItem& p)
    {
        const auto code = codeOf (p.id);
        // The short description is built from the name, and discontinued is written as 1 or 0.
        return "<item><id>" + juce::String (p.id) + "</id><ProductCode>" + code + "</ProductCode>"
               "<ProductName>" + p.name + "</ProductName><family>" + p.family + "</family>"
               "<version>" + p.version + "</version><build_number>" + juce::String (p.build) + "</build_number>"
               "<ordering>" + juce::String (p.ordering) + "</ordering>"
               "<short_description>" + p.name + ", for the tests.</short_description>"
               "<icon_url>{{FILES}}pictures/" + code + ".png</icon_url>"
               "<discontinued>" + (p.discontinued ? "1" : "0") + "</discontinued><upgrade_to></upgrade_to>"
               "<context_menu_items><item><name>Manual</name><url>https://www.corvane.example/manuals/" + code + "</url>"
               "<type>manual</type></item></context_menu_items></item>\n";
    }
}

// Id 12 gives "T12". productItem and serve both call this, so a product's code and its picture
// file name always agree.
juce::String codeOf (int id)    { return "T" + juce::String (id); }

// Families are numbered 1, 2, … in vector order, whatever their ordering field says; two families
// give id_family 1 and 2.
juce::String familiesReply (const std::vector<FamilySpec>& families)
{
    auto xml = replyHead;
    int id = 1;

    for (auto& f : families)
        xml << "<item><id_family>" << id++ << "</id_family><name>" << f.name << "</name><active>1</active><ordering>"
            << f.ordering << "</ordering></item>\n";

    return xml + "</peltanotification>\n";
}

// An empty vector still yields an empty products element inside a complete reply.
juce::String productsReply (const std::vector<CatalogueItem>& products)
{
    auto xml = replyHead + "<products>\n";

    for (auto& p : products)
        xml << productItem (p);

    return xml + "</products></peltanotification>\n";
}

//==============================================================================
void ProductPageTest::SetUp()
{
    // The base runs first, so the isolated home and environment exist before the backend's URLs
    // are written into them.
    IsolatedFolders::SetUp();

    // Links and folders are "opened" by a stand-in that only writes down its arguments.
    openedRecord = installRecordingOpener();

    backend = std::make_unique<fakebackend::FakeBackend>();
    // A fatal failure here ends SetUp before the environment points at a backend that is not
    // listening.
    ASSERT_TRUE (backend->isRunning());
    // Both variables are set before buildPage creates the Manager.
    environment.set ("QUILLET_BACKEND_URL", backend->getBaseUrl());
    environment.set ("QUILLET_PORTAL_URL", backend->getRootUrl() + "portal");
}

void ProductPageTest::TearDown()
{
    // The page comes down while the backend still answers; only then does the backend go, and
    // finally the isolated folders.
    closePage();
    backend.reset();
    IsolatedFolders::TearDown();
}

void ProductPageTest::closePage()
{
    // Each step checks for null, so this is harmless when buildPage never ran or when the page was
    // already closed. Downloads are cancelled first, while everything listening to them still
    // exists.
    if (manager != nullptr)
        manager->getProductsInstallerManager().cancelAllDownloads();

    if (presenter != nullptr)
        presenter->hideCurrentCallout();

    // The counter is unregistered before the manager it listens to is destroyed at the end.
    if (manager != nullptr)
        manager->removeListener (&counter);

    // The controller is held by a Ptr, so this drops the test's reference before the view and
    // frame it was built on are destroyed.
    controller = nullptr;

    // The view is detached from the frame before its unique_ptr deletes it.
    if (pageFrame != nullptr)
        pageFrame->setContent (nullptr, false);

    view.reset();
    presenter.reset();
    pageFrame.reset();

    if (window != nullptr)
    {
        // The window leaves the desktop and drops the look-and-feel before lookAndFeel is
        // destroyed below, so no live component still uses it.
        window->removeFromDesktop();
        window->setLookAndFeel (nullptr);
    }

    window.reset();
    // Pending asynchronous callbacks get to run while the themes and manager still exist.
    testsupport::pumpMessages (20);
    lookAndFeel.reset();
    themes.reset();
    manager.reset();
}

void ProductPageTest::serve (const std::vector<FamilySpec>& families,
                             const std::vector<CatalogueItem>& owned,
                             const std::vector<CatalogueItem>& free)
{
    // Access checks are off, so no login is needed. Owned and free lists go through the same
    // productsReply.
    backend->setChecksAccess (false);
    backend->setFamiliesReply (familiesReply (families));
    backend->setProductsReply (productsReply (owned));
    backend->setFreeProductsReply (productsReply (free));

    // Each product in either list gets a picture at exactly the path its icon_url names, coloured
    // from its name.
    for (const auto* list : { &owned, &free })
        for (auto& p : *list)
            backend->addFile ("pictures/" + codeOf (p.id) + ".png",
                              fakebackend::DemoProducts::makePicture (fakebackend::DemoProducts::colourFor (p.name)));
}

void ProductPageTest::buildPage()
{
    manager = std::make_unique<Manager>();
    // With the welcome page off, INSTALL queues the product instead of navigating; tests switch
    // this with setWelcomePage.
    setWelcomePage (false);

    // Themes read their cache and Languages folders under the isolated home.
    themes = std::make_unique<CV_GraphicThemes> (home.getChildFile ("cache").getFullPathName(),
                                                 home.getChildFile ("Languages").getFullPathName());
    lookAndFeel = std::make_unique<CVQ_LookAndFeel> (*themes);

    window = std::make_unique<juce::Component> ("Test Window");
    window->setLookAndFeel (lookAndFeel.get());
    window->setBounds (60, 60, 1000, 700);

    presenter = std::make_unique<CV_CalloutPresenter> (*window);
    pageFrame = std::make_unique<CV_PageFrame> (*themes);
    view = std::make_unique<CVQ_MainView> (*themes);
    pageFrame->setContent (view.get(), true);
    pageFrame->setBounds (window->getLocalBounds());
    window->addAndMakeVisible (*pageFrame);

    // The controller is created only after everything it is given by reference exists.
    controller = new CVQ_MainViewController (*view, *pageFrame, navigation, *manager, *themes, *presenter);
    manager->addListener (&counter);

    // The window goes on the desktop and messages are pumped, so mouse-driven tests find it on
    // screen and laid out.
    window->addToDesktop (0);
    window->setVisible (true);
    testsupport::pumpMessages (20);
}

bool ProductPageTest::refreshAndWait()
{
    // The check needs a new catalogue report and also idle fetching and list building. It returns
    // false if that has not happened after waitFor's 20 s default.
    const auto before = counter.catalogues;
    controller->triggerRefresh();
    return waitFor ([&] { return counter.catalogues > before && ! view->isFetching && ! controller->isBuildingList(); });
}

bool ProductPageTest::logInAndWait()
{
    const auto before = counter.catalogues;
    manager->getAccountAndLicenseManager().logIn ("demo", "demo");
    return waitFor ([&] { return counter.catalogues > before && ! view->isFetching && ! controller->isBuildingList(); });
}

juce::StringArray ProductPageTest::listLines() const
{
    return apptest::listLines (view->list);
}

CVQ_ProductRow* ProductPageTest::findRow (const juce::String& productName) const
{
    return apptest::findRow (view->list, productName);
}

// Writes the folder line, then "version-build". For example ("T3", "1.2.0", 4) writes
// T3_version.txt holding "Installed Product\n1.2.0-4\n".
void ProductPageTest::writeVersionFile (const juce::String& code, const juce::String& version, int build,
                                        const juce::String& folder)
{
    const auto versions = AppPaths::versionFolder();
    // The folder is created first so the write succeeds when it is missing.
    versions.createDirectory();
    versions.getChildFile (code + "_version.txt").replaceWithText (folder + "\n" + version + "-" + juce::String (build) + "\n",
                                                                false, false, "\n");
}

void ProductPageTest::setWelcomePage (bool shown)
{
    manager->getSettings().getShowWelcomePageValue() = shown;
}

void ProductPageTest::setExcludeFree (bool exclude)
{
    manager->getSettings().getExcludeFreeProductsFromInstallAllValue() = exclude;
}

void ProductPageTest::setRowPollIntervals (int milliseconds)
{
    // Items whose content is not a CVQ_ProductRow, such as headers, fail the dynamic_cast and are
    // skipped.
    for (auto* item : view->list.getItems())
        if (auto* row = dynamic_cast<CVQ_ProductRow*> (item->getContent()))
            row->setPollInterval (milliseconds);
}

} // namespace mainviewtest
