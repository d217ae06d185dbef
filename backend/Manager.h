/*
    The backend's facade and the application's model.

    Manager owns one of each backend service (settings, REST client,
    installer, credential store, account manager, notifications, queued
    downloader), holds the catalogue (families and products with their
    install states) and the logged-in user's record, and tells the
    application about changes through Manager::Listener.

    After each login it loads the catalogue, works out every product's
    install state from the version file that the product's installer wrote,
    finds the installers that an earlier run started and that still run
    (their products stay busy), posts update notifications and checks for a
    newer version of the application, whose installer it then downloads.

    Threads: the catalogue is built on whichever thread asks for it (the
    login worker after a login, the message thread when the application
    asks) into new lists that are swapped in on the message thread, so the
    message thread only ever sees whole catalogues. An installer or
    uninstaller that ends while a catalogue is built is looked at again on
    the catalogue shown then, and its product is read again in the new one
    as that is swapped in: no catalogue comes in with a state its product
    has left. The catalogue and the user record are read on the message
    thread. Listener calls other than actionRequested are posted to the
    message thread.
*/
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "AccountAndLicenseManager.h"
#include "ApiManager.h"
#include "CV_DownloaderManager.h"
#include "DownloadLimits.h"
#include "KeyStore.h"
#include "NotificationManager.h"
#include "Product.h"
#include "ProductFamily.h"
#include "ProductsInstallerManager.h"
#include "ProductVersionFile.h"
#include "Settings.h"
#include "UserInfo.h"
#include "Version.h"
#include "WorkFolder.h"

class CatalogueBuilder;
class CV_CalloutPresenter;
class CV_GraphicThemes;

class Manager : public AccountAndLicenseManager::Listener,
                public ProductsInstallerManager::Listener,
                public CV_DownloaderManager::Listener
{
public:
    /** A refresh that could not read every list. */
    struct RefreshFailure
    {
        juce::StringArray lists;            // "families", "products", "free products"
        bool backendAnswered = true;        // false: a request got no reply, nor did the connection check after it
        bool lastCatalogueKept = false;     // the catalogue shown before stays
    };

    /** What the application hears from the Manager. Every call but
        actionRequested arrives on the message thread, posted, and reads the
        Manager's state as it is when the call runs; listeners are called
        from the last added to the first.
    */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The family list of a refresh has been handled; always nullptr. */
        virtual void productFamilyAdded (ProductFamily* /*family*/) {}

        /** A catalogue refresh has ended and getProducts() holds the new
            list; always nullptr.
        */
        virtual void productAdded (Product* /*product*/) {}

        /** A login was accepted; the record is getUserInfo() at delivery. */
        virtual void userInfoUpdated (UserInfo* /*userInfo*/) {}

        /** False when a refresh starts, true when it has ended (and after an
            install or uninstall has been looked at again while no refresh
            is under way: one that ends during a refresh shows in the list
            that the refresh brings).
        */
        virtual void productsListUpdated (bool /*ended*/) {}

        /** The download of the application's own update has started. */
        virtual void selfUpdateDownloadStarted (juce::File /*installer*/) {}

        /** That download has ended: with the downloaded installer, or with an
            empty File when it failed, in which case nothing is to be started.
            Not sent for a download that cancelApplicationUpdate() stopped.
        */
        virtual void selfUpdateDownloadFinished (juce::File /*installer*/) {}

        /** An update notification's action ran: {"GOTO", product name}.
            Called directly on the thread that ran the action.
        */
        virtual void actionRequested (juce::StringArray /*action*/) {}

        /** A refresh could not read every list, whoever asked for it; it
            comes once, after that refresh's end. Not sent once the login
            whose list it speaks of has ended (a logout, another login).
        */
        virtual void productsListRefreshFailed (RefreshFailure /*failure*/) {}
    };

    /** The outcome of the last check for a newer version of the application. */
    struct ApplicationUpdate
    {
        bool available = false;
        Version version;
        int build = -1;
        juce::URL url;
        juce::File file;
    };

    Manager();
    ~Manager() override;

    /** Keeps a line for the request log, which does not exist yet: what the
        program learnt as it started (that nothing keeps a second copy out,
        say). The next Manager made writes the lines kept, once, first thing.
        Any thread.
    */
    static void addStartUpLogLine (const juce::String& line);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    Settings& getSettings() noexcept                                    { return settings; }
    ApiManager& getApiManager() noexcept                                { return apiManager; }
    AccountAndLicenseManager& getAccountAndLicenseManager() noexcept    { return accountManager; }
    ProductsInstallerManager& getProductsInstallerManager() noexcept    { return installer; }
    NotificationManager& getNotificationManager() noexcept              { return notificationManager; }

    /** The catalogue in list order. Message thread only. */
    const juce::ReferenceCountedArray<Product>& getProducts() const noexcept         { return products; }
    const juce::ReferenceCountedArray<ProductFamily>& getFamilies() const noexcept   { return families; }

    /** The logged-in user, or nullptr before the first accepted login, after
        a log-out and after a login time-out. Message thread only.
    */
    UserInfo* getUserInfo() const noexcept                              { return userInfo.get(); }

    /** The outcome of the last version check. */
    ApplicationUpdate getApplicationUpdate() const;

    //==============================================================================
    /** Loads the families, the user's products and the free products from the
        backend on the calling thread, works out every install state and
        update notification, and has the new catalogue swapped in on the
        message thread. A refresh asked for while another runs is folded
        into it: the running one goes round once more.

        When a list cannot be read (no answer, an error, a page that is not
        the backend's), the failure is logged and the catalogue shown stays,
        if this login has had a whole one; after a new login, what the lists
        gave is shown. Either way the refresh closes with its notifications,
        and then tells the listeners of the failure, so that the user hears
        of it.
    */
    void requestProductsList();

    /** Reads the product's version file and sets its install folder and
        state; true exactly when the product is up to date.
    */
    bool updateProductStatus (Product* product);

    /** Products that are not discontinued, free ones left out while
        "excludeFreeProductsFromInstallAll" is set. Message thread.
    */
    int countAvailableProducts();

    //==============================================================================
    void downloadAndInstallProduct (Product* product);
    void uninstallProduct (Product* product);

    /** Queues every product that an install would change, in list order,
        free ones left out while "excludeFreeProductsFromInstallAll" is set.
    */
    void installAllProducts();

    /** How many products installAllProducts() would queue now. */
    int countProductsToInstall();

    /** Adds the product's update notification when an update is available,
        otherwise removes it.
    */
    void checkProductNotifications (Product* product);

    /** Asks the backend for the newest version of the application. */
    ApplicationUpdate checkApplicationVersion();

    /** Starts the downloaded installer of the application's update with
        these arguments. It holds the lock of the folder it was downloaded
        into for as long as it runs (see WorkFolder), so that no start of
        the program deletes it meanwhile. False when nothing was started;
        the request log then says why. Message thread.
    */
    bool startApplicationUpdateInstaller (const juce::File& installer, const juce::StringArray& arguments);

    /** Stops the download of the application's update, waiting or running,
        and deletes what it wrote; the program goes on with the version it
        has, and this run fetches no other update. Nothing more is heard of
        that download. False when none was under way (it may have ended just
        now). Message thread.
    */
    bool cancelApplicationUpdate();

    /** What the downloads started from now on are held to (see
        DownloadLimits): the products' archives and the application's update.
        Tests give a shorter silence or a smaller disk. Message thread.
    */
    void setDownloadLimits (DownloadLimits newLimits);

    /** Lets the reachability probe run only while nothing is downloading;
        returns whether it may.
    */
    bool updateServerProbe();

    //==============================================================================
    /** Logs out unless work is in progress: a running download, or a login or
        logout whose worker still runs (after a login it loads the catalogue).
        Then the presenter's call-out, if any, is hidden first. Otherwise, given
        both a presenter and the themes, a dismissable box inside the window
        tells the user why not, and nothing else changes. Message thread only.
    */
    void requestLogOut (CV_CalloutPresenter* presenter, CV_GraphicThemes* themes);

private:
    //==============================================================================
    // AccountAndLicenseManager::Listener
    void loggedIn (const AccountAndLicenseManager::UserAccountValidityResponse& response) override;
    void loggedOut() override;
    void serverTimeout() override;

    // ProductsInstallerManager::Listener
    void downloadInvalid (Product* product) override;
    void downloadCancelled (Product* product) override;
    void downloadPostponed (Product* product) override;
    void downloadStarted (Product* product) override;
    void downloadFinished (Product* product, bool success, int httpStatus) override;
    void installationFinished (Product* product) override;
    void uninstallationFinished (Product* product) override;

    // CV_DownloaderManager::Listener
    void downloadFailed (juce::URL::DownloadTask* task) override;
    void downloadStarted (juce::URL::DownloadTask* task) override;
    void downloadFinished (juce::URL::DownloadTask* task, bool success) override;

    //==============================================================================
    /** How a list reply of a refresh was read. */
    enum class ListReply
    {
        read,       // a list, possibly empty, was read
        failed,     // no list: an error, an offline reply, a page that is not the backend's
        notXml      // a body that is no XML at all; nothing after it is read
    };

    void refreshCatalogue();
    void postRefreshFailure (RefreshFailure failure, juce::uint32 login);
    std::future<ApiManager::ServerResponse> requestFreeProductsListAsync (const juce::String& token);
    bool updateProductStatus (Product* product, const ProductVersionFile::Listing* versionFiles);
    ListReply readFamiliesReply (CatalogueBuilder& catalogue, const ApiManager::ServerResponse& reply);
    ListReply readProductsReply (CatalogueBuilder& catalogue, const ApiManager::ServerResponse& reply, bool isFree);
    void publishCatalogue (std::shared_ptr<CatalogueBuilder> catalogue, juce::uint32 generation, juce::uint64 endsSeen);
    void readAgainProductsEndedSince (juce::uint64 endsSeen);
    void postRefreshStart();
    void postRefreshEnd();

    void startApplicationUpdate (const ApplicationUpdate& update);
    bool isApplicationUpdateTask (juce::URL::DownloadTask* task) const;
    void endApplicationUpdate (bool downloaded);

    void productChangedByInstaller (Product* product);

    /** The current catalogue's object for the product id, if it has one. */
    Product* findCurrentProduct (int productId) const;

    void setUserInfo (std::shared_ptr<UserInfo> newInfo);

    /** Makes the accepted login's account the one logged in; true when it was
        already (the same account logging in again). Any thread.
    */
    bool takeLoggedInAccount (const AccountAndLicenseManager::UserAccountValidityResponse& response);

    /** Runs the call on the message thread later, if the Manager still exists. */
    void post (std::function<void (Manager&)> call);
    void postToListeners (std::function<void (Listener&)> call);

    juce::String getToken() const;
    static bool isUsable (const ApiManager::ServerResponse& reply);
    static juce::String getFileNameOfAddress (const juce::String& address);

    //==============================================================================
    /** Cleans the per-user "temp" folder at the start and when the Manager
        goes (then unless it holds the application's update): the work
        folders that nothing uses any more go (see WorkFolder), and at the
        end "temp" itself when nothing is left in it. Nothing else in it is
        touched, so a "temp" that is a link to a folder of the user's (a
        larger disk) is used and loses nothing of theirs. Declared before
        the services, so that it ends once their threads have ended.
    */
    class TempFolderJanitor
    {
    public:
        TempFolderJanitor();
        ~TempFolderJanitor();

        /** Leave the whole folder at exit. */
        void keepAll() noexcept     { keep = true; }

    private:
        std::atomic<bool> keep { false };
        std::thread startClean;

        JUCE_DECLARE_NON_COPYABLE (TempFolderJanitor)
    };

    //==============================================================================
    /** The products whose installer or uninstaller has ended, numbered in
        the order the ends were reported. Each end is noted on the thread
        that reports it, before the look it brings is posted, so that a
        catalogue swapped in on the message thread can tell which of its
        products were read before their end: that look may have run on the
        catalogue shown before, not on this one. Any thread.
    */
    class InstallerEnds
    {
    public:
        InstallerEnds() = default;

        /** The number of the last end noted; 0 before the first. */
        juce::uint64 getLast() const;

        /** Notes an end of the product's installer or uninstaller. */
        void note (int productId);

        /** The products whose last end came after the one numbered `since`,
            for the catalogue being swapped in that began reading then. The
            ends up to it are forgotten: that catalogue has read past them,
            and so has every catalogue swapped in after it. Message thread.
        */
        std::vector<int> takeSince (juce::uint64 since);

    private:
        mutable juce::CriticalSection lock;
        juce::uint64 last = 0;                    // guarded by lock
        std::map<int, juce::uint64> lastEndOf;    // guarded by lock: by product id

        JUCE_DECLARE_NON_COPYABLE (InstallerEnds)
    };

    //==============================================================================
    juce::UndoManager undoManager;

    // Posted calls hold this and find no Manager once it is gone.
    juce::WeakReference<Manager> self;

    // A login's catalogue work on the account manager's worker holds
    // workerLock throughout; the destructor takes it once shuttingDown is
    // set, so none of that work outlives the Manager.
    std::atomic<bool> shuttingDown { false };
    juce::CriticalSection workerLock;

    // Refreshes never overlap: a request that finds one running is counted
    // and served by it.
    juce::CriticalSection refreshLock;
    std::atomic<int> refreshRequests { 0 };
    std::atomic<juce::uint32> catalogueGeneration { 0 };
    InstallerEnds installerEnds;

    // Accepted logins are numbered from 1, and a logout moves the number on
    // too: what a refresh tells of its list is dropped once it has changed.
    // A refresh whose lists fail keeps the catalogue when the last whole one
    // came from the same login.
    std::atomic<juce::uint32> loginNumber { 0 };

    // The account of the last accepted login, until a logout: its downloads
    // are the ones under way. Empty: none.
    juce::CriticalSection accountLock;
    juce::String loggedInAccount;           // guarded by accountLock
    juce::uint32 wholeCatalogueLogin = 0;   // guarded by refreshLock; 0: none

    mutable juce::CriticalSection updateLock;
    ApplicationUpdate applicationUpdate;   // guarded by updateLock
    juce::File updateInstallerFile;        // guarded by updateLock: the one queued in this run
    platform::WorkFolder updateFolder;     // guarded by updateLock: the folder it is downloaded into
    DownloadLimits downloadLimits;         // message thread

    enum class SelfUpdate { none, queued, running, ended };
    std::atomic<SelfUpdate> selfUpdate { SelfUpdate::none };

    TempFolderJanitor tempFolder;

    // Message thread only.
    juce::ListenerList<Listener> listeners;
    juce::uint32 publishedGeneration = 0;
    int refreshesAnnounced = 0;            // started and not yet ended, as the listeners were told
    juce::ReferenceCountedArray<ProductFamily> families;
    juce::ReferenceCountedArray<Product> products;
    std::shared_ptr<UserInfo> userInfo;

    // The services, declared so that each one's threads may call back into
    // the Manager until they have ended: the downloader and the installer are
    // destroyed (and their threads joined) before the account manager, whose
    // probe flag their reports set, and everything before the janitor.
    Settings settings;
    ApiManager apiManager;
    KeyStore keyStore;
    AccountAndLicenseManager accountManager;
    ProductsInstallerManager installer;
    NotificationManager notificationManager;
    CV_DownloaderManager downloader;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Manager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Manager)
};
