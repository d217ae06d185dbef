/*
 * A row shows one product: its details panel, its badges, its install, cancel, upgrade and options
 * buttons and a spinner, and it follows the product's download, install or uninstall through a
 * small phase machine. Installer reports may come on any thread. The listener methods filter them
 * by product id and queue them under a lock. The message thread applies them in order in
 * handleAsyncUpdate and then refreshes the row. Because the installer's own reports can come out
 * of order, apply() accepts early starts and ends, and expectLateWaiting drops a waiting report
 * that comes after them. The end of an installer or uninstaller run is learnt by polling callbacks
 * that the owner supplies, and refresh() then sets visibility, caption, status and colours and
 * lays the row out again.
 */
#include "CVQ_ProductRow.h"

#include "CV_Accessibility.h"
#include "CV_ButtonBusyState.h"
#include "CV_Constants.h"
#include "CV_Icons.h"
#include "CV_LookAndFeel.h"
#include "ProcessLauncher.h"

// A row may be built without a product. It then has empty accessibility names, listens to nothing,
// and only its colours and layout are refreshed.
CVQ_ProductRow::CVQ_ProductRow (Product::Ptr productToShow, CV_GraphicThemes& registry)
    : CV_Component ({}, registry),
      detailsPanel (productToShow, registry),
      optionsButton (CV_Icons::createDotsIcon(), 0.4f, "Options Button"),
      installButton ("INSTALL", "Download And Install Product Button"),
      upgradeButton ("UPGRADE", "Upgrade Button"),
      cancelButton ("CANCEL", "Cancel Button"),
      spinner (CV_Icons::createSpinnerIcon(), 0.3f, juce::Colour (0xff000000), registry),
      discontinuedLabel ("DISCONTINUED", juce::Colour (Colours::discontinuedBadge), registry),
      freeLabel ("FREE", juce::Colour (Colours::freeBadge), registry),
      product (std::move (productToShow))
{
    JUCE_ASSERT_MESSAGE_THREAD

    optionsButton.setCircular();

    // With no product the name is empty, so the accessibility labels below read as their fixed
    // prefixes alone.
    const auto name = product != nullptr ? product->getName() : juce::String();

    CV_setAccessibility (*this, true, product != nullptr ? product->getNameVersionAndDescription() : juce::String());
    CV_setAccessibility (optionsButton, true, "Options for " + name);
    CV_setAccessibility (installButton, true, "Download and Install " + name);
    CV_setAccessibility (cancelButton, true, "Stop Download of " + name);
    CV_setAccessibility (upgradeButton, true, "Show upgrade for " + name);
    CV_setAccessibility (detailsPanel, false, {});
    CV_setAccessibility (discontinuedLabel, false, {});
    CV_setAccessibility (freeLabel, false, {});
    CV_setAccessibility (spinner, false, {});

    // These work as plain push buttons, so a click does not leave them toggled on.
    installButton.setClickingTogglesState (false);
    upgradeButton.setClickingTogglesState (false);
    cancelButton.setClickingTogglesState (false);

    // The portal's own page, through the platform's link opener (no shell).
    upgradeButton.onClick = [] { platform::ProcessLauncher::openUrl (WebLinks::customerPortalUrl()); };

    // The badges are laid out over the row's full width in resized(), so they overlap the details
    // panel and must stay above it.
    discontinuedLabel.setAlwaysOnTop (true);
    freeLabel.setAlwaysOnTop (true);

    // A change to the product object reaches changeListenerCallback, which schedules an
    // asynchronous refresh.
    if (product != nullptr)
        product->addChangeListener (this);

    // Sets the buttons, status and colours before any report has arrived.
    refresh();
}

CVQ_ProductRow::~CVQ_ProductRow()
{
    // First: the owner takes the row off the installer's listeners, which
    // also waits for a report that a worker is delivering right now.
    if (onDestroy != nullptr)
        onDestroy();

    // Stops the polls and any posted update, so that no timer or async callback can reach a row
    // that is being destroyed.
    stopTimer (installPoll);
    stopTimer (uninstallPoll);
    cancelPendingUpdate();

    // After this the product no longer calls back into the destroyed row.
    if (product != nullptr)
        product->removeChangeListener (this);
}

int CVQ_ProductRow::getProductId() const noexcept
{
    // Returns -1 for a row that has no product.
    return product != nullptr ? product->getId() : -1;
}

//==============================================================================
bool CVQ_ProductRow::isForThisProduct (const Product* p) const noexcept
{
    // By id: a refresh replaces the product objects, not the downloads.
    return p != nullptr && product != nullptr && p->getId() == product->getId();
}

void CVQ_ProductRow::queueReport (Report report)
{
    {
        const juce::ScopedLock sl (reportLock);

        // A burst of progress reports needs only its latest figure.
        if (report.kind == Report::Kind::progress && ! pendingReports.empty()
             && pendingReports.back().kind == Report::Kind::progress)
            pendingReports.back() = report;
        else
            pendingReports.push_back (report);
    }

    triggerAsyncUpdate();
}

// Each listener method drops reports of other products and only queues. Nothing here touches
// components, since these methods may run off the message thread.
void CVQ_ProductRow::downloadWaiting (Product* p)
{
    if (isForThisProduct (p))
        queueReport ({ Report::Kind::waiting });
}

void CVQ_ProductRow::downloadPostponed (Product* p)
{
    if (isForThisProduct (p))
        queueReport ({ Report::Kind::postponed });
}

void CVQ_ProductRow::downloadInvalid (Product* p)
{
    if (isForThisProduct (p))
        queueReport ({ Report::Kind::invalid });
}

void CVQ_ProductRow::downloadCancelled (Product* p)
{
    if (isForThisProduct (p))
        queueReport ({ Report::Kind::cancelled });
}

void CVQ_ProductRow::downloadStarted (Product* p)
{
    if (isForThisProduct (p))
        queueReport ({ Report::Kind::started });
}

// Only success matters to the row; the HTTP status is not used.
void CVQ_ProductRow::downloadFinished (Product* p, bool success, int)
{
    if (isForThisProduct (p))
        queueReport ({ Report::Kind::finished, success });
}

void CVQ_ProductRow::downloadProgress (Product* p, float progress, int)
{
    if (isForThisProduct (p))
        queueReport ({ Report::Kind::progress, false, progress });
}

void CVQ_ProductRow::installationStarted (Product* p)
{
    if (isForThisProduct (p))
        queueReport ({ Report::Kind::installStarted });
}

void CVQ_ProductRow::installationFinished (Product* p)
{
    if (isForThisProduct (p))
        queueReport ({ Report::Kind::installFinished });
}

void CVQ_ProductRow::uninstallationStarted (Product* p)
{
    if (isForThisProduct (p))
        queueReport ({ Report::Kind::uninstallStarted });
}

void CVQ_ProductRow::uninstallationFinished (Product* p)
{
    if (isForThisProduct (p))
        queueReport ({ Report::Kind::uninstallFinished });
}

// Busy changes go through the same queue, so they are applied in order with the installer's
// reports and always on the message thread.
void CVQ_ProductRow::setBusy (bool shouldBeBusy)
{
    queueReport ({ shouldBeBusy ? Report::Kind::busyOn : Report::Kind::busyOff });
}

//==============================================================================
void CVQ_ProductRow::handleAsyncUpdate()
{
    applyPendingReports();
    refresh();
}

// Each report is popped under the lock, and the lock is released before apply(), so workers can
// keep queueing while a report is being applied. The loop ends once the queue is empty.
void CVQ_ProductRow::applyPendingReports()
{
    // Applies the reports without refreshing: the callers refresh.
    JUCE_ASSERT_MESSAGE_THREAD

    for (;;)
    {
        // The kind is only a placeholder; the report is overwritten before use.
        Report next { Report::Kind::waiting };

        {
            const juce::ScopedLock sl (reportLock);

            if (pendingReports.empty())
                return;

            next = pendingReports.front();
            pendingReports.pop_front();
        }

        apply (next);
    }
}

void CVQ_ProductRow::apply (const Report& report)
{
    using Kind = Report::Kind;

    // The installer posts downloadWaiting to the message thread when it
    // queues a download and starts the download's thread at once, so the
    // thread's first reports (even its end) may come before it. A download
    // therefore also begins with its start, and a waiting report that comes
    // after reports of its own download is dropped. Only progress reports
    // can straggle in after a download's end; they fit no phase but
    // Downloading.
    const auto transferring = phase == Phase::downloading || phase == Phase::downloadEnded;
    // The phases in which an invalid or cancelled download ends the row's work.
    const auto downloadRuns = transferring || phase == Phase::waiting;

    auto markEarly = [this] { expectLateWaiting(); };

    switch (report.kind)
    {
        // A waiting report seen during a transfer belongs to that transfer and changes nothing.
        case Kind::waiting:
            if (transferring)
                return;

            if (lateWaitingPossible)
            {
                lateWaitingPossible = false;
                return;
            }

            enterWaiting();
            return;

        case Kind::postponed:
            // A transfer that waits for the backend is waiting again, to be
            // cancelled as any; its host's answer starts it once more.
            if (phase == Phase::downloading)
                enterWaiting();

            return;

        // An invalid or cancelled report while nothing runs is a download that ended before its
        // waiting report was applied, so that waiting report must be dropped when it comes.
        case Kind::invalid:
        case Kind::cancelled:
            if (downloadRuns)
                enterIdle();
            else
                markEarly();

            return;

        // Started from idle (or from an installer run, whose poll beginDownload stops) means the
        // waiting report has not been seen yet. Coming from waiting is the normal order.
        case Kind::started:
            if (transferring)
                return;

            if (phase != Phase::waiting)
                markEarly();

            enterDownloading();
            return;

        // Example cases: waiting or downloading with a failure goes to idle; waiting or
        // downloading with success goes to downloadEnded; idle with a failure stays idle but is
        // marked early; idle with success goes to downloadEnded as a busy download; any other
        // phase is a repeat and is ignored.
        case Kind::finished:
            if (phase == Phase::waiting || phase == Phase::downloading)
            {
                if (! report.success)
                {
                    // Nothing will be installed: the download has given its slot back.
                    enterIdle();
                    return;
                }
            }
            else if (phase == Phase::idle && ! report.success)
            {
                markEarly();
                return;
            }
            else if (phase == Phase::idle)
            {
                markEarly();

                // A download that ran before this row was built: its installation follows.
                beginDownload();
                statusText = "Updating...";
                applyBusy (true);
            }
            else
            {
                return;
            }

            // Shared tail: the progress bar and the waiting look are cleared, and the row waits
            // for installStarted or installFinished.
            waiting = false;
            detailsPanel.setUpdatingFlag (false, 0.0f, false);
            phase = Phase::downloadEnded;
            return;

        // Progress that straggles in after the download's end, or that comes for a row not
        // downloading, is ignored.
        case Kind::progress:
            if (phase != Phase::downloading)
                return;

            waiting = false;
            downloadShare = report.progress;
            detailsPanel.setUpdatingFlag (true, report.progress, false);
            return;

        // From idle this is an installer started for a download whose end the row never saw. From
        // installing or uninstalling it is ignored.
        case Kind::installStarted:
            if (phase != Phase::downloadEnded && phase != Phase::idle)
                return;

            if (phase == Phase::idle)
                markEarly();

            enterInstallerRun (Phase::installing);
            return;

        case Kind::installFinished:
            // Also when no installer could be started after the download.
            if (phase == Phase::installing || phase == Phase::downloadEnded)
                enterIdle();

            return;

        // An uninstall report is accepted only from idle, so one that comes during a download or
        // install leaves the row as it is.
        case Kind::uninstallStarted:
            if (phase != Phase::idle)
                return;

            enterInstallerRun (Phase::uninstalling);
            return;

        case Kind::uninstallFinished:
            // Also when no uninstaller could be started.
            if (phase == Phase::uninstalling)
                enterIdle();

            return;

        // busyOn and busyOff change only the busy look, never the phase.
        case Kind::busyOn:
            applyBusy (true);
            return;

        case Kind::busyOff:
            applyBusy (false);
            return;
    }
}

void CVQ_ProductRow::expectLateWaiting()
{
    // A report of a download the row has not seen queued. If the download
    // was queued just now, its waiting report was posted before its thread
    // started, so it is ahead of this call in the message queue: once this
    // call runs, that report has reached the row, or there is none.
    if (lateWaitingPossible)
        return;

    // One check is pending at a time; further early reports before it runs add no second callback.
    lateWaitingPossible = true;

    // The SafePointer lets the callback do nothing when the row was deleted before it ran.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<CVQ_ProductRow> (this)]
    {
        if (auto* row = safeThis.getComponent())
        {
            // Drains the queue first, so a waiting report that was ahead in the message queue is
            // applied (and dropped) while the flag is still set. applyPendingReports does not
            // refresh, hence the triggerAsyncUpdate after it.
            row->applyPendingReports();
            row->lateWaitingPossible = false;
            row->triggerAsyncUpdate();
        }
    });
}

// Called by the owner with the phase that the row's predecessor was in. progress is used only for
// downloading.
void CVQ_ProductRow::resume (Phase previous, float progress)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A report the row has applied already knows better.
    if (product == nullptr || phase != Phase::idle)
        return;

    switch (previous)
    {
        case Phase::idle:           return;
        case Phase::waiting:        enterWaiting(); break;
        case Phase::downloading:    enterDownloading (progress); break;

        // The download's end was seen, the start of its installer perhaps
        // not: either way what comes next is the installation's end (a
        // failed start, or the installer's end), or the poll's answer.
        case Phase::downloadEnded:
        // downloadEnded falls through and resumes as installing, with its poll started.
        case Phase::installing:     enterInstallerRun (Phase::installing); break;
        case Phase::uninstalling:   enterInstallerRun (Phase::uninstalling); break;
    }

    // None of the enter functions refreshes, so the row is refreshed here.
    refresh();
}

void CVQ_ProductRow::enterWaiting()
{
    // Stops any installer poll first, so a queued download takes over a row that was installing.
    beginDownload();
    statusText = "Waiting...";
    waiting = true;
    applyBusy (true);
    detailsPanel.setUpdatingFlag (false, 0.0f, true);
    phase = Phase::waiting;
}

void CVQ_ProductRow::enterDownloading (float progress)
{
    beginDownload();
    waiting = false;
    statusText = "Updating...";
    applyBusy (true);
    downloadShare = progress;
    detailsPanel.setUpdatingFlag (true, progress, false);
    phase = Phase::downloading;
}

// Shared by installs and uninstalls. Only the status text and the poll that is started differ, and
// the poll later reports the end through timerCallback.
void CVQ_ProductRow::enterInstallerRun (Phase run)
{
    jassert (run == Phase::installing || run == Phase::uninstalling);
    const auto installs = run == Phase::installing;

    installing = true;
    statusText = installs ? "Installing..." : "Uninstalling...";
    applyBusy (true);
    detailsPanel.setInstallingFlag (true, -1.0f);
    startTimer (installs ? installPoll : uninstallPoll, pollIntervalMs);
    phase = run;
}

void CVQ_ProductRow::beginDownload()
{
    // Queued again while an installer or uninstaller runs (Install All, for
    // instance): the new download takes the row over.
    stopTimer (installPoll);
    stopTimer (uninstallPoll);

    if (installing)
    {
        installing = false;
        detailsPanel.setInstallingFlag (false, -1.0f);
    }
}

// The single way back to idle, used for failures, cancels and finished runs alike. It clears every
// flag and stops both polls.
void CVQ_ProductRow::enterIdle()
{
    stopTimer (installPoll);
    stopTimer (uninstallPoll);
    waiting = false;
    installing = false;
    detailsPanel.setUpdatingFlag (false, 0.0f, false);
    detailsPanel.setInstallingFlag (false, -1.0f);
    applyBusy (false);
    phase = Phase::idle;
}

// The install button's busy state is changed only on a transition, so repeated busyOn reports do
// not reapply it. The flag and the spinner are set on every call.
void CVQ_ProductRow::applyBusy (bool shouldBeBusy)
{
    if (shouldBeBusy != busy)
    {
        if (shouldBeBusy)
            CV_setButtonBusy (installButton);
        else
            CV_setButtonIdle (installButton);
    }

    // Whoever applies the reports refreshes the row afterwards.
    busy = shouldBeBusy;
    spinner.setSpinning (shouldBeBusy);
}

//==============================================================================
void CVQ_ProductRow::setPollInterval (int milliseconds)
{
    JUCE_ASSERT_MESSAGE_THREAD

    pollIntervalMs = juce::jmax (1, milliseconds);

    for (auto id : { installPoll, uninstallPoll })
        if (isTimerRunning (id))
            startTimer (id, pollIntervalMs);
}

// Each tick asks the owner's callback. Once the answer is true, the poll stops and the end goes
// through the same listener method as an installer report, so it is queued and applied
// asynchronously. With no product, the id check drops it.
void CVQ_ProductRow::timerCallback (int timerID)
{
    if (timerID == installPoll)
    {
        if (isInstallationFinished != nullptr && isInstallationFinished())
        {
            stopTimer (installPoll);
            installationFinished (product.get());
        }
    }
    else if (timerID == uninstallPoll)
    {
        if (isUninstallationFinished != nullptr && isUninstallationFinished())
        {
            stopTimer (uninstallPoll);
            uninstallationFinished (product.get());
        }
    }
}

void CVQ_ProductRow::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A change to the product also drains any pending reports, because handleAsyncUpdate applies
    // them before refreshing.
    if (product != nullptr && source == product.get())
        triggerAsyncUpdate();
}

//==============================================================================
void CVQ_ProductRow::refresh()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (product != nullptr)
    {
        // Visibility comes first because updateStatus reads busy, and updateColours reads the
        // status colour that updateStatus sets.
        updateVisibility();
        updateInstallCaption();
        updateStatus();

        setComponentsVisible (product->isDiscontinued(), { &discontinuedLabel });
        setComponentsVisible (product->isFree(), { &freeLabel });

        // In JUCE, lower explicit orders are visited first, so keyboard focus goes upgrade,
        // cancel, install, then options.
        optionsButton.setExplicitFocusOrder (100);
        installButton.setExplicitFocusOrder (98);
        cancelButton.setExplicitFocusOrder (97);
        upgradeButton.setExplicitFocusOrder (96);
    }

    updateColours();

    // Layout is redone because the set of components shown may have changed.
    resized();
    repaint();
}

void CVQ_ProductRow::themeChanged (CV_GraphicThemes& registry, CV_GraphicThemes::Theme* newTheme)
{
    updateColours();
    CV_Component::themeChanged (registry, newTheme);
}

void CVQ_ProductRow::updateVisibility()
{
    const auto status = product->getInstallStatus();

    // Example: while installing, the spinner shows and the options, install and cancel buttons are
    // hidden. While waiting or downloading, cancel shows in place of install.
    const std::vector<std::pair<juce::Component*, bool>> table
    {
        { &optionsButton, ! busy },
        { &detailsPanel,  true },
        { &spinner,       busy },
        { &upgradeButton, status == Product::InstallStatus::discontinued && ! product->isUpgraded() },
        { &installButton, ! busy && product->canBeInstalled() },
        { &cancelButton,  (waiting || busy) && ! installing },
    };

    for (const auto& [component, shown] : table)
        setComponentsVisible (shown, { component });
}

void CVQ_ProductRow::updateInstallCaption()
{
    switch (product->getInstallStatus())
    {
        case Product::InstallStatus::updateAvailable:   installButton.setButtonText ("UPDATE"); break;
        case Product::InstallStatus::notInstalled:      installButton.setButtonText ("INSTALL"); break;
        case Product::InstallStatus::newerInstalled:    installButton.setButtonText ("OFFICIAL\nRELEASE"); break;
        // An up-to-date product gets no caption.
        case Product::InstallStatus::upToDate:          installButton.setButtonText ({}); break;
        case Product::InstallStatus::discontinued:      installButton.setButtonText ("UPDATE"); break;
    }
}

void CVQ_ProductRow::updateStatus()
{
    auto setStatus = [this] (const juce::String& text, juce::uint32 colour)
    {
        statusText = text;
        statusColour = juce::Colour (colour);
    };

    // Priority: upgraded, then discontinued, then busy, then the install status. While busy only
    // the colour changes, and the text set by the enter functions stays. A discontinued install
    // status keeps the previous text.
    if (product->isUpgraded())
        setStatus ("Upgraded", Colours::upToDate);
    else if (product->isDiscontinued())
        setStatus ("Upgrade Available!", Colours::upgradeAvailable);
    else if (busy)
        statusColour = juce::Colour (Colours::busy);
    else
        switch (product->getInstallStatus())
        {
            case Product::InstallStatus::upToDate:          setStatus ("Up To Date", Colours::upToDate); break;
            case Product::InstallStatus::updateAvailable:   setStatus ("Update Available", Colours::updateAvailable); break;
            case Product::InstallStatus::notInstalled:      setStatus ("Ready To Install", Colours::readyToInstall); break;
            case Product::InstallStatus::newerInstalled:    setStatus ("Beta", Colours::newerInstalled); break;
            case Product::InstallStatus::discontinued:      break;
        }
}

void CVQ_ProductRow::updateColours()
{
    // The install and upgrade buttons take the status colour; the cancel button always takes the
    // theme's error colour.
    spinner.setColour (themes.getColour (ThemeIds::labelMainColour));

    auto paintButton = [] (juce::Button& button, juce::Colour background, juce::Colour text)
    {
        button.setColour (CV_LookAndFeel::toggleButtonOnBackgroundColourId, background);
        button.setColour (CV_LookAndFeel::toggleButtonOffBackgroundColourId, background);
        button.setColour (CV_LookAndFeel::toggleButtonOutlineColourId, background);
        button.setColour (CV_LookAndFeel::toggleButtonOnTextColourId, text);
        button.setColour (CV_LookAndFeel::toggleButtonOffTextColourId, text);
    };

    // Black reads better than white only on the amber of "Ready To Install".
    const auto statusTextColour = statusColour == juce::Colour (Colours::readyToInstall)
                                    ? statusColour.contrasting (1.0f)
                                    : juce::Colour (0xffffffff);

    paintButton (installButton, statusColour, statusTextColour);
    paintButton (upgradeButton, statusColour, statusTextColour);
    paintButton (cancelButton, themes.getColour (ThemeIds::labelErrorColour), juce::Colour (0xffffffff));

    // The details panel shows the same status text and colour as the buttons.
    detailsPanel.setStatusText (statusText);
    detailsPanel.setStatusColour (statusColour);
}

//==============================================================================
void CVQ_ProductRow::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // Example with width 500 and height 100: the area is 480 by 76 at (10,12). The details panel
    // takes 336, and after a 10-pixel gap 134 remain. The options side takes 53, and after another
    // gap 71 remain. Each button would be 91 wide, so the first gets 71 and the rest get 0.
    // Heights above 100 do not enlarge the controls.
    juce::Rectangle<int> area (10, 12, juce::jmax (0, w - 20), juce::jmax (0, juce::jmin (h, 100) - 24));
    const auto workHeight = area.getHeight();

    if (detailsPanel.getParentComponent() == this)
    {
        const auto width = area.getWidth();
        detailsPanel.setBounds (area.removeFromLeft (juce::jmin (width, (int) ((float) width * 0.7f))));
        area.removeFromLeft (juce::jmin (10, area.getWidth()));
    }

    const auto sideWidth = juce::jmin ((int) ((float) workHeight * 0.7f), area.getWidth());
    const auto side = area.removeFromRight (sideWidth);

    // The options button and the spinner share the same square on the right; the spinner gets it
    // only while the row is busy.
    if (optionsButton.getParentComponent() == this)
        optionsButton.setBounds (side);
    else if (busy && spinner.getParentComponent() == this)
        spinner.setBounds (side);

    area.removeFromRight (juce::jmin (10, area.getWidth()));

    juce::Rectangle<int> strip (area.getX(), area.getY() + 12, area.getWidth(), juce::jmax (0, area.getHeight() - 24));
    const auto buttonWidth = (int) ((float) workHeight * 1.2f);

    // Buttons are placed from the right: install first, then cancel, then upgrade to their left,
    // with 10-pixel gaps. Only children of this row are placed.
    for (auto* button : { static_cast<juce::Component*> (&installButton), static_cast<juce::Component*> (&cancelButton),
                          static_cast<juce::Component*> (&upgradeButton) })
    {
        if (button->getParentComponent() != this)
            continue;

        button->setBounds (strip.removeFromRight (juce::jmin (buttonWidth, strip.getWidth())));
        strip.removeFromRight (juce::jmin (10, strip.getWidth()));
    }

    // Badges are stacked upward from the bottom of a full-width column: each is 20 high with 4
    // pixels between them, and the discontinued badge is lowest.
    auto column = juce::Rectangle<int> (0, 8, w, juce::jmax (0, h - 16));

    for (auto* badge : { &discontinuedLabel, &freeLabel })
    {
        if (badge->getParentComponent() != this)
            continue;

        badge->setBounds (column.removeFromBottom (juce::jmin (20, column.getHeight())));
        column.removeFromBottom (juce::jmin (4, column.getHeight()));
    }
}

void CVQ_ProductRow::paint (juce::Graphics& g)
{
    // The row paints only its background; the children draw everything else.
    g.fillAll (themes.getColour (ThemeIds::textEditorBackgroundColour));
}
