#include "Manager.h"

#include "CatalogueBuilder.h"
#include "CV_CalloutPresenter.h"
#include "CV_Constants.h"
#include "CV_SimpleMessageBox.h"
#include "DownloadAddress.h"
#include "FileModes.h"
#include "NumberReader.h"
#include "ProcessLauncher.h"
#include "ProductVersionFile.h"
#include "ReplyXml.h"
#include "SafeNames.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace
{
    bool isSuccessStatus (int httpStatus) noexcept
    {
        return httpStatus >= 200 && httpStatus < 300;
    }

    // The lines kept by addStartUpLogLine, until a Manager writes them.
    struct StartUpLogLines
    {
        std::mutex lock;
        juce::StringArray lines;   // guarded by lock

        static StartUpLogLines& get()
        {
            static StartUpLogLines kept;
            return kept;
        }

        juce::StringArray take()
        {
            const std::lock_guard<std::mutex> l (lock);
            return std::exchange (lines, {});
        }
    };
}

void Manager::addStartUpLogLine (const juce::String& line)
{
    auto& kept = StartUpLogLines::get();
    const std::lock_guard<std::mutex> l (kept.lock);
    kept.lines.add (line);
}

//==============================================================================
Manager::TempFolderJanitor::TempFolderJanitor()
{
    // What earlier runs left (downloads cut short, installers ended since)
    // may be a whole unpacked sample library: it goes on a thread of its
    // own, so that the window does not wait for it. Folders this run makes
    // meanwhile are locked from the start, so the cleaner passes them by.
    if (const auto temp = AppPaths::tempFolder(); temp != juce::File())
        startClean = std::thread ([temp] { platform::WorkFolder::removeUnused (temp); });
}

Manager::TempFolderJanitor::~TempFolderJanitor()
{
    if (startClean.joinable())
        startClean.join();

    const auto temp = AppPaths::tempFolder();

    if (keep || temp == juce::File())
        return;

    platform::WorkFolder::removeUnused (temp);

    // "temp" itself goes when nothing is left in it; rmdir() takes neither a
    // link (the user's, to a folder elsewhere) nor a folder that holds
    // anything, such as the folder of an installer that still runs.
    ::rmdir (temp.getFullPathName().toRawUTF8());
}

//==============================================================================
juce::uint64 Manager::InstallerEnds::getLast() const
{
    const juce::ScopedLock sl (lock);
    return last;
}

void Manager::InstallerEnds::note (int productId)
{
    const juce::ScopedLock sl (lock);
    lastEndOf[productId] = ++last;
}

std::vector<int> Manager::InstallerEnds::takeSince (juce::uint64 since)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedLock sl (lock);
    std::vector<int> ended;

    for (auto it = lastEndOf.begin(); it != lastEndOf.end();)
    {
        if (it->second > since)
        {
            ended.push_back (it->first);
            ++it;
        }
        else
        {
            it = lastEndOf.erase (it);
        }
    }

    return ended;
}

//==============================================================================
Manager::Manager()
    : settings (&undoManager),
      accountManager (&apiManager, &keyStore),
      installer (&apiManager)
{
    self = this;

    // The settings were read before the request log existed, and the
    // program's start came earlier still.
    for (const auto& line : StartUpLogLines::get().take())
        apiManager.writeToLog (line);

    for (const auto& line : settings.getLoadReport())
        apiManager.writeToLog (line);

    for (const auto& folder : { AppPaths::userAppFolder(), AppPaths::tempFolder() })
        if (folder != juce::File() && ! folder.exists())
            folder.createDirectory();

    // The products' version files are for every user of the shared folder
    // to read, whatever this user's umask.
    if (const auto versions = AppPaths::versionFolder(); versions != juce::File() && ! versions.exists())
        platform::FileModes::createFolderReadableByAll (versions);

    accountManager.addListener (this);
    installer.addListener (this);
    downloader.addListener (this);
}

Manager::~Manager()
{
    masterReference.clear();
    shuttingDown = true;

    // Nothing waits for the backend any more: a request in flight, also the
    // catalogue work of a login on its worker, ends at once.
    apiManager.shutDown();

    {
        // A login's catalogue work may still run on the account manager's
        // worker; it stops at its next step and has ended once this is held.
        const juce::ScopedLock waitForWorker (workerLock);
    }

    accountManager.removeListener (this);
    installer.removeListener (this);
    downloader.removeListener (this);

    if (settings.hasUnappliedChanges())
        settings.discardChanges();

    settings.save();

    products.clear();
    families.clear();

    // The downloader, the installer (whose downloads are cancelled and whose
    // threads are joined), the account manager and finally the temp folder's
    // janitor follow as members, in that order.
}

void Manager::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void Manager::removeListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.remove (listener);
}

Manager::ApplicationUpdate Manager::getApplicationUpdate() const
{
    const juce::ScopedLock sl (updateLock);
    return applicationUpdate;
}

//==============================================================================
void Manager::post (std::function<void (Manager&)> call)
{
    juce::MessageManager::callAsync ([weak = self, call = std::move (call)]
    {
        if (auto* manager = weak.get())
            call (*manager);
    });
}

void Manager::postToListeners (std::function<void (Listener&)> call)
{
    post ([call = std::move (call)] (Manager& manager) { manager.listeners.call (call); });
}

juce::String Manager::getToken() const
{
    return accountManager.getLastResponse().token;
}

bool Manager::isUsable (const ApiManager::ServerResponse& reply)
{
    return reply.valid && reply.message.isEmpty();
}

//==============================================================================
void Manager::loggedIn (const AccountAndLicenseManager::UserAccountValidityResponse& response)
{
    const juce::ScopedLock gate (workerLock);

    if (shuttingDown)
        return;

    apiManager.writeToLog ("Manager - Logged In");

    // Only an answer that was read and accepted carries a token worth
    // loading a catalogue with. A login that got no reply was refused by
    // nobody: the log says so rather than naming the user invalid.
    if (! (response.accountRead && response.valid))
    {
        apiManager.writeToLog (response.status == ApiManager::ServerStatus::offline ? "No Reply - Not Logged In"
                                                                                    : "Invalid User");
        post ([] (Manager& manager) { manager.setUserInfo (nullptr); });
        return;
    }

    apiManager.writeToLog ("Valid User");
    ++loginNumber;

    auto info = std::make_shared<UserInfo> (response.firstname, response.lastname, response.username,
                                            response.email, response.profileImage);
    post ([info] (Manager& manager) { manager.setUserInfo (info); });

    // The downloads under way are the account's that was logged in: the same
    // account logging in again (the remembered login, once the backend is
    // back after an outage) keeps them, and the new list shows them going on.
    // Another account's login ends them.
    // Those that waited for the backend ask for their links again, with
    // the new login's token.
    if (takeLoggedInAccount (response))
    {
        apiManager.writeToLog ("Manager - Same Account Logged In Again - Downloads Under Way Go On");
        installer.resumeDownloads (response.token);
    }
    else
    {
        installer.cancelAllDownloads();
    }

    if (shuttingDown)
        return;

    requestProductsList();

    if (shuttingDown)
        return;

    startApplicationUpdate (checkApplicationVersion());
}

void Manager::loggedOut()
{
    // A logout asked for here has moved the number on already; one asked
    // for elsewhere does it now, so that what is told of the list of the
    // login that ends is dropped from here on, also what is posted already.
    ++loginNumber;

    {
        const juce::ScopedLock sl (accountLock);
        loggedInAccount = {};
    }

    // Only posts, so it needs no gate; it may come on the message thread,
    // which must not wait for a login's catalogue work.
    post ([] (Manager& manager) { manager.setUserInfo (nullptr); });
}

bool Manager::takeLoggedInAccount (const AccountAndLicenseManager::UserAccountValidityResponse& response)
{
    // The backend takes the user name or the e-mail for a login, and names
    // the account by its e-mail in the reply; the user name stands in for
    // a reply without one.
    const auto accountOf = [] (const AccountAndLicenseManager::UserAccountValidityResponse& r)
    {
        return r.email.isNotEmpty() ? "email:" + r.email.toLowerCase() : "user:" + r.username;
    };

    const juce::ScopedLock sl (accountLock);
    const auto account = accountOf (response);
    const auto same = loggedInAccount.isNotEmpty() && loggedInAccount == account;
    loggedInAccount = account;
    return same;
}

void Manager::serverTimeout()
{
    setUserInfo (nullptr);
}

void Manager::setUserInfo (std::shared_ptr<UserInfo> newInfo)
{
    const bool announce = newInfo != nullptr;
    userInfo = std::move (newInfo);

    if (announce)
        listeners.call ([this] (Listener& l) { l.userInfoUpdated (userInfo.get()); });
}

//==============================================================================
void Manager::requestProductsList()
{
    ++refreshRequests;

    while (refreshRequests.load() > 0)
    {
        const juce::ScopedTryLock tryLock (refreshLock);

        if (! tryLock.isLocked())
            return;   // the running refresh sees the request and goes round again

        while (refreshRequests.exchange (0) > 0)
            refreshCatalogue();
    }
}

void Manager::refreshCatalogue()
{
    postRefreshStart();

    const auto generation = ++catalogueGeneration;

    // Taken before any version file is read: an end after it may not show
    // in what this refresh reads.
    const auto endsSeen = installerEnds.getLast();
    const auto login = loginNumber.load();
    const auto token = getToken();
    auto catalogue = std::make_shared<CatalogueBuilder>();
    juce::StringArray failedLists;

    // The replies' parsed elements are freed only once the catalogue is on
    // its way: freeing a large list takes milliseconds nobody need wait for.
    const auto familiesReply = apiManager.requestFamiliesList (token);
    ApiManager::ServerResponse ownedReply, freeReply;
    const auto families = readFamiliesReply (*catalogue, familiesReply);

    if (families != ListReply::notXml)
        postToListeners ([] (Listener& l) { l.productFamilyAdded (nullptr); });

    if (families != ListReply::read)
        failedLists.add ("families");

    // A products reply that is not XML ends the reading, but the refresh
    // still closes, so that the product page never waits for good.
    if (! shuttingDown)
    {
        ownedReply = apiManager.requestUserProductsList (token);

        // Each product's install state is read with the product, on the
        // threads that read the list's items. One listing of the version
        // folder answers for every product that was never installed, which
        // is most of a large catalogue.
        catalogue->setPreparation ([this, versionFiles = std::make_shared<const ProductVersionFile::Listing> (AppPaths::versionFolder())]
                                   (Product& product)
                                   {
                                       updateProductStatus (&product, versionFiles.get());
                                   });

        // The free list is asked for once the user's list has come as XML, as
        // it always was, but fetched and parsed on a helper thread while the
        // user's list is built here; its products still come after.
        std::future<ApiManager::ServerResponse> pendingFree;
        const bool ownedIsXml = ! (isUsable (ownedReply) && ownedReply.document == nullptr);

        if (ownedIsXml && ! shuttingDown)
            pendingFree = requestFreeProductsListAsync (token);

        const auto owned = readProductsReply (*catalogue, ownedReply, false);

        if (owned != ListReply::read)
            failedLists.add ("products");

        if (pendingFree.valid())
        {
            freeReply = pendingFree.get();

            if (readProductsReply (*catalogue, freeReply, true) != ListReply::read)
                failedLists.add ("free products");
        }
    }

    // The user hears of a refresh that failed once it has ended, with the
    // list that stays shown, whoever asked for it: a login's list missing
    // the user's own products says nothing by itself. A refresh cut short as
    // the program ends, or as a login is replaced, is no failure of the
    // backend's.
    RefreshFailure failure { failedLists };
    const auto* cancellation = ApiManager::getThreadCancellation();
    const bool tell = ! failedLists.isEmpty() && ! shuttingDown
                        && ! (cancellation != nullptr && cancellation->isCancelled());

    const ApiManager::ServerResponse* replies[] = { &familiesReply, &ownedReply, &freeReply };

    // A list without a reply while the backend answered its connection
    // check is that list's own failure, told as any other; without both,
    // the offline page says why.
    for (const auto* reply : replies)
        if (reply->status == ApiManager::ServerStatus::offline && ! reply->checkAnswered)
            failure.backendAnswered = false;

    if (failedLists.isEmpty())
    {
        wholeCatalogueLogin = login;
    }
    else
    {
        // A passing fault (a dropped connection, a captive portal's page, a
        // server error) must not empty a catalogue that this login has seen
        // whole. After a new login there is nothing to keep.
        const bool keep = login != 0 && wholeCatalogueLogin == login;
        failure.lastCatalogueKept = keep;

        apiManager.writeToLog ("Manager - Catalogue Refresh Failed: " + failedLists.joinIntoString (", ")
                                 + (keep ? " - The Last Catalogue Stays" : juce::String()));

        if (keep)
        {
            postRefreshEnd();

            if (tell)
                postRefreshFailure (failure, login);

            return;
        }
    }

    catalogue->markUpgrades();

    // Notifications follow the catalogue's order.
    for (auto* product : catalogue->getProducts())
        checkProductNotifications (product);

    // An installer that an earlier run started and that still runs keeps its
    // product busy: found before the catalogue is shown, so that its row is
    // built busy and offers no install.
    if (! shuttingDown)
        installer.lookForEarlierInstallers (catalogue->getProducts());

    publishCatalogue (std::move (catalogue), generation, endsSeen);

    if (tell)
        postRefreshFailure (failure, login);
}

void Manager::postRefreshFailure (RefreshFailure failure, juce::uint32 login)
{
    post ([failure, login] (Manager& manager)
    {
        // It speaks of the list of that login, which a logout or another
        // login has taken away by now: dropped with it. The request log has
        // the failure already.
        if (manager.userInfo == nullptr || manager.loginNumber.load() != login)
            return;

        manager.listeners.call ([&failure] (Listener& l) { l.productsListRefreshFailed (failure); });
    });
}

std::future<ApiManager::ServerResponse> Manager::requestFreeProductsListAsync (const juce::String& token)
{
    auto request = [this, token, cancellation = ApiManager::getThreadCancellation()]
    {
        // Under the refresh's own cancellation, so that a login that is
        // replaced or given up cuts this request short too.
        std::optional<ApiManager::ScopedCancellation> scope;

        if (cancellation != nullptr)
            scope.emplace (*cancellation);

        return apiManager.requestFreeProductsList (token);
    };

    try
    {
        return std::async (std::launch::async, request);
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the request runs here, as it did before.
        std::promise<ApiManager::ServerResponse> done;
        done.set_value (request());
        return done.get_future();
    }
}

Manager::ListReply Manager::readFamiliesReply (CatalogueBuilder& catalogue, const ApiManager::ServerResponse& reply)
{
    if (! isUsable (reply))
        return ListReply::failed;

    const auto* root = reply.document.get();

    if (root == nullptr)
        return ListReply::notXml;

    catalogue.addFamilies (*root);
    return ReplyXml::hasTag (*root, ServerKeys::root) ? ListReply::read : ListReply::failed;
}

Manager::ListReply Manager::readProductsReply (CatalogueBuilder& catalogue, const ApiManager::ServerResponse& reply, bool isFree)
{
    if (! isUsable (reply))
        return ListReply::failed;

    const auto* root = reply.document.get();

    if (root == nullptr)
        return ListReply::notXml;

    const bool backendRoot = ReplyXml::hasTag (*root, ServerKeys::root);

    if (! (isFree || backendRoot))
        return ListReply::failed;

    // The free list may come under any root, but then only with a product
    // list in it: a web page (a captive portal's, say) is no list.
    const auto read = catalogue.addProducts (*root, isFree);

    if (read.numLeftOut > 0)
        apiManager.writeToLog (juce::String ("Manager - ") + (isFree ? "Free Products" : "Products") + " List Too Long: First "
                                 + juce::String (CatalogueBuilder::maxProductsPerReply) + " Products Kept, "
                                 + juce::String (read.numLeftOut) + " Left Out");

    return backendRoot || read.foundList ? ListReply::read : ListReply::failed;
}

void Manager::publishCatalogue (std::shared_ptr<CatalogueBuilder> catalogue, juce::uint32 generation, juce::uint64 endsSeen)
{
    auto swapIn = [catalogue, generation, endsSeen] (Manager& manager)
    {
        // A catalogue posted from the worker may arrive after a newer one
        // that the message thread built itself: the newer one stays.
        if (generation <= manager.publishedGeneration)
            return;

        // The lists are swapped whole; rows, menus and installer threads that
        // still hold products of the old catalogue keep them alive.
        manager.publishedGeneration = generation;

        // What no row or thread holds any more of the old lists is freed
        // after the refresh's end has been announced, not before.
        juce::ReferenceCountedArray<ProductFamily> oldFamilies (catalogue->getFamilies());
        juce::ReferenceCountedArray<Product> oldProducts (catalogue->getProducts());
        oldFamilies.swapWith (manager.families);
        oldProducts.swapWith (manager.products);
        juce::MessageManager::callAsync ([oldFamilies, oldProducts] {});

        manager.readAgainProductsEndedSince (endsSeen);
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
        swapIn (*this);
    else
        post (swapIn);

    postRefreshEnd();
}

void Manager::readAgainProductsEndedSince (juce::uint64 endsSeen)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // An installer or uninstaller that ended after the catalogue just
    // swapped in began to read the version files was looked at again on
    // the catalogue shown then, or on none: its product's state here may be
    // from before its end. Read again before any row is built from it, so
    // that no row offers to install what is installed.
    const auto ended = installerEnds.takeSince (endsSeen);

    if (ended.empty())
        return;

    for (auto* product : products)
    {
        if (std::find (ended.begin(), ended.end(), product->getId()) != ended.end())
        {
            updateProductStatus (product);
            checkProductNotifications (product);
        }
    }
}

void Manager::postRefreshStart()
{
    post ([] (Manager& manager)
    {
        ++manager.refreshesAnnounced;
        manager.listeners.call ([] (Listener& l) { l.productsListUpdated (false); });
    });
}

void Manager::postRefreshEnd()
{
    postToListeners ([] (Listener& l) { l.productAdded (nullptr); });

    post ([] (Manager& manager)
    {
        manager.refreshesAnnounced = juce::jmax (0, manager.refreshesAnnounced - 1);
        manager.listeners.call ([] (Listener& l) { l.productsListUpdated (true); });
    });
}

//==============================================================================
bool Manager::updateProductStatus (Product* product)
{
    return updateProductStatus (product, nullptr);
}

bool Manager::updateProductStatus (Product* product, const ProductVersionFile::Listing* versionFiles)
{
    if (product == nullptr)
        return false;

    if (versionFiles != nullptr)
    {
        if (! versionFiles->isFolderThere())
            return false;
    }
    else if (const auto versionFolder = AppPaths::versionFolder(); versionFolder == juce::File() || ! versionFolder.isDirectory())
    {
        return false;
    }

    if (product->isDiscontinued())
    {
        product->setInstallStatus (Product::InstallStatus::discontinued);
        return false;
    }

    if (versionFiles != nullptr && ! versionFiles->mayHaveFile (product->getProductCode()))
    {
        product->setInstallStatus (Product::InstallStatus::notInstalled);
        return false;
    }

    const auto file = ProductVersionFile::getFileForProductCode (product->getProductCode());

    if (file == juce::File() || ! file.existsAsFile())
    {
        product->setInstallStatus (Product::InstallStatus::notInstalled);
        return false;
    }

    const ProductVersionFile contents (file);

    if (contents.getNumLines() < 2)
    {
        product->setInstallStatus (Product::InstallStatus::notInstalled);
        return false;
    }

    // A first line that is not one plain folder name leaves the install
    // folder empty: the uninstaller and "open folder" never follow it.
    const auto folderName = contents.getFolderName();
    product->setInstallFolder (folderName.isEmpty() ? juce::File() : settings.getProductFolder (folderName));

    const auto installed = contents.getVersion();
    const auto catalogueVersion = product->getVersion();

    auto status = Product::InstallStatus::updateAvailable;

    if (installed == catalogueVersion)
    {
        if (contents.getBuild() == product->getBuildNumber())
            status = Product::InstallStatus::upToDate;
        else if (contents.getBuild() > product->getBuildNumber())
            status = Product::InstallStatus::newerInstalled;
    }
    else if (installed.isNewerThan (catalogueVersion))
    {
        status = Product::InstallStatus::newerInstalled;
    }

    product->setInstallStatus (status);
    return status == Product::InstallStatus::upToDate;
}

int Manager::countAvailableProducts()
{
    const bool excludeFree = settings.getExcludeFreeProductsFromInstallAllValue().getValue();
    int count = 0;

    for (auto* product : products)
        if (! product->isDiscontinued() && ! (product->isFree() && excludeFree))
            ++count;

    return count;
}

//==============================================================================
void Manager::downloadAndInstallProduct (Product* product)
{
    if (product != nullptr)
        installer.downloadAndInstallProduct (product, getToken());
}

void Manager::uninstallProduct (Product* product)
{
    if (product != nullptr)
        installer.uninstallProduct (product);
}

int Manager::countProductsToInstall()
{
    const bool excludeFree = settings.getExcludeFreeProductsFromInstallAllValue().getValue();
    int count = 0;

    for (auto* product : products)
        if (product->canBeInstalled() && ! (product->isFree() && excludeFree))
            ++count;

    return count;
}

void Manager::installAllProducts()
{
    const bool excludeFree = settings.getExcludeFreeProductsFromInstallAllValue().getValue();
    const auto catalogue = products;

    for (auto* product : catalogue)
        if (product->canBeInstalled() && ! (product->isFree() && excludeFree))
            downloadAndInstallProduct (product);
}

void Manager::checkProductNotifications (Product* product)
{
    if (product == nullptr)
        return;

    const auto id = "update_" + product->getProductCode();

    if (! product->isUpdateAvailable())
    {
        notificationManager.removeNotification (id);
        return;
    }

    // The action keeps the name, not the product: the notification outlives
    // the catalogue it was made from.
    const auto name = product->getName();

    notificationManager.addNotification (id, name,
                                         "Update " + product->getVersion().toString (false) + " available!",
                                         [weak = self, name]
                                         {
                                             if (auto* manager = weak.get())
                                                 manager->listeners.call ([&name] (Listener& l)
                                                 {
                                                     l.actionRequested (juce::StringArray { "GOTO", name });
                                                 });
                                         });
}

//==============================================================================
bool Manager::updateServerProbe()
{
    const bool idle = installer.getNumRunningDownloads() == 0
                   && selfUpdate.load() != SelfUpdate::running;

    accountManager.probeEnabled = idle;
    return idle;
}

void Manager::requestLogOut (CV_CalloutPresenter* presenter, CV_GraphicThemes* themes)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const bool busy = installer.getNumRunningDownloads() > 0 || accountManager.isWorkerRunning();

    if (! busy)
    {
        if (presenter != nullptr)
            presenter->hideCurrentCallout();

        // From here on nothing told of this login's list reaches the page,
        // which lets go of what it holds once the logout is told.
        ++loginNumber;

        // Only downloads that wait for the backend can be left: they were the
        // account's that leaves, and would otherwise wait for its next login.
        installer.cancelAllDownloads();
        accountManager.logOut();
        return;
    }

    if (presenter != nullptr && themes != nullptr)
        presenter->showSimpleMessageBox (new CV_SimpleMessageBox ("Log Out",
                                                                  "There are actions in progress.\nPlease wait the completion before Log Out",
                                                                  "Got it!", *themes),
                                         {}, true, false);
}

void Manager::downloadInvalid (Product*)                   { updateServerProbe(); }
void Manager::downloadCancelled (Product*)                 { updateServerProbe(); }
void Manager::downloadPostponed (Product*)                 { updateServerProbe(); }
void Manager::downloadStarted (Product*)                   { updateServerProbe(); }
void Manager::downloadFinished (Product*, bool, int)       { updateServerProbe(); }
void Manager::installationFinished (Product* product)      { productChangedByInstaller (product); }
void Manager::uninstallationFinished (Product* product)    { productChangedByInstaller (product); }

void Manager::productChangedByInstaller (Product* product)
{
    if (product == nullptr)
        return;

    // Noted before the look is posted: a catalogue being built now may be
    // swapped in after that look has run on the one shown before, and then
    // reads the product again itself.
    installerEnds.note (product->getId());

    // Reported from the installer's threads; the product is looked at again
    // on the message thread, where its row polls it too.
    post ([ptr = Product::Ptr (product)] (Manager& manager)
    {
        manager.updateProductStatus (ptr.get());

        // A refresh during the install has put a new object for the product
        // in the catalogue; that is the one the rows and menus now show.
        auto* current = manager.findCurrentProduct (ptr->getId());

        if (current != nullptr && current != ptr.get())
            manager.updateProductStatus (current);

        manager.checkProductNotifications (current != nullptr ? current : ptr.get());

        // During a refresh the page says it is fetching, and its list is
        // empty until the refresh ends: told now that the list is ready, it
        // showed that empty list for the rest of the fetch.
        if (manager.refreshesAnnounced == 0)
            manager.listeners.call ([] (Listener& l) { l.productsListUpdated (true); });
    });
}

Product* Manager::findCurrentProduct (int productId) const
{
    for (auto* p : products)
        if (p->getId() == productId)
            return p;

    return nullptr;
}

//==============================================================================
juce::String Manager::getFileNameOfAddress (const juce::String& address)
{
    return address.upToFirstOccurrenceOf ("?", false, false)
                  .fromLastOccurrenceOf ("/", false, false);
}

Manager::ApplicationUpdate Manager::checkApplicationVersion()
{
    const auto token = getToken();
    const auto reply = apiManager.checkApplicationVersion (token);

    // Nothing to tell the user: this version goes on working, and the next
    // login asks again.
    if (! isUsable (reply))
    {
        apiManager.writeToLog ("Manager - Quillet Version Not Checked: "
                                 + (reply.status == ApiManager::ServerStatus::offline ? juce::String ("no reply")
                                    : reply.message.isNotEmpty() ? reply.message : juce::String ("refused")),
                               { token });
        return {};
    }

    const auto* root = reply.document.get();

    if (root == nullptr)
        return {};

    ApplicationUpdate update;

    if (auto* version = ReplyXml::findChild (*root, ServerKeys::version))
        update.version = Version (version->getAllSubText());

    if (auto* build = ReplyXml::findChild (*root, ServerKeys::build))
        update.build = NumberReader::readInt (build->getAllSubText());

    // An update is only offered with an address it can safely be fetched
    // from and a plain file name to store it under.
    auto* filename = ReplyXml::findChild (*root, ServerKeys::filename);

    if (filename == nullptr)
        return update;

    const auto address = filename->getAllSubText().trim();
    auto url = juce::URL::createWithoutParsing (address);
    const auto file = platform::SafeNames::childOf (AppPaths::tempFolder(), getFileNameOfAddress (address));

    if (address.isEmpty() || ! DownloadAddress::isAllowed (address, WebLinks::backendUrl()) || file == juce::File())
        return {};

    update.url = std::move (url);
    update.file = file;
    update.available = update.version.isNewerThan (Version (AppInfo::version));
    return update;
}

void Manager::startApplicationUpdate (const ApplicationUpdate& update)
{
    {
        // Copied into a new record and moved in: assigning one juce::URL to
        // another copies an empty post-data block through a null pointer.
        const juce::ScopedLock sl (updateLock);
        applicationUpdate = ApplicationUpdate (update);
    }

    if (! update.available)
        return;

    // The installer will be in "temp" when the application quits to run it.
    tempFolder.keepAll();

    auto expected = SelfUpdate::none;

    if (! selfUpdate.compare_exchange_strong (expected, SelfUpdate::queued))
        return;   // one update download per run

    // A work folder of its own, which the installer holds while it runs, so
    // that no later start of the program deletes it meanwhile.
    auto folder = platform::WorkFolder::create (AppPaths::tempFolder(), "update");

    if (! folder.isValid())
    {
        selfUpdate = SelfUpdate::ended;
        apiManager.writeToLog ("Application Update Not Downloaded - no folder could be made for it in "
                                 + AppPaths::tempFolder().getFullPathName());
        return;
    }

    const auto file = folder.getFile().getChildFile (update.file.getFileName());

    {
        const juce::ScopedLock sl (updateLock);
        updateFolder = std::move (folder);
        updateInstallerFile = file;
        applicationUpdate.file = file;
    }

    post ([url = update.url, file] (Manager& manager)
    {
        // Cancelled before it was handed over: nothing to start.
        if (manager.selfUpdate.load() != SelfUpdate::queued)
            return;

        // Every redirect on the way is held to the rule the address itself
        // passed. The installer may take long on a slow line, so only a long
        // silence ends it (and the user, who can cancel it); it may not fill
        // the disk.
        CV_DownloaderManager::Options options;
        options.redirectRule = DownloadAddress::redirectRule (WebLinks::backendUrl());
        options.totalTimeoutMs = 0;
        options.maxSilenceMs = manager.downloadLimits.maxSilenceMs;
        options.maxBytes = manager.downloadLimits.getLargestFileIn (file.getParentDirectory());
        manager.downloader.addDownload (url, file, std::move (options));
    });
}

bool Manager::cancelApplicationUpdate()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto state = selfUpdate.load();

    do
    {
        if (state != SelfUpdate::queued && state != SelfUpdate::running)
            return false;
    }
    while (! selfUpdate.compare_exchange_weak (state, SelfUpdate::ended));

    const auto file = [this] { const juce::ScopedLock sl (updateLock); return updateInstallerFile; }();

    // The transfer's end, when it comes, finds the update ended and posts
    // nothing; what it wrote is deleted by the downloader.
    downloader.cancelDownload (file);
    apiManager.writeToLog ("Application Update Cancelled");
    updateServerProbe();
    return true;
}

bool Manager::startApplicationUpdateInstaller (const juce::File& installer, const juce::StringArray& arguments)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedLock sl (updateLock);

    const auto held = updateFolder.isValid() && installer.isAChildOf (updateFolder.getFile())
                        ? updateFolder.getLockDescriptor() : -1;

    const auto started = platform::ProcessLauncher::startDetached (installer, arguments, {}, {}, held);

    if (started.failed())
        apiManager.writeToLog ("Application Update Not Started - " + installer.getFullPathName() + " (" + started.getErrorMessage() + ")");

    return started.wasOk();
}

void Manager::setDownloadLimits (DownloadLimits newLimits)
{
    JUCE_ASSERT_MESSAGE_THREAD
    installer.setDownloadLimits (newLimits);
    downloadLimits = std::move (newLimits);
}

bool Manager::isApplicationUpdateTask (juce::URL::DownloadTask* task) const
{
    if (task == nullptr)
        return false;

    const juce::ScopedLock sl (updateLock);
    return updateInstallerFile != juce::File()
        && task->getTargetLocation().getFullPathName().equalsIgnoreCase (updateInstallerFile.getFullPathName());
}

void Manager::downloadStarted (juce::URL::DownloadTask* task)
{
    if (isApplicationUpdateTask (task))
    {
        auto expected = SelfUpdate::queued;

        if (selfUpdate.compare_exchange_strong (expected, SelfUpdate::running))
        {
            const auto file = [this] { const juce::ScopedLock sl (updateLock); return updateInstallerFile; }();
            postToListeners ([file] (Listener& l) { l.selfUpdateDownloadStarted (file); });
        }
    }

    updateServerProbe();
}

void Manager::downloadFailed (juce::URL::DownloadTask* task)
{
    // With a task, the transfer still ends through downloadFinished.
    if (task == nullptr)
        endApplicationUpdate (false);
}

void Manager::downloadFinished (juce::URL::DownloadTask* task, bool success)
{
    if (! success)
    {
        // The application's update is the only download this downloader
        // carries, so a failure without a task is the update's.
        endApplicationUpdate (false);
    }
    else if (isApplicationUpdateTask (task))
    {
        const auto file = task->getTargetLocation();
        endApplicationUpdate (isSuccessStatus (task->statusCode()) && file.getSize() > 0);
    }

    updateServerProbe();
}

void Manager::endApplicationUpdate (bool downloaded)
{
    auto state = selfUpdate.load();

    do
    {
        if (state != SelfUpdate::queued && state != SelfUpdate::running)
            return;
    }
    while (! selfUpdate.compare_exchange_weak (state, SelfUpdate::ended));

    auto file = [this] { const juce::ScopedLock sl (updateLock); return updateInstallerFile; }();

    if (! downloaded)
    {
        // Whatever the failed transfer left is no installer to start.
        if (file.existsAsFile())
            file.deleteFile();

        file = juce::File();
    }

    updateServerProbe();
    postToListeners ([file] (Listener& l) { l.selfUpdateDownloadFinished (file); });
}
