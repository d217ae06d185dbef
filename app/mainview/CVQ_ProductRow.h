/*
    One row of the product list: a product's picture, name, version,
    description and install status, with the buttons that suit its state
    (install or update, cancel a download, upgrade, options), following the
    product's download, installation and uninstallation while they run.

    The row never starts an operation itself: its owner (the main view's
    controller) sets the buttons' onClick and the callbacks below. What the
    owner must provide:
      - onDestroy: called first by the destructor; the owner removes the row
        from ProductsInstallerManager's listeners there (the installer
        manager's removeListener waits for a report in progress, so no
        worker reaches the row afterwards).
      - isInstallationFinished: asked on the message thread every 2000 ms
        while the product's installer runs. Re-read the product's version
        file and answer true once the product is up to date (the end of the
        installer ends the poll in any case).
      - isUninstallationFinished: the same while its uninstaller runs;
        answer true once the product is not installed.
    An empty callback is skipped (a poll without its query keeps polling).

    The row holds its product by reference count and registers itself as
    the product's change listener for its whole life. Installer reports name
    a product by object; the row takes every report for a product with its
    own product's id, so that a download queued from an earlier catalogue
    still reaches the row of the same product after a refresh.

    Reports arrive on worker threads. Each is queued under a lock and
    applied on the message thread in the order the reports came in; a
    report that does not fit the row's phase is dropped (a late progress
    after a cancel, for instance). The installer posts downloadWaiting to
    the message thread while the download's thread already runs, so a
    download may report its start, or even its end, before it is reported
    waiting: a download also begins with its start, and a waiting report
    that comes after reports of its own download is dropped.

    An installer or uninstaller that has been started reports once more,
    when it has ended (installationFinished, uninstallationFinished): the
    row then leaves its busy state and shows what the product's version
    file says, whatever the polls found so far.

    A row built while its product is busy (a list rebuilt meanwhile, or an
    installer that an earlier run of the program started still running) has
    missed the reports so far: its owner tells it where the row it replaces
    stood, or that an installer runs (resume). Without that, the row follows a download from its next
    report on, except progress, which fits no phase but Downloading.
*/
#pragma once

#include "CVQ_DetailsPanel.h"
#include "CVQ_ExtraLabel.h"
#include "CV_Component.h"
#include "CV_DownloadButton.h"
#include "CV_IconButton.h"
#include "CV_IconComponent.h"
#include "CV_ToggleButton.h"
#include "ProductsInstallerManager.h"

#include <deque>

class CVQ_ProductRow : public CV_Component,
                       public juce::ChangeListener,
                       public ProductsInstallerManager::Listener,
                       private juce::AsyncUpdater,
                       private juce::MultiTimer
{
public:
    using DetailsPanel = CVQ_DetailsPanel;
    using ExtraLabel = CVQ_ExtraLabel;

    /** Where the row stands in its product's operations. */
    enum class Phase
    {
        idle,           // nothing running
        waiting,        // queued, or asking for its link
        downloading,    // the archive is being downloaded
        downloadEnded,  // downloaded; the installer is being unpacked and started
        installing,     // the installer runs; polled
        uninstalling    // the uninstaller runs; polled
    };

    /** Timer ids of the two completion polls. */
    enum PollTimer
    {
        installPoll = 0,
        uninstallPoll = 1
    };

    static constexpr int defaultPollIntervalMs = 2000;

    /** The row's colours (ARGB). */
    struct Colours
    {
        static constexpr juce::uint32 discontinuedBadge = 0xffb83f39;
        static constexpr juce::uint32 freeBadge         = 0xff68196e;
        static constexpr juce::uint32 upToDate          = 0xff5abb21;   // also "Upgraded"
        static constexpr juce::uint32 updateAvailable   = 0xfffc0d1b;
        static constexpr juce::uint32 readyToInstall    = 0xffeaac3b;
        static constexpr juce::uint32 upgradeAvailable  = 0xfffa7222;
        static constexpr juce::uint32 newerInstalled    = 0xff0000ff;   // "Beta"
        static constexpr juce::uint32 busy              = 0xffeaac3b;
    };

    /** The product may be null (an empty row). Ends with refresh(). Message thread. */
    CVQ_ProductRow (Product::Ptr product, CV_GraphicThemes& themes);

    /** Calls onDestroy first, then stops the polls and unregisters from the product. */
    ~CVQ_ProductRow() override;

    //==============================================================================
    Product* getProduct() const noexcept                { return product.get(); }
    const Product::Ptr& getProductPtr() const noexcept  { return product; }
    /** The product's id, -1 without a product. */
    int getProductId() const noexcept;

    //==============================================================================
    /** Recomputes the whole appearance from the product and the row's state.
        Message thread.
    */
    void refresh() override;

    /** Switches the busy state; any thread (off the message thread it is
        applied there, in order with the installer reports).
    */
    void setBusy (bool shouldBeBusy);

    void resized() override;
    void paint (juce::Graphics&) override;

    /** Recolours the buttons and the spinner from the new theme, lays out and repaints. */
    void themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme) override;

    /** Message thread: a change of the row's product refreshes the row; any
        other source is ignored.
    */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    // ProductsInstallerManager::Listener. Called on the thread of the event
    // (downloadWaiting on the message thread, the download and unpacking
    // reports on the download's threads, the uninstall report on its thread,
    // a cancellation on the thread that cancels). Each only queues the report
    // for the message thread.
    void downloadWaiting (Product*) override;
    void downloadPostponed (Product*) override;
    void downloadInvalid (Product*) override;
    void downloadCancelled (Product*) override;
    void downloadStarted (Product*) override;
    void downloadFinished (Product*, bool success, int httpStatus) override;
    void downloadProgress (Product*, float progress, int httpStatus) override;
    void installationStarted (Product*) override;
    void installationFinished (Product*) override;
    void uninstallationStarted (Product*) override;
    void uninstallationFinished (Product*) override;

    //==============================================================================
    /** Period of both completion polls; for tests. Message thread. */
    void setPollInterval (int milliseconds);
    int getPollInterval() const noexcept                { return pollIntervalMs; }
    bool isPolling (PollTimer timer) const              { return isTimerRunning ((int) timer); }

    /** Applies every report still queued, without refreshing; message
        thread. The row does this itself, and refreshes, shortly after each
        report.
    */
    void applyPendingReports();

    /** Takes over the phase of the row this one replaces, on a row that has
        applied no report yet: Waiting or Downloading as they were (a
        download with the share of it done so far), an ended download or a
        running installer as Installing, an uninstaller as Uninstalling,
        each with its poll (the owner passes each only while the installer
        still has that work under way). Refreshes. Message thread.
    */
    void resume (Phase previous, float downloadProgress = 0.0f);

    // The row's state, message thread.
    Phase getPhase() const noexcept                     { return phase; }

    /** The share of the download done, from 0 to 1, while Downloading. */
    float getDownloadProgress() const noexcept          { return downloadShare; }
    bool isBusy() const noexcept                        { return busy; }
    bool isWaiting() const noexcept                     { return waiting; }
    bool isInstalling() const noexcept                  { return installing; }
    juce::String getStatusText() const                  { return statusText; }
    juce::Colour getStatusColour() const noexcept       { return statusColour; }

    //==============================================================================
    // The row's widgets. The owner sets the onClick of optionsButton,
    // installButton and cancelButton; the row sets upgradeButton's itself
    // (it opens the customer portal).
    DetailsPanel detailsPanel;
    CV_IconButton optionsButton;
    CV_DownloadButton installButton;
    CV_ToggleButton upgradeButton;
    CV_ToggleButton cancelButton;
    CV_IconComponent spinner;

    /** See the class comment. */
    std::function<void()> onDestroy;
    std::function<bool()> isInstallationFinished;
    std::function<bool()> isUninstallationFinished;

    ExtraLabel discontinuedLabel;
    ExtraLabel freeLabel;

private:
    struct Report
    {
        enum class Kind
        {
            waiting, postponed, invalid, cancelled, started, finished, progress,
            installStarted, installFinished, uninstallStarted, uninstallFinished,
            busyOn, busyOff
        };

        Kind kind;
        bool success = false;
        float progress = 0.0f;
    };

    bool isForThisProduct (const Product*) const noexcept;
    void queueReport (Report report);
    void apply (const Report& report);
    void applyBusy (bool shouldBeBusy);
    void expectLateWaiting();
    void beginDownload();
    void enterWaiting();
    void enterDownloading (float progress = 0.0f);
    void enterInstallerRun (Phase run);   // installing or uninstalling
    void enterIdle();
    void handleAsyncUpdate() override;
    void timerCallback (int timerID) override;

    void updateVisibility();
    void updateInstallCaption();
    void updateStatus();
    void updateColours();

    Product::Ptr product;
    int pollIntervalMs = defaultPollIntervalMs;
    Phase phase = Phase::idle;
    float downloadShare = 0.0f;
    bool busy = false;
    bool waiting = false;
    bool installing = false;
    juce::Colour statusColour { 0x00000000 };
    juce::String statusText;

    // Set from a report of a download the row had not seen queued until the
    // waiting report that may follow it has had time to arrive; message thread.
    bool lateWaitingPossible = false;

    juce::CriticalSection reportLock;
    std::deque<Report> pendingReports;              // guarded by reportLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVQ_ProductRow)
};
