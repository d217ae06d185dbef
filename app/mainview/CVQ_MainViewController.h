/*
    Fills the product page from the Manager's catalogue and runs what the
    user does there.

    Each time the Manager reports a new catalogue the list is rebuilt from
    scratch: one header per family, the discontinued products in a last
    section, one row per product, sorted. Rows get their actions (install,
    cancel, the options menu with the folder, the links, uninstall and
    reinstall) and their completion polls from here; a row that replaces
    one of a busy product takes over its phase (waiting, downloading,
    installing, uninstalling) while the installer still has that work under
    way, since what came before the row was built does not come again. The
    controller also runs Refresh and Install All, keeps those two buttons'
    texts and enablement current, scrolls to a product when a notification
    asks, and tells the user when a download link was refused or not
    answered, when an install that began started no installer (its download
    failed, did not fit on the disk or failed its checks), when an uninstaller could not be
    started, when an installer or an uninstaller ended with an error, and
    when a refresh they asked for could not fetch the product list.

    A product whose installer an earlier run of the program started and
    that still runs (the program was closed meanwhile) is busy as an install
    of this run is: its row shows it installing, without an install button,
    until that installer has let go of its folder, and Install All leaves it
    out of its count. An install of it asked for all the same (Install All,
    as its button or its shortcut, or the product's own) starts nothing, and
    the user is told why.

    Those messages wait their turn (see CV_MessageBoxQueue): each is shown
    once nothing else is, and none is dropped, though one that says exactly
    what a box up or waiting says already is not told a second time (the
    same failure of the same product, twice). A logout leaves waiting ones
    where they are, and puts the one it hides back among them: they tell
    what became of installs on this computer, which the logout does not
    undo, and name nothing but products. A product list that could not be
    fetched in full is told too, whoever started the fetch (a login, the
    user), once for each fetch; that message speaks of the list shown, so a
    logout drops it with the list, whether it is shown, waiting or still to
    come (see Manager::Listener::productsListRefreshFailed).

    While the per-user setting "showWelcomePage" is on (the first run), an
    install, a reinstall or Install All only opens the main menu at the
    formats-and-folders section, where the welcome page explains the
    settings first; nothing is queued.

    Threads: everything runs on the message thread, except the installer
    reports that arrive on download threads, which only post or trigger an
    asynchronous update. The catalogue is fetched on a worker of its own, so
    the page keeps painting while the requests run.
*/
#pragma once

#include "CVQ_MainView.h"
#include "CVQ_ProductRow.h"
#include "CV_CalloutPresenter.h"
#include "CV_ListPanelListeners.h"
#include "CV_MessageBoxQueue.h"
#include "CV_NavigationInstructions.h"
#include "CV_PageFrame.h"
#include "Manager.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

class CVQ_MainViewController : public juce::ReferenceCountedObject,
                               public Manager::Listener,
                               public juce::AsyncUpdater,
                               public ProductsInstallerManager::Listener,
                               public juce::ValueTree::Listener,
                               private AccountAndLicenseManager::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<CVQ_MainViewController>;

    CVQ_MainViewController (CVQ_MainView& view, CV_PageFrame& pageFrame,
                            CV_NavigationInstructions& navigation, Manager& manager,
                            CV_GraphicThemes& themes, CV_CalloutPresenter& presenter);
    ~CVQ_MainViewController() override;

    //==============================================================================
    /** Reloads the catalogue: the list gives way to the fetching message until
        the new one arrives. Nothing happens while a download runs, since the
        downloads hold the products being shown. The Refresh button and its
        shortcut both come here. Message thread.
    */
    void triggerRefresh();

    /** Queues every product that an install would change and that has no
        download waiting or running yet, free products left out while
        "excludeFreeProductsFromInstallAll" is on; returns how many were
        queued (0 when the welcome page is shown instead). A product left out
        because an installer that an earlier run started still runs is told
        as refused. The Install All button and its shortcut both come here.
        Message thread.
    */
    int installAll();

    /** Installs or reinstalls one product, unless the welcome page must be
        shown first. Message thread.
    */
    void installProduct (Product* product);

    /** How many products installAll() would queue now. Message thread. */
    int countProductsToQueue();

    /** Takes every row off the list. The downloads outlive it, through a
        refresh and through an outage of the backend: each row of the next
        list starts from where its product's work stands then, and a
        download's row from how much of it was done. Message thread.
    */
    void clearList();

    /** True while the rows of a new catalogue are still being added: they go
        in by slices, so that the page stays responsive. Message thread.
    */
    bool isBuildingList() const noexcept        { return building; }

    /** The longest a slice of rows keeps the message thread. */
    static constexpr double sliceBudgetMs = 20.0;

    /** The sort key shared by the headers and the products of family texts
        that name no known family (all of them when the families list could
        not be fetched): just before "Discontinued Products". Among
        themselves such sections keep the order in which the catalogue first
        names them, each header followed by its own products.
    */
    static constexpr int unknownFamilySortKey = 9998;

    /** The sort key of the "Discontinued Products" header. */
    static constexpr int discontinuedSortKey = 9999;

    //==============================================================================
    // Manager::Listener, all on the message thread.
    void productAdded (Product* product) override;
    void userInfoUpdated (UserInfo* userInfo) override;
    void productsListUpdated (bool ready) override;
    void actionRequested (juce::StringArray action) override;

    /** A refresh that could not read every list is told, whoever asked for
        it, unless the offline page says why.
    */
    void productsListRefreshFailed (Manager::RefreshFailure failure) override;

    // ProductsInstallerManager::Listener. downloadWaiting arrives on the
    // message thread; the others on the thread of the event (a download
    // thread, an uninstall thread, or the thread that cancels). They only
    // trigger the asynchronous update or post to the message thread.
    void downloadWaiting (Product*) override;
    void downloadInvalid (Product*) override;
    void downloadCancelled (Product*) override;
    void downloadPostponed (Product*) override;
    void downloadStarted (Product*) override;
    void downloadFinished (Product*, bool success, int httpStatus) override;
    void installFailed (Product*, DownloadAndInstallThread::Failure) override;
    void uninstallFailed (Product*, const juce::String& reason) override;

    // Message thread: a failure is told.
    void installerEnded (Product*, int exitStatus) override;
    void uninstallerEnded (Product*, int exitStatus) override;

    // Message thread: an install refused while an installer that an earlier
    // run of the program started still runs is told.
    void installRefused (Product*) override;

    // juce::ValueTree::Listener, message thread: the user settings.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // juce::AsyncUpdater, message thread: the buttons, then the view.
    void handleAsyncUpdate() override;

private:
    // AccountAndLicenseManager::Listener, on the logout worker (or on the
    // thread of an automatic login that finds nothing remembered): what was
    // told of the list goes with it.
    void loggedOut() override;

    /** Fetches the catalogue off the message thread; a request made while
        one runs is served by it going round again.
    */
    class RefreshWorker : private juce::Thread
    {
    public:
        explicit RefreshWorker (Manager& manager);
        ~RefreshWorker() override;

        /** Any thread. */
        void request();

    private:
        void run() override;

        Manager& manager;
        ApiManager::Cancellation cancellation;   // cut at destruction
        std::atomic<bool> pending { false };
        juce::WaitableEvent wakeUp;
        std::once_flag started;

        JUCE_DECLARE_NON_COPYABLE (RefreshWorker)
    };

    /** Ends a build in progress when anyone empties the list (the main
        component does when the backend goes away). Message thread.
    */
    class ListWatch : public CV_ListPanel::ContentListener
    {
    public:
        explicit ListWatch (CVQ_MainViewController& o) : owner (o) {}
        void cleared (CV_ListPanel&) override       { owner.stopBuilding(); }

    private:
        CVQ_MainViewController& owner;

        JUCE_DECLARE_NON_COPYABLE (ListWatch)
    };

    /** One line of the list to come: a family header, or a product's row. */
    struct Entry
    {
        juce::String title;         // a header's title
        int sortKey = 0;            // a header's key
        int unknownFamilyPlace = 0; // where its section comes among those of no known family, from 1; 0 for the others
        Product::Ptr product;       // a row's product; null for a header
    };

    /** Where a line's section sorts: the header's key or the product's family
        ordering, then its place among the sections of no known family.
    */
    using Place = std::pair<int, int>;

    void rebuildProductList();
    void addPendingRows();
    void finishBuilding();
    void stopBuilding();
    void addProduct (Product* newProduct);
    void updateButtons();
    void updateInstallAllButton();
    void showProductOptions (CVQ_ProductRow& row, Product::Ptr product);
    void showInvalidDownloadMessage (const juce::String& productName);
    void showInstallFailure (const juce::String& productName, DownloadAndInstallThread::Failure failure);
    void showRunFailure (const juce::String& program, const juce::String& productName, int exitStatus);
    void showUninstallFailure (const juce::String& productName, const juce::String& reason);
    void showErrorBox (const juce::String& message);
    bool isWelcomePageDue() const;
    void showWelcomePage();
    bool isQueueable (Product& product, bool excludeFree) const;
    bool isDownloading() const;

    /** Three-way order of two lines of the list: -1 first before second, 1 after, 0 equal. */
    static int compareEntries (const Entry& first, const Entry& second);
    static CVQ_ProductRow::Phase rowPhaseOf (DownloadAndInstallThread::Phase downloadPhase);
    static int familyOrderingOf (const Product& product);
    static Place placeOf (const Entry& entry);
    static bool isInstalled (const Product& product);

    CVQ_MainView& view;
    CV_PageFrame& pageFrame;
    CV_NavigationInstructions& navigation;
    Manager& manager;
    CV_GraphicThemes& themes;
    CV_CalloutPresenter& presenter;
    juce::ValueTree userSettings;

    // The failure messages, shown one at a time over whatever page is up.
    // What was told of the list is dropped with it at a logout; what became
    // of installs stays (see the header comment).
    CV_MessageBoxQueue messageBoxes { presenter, themes };
    CV_MessageBoxQueue listMessages { presenter, themes };

    // Made on the message thread; download threads take copies of it.
    juce::WeakReference<CVQ_MainViewController> selfReference;

    // The list being built, message thread only. A slice posted for an
    // earlier build finds another generation and does nothing.
    std::vector<Entry> pendingEntries;
    size_t nextEntry = 0;
    bool building = false;
    juce::uint32 buildGeneration = 0;
    juce::String productToShow;     // asked for while the list was being built

    // How much of each download was done when the controller last emptied
    // the list, by product id: the next build's row of a download that still
    // runs starts from there, not from nothing. Message thread.
    std::map<int, float> carriedProgress;

    ListWatch listWatch { *this };
    RefreshWorker refreshWorker { manager };

    JUCE_DECLARE_WEAK_REFERENCEABLE (CVQ_MainViewController)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_MainViewController)
};
