#include "CVQ_MainViewController.h"

#include "ArchiveUnpacker.h"
#include "CVQ_ProductRow.h"
#include "CV_Constants.h"
#include "CV_ListPanelItem.h"
#include "CV_PopupMenu.h"

#include <unordered_map>

namespace
{
    const juce::String discontinuedSectionName ("Discontinued Products");

    CVQ_ProductRow* rowOf (const CV_ListPanel::Item& item)
    {
        return dynamic_cast<CVQ_ProductRow*> (item.getContent());
    }

    /** -1, 0 or 1 as the first sorts before, with or after the second. */
    template <typename Value>
    int compareValues (const Value& a, const Value& b)     { return a < b ? -1 : (b < a ? 1 : 0); }
}

//==============================================================================
CVQ_MainViewController::RefreshWorker::RefreshWorker (Manager& m)
    : juce::Thread ("Catalogue Refresh"), manager (m)
{
}

CVQ_MainViewController::RefreshWorker::~RefreshWorker()
{
    // A refresh in progress has its requests cut short, so that closing the
    // window never waits for the REST client's time-outs; it only posts to
    // the message thread, so waiting for it here cannot deadlock.
    signalThreadShouldExit();
    cancellation.cancel();
    wakeUp.signal();
    stopThread (-1);
}

void CVQ_MainViewController::RefreshWorker::request()
{
    pending = true;
    std::call_once (started, [this] { startThread(); });
    wakeUp.signal();
}

void CVQ_MainViewController::RefreshWorker::run()
{
    const ApiManager::ScopedCancellation scope (cancellation);

    while (! threadShouldExit())
    {
        while (pending.exchange (false) && ! threadShouldExit())
            manager.requestProductsList();

        wakeUp.wait (-1);
    }
}

//==============================================================================
CVQ_MainViewController::CVQ_MainViewController (CVQ_MainView& v, CV_PageFrame& f,
                                                CV_NavigationInstructions& n, Manager& m,
                                                CV_GraphicThemes& t, CV_CalloutPresenter& p)
    : view (v), pageFrame (f), navigation (n), manager (m), themes (t), presenter (p),
      userSettings (m.getSettings().getUserSettings())
{
    selfReference = this;

    manager.addListener (this);
    manager.getProductsInstallerManager().addListener (this);
    manager.getAccountAndLicenseManager().addListener (this);
    userSettings.addListener (this);
    view.list.addContentListener (&listWatch);

    view.installAllButton.onClick = [this] { installAll(); };
    view.refreshButton.onClick = [this] { triggerRefresh(); };
}

CVQ_MainViewController::~CVQ_MainViewController()
{
    manager.removeListener (this);
    manager.getProductsInstallerManager().removeListener (this);
    manager.getAccountAndLicenseManager().removeListener (this);
    userSettings.removeListener (this);
    view.list.removeContentListener (&listWatch);
    cancelPendingUpdate();

    view.installAllButton.onClick = nullptr;
    view.refreshButton.onClick = nullptr;
}

//==============================================================================
bool CVQ_MainViewController::isDownloading() const
{
    return manager.getProductsInstallerManager().getNumRunningDownloads() > 0;
}

void CVQ_MainViewController::triggerRefresh()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (isDownloading())
        return;

    manager.getNotificationManager().clearNotifications();
    productsListUpdated (false);
    clearList();
    refreshWorker.request();
}

bool CVQ_MainViewController::isWelcomePageDue() const
{
    return (bool) userSettings.getProperty (SettingsIds::showWelcomePage, false);
}

void CVQ_MainViewController::showWelcomePage()
{
    navigation.navigate (MainMenuCaptions::mainMenu, { MainMenuCaptions::pluginsFormatsAndPath });
}

bool CVQ_MainViewController::isQueueable (Product& product, bool excludeFree) const
{
    return product.canBeInstalled()
            && ! (excludeFree && product.isFree())
            && ! manager.getProductsInstallerManager().hasDownload (&product);
}

int CVQ_MainViewController::countProductsToQueue()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const bool excludeFree = manager.getSettings().getExcludeFreeProductsFromInstallAllValue().getValue();
    int count = 0;

    for (auto* product : manager.getProducts())
        if (isQueueable (*product, excludeFree))
            ++count;

    return count;
}

int CVQ_MainViewController::installAll()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (isWelcomePageDue())
    {
        showWelcomePage();
        return 0;
    }

    const bool excludeFree = manager.getSettings().getExcludeFreeProductsFromInstallAllValue().getValue();
    const auto catalogue = manager.getProducts();
    int queued = 0;

    auto& installer = manager.getProductsInstallerManager();

    for (auto* product : catalogue)
    {
        if (isQueueable (*product, excludeFree))
        {
            manager.downloadAndInstallProduct (product);
            ++queued;
        }
        else if (product->canBeInstalled() && ! (excludeFree && product->isFree()) && installer.hasEarlierInstaller (product))
        {
            // Left out, but asked for all the same: the installer refuses it
            // and the user hears why (installRefused).
            manager.downloadAndInstallProduct (product);
        }
    }

    return queued;
}

void CVQ_MainViewController::installProduct (Product* product)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (product == nullptr)
        return;

    if (isWelcomePageDue())
        showWelcomePage();
    else
        manager.downloadAndInstallProduct (product);
}

//==============================================================================
void CVQ_MainViewController::productsListUpdated (bool ready)
{
    view.isFetching = ! ready;

    if (ready)
        triggerAsyncUpdate();
    else
        view.refresh();
}

void CVQ_MainViewController::productsListRefreshFailed (Manager::RefreshFailure failure)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Without any reply the offline page has taken the window, and says why.
    if (! failure.backendAnswered)
        return;

    const juce::String retry ("Please retry. If the problem persists, contact the Corvane support.");

    listMessages.show ("Ops..",
                       failure.lastCatalogueKept
                           ? "The product list could not be refreshed: it shows the products as they were before.\n" + retry
                           : "The product list could not be refreshed in full: it shows only what could be fetched.\n" + retry,
                       "Ok");
}

void CVQ_MainViewController::loggedOut()
{
    juce::MessageManager::callAsync ([weak = selfReference]
    {
        if (auto* controller = weak.get())
            controller->listMessages.clear();
    });
}

void CVQ_MainViewController::userInfoUpdated (UserInfo*)
{
    clearList();
    triggerAsyncUpdate();
}

void CVQ_MainViewController::productAdded (Product*)
{
    rebuildProductList();
}

void CVQ_MainViewController::rebuildProductList()
{
    JUCE_ASSERT_MESSAGE_THREAD
    clearList();

    const auto catalogue = manager.getProducts();

    // Looked up by hash: a search through the names so far, for every
    // product, took 0.3 s for 50 000 products in 500 families. Each name
    // maps to its section's place among those of no known family.
    std::unordered_map<juce::String, int> sections;
    std::vector<Entry> entries;
    entries.reserve ((size_t) catalogue.size() * 2);
    int unknownFamilies = 0;

    // Family texts of no known family share one key (all of them do when
    // the families list could not be fetched); their places keep each one's
    // products under its own header. Returns the place of the product's
    // section, 0 for a known family.
    auto addSection = [&] (const juce::String& name, int key, bool unknownFamily)
    {
        auto found = sections.find (name);

        if (found == sections.end())
        {
            const auto place = unknownFamily ? ++unknownFamilies : 0;
            found = sections.emplace (name, place).first;
            entries.push_back ({ name, key, place, nullptr });
        }

        return unknownFamily ? found->second : 0;
    };

    // A discontinued product sorts among the others of its section by its
    // family's ordering alone.
    std::vector<int> places;
    places.reserve ((size_t) catalogue.size());

    for (auto* product : catalogue)
    {
        if (product->isDiscontinued())
            places.push_back (addSection (discontinuedSectionName, discontinuedSortKey, false));
        else
            places.push_back (addSection (product->getFamilyName(), familyOrderingOf (*product),
                                          product->getFamily() == nullptr));
    }

    for (int i = 0; i < catalogue.size(); ++i)
        entries.push_back ({ {}, 0, places[(size_t) i], catalogue[i] });

    // Sorted before any row exists, so that rows go into the list in their
    // final order, the top ones first. Stable: lines that compare equal keep
    // the catalogue's order.
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const Entry& a, const Entry& b) { return compareEntries (a, b) < 0; });

    int purchased = 0;

    for (auto* product : catalogue)
        if (! product->isFree())
            ++purchased;

    const auto summary = "Here you can manage your " + juce::String (purchased) + " purchased products";
    view.yourProductsLabel.setTitle (summary);
    view.yourProductsLabel.setDescription (summary);

    pendingEntries = std::move (entries);
    nextEntry = 0;
    building = true;
    addPendingRows();
}

void CVQ_MainViewController::clearList()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A new row hears of a download's progress only at its next report,
    // which a slow host may take long to send: each download's share done
    // so far is kept for the row that will replace it.
    for (auto* item : view.list.getItems())
    {
        auto* row = rowOf (*item);

        if (row == nullptr || row->getProduct() == nullptr)
            continue;

        row->applyPendingReports();

        if (row->getPhase() == CVQ_ProductRow::Phase::downloading)
            carriedProgress[row->getProductId()] = row->getDownloadProgress();
        else
            carriedProgress.erase (row->getProductId());
    }

    // The list's cleared notification ends a build in progress.
    view.list.clear();
}

void CVQ_MainViewController::stopBuilding()
{
    ++buildGeneration;
    building = false;
    pendingEntries.clear();
    nextEntry = 0;
}

void CVQ_MainViewController::addPendingRows()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& list = view.list;
    const auto textColour = themes.getColour (ThemeIds::labelMainColour);
    const auto backgroundColour = themes.getColour (ThemeIds::windowBackgroundColour);
    const auto start = juce::Time::getMillisecondCounterHiRes();

    while (nextEntry < pendingEntries.size()
            && juce::Time::getMillisecondCounterHiRes() - start < sliceBudgetMs)
    {
        const auto& entry = pendingEntries[nextEntry++];

        // A header's rule takes its text colour from the header itself.
        if (entry.product != nullptr)
            addProduct (entry.product.get());
        else
            list.addHeader (entry.title, textColour, backgroundColour, entry.sortKey);
    }

    if (nextEntry >= pendingEntries.size())
    {
        finishBuilding();
        return;
    }

    auto self = selfReference;
    const auto generation = buildGeneration;

    juce::MessageManager::callAsync ([self, generation]
    {
        if (self != nullptr && self->building && self->buildGeneration == generation)
            self->addPendingRows();
    });
}

void CVQ_MainViewController::finishBuilding()
{
    building = false;
    pendingEntries.clear();
    nextEntry = 0;

    // Products gone from the catalogue leave their downloads' shares behind.
    carriedProgress.clear();

    updateButtons();
    view.list.resized();

    if (productToShow.isNotEmpty())
        actionRequested ({ "GOTO", std::exchange (productToShow, {}) });
}

void CVQ_MainViewController::addProduct (Product* newProduct)
{
    Product::Ptr product (newProduct);
    auto* row = new CVQ_ProductRow (product, themes);
    auto self = selfReference;

    // The Manager outlives the page and every row on it, the controller not
    // necessarily: what only needs the installer goes to it directly.
    auto& installer = manager.getProductsInstallerManager();

    row->installButton.onClick = [self, product]
    {
        if (self != nullptr)
            self->installProduct (product.get());
    };

    row->cancelButton.onClick = [&installer, product] { installer.cancelDownload (product.get()); };

    // No refresh here: the row's constructor has ended with one, and its
    // click functions change nothing it shows.
    row->optionsButton.onClick = [self, product, row]
    {
        if (self != nullptr)
            self->showProductOptions (*row, product);
    };

    installer.addListener (row);
    row->onDestroy = [&installer, row] { installer.removeListener (row); };

    // Each poll reads the version file again, and the buttons follow what it
    // finds. An installation is over once the product is up to date, an
    // uninstallation once it is not installed in any build.
    row->isInstallationFinished = [self, product]
    {
        if (self == nullptr)
            return false;

        const bool upToDate = self->manager.updateProductStatus (product.get());
        self->triggerAsyncUpdate();

        // An installer that an earlier run started ends with its folder's
        // release, whatever its version file says meanwhile.
        return upToDate && ! self->manager.getProductsInstallerManager().hasEarlierInstaller (product.get());
    };

    row->isUninstallationFinished = [self, product]
    {
        if (self == nullptr)
            return false;

        self->manager.updateProductStatus (product.get());
        self->triggerAsyncUpdate();
        return ! isInstalled (*product);
    };

    // Once the row listens, so that every report from here on is applied
    // after the phase it takes over: the row starts from where its product's
    // work stands now, since what came before the row was built does not
    // come again. A download may have run its whole course while no list
    // was shown (one that waited for the backend goes on as soon as the
    // account logs in again, before the list is fetched).
    using Phase = CVQ_ProductRow::Phase;
    const auto phase = installer.hasUninstall (product.get()) ? Phase::uninstalling
                                                              : rowPhaseOf (installer.getDownloadPhase (product.get()));
    auto progress = 0.0f;

    if (const auto carried = carriedProgress.find (product->getId()); carried != carriedProgress.end())
    {
        progress = carried->second;
        carriedProgress.erase (carried);
    }

    row->resume (phase, phase == Phase::downloading ? progress : 0.0f);
    view.list.addItem (row, true, true);
}

//==============================================================================
CVQ_ProductRow::Phase CVQ_MainViewController::rowPhaseOf (DownloadAndInstallThread::Phase downloadPhase)
{
    using Download = DownloadAndInstallThread::Phase;
    using Row = CVQ_ProductRow::Phase;

    switch (downloadPhase)
    {
        case Download::waiting:
        case Download::requesting:   return Row::waiting;
        case Download::downloading:  return Row::downloading;
        case Download::installing:
        case Download::running:      return Row::installing;
        case Download::done:         break;
    }

    return Row::idle;
}

bool CVQ_MainViewController::isInstalled (const Product& product)
{
    const auto status = product.getInstallStatus();
    return status == Product::InstallStatus::upToDate
        || status == Product::InstallStatus::updateAvailable
        || status == Product::InstallStatus::newerInstalled;
}

int CVQ_MainViewController::familyOrderingOf (const Product& product)
{
    if (auto* family = product.getFamily())
        return family->getOrdering();

    return unknownFamilySortKey;
}

CVQ_MainViewController::Place CVQ_MainViewController::placeOf (const Entry& entry)
{
    return { entry.product != nullptr ? familyOrderingOf (*entry.product) : entry.sortKey,
             entry.unknownFamilyPlace };
}

int CVQ_MainViewController::compareEntries (const Entry& first, const Entry& second)
{
    auto* p1 = first.product.get();
    auto* p2 = second.product.get();

    // Whether a product's line goes after a header's line.
    auto productFollowsHeader = [] (const Entry& row, const Entry& header)
    {
        return row.product->isDiscontinued() || placeOf (row) >= placeOf (header);
    };

    if (p1 != nullptr && p2 != nullptr)
    {
        if (p1->isDiscontinued() != p2->isDiscontinued())
            return p1->isDiscontinued() ? 1 : -1;

        if (auto c = compareValues (placeOf (first), placeOf (second)))
            return c;

        if (auto c = compareValues (p1->getOrdering(), p2->getOrdering()))
            return c;

        return compareValues (p1->getId(), p2->getId());
    }

    if (p1 == nullptr && p2 == nullptr)
        return compareValues (placeOf (first), placeOf (second));

    if (p1 != nullptr)
        return productFollowsHeader (first, second) ? 1 : -1;

    return productFollowsHeader (second, first) ? -1 : 1;
}

//==============================================================================
void CVQ_MainViewController::updateButtons()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // No need to look again later: a download gives its slot back just
    // before it reports its end (invalid, cancelled or finished), and each
    // of those triggers the asynchronous update that comes here.
    const bool downloading = isDownloading();
    view.refreshButton.setEnabled (! downloading);
    updateInstallAllButton();
}

void CVQ_MainViewController::updateInstallAllButton()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int n = countProductsToQueue();

    const auto text = n > 0 ? "Install All (" + juce::String (n) + ")" : juce::String ("Install All");

    if (text != view.installAllButton.getButtonText())
    {
        view.installAllButton.setButtonText (text);
        view.resized();   // the button takes the width its text needs
    }

    view.installAllButton.setEnabled (n > 0 && ! isDownloading());
}

void CVQ_MainViewController::handleAsyncUpdate()
{
    updateButtons();
    view.refresh();
}

void CVQ_MainViewController::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == SettingsIds::excludeFreeProductsFromInstallAll)
        updateInstallAllButton();
}

//==============================================================================
void CVQ_MainViewController::actionRequested (juce::StringArray action)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (action.size() != 2 || action[0] != "GOTO")
        return;

    if (building)
    {
        productToShow = action[1];
        return;
    }

    auto& list = view.list;

    for (int i = 0; i < list.getNumItems(); ++i)
    {
        if (auto* row = rowOf (*list.getItem (i)))
        {
            if (row->getProduct() != nullptr && row->getProduct()->getName() == action[1])
            {
                list.scrollToItem (i);
                return;
            }
        }
    }
}

//==============================================================================
void CVQ_MainViewController::showProductOptions (CVQ_ProductRow& row, Product::Ptr product)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (product == nullptr)
        return;

    auto menu = std::make_unique<CV_PopupMenu> (themes);
    auto self = selfReference;
    menu->addHeader (product->getName());

    const bool installed = isInstalled (*product);

    // Folders and links open only through the platform layer: an existing
    // folder, and http, https or mailto links.
    if (installed)
    {
        menu->addItem ("Open", [product] { product->openApplicationFolder(); });
        menu->addSeparator();
    }

    struct Link { const char* entry; juce::String type; };

    for (const auto& link : { Link { "Tutorial",      ProductKeys::typeTutorial },
                              Link { "Manuals",       ProductKeys::typeManual },
                              Link { "Release Notes", ProductKeys::typeReleaseNotes },
                              Link { "Support",       ProductKeys::typeSupport } })
    {
        if (product->findContextMenuItem (link.type) != nullptr)
        {
            const auto type = link.type;
            menu->addItem (link.entry, [product, type] { product->launchContextMenuItem (type); });
        }
    }

    if (installed)
    {
        const auto red = themes.getColour (ThemeIds::labelErrorColour);
        menu->addSeparator();

        menu->addItemWithColour ("Uninstall", red, [self, product]
        {
            if (self != nullptr)
                self->manager.uninstallProduct (product.get());
        });

        menu->addItemWithColour ("Reinstall", red, [self, product]
        {
            if (self != nullptr)
                self->installProduct (product.get());
        });
    }

    presenter.showMenuList (row.optionsButton, menu.release());
}

//==============================================================================
void CVQ_MainViewController::downloadWaiting (Product*)
{
    triggerAsyncUpdate();
}

void CVQ_MainViewController::downloadInvalid (Product* product)
{
    triggerAsyncUpdate();

    if (product == nullptr)
        return;

    auto self = selfReference;
    const auto name = product->getName();

    juce::MessageManager::callAsync ([self, name]
    {
        if (self != nullptr)
            self->showInvalidDownloadMessage (name);
    });
}

void CVQ_MainViewController::downloadCancelled (Product*)
{
    triggerAsyncUpdate();
}

void CVQ_MainViewController::downloadPostponed (Product*)
{
    triggerAsyncUpdate();
}

void CVQ_MainViewController::downloadStarted (Product*)
{
    triggerAsyncUpdate();
}

void CVQ_MainViewController::downloadFinished (Product*, bool, int)
{
    triggerAsyncUpdate();
}

void CVQ_MainViewController::installFailed (Product* product, DownloadAndInstallThread::Failure failure)
{
    if (product == nullptr)
        return;

    auto self = selfReference;
    const auto name = product->getName();

    juce::MessageManager::callAsync ([self, name, failure]
    {
        if (self != nullptr)
            self->showInstallFailure (name, failure);
    });
}

void CVQ_MainViewController::uninstallFailed (Product* product, const juce::String& reason)
{
    if (product == nullptr)
        return;

    auto self = selfReference;
    const auto name = product->getName();

    juce::MessageManager::callAsync ([self, name, reason]
    {
        if (self != nullptr)
            self->showUninstallFailure (name, reason);
    });
}

void CVQ_MainViewController::installRefused (Product* product)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (product != nullptr)
        showErrorBox (product->getName() + " is still being installed by an installer started earlier, so no second one was started.\n"
                      "Please wait until it has finished.");
}

void CVQ_MainViewController::installerEnded (Product* product, int exitStatus)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (product != nullptr && exitStatus != 0)
        showRunFailure ("installer", product->getName(), exitStatus);
}

void CVQ_MainViewController::uninstallerEnded (Product* product, int exitStatus)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (product != nullptr && exitStatus != 0)
        showRunFailure ("uninstaller", product->getName(), exitStatus);
}

void CVQ_MainViewController::showRunFailure (const juce::String& program, const juce::String& productName, int exitStatus)
{
    showErrorBox ("The " + program + " of " + productName + " ended with an error (status " + juce::String (exitStatus) + ").\n"
                  "Please retry. If the problem persists, contact the Corvane support.");
}

void CVQ_MainViewController::showUninstallFailure (const juce::String& productName, const juce::String& reason)
{
    showErrorBox ("The uninstaller of " + productName + " could not be started: " + reason + ".\n"
                  "Please retry. If the problem persists, contact the Corvane support.");
}

void CVQ_MainViewController::showInvalidDownloadMessage (const juce::String& productName)
{
    showErrorBox ("It seems that the download link is not valid or file for " + productName
                    + " doesn't exist.\nPlease retry. If the problem persists, contact the Corvane support.");
}

void CVQ_MainViewController::showInstallFailure (const juce::String& productName, DownloadAndInstallThread::Failure failure)
{
    using Failure = DownloadAndInstallThread::Failure;
    const juce::String support ("If the problem persists, contact the Corvane support.");
    juce::String message;

    switch (failure)
    {
        case Failure::download:
            message = "The download of " + productName + " failed.\nPlease retry. " + support;
            break;

        case Failure::diskSpace:
            // The disk's own figure may show room to spare: the margin is what it lacks.
            message = "The download of " + productName + " does not fit in the free disk space.\n"
                      "Quillet always leaves " + ArchiveUnpacker::describeFreeSpaceMargin() + " of the disk free for the system and your other programs, "
                      "so the download needs that much room on top of its own size.\n"
                      "Please free some space and retry. " + support;
            break;

        case Failure::archive:
            message = "The download of " + productName + " did not pass its checks, so nothing was installed.\nPlease retry. " + support;
            break;

        case Failure::noAnswer:
            message = "The server did not answer the request for the download link of " + productName + ".\nPlease retry. " + support;
            break;
    }

    showErrorBox (message);
}

void CVQ_MainViewController::showErrorBox (const juce::String& message)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Shown now when nothing else is, else once what is shown has closed.
    messageBoxes.show ("Ops..", message, "Ok");
}
