/*
 * Tests CVQ_ProductRow, the row that shows one product's install state and follows its download,
 * installation and uninstallation. Each test builds a row with makeRow and feeds it reports with
 * deliver or send. It then lets the queued reports apply with settle or waitFor, and checks the
 * row's phase, status text and colour, which children are shown, and which poll runs. Table-driven
 * tests loop over cases under SCOPED_TRACE so that a failure names its case. Polls are sped up
 * with setPollInterval and steered through isInstallationFinished and isUninstallationFinished,
 * whose answers the tests flip to end a phase.
 */
#include "CVQ_ProductRow.h"
#include "CV_Constants.h"
#include "CV_LookAndFeel.h"
#include "ProductRowTestSupport.h"

#include <thread>

using namespace rowtest;
using Phase = CVQ_ProductRow::Phase;
using Status = Product::InstallStatus;

namespace
{
    // A child counts as shown only when it is attached directly to this parent and its own visible
    // flag is set. A child that was removed and one that was merely hidden both read as not shown,
    // so the checks cover either way of hiding.
    bool isShown (const juce::Component& parent, const juce::Component& child)
    {
        return child.getParentComponent() == &parent && child.isVisible();
    }

    // These read the off-state colours. findColour falls back to the look-and-feel when the button
    // has no colour of its own, so a match can also come from that fallback.
    juce::Colour buttonBackground (const juce::Button& b)  { return b.findColour (CV_LookAndFeel::toggleButtonOffBackgroundColourId); }
    juce::Colour buttonText (const juce::Button& b)        { return b.findColour (CV_LookAndFeel::toggleButtonOffTextColourId); }

    // A fixture built on the shared RowTestBase. It adds a row factory with a fixed size and a
    // helper that sends a batch of reports.
    class ProductRowTest : public RowTestBase
    {
    protected:
        // Every row gets a 1000 by 100 area, so the layout checks below can compare fixed
        // rectangles. The row settles before it is returned, so each test starts from an applied
        // state. product may be null, as the last tests show.
        std::unique_ptr<CVQ_ProductRow> makeRow (Product::Ptr product)
        {
            auto row = std::make_unique<CVQ_ProductRow> (product, *registry);
            row->setBounds (0, 0, 1000, 100);
            settle();
            return row;
        }

        // The reports go out in order for the row's own product, with one settle after the whole
        // batch. The checks therefore see the state after the last report, not each step in
        // between.
        void send (CVQ_ProductRow& row, std::initializer_list<Report> reports)
        {
            for (const auto& r : reports)
                deliver (row, row.getProduct(), r);

            settle();
        }
    };
}

//==============================================================================
TEST_F (ProductRowTest, IdleRowShowsStatusButtonsAndBadgesByInstallState)
{
    // One table row: the product as built (status, isFree, upgraded) and what the idle row must
    // show for it.
    struct Case
    {
        const char* name;
        Status status;
        bool isFree, upgraded;
        const char* statusText;
        juce::uint32 statusColour;
        const char* caption;
        bool install, upgrade, discontinuedBadge, freeBadge;
        juce::uint32 captionColour;
    };

    // Colours are ARGB words compared through juce::Colour, and a caption may contain a line
    // break. Only the discontinued cases show the upgrade button instead of the install button,
    // and upgraded hides it again. isFree changes only the free badge.
    const Case cases[] =
    {
        // name                          status                   free   upgr.  text                  colour      caption               inst.  upgr.  disc.  free   caption colour
        { "free, not installed",         Status::notInstalled,    true,  false, "Ready To Install",   0xffeaac3b, "INSTALL",            true,  false, false, true,  0xff000000 },
        { "owned, not installed",        Status::notInstalled,    false, false, "Ready To Install",   0xffeaac3b, "INSTALL",            true,  false, false, false, 0xff000000 },
        { "up to date",                  Status::upToDate,        false, false, "Up To Date",         0xff5abb21, "",                   false, false, false, false, 0xffffffff },
        { "update available",            Status::updateAvailable, false, false, "Update Available",   0xfffc0d1b, "UPDATE",             true,  false, false, false, 0xffffffff },
        { "newer build installed",       Status::newerInstalled,  false, false, "Beta",               0xff0000ff, "OFFICIAL\nRELEASE",  true,  false, false, false, 0xffffffff },
        { "discontinued",                Status::discontinued,    false, false, "Upgrade Available!", 0xfffa7222, "UPDATE",             false, true,  true,  false, 0xffffffff },
        { "discontinued, upgraded",      Status::discontinued,    false, true,  "Upgraded",           0xff5abb21, "UPDATE",             false, false, true,  false, 0xffffffff },
        { "discontinued and free",       Status::discontinued,    true,  false, "Upgrade Available!", 0xfffa7222, "UPDATE",             false, true,  true,  true,  0xffffffff },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RowProduct spec;
        spec.status = c.status;
        spec.isFree = c.isFree;
        spec.upgraded = c.upgraded;
        // A fresh row per case, so no state carries over from the case before.
        auto row = makeRow (makeProduct (spec));

        EXPECT_EQ (row->getPhase(), Phase::idle);
        EXPECT_EQ (row->getStatusText(), c.statusText);
        EXPECT_EQ (row->getStatusColour(), juce::Colour (c.statusColour));
        // The details panel mirrors the row's status text and colour exactly.
        EXPECT_EQ (row->detailsPanel.getStatusText(), c.statusText);
        EXPECT_EQ (row->detailsPanel.getStatusColour(), juce::Colour (c.statusColour));
        EXPECT_EQ (row->installButton.getButtonText(), c.caption);

        // The details panel and the options button are shown in every idle case; the cancel button
        // and the spinner are shown in none.
        EXPECT_TRUE (isShown (*row, row->detailsPanel));
        EXPECT_TRUE (isShown (*row, row->optionsButton));
        EXPECT_EQ (isShown (*row, row->installButton), c.install);
        EXPECT_EQ (isShown (*row, row->upgradeButton), c.upgrade);
        EXPECT_FALSE (isShown (*row, row->cancelButton));
        EXPECT_FALSE (isShown (*row, row->spinner));
        EXPECT_EQ (isShown (*row, row->discontinuedLabel), c.discontinuedBadge);
        EXPECT_EQ (isShown (*row, row->freeLabel), c.freeBadge);

        // The install and upgrade buttons wear the status colour.
        for (auto* button : { static_cast<juce::Button*> (&row->installButton), static_cast<juce::Button*> (&row->upgradeButton) })
        {
            EXPECT_EQ (buttonBackground (*button), juce::Colour (c.statusColour));
            EXPECT_EQ (button->findColour (CV_LookAndFeel::toggleButtonOnBackgroundColourId), juce::Colour (c.statusColour));
            EXPECT_EQ (button->findColour (CV_LookAndFeel::toggleButtonOutlineColourId), juce::Colour (c.statusColour));
            EXPECT_EQ (buttonText (*button), juce::Colour (c.captionColour));
            EXPECT_EQ (button->findColour (CV_LookAndFeel::toggleButtonOnTextColourId), juce::Colour (c.captionColour));
        }

        // While idle, the install button stays enabled even when hidden, and neither poll runs.
        EXPECT_TRUE (row->installButton.isEnabled());
        EXPECT_FALSE (row->isPolling (CVQ_ProductRow::installPoll));
        EXPECT_FALSE (row->isPolling (CVQ_ProductRow::uninstallPoll));
    }
}

TEST_F (ProductRowTest, WidgetsNamesAccessibilityAndFocusOrder)
{
    RowProduct spec;
    spec.name = "Alpha";
    spec.status = Status::discontinued;
    auto row = makeRow (makeProduct (spec));

    // The row itself has an empty name. Its accessible description is the product's combined name,
    // version and description.
    EXPECT_EQ (row->getName(), "");
    EXPECT_EQ (row->getDescription(), row->getProduct()->getNameVersionAndDescription());
    EXPECT_EQ (row->optionsButton.getName(), "Options Button");
    EXPECT_EQ (row->installButton.getName(), "Download And Install Product Button");
    EXPECT_EQ (row->upgradeButton.getName(), "Upgrade Button");
    EXPECT_EQ (row->cancelButton.getName(), "Cancel Button");
    // Each button description includes the product name, here Alpha, so rows for different
    // products read differently.
    EXPECT_EQ (row->optionsButton.getDescription(), "Options for Alpha");
    EXPECT_EQ (row->installButton.getDescription(), "Download and Install Alpha");
    EXPECT_EQ (row->cancelButton.getDescription(), "Stop Download of Alpha");
    EXPECT_EQ (row->upgradeButton.getDescription(), "Show upgrade for Alpha");
    EXPECT_TRUE (row->optionsButton.isCircular());
    EXPECT_FLOAT_EQ (row->optionsButton.getIconScale(), 0.4f);

    // The explicit focus orders must stay at these exact values: options 100, install 98, cancel
    // 97, upgrade 96.
    EXPECT_EQ (row->optionsButton.getExplicitFocusOrder(), 100);
    EXPECT_EQ (row->installButton.getExplicitFocusOrder(), 98);
    EXPECT_EQ (row->cancelButton.getExplicitFocusOrder(), 97);
    EXPECT_EQ (row->upgradeButton.getExplicitFocusOrder(), 96);

    // No action button toggles on click. The row sets the install button's toggle state itself
    // while busy, as the download test checks.
    EXPECT_FALSE (row->installButton.getClickingTogglesState());
    EXPECT_FALSE (row->upgradeButton.getClickingTogglesState());
    EXPECT_FALSE (row->cancelButton.getClickingTogglesState());
    // Both badges stay always on top, because they span the whole row width over the other
    // children.
    EXPECT_TRUE (row->discontinuedLabel.isAlwaysOnTop());
    EXPECT_TRUE (row->freeLabel.isAlwaysOnTop());
    // The badge colours are fixed ARGB values, not theme colours.
    EXPECT_EQ (row->discontinuedLabel.getBadgeColour(), juce::Colour (0xffb83f39));
    EXPECT_EQ (row->freeLabel.getBadgeColour(), juce::Colour (0xff68196e));
}

TEST_F (ProductRowTest, LayoutOfA1000By100Row)
{
    RowProduct spec;
    spec.status = Status::discontinued;
    spec.isFree = true;
    auto row = makeRow (makeProduct (spec));

    // The margins are 10 px left and right (937 + 53 = 990) and 12 px top and bottom (12 + 76 =
    // 88). The 91 by 52 action button ends at 927, 10 px before the options button. Its centre, 24
    // + 26 = 50, matches the centre of the 76 px panels.
    EXPECT_EQ (row->detailsPanel.getBounds(),      juce::Rectangle<int> (10, 12, 686, 76));
    EXPECT_EQ (row->optionsButton.getBounds(),     juce::Rectangle<int> (937, 12, 53, 76));
    EXPECT_EQ (row->upgradeButton.getBounds(),     juce::Rectangle<int> (836, 24, 91, 52));
    // The badges span the full width, 20 px tall each. The free badge sits at 48, above the
    // discontinued one at 72.
    EXPECT_EQ (row->discontinuedLabel.getBounds(), juce::Rectangle<int> (0, 72, 1000, 20));
    EXPECT_EQ (row->freeLabel.getBounds(),         juce::Rectangle<int> (0, 48, 1000, 20));

    // Installable and idle: the install button beside the options button.
    spec = {};
    // A default spec gives a not-installed product, so the install button appears. It takes the
    // same rectangle as the upgrade button above.
    auto installable = makeRow (makeProduct (spec));
    EXPECT_EQ (installable->installButton.getBounds(), juce::Rectangle<int> (836, 24, 91, 52));

    // Waiting: the spinner takes the options button's place, the cancel button the install button's.
    send (*installable, { { "waiting" } });
    // These are the options and install rectangles from above, so waiting swaps widgets in place
    // without moving anything.
    EXPECT_EQ (installable->spinner.getBounds(), juce::Rectangle<int> (937, 12, 53, 76));
    EXPECT_EQ (installable->cancelButton.getBounds(), juce::Rectangle<int> (836, 24, 91, 52));
}

TEST_F (ProductRowTest, TinyRowsGetEmptyAreasNeverNegative)
{
    RowProduct spec;
    spec.status = Status::discontinued;
    spec.isFree = true;
    auto row = makeRow (makeProduct (spec));

    // The sizes are chosen around the limits: zero, just under 20 wide, just under 24 tall, both
    // small, and taller than 100.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (19, 100), juce::Point<int> (1000, 23),
                       juce::Point<int> (15, 10), juce::Point<int> (1000, 300) })
    {
        SCOPED_TRACE (size.toString());
        // Resizing alone must lay the children out again; no settle is needed before the checks.
        row->setSize (size.x, size.y);

        for (auto* child : row->getChildren())
        {
            // A negative width or height fails here with the child's name in the message.
            EXPECT_GE (child->getWidth(), 0) << child->getName();
            EXPECT_GE (child->getHeight(), 0) << child->getName();
        }

        // 20 and 24 match twice the 10 px side margin and twice the 12 px top margin of the
        // standard layout. Below either, nothing is left for the details panel.
        if (size.x < 20 || size.y < 24)
        {
            EXPECT_TRUE (row->detailsPanel.getBounds().isEmpty());
        }
    }

    // A row taller than 100 px keeps its work area in the top 100 px.
    EXPECT_EQ (row->detailsPanel.getBounds(), juce::Rectangle<int> (10, 12, 686, 76));
}

//==============================================================================
TEST_F (ProductRowTest, FollowsADownloadAndInstallationToTheEnd)
{
    // A default spec gives a not-installed product, whose idle text is Ready To Install.
    auto product = makeProduct ({});
    auto row = makeRow (product);
    // 20 ms polls keep the waits short. The default is 2000 ms, as checked in
    // APollWithoutItsQueryKeepsPolling.
    row->setPollInterval (20);

    int polls = 0;
    bool versionFileWritten = false;
    // This replaces the installation check. It counts each poll and answers finished only once the
    // test sets versionFileWritten. At that point it also marks the product up to date, so the
    // idle status afterwards reads Up To Date rather than Ready To Install.
    row->isInstallationFinished = [&]
    {
        ++polls;

        if (! versionFileWritten)
            return false;

        product->setInstallStatus (Status::upToDate);
        return true;
    };

    struct Step
    {
        Report report;
        Phase phase;
        const char* status;
        bool cancel, spinner, options, install, description, percentageShown;
        const char* percentage;
    };

    // Each report moves the row to the listed phase. started resets the percentage to 0%, and
    // progress 0.42 shows 42%. finished hides the percentage and brings the description back.
    // installStarted hides the cancel button but keeps the spinner.
    const Step steps[] =
    {
        // report                     phase                 status           cancel spin.  opts.  inst.  descr. perc.  percentage
        { { "waiting" },              Phase::waiting,       "Waiting...",    true,  true,  false, false, false, false, "" },
        { { "started" },              Phase::downloading,   "Updating...",   true,  true,  false, false, false, true,  "0%" },
        { { "progress", 0.42f },      Phase::downloading,   "Updating...",   true,  true,  false, false, false, true,  "42%" },
        { { "progress", 0.5f },       Phase::downloading,   "Updating...",   true,  true,  false, false, false, true,  "50%" },

        // A transfer cut off by an outage waits for the backend, and goes on.
        { { "postponed" },            Phase::waiting,       "Waiting...",    true,  true,  false, false, false, false, "" },
        { { "started" },              Phase::downloading,   "Updating...",   true,  true,  false, false, false, true,  "0%" },
        { { "progress", 0.6f },       Phase::downloading,   "Updating...",   true,  true,  false, false, false, true,  "60%" },
        { { "finished" },             Phase::downloadEnded, "Updating...",   true,  true,  false, false, true,  false, "" },
        { { "installStarted" },       Phase::installing,    "Installing...", false, true,  false, false, false, false, "" },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.report.kind);
        // One report at a time, with a settle after each, so every intermediate phase is checked.
        send (*row, { s.report });

        EXPECT_EQ (row->getPhase(), s.phase);
        EXPECT_TRUE (row->isBusy());
        EXPECT_EQ (row->getStatusText(), s.status);
        // Through all busy phases the status colour stays the Ready To Install colour, whatever
        // the text says.
        EXPECT_EQ (row->getStatusColour(), juce::Colour (0xffeaac3b));
        EXPECT_EQ (row->detailsPanel.getStatusText(), s.status);
        EXPECT_EQ (isShown (*row, row->cancelButton), s.cancel);
        EXPECT_EQ (isShown (*row, row->spinner), s.spinner);
        EXPECT_EQ (isShown (*row, row->optionsButton), s.options);
        EXPECT_EQ (isShown (*row, row->installButton), s.install);
        EXPECT_EQ (isShown (row->detailsPanel, row->detailsPanel.getDescriptionText()), s.description);
        EXPECT_EQ (isShown (row->detailsPanel, row->detailsPanel.getProgressText()), s.percentageShown);

        if (s.percentageShown)
        {
            EXPECT_EQ (row->detailsPanel.getProgressText().getText(), s.percentage);
        }

        // While busy, the spinner turns and the install button is disabled but toggled on. The
        // cancel button takes the theme's label error colour with white text.
        EXPECT_TRUE (row->spinner.isSpinning());
        EXPECT_FALSE (row->installButton.isEnabled());
        EXPECT_TRUE (row->installButton.getToggleState());
        EXPECT_EQ (buttonBackground (row->cancelButton), registry->getColour (ThemeIds::labelErrorColour));
        EXPECT_EQ (buttonText (row->cancelButton), juce::Colour (0xffffffff));
    }

    // After installStarted the details panel reads installing and the install poll is running.
    EXPECT_TRUE (row->detailsPanel.isInstalling());
    EXPECT_TRUE (row->isPolling (CVQ_ProductRow::installPoll));

    // It keeps looking while the installer runs, and the busy state ends
    // once the product is up to date.
    ASSERT_TRUE (waitFor ([&] { return polls >= 3; }));
    // Three polls have answered not finished, and the row is still installing.
    EXPECT_EQ (row->getPhase(), Phase::installing);
    versionFileWritten = true;

    // The row returns to idle only after the check answers true. settle then lets any updates
    // queued by that change apply before the checks.
    ASSERT_TRUE (waitFor ([&] { return row->getPhase() == Phase::idle; }));
    settle();
    const auto pollsInTheEnd = polls;
    EXPECT_FALSE (row->isPolling (CVQ_ProductRow::installPoll));
    EXPECT_FALSE (row->isBusy());
    EXPECT_FALSE (row->spinner.isSpinning());
    EXPECT_EQ (row->getStatusText(), "Up To Date");
    EXPECT_EQ (row->getStatusColour(), juce::Colour (0xff5abb21));
    EXPECT_TRUE (isShown (*row, row->optionsButton));
    EXPECT_FALSE (isShown (*row, row->installButton));
    EXPECT_FALSE (isShown (*row, row->spinner));
    EXPECT_TRUE (isShown (row->detailsPanel, row->detailsPanel.getDescriptionText()));
    EXPECT_FALSE (row->detailsPanel.isInstalling());
    // The install button is re-enabled and untoggled, undoing the busy state checked in the loop.
    EXPECT_TRUE (row->installButton.isEnabled());
    EXPECT_FALSE (row->installButton.getToggleState());

    // Further messages pass at a 20 ms interval, yet the poll count must not move, so the poll
    // stopped together with the phase.
    testsupport::pumpMessages (100);
    EXPECT_EQ (polls, pollsInTheEnd);       // no more looks
}

TEST_F (ProductRowTest, ReportsThatEndOrDoNotFitThePhase)
{
    struct Case
    {
        const char* name;
        std::vector<Report> reports;
        Phase phase;
        const char* status;
        bool installPolling, uninstallPolling;
    };

    // A finished report whose third field is false fails and returns the row to idle; a plain
    // finished moves on to downloadEnded. Some reports are ignored: progress after a cancel,
    // uninstallStarted during a download, installStarted while waiting, and a second waiting while
    // downloading. An installFinished with no installStarted before it still ends in idle.
    const Case cases[] =
    {
        { "failed transfer returns to idle",        { { "waiting" }, { "started" }, { "finished", 0.0f, false } },   Phase::idle, "Ready To Install", false, false },
        { "invalid link returns to idle",           { { "waiting" }, { "invalid" } },                                Phase::idle, "Ready To Install", false, false },
        { "cancel while waiting",                   { { "waiting" }, { "cancelled" } },                              Phase::idle, "Ready To Install", false, false },
        { "late progress after a cancel",           { { "waiting" }, { "started" }, { "cancelled" }, { "progress", 0.7f } },
                                                                                                                      Phase::idle, "Ready To Install", false, false },
        { "no installer could be started",          { { "waiting" }, { "started" }, { "finished" }, { "installFinished" } },
                                                                                                                      Phase::idle, "Ready To Install", false, false },
        { "installer reported ended",               { { "waiting" }, { "started" }, { "finished" }, { "installStarted" },
                                                      { "installFinished" } },                                        Phase::idle, "Ready To Install", false, false },
        { "uninstalling",                           { { "uninstallStarted" } },                                      Phase::uninstalling, "Uninstalling...", false, true },
        { "no uninstaller could be started",        { { "uninstallStarted" }, { "uninstallFinished" } },             Phase::idle, "Ready To Install", false, false },
        { "queued again while uninstalling",        { { "uninstallStarted" }, { "waiting" } },                       Phase::waiting, "Waiting...", false, false },
        { "download that began before its waiting", { { "started" }, { "progress", 0.3f }, { "waiting" }, { "finished" },
                                                      { "installStarted" } },                                         Phase::installing, "Installing...", true, false },
        { "download ended before the row was built",{ { "finished" } },                                             Phase::downloadEnded, "Updating...", false, false },
        { "failed before the row was built",        { { "finished", 0.0f, false } },                                 Phase::idle, "Ready To Install", false, false },
        { "installer started before the row",       { { "installStarted" } },                                        Phase::installing, "Installing...", true, false },
        { "end reports while idle",                 { { "installFinished" }, { "uninstallFinished" }, { "cancelled" }, { "invalid" } },
                                                                                                                      Phase::idle, "Ready To Install", false, false },
        { "uninstall start during a download",      { { "waiting" }, { "started" }, { "uninstallStarted" } },        Phase::downloading, "Updating...", false, false },
        { "installation start while waiting",       { { "waiting" }, { "installStarted" } },                         Phase::waiting, "Waiting...", false, false },
        { "second wait while downloading",          { { "waiting" }, { "started" }, { "waiting" } },                 Phase::downloading, "Updating...", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto row = makeRow (makeProduct ({}));

        // All reports are delivered before a single settle, so they apply back to back in delivery
        // order.
        for (const auto& r : c.reports)
            deliver (*row, row->getProduct(), r);

        settle();

        EXPECT_EQ (row->getPhase(), c.phase);
        EXPECT_EQ (row->getStatusText(), c.status);
        // The row is busy exactly when it is not idle.
        EXPECT_EQ (row->isBusy(), c.phase != Phase::idle);
        EXPECT_EQ (row->isPolling (CVQ_ProductRow::installPoll), c.installPolling);
        EXPECT_EQ (row->isPolling (CVQ_ProductRow::uninstallPoll), c.uninstallPolling);
        // The install button is shown and enabled only when idle. The cancel button is shown only
        // in the three download phases, so it is gone while installing or uninstalling.
        EXPECT_EQ (isShown (*row, row->installButton), c.phase == Phase::idle);
        EXPECT_EQ (row->installButton.isEnabled(), c.phase == Phase::idle);
        EXPECT_EQ (isShown (*row, row->cancelButton), c.phase == Phase::waiting || c.phase == Phase::downloading
                                                         || c.phase == Phase::downloadEnded);

        if (c.phase == Phase::idle)
        {
            // Once back to idle, every busy indicator on the panel and the spinner is cleared.
            EXPECT_FALSE (row->detailsPanel.isUpdating());
            EXPECT_FALSE (row->detailsPanel.isWaiting());
            EXPECT_FALSE (row->detailsPanel.isInstalling());
            EXPECT_FALSE (row->spinner.isSpinning());
        }
    }
}

TEST_F (ProductRowTest, AWaitingReportAfterItsDownloadsReportsIsDropped)
{
    // The installer posts downloadWaiting while the download's thread
    // already runs: the download may have started, or even ended, by the
    // time it arrives. It arrives before anything the row posts after
    // seeing those reports; a waiting report that comes later is a new download.
    struct Case
    {
        const char* name;
        std::vector<Report> first, later;
        Phase phase;
    };

    // first and later are settled separately. A waiting in the same batch as its download's
    // reports is dropped. A waiting that comes after a settle starts a new download, as the two
    // queued again cases show. A waiting that follows uninstallStarted in the same batch still
    // counts.
    const Case cases[] =
    {
        { "link refused at once",              { { "invalid" }, { "waiting" } },                                       {},                Phase::idle },
        { "whole download before its waiting", { { "started" }, { "finished" }, { "installStarted" }, { "waiting" } }, {},                Phase::installing },
        { "download before its waiting",       { { "started" }, { "progress", 0.2f }, { "waiting" }, { "finished" } }, {},                Phase::downloadEnded },
        { "usual course",                      { { "waiting" }, { "started" } },                                       {},                Phase::downloading },
        { "a new download after a refusal",    { { "invalid" } },                                                      { { "waiting" } }, Phase::waiting },
        { "queued again while installing",     { { "started" }, { "finished" }, { "installStarted" } },                { { "waiting" } }, Phase::waiting },
        { "queued again while uninstalling",   { { "uninstallStarted" }, { "waiting" } },                              {},                Phase::waiting },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto row = makeRow (makeProduct ({}));

        // The settle after each batch is what separates the two kinds of waiting report described
        // above.
        for (const auto* reports : { &c.first, &c.later })
        {
            for (const auto& r : *reports)
                deliver (*row, row->getProduct(), r);

            settle();
        }

        EXPECT_EQ (row->getPhase(), c.phase);
        // The install poll runs only when installing. No case here reaches uninstalling, so the
        // uninstall poll never runs.
        EXPECT_EQ (row->isPolling (CVQ_ProductRow::installPoll), c.phase == Phase::installing);
        EXPECT_FALSE (row->isPolling (CVQ_ProductRow::uninstallPoll));
        EXPECT_EQ (row->detailsPanel.isInstalling(), c.phase == Phase::installing);
        EXPECT_EQ (row->isBusy(), c.phase != Phase::idle);
    }
}

TEST_F (ProductRowTest, AReplacingRowTakesOverTheOldRowsPhaseAndFollowsOnFromThere)
{
    // A rebuilt list's row has missed its product's reports so far, and a
    // running installer reports nothing more: the row resumes the phase of
    // the row it replaces, and the reports that follow fit it as they would
    // have fitted the old row.
    struct Case
    {
        const char* name;
        std::vector<Report> before;     // applied before the resume
        Phase previous;
        std::vector<Report> after;
        Phase phase;
        const char* status;
        bool installPolling, uninstallPolling;
        const char* percentage;         // shown while downloading
    };

    // Resuming downloadEnded with no further report goes on to installing and starts the install
    // poll. The last case shows that a phase already set by an applied report is kept, and the
    // resumed phase is ignored.
    const Case cases[] =
    {
        { "idle stays idle",                       {},              Phase::idle,          {},                         Phase::idle,          "Ready To Install", false, false, nullptr },
        { "waiting",                               {},              Phase::waiting,       {},                         Phase::waiting,       "Waiting...",       false, false, nullptr },
        { "waiting, then its start",               {},              Phase::waiting,       { { "started" } },          Phase::downloading,   "Updating...",      false, false, "0%" },
        { "downloading follows its progress",      {},              Phase::downloading,   { { "progress", 0.6f } },   Phase::downloading,   "Updating...",      false, false, "60%" },
        { "downloading drops a late waiting",      {},              Phase::downloading,   { { "waiting" } },          Phase::downloading,   "Updating...",      false, false, "0%" },
        { "downloading, then its end",             {},              Phase::downloading,   { { "finished" } },         Phase::downloadEnded, "Updating...",      false, false, nullptr },
        { "downloading, then a cancel",            {},              Phase::downloading,   { { "cancelled" }, { "progress", 0.7f } },
                                                                                                                      Phase::idle,          "Ready To Install", false, false, nullptr },
        { "ended download polls its installer",    {},              Phase::downloadEnded, {},                         Phase::installing,    "Installing...",    true,  false, nullptr },
        { "ended download, then its installer",    {},              Phase::downloadEnded, { { "installStarted" } },   Phase::installing,    "Installing...",    true,  false, nullptr },
        { "ended download, no installer started",  {},              Phase::downloadEnded, { { "installFinished" } },  Phase::idle,          "Ready To Install", false, false, nullptr },
        { "installing polls",                      {},              Phase::installing,    {},                         Phase::installing,    "Installing...",    true,  false, nullptr },
        { "uninstalling polls",                    {},              Phase::uninstalling,  {},                         Phase::uninstalling,  "Uninstalling...",  false, true,  nullptr },
        { "queued again while installing",         {},              Phase::installing,    { { "waiting" } },          Phase::waiting,       "Waiting...",       false, false, nullptr },
        { "a report applied first wins",           { { "waiting" } }, Phase::installing,  {},                         Phase::waiting,       "Waiting...",       false, false, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto row = makeRow (makeProduct ({}));
        // Both checks always answer not finished, so a resumed poll cannot end its phase before
        // the checks.
        row->isInstallationFinished = [] { return false; };
        row->isUninstallationFinished = [] { return false; };

        for (const auto& r : c.before)
            deliver (*row, row->getProduct(), r);

        // applyPendingReports applies the before reports at once, without pumping messages, so
        // resume sees them already applied.
        row->applyPendingReports();
        row->resume (c.previous);

        for (const auto& r : c.after)
            deliver (*row, row->getProduct(), r);

        settle();

        EXPECT_EQ (row->getPhase(), c.phase);
        EXPECT_EQ (row->getStatusText(), c.status);
        EXPECT_EQ (row->detailsPanel.getStatusText(), c.status);
        EXPECT_EQ (row->isBusy(), c.phase != Phase::idle);
        EXPECT_EQ (row->spinner.isSpinning(), c.phase != Phase::idle);
        EXPECT_EQ (row->isPolling (CVQ_ProductRow::installPoll), c.installPolling);
        EXPECT_EQ (row->isPolling (CVQ_ProductRow::uninstallPoll), c.uninstallPolling);
        // The panel reads installing for both the install and the uninstall poll.
        EXPECT_EQ (row->detailsPanel.isInstalling(), c.installPolling || c.uninstallPolling);
        EXPECT_EQ (row->detailsPanel.isWaiting(), c.phase == Phase::waiting);
        EXPECT_EQ (isShown (*row, row->installButton), c.phase == Phase::idle);
        EXPECT_EQ (isShown (*row, row->cancelButton), c.phase == Phase::waiting || c.phase == Phase::downloading
                                                         || c.phase == Phase::downloadEnded);
        // The percentage is shown only in the downloading cases. A resumed download shows 0% until
        // a progress report arrives.
        EXPECT_EQ (isShown (row->detailsPanel, row->detailsPanel.getProgressText()), c.percentage != nullptr);

        if (c.percentage != nullptr)
        {
            EXPECT_EQ (row->detailsPanel.getProgressText().getText(), c.percentage);
        }
    }
}

TEST_F (ProductRowTest, AResumedInstallationEndsWithItsPoll)
{
    auto product = makeProduct ({});
    // A default product is not installed, so the final Up To Date can only come from the check
    // below.
    auto row = makeRow (product);
    row->setPollInterval (20);

    bool done = false;
    row->isInstallationFinished = [&]
    {
        if (done)
            product->setInstallStatus (Status::upToDate);

        return done;
    };

    // No report is sent: resuming installing starts the install poll by itself.
    row->resume (Phase::installing);
    testsupport::pumpMessages (100);
    // While the check answers false, pumping messages leaves the phase unchanged.
    EXPECT_EQ (row->getPhase(), Phase::installing);

    done = true;
    ASSERT_TRUE (waitFor ([&] { return row->getPhase() == Phase::idle; }));
    settle();
    EXPECT_FALSE (row->isPolling (CVQ_ProductRow::installPoll));
    EXPECT_FALSE (row->isBusy());
    EXPECT_EQ (row->getStatusText(), "Up To Date");
}

TEST_F (ProductRowTest, ReportsForAnotherProductChangeNothingButTheSameIdCounts)
{
    RowProduct spec;
    // The row belongs to id 1. The other product with id 2 shares every other field of the spec.
    spec.id = 1;
    auto row = makeRow (makeProduct (spec));

    spec.id = 2;
    auto other = makeProduct (spec);

    // Every report kind for the other product is ignored, including those that would start or end
    // a phase.
    for (const char* kind : { "waiting", "invalid", "cancelled", "started", "finished", "progress",
                              "installStarted", "installFinished", "uninstallStarted", "uninstallFinished" })
        deliver (*row, other.get(), { kind });

    // A report without a product is ignored as well.
    deliver (*row, nullptr, { "waiting" });
    settle();

    EXPECT_EQ (row->getPhase(), Phase::idle);
    EXPECT_EQ (row->getStatusText(), "Ready To Install");
    EXPECT_FALSE (row->isBusy());
    EXPECT_FALSE (row->isPolling (CVQ_ProductRow::uninstallPoll));

    // A product object of the same id (a download queued from an earlier
    // catalogue) is this row's product.
    spec.id = 1;
    // This is a separate product object, not the row's own, yet its matching id makes the report
    // apply.
    auto sameId = makeProduct (spec);
    deliver (*row, sameId.get(), { "waiting" });
    settle();
    EXPECT_EQ (row->getPhase(), Phase::waiting);
}

TEST_F (ProductRowTest, ReportsFromAWorkerAreAppliedInOrderOnTheMessageThread)
{
    auto row = makeRow (makeProduct ({}));
    auto* product = row->getProduct();

    // The worker delivers 204 reports and calls setBusy while the message thread is blocked in
    // join.
    std::thread worker ([&]
    {
        deliver (*row, product, { "waiting" });
        deliver (*row, product, { "started" });

        // Progress rises in steps of 0.005 up to 1.0. Applied in order, the last report,
        // installStarted, leaves the row installing.
        for (int i = 1; i <= 200; ++i)
            deliver (*row, product, { "progress", (float) i / 200.0f });

        deliver (*row, product, { "finished" });
        deliver (*row, product, { "installStarted" });
        row->setBusy (true);
    });

    worker.join();

    // The message thread was waiting for the worker: nothing applied yet.
    EXPECT_EQ (row->getPhase(), Phase::idle);
    EXPECT_EQ (row->getStatusText(), "Ready To Install");

    // The reports apply only once the message loop runs, and the final phase shows they kept their
    // order.
    ASSERT_TRUE (waitFor ([&] { return row->getPhase() == Phase::installing; }));
    settle();
    EXPECT_EQ (row->getStatusText(), "Installing...");
    EXPECT_TRUE (row->isPolling (CVQ_ProductRow::installPoll));
    // installStarted hid the cancel button, as in the download test.
    EXPECT_FALSE (isShown (*row, row->cancelButton));
}

TEST_F (ProductRowTest, ProductChangeRefreshesTheRow)
{
    auto product = makeProduct ({});
    auto row = makeRow (product);
    ASSERT_EQ (row->getStatusText(), "Ready To Install");

    // Set on a worker, as the Manager does after reading version files.
    std::thread ([&] { product->setInstallStatus (Status::updateAvailable); }).join();

    // No report is sent: the row picks up the product's status change once the message loop runs,
    // with the new caption and colour.
    ASSERT_TRUE (waitFor ([&] { return row->getStatusText() == "Update Available"; }));
    EXPECT_EQ (row->installButton.getButtonText(), "UPDATE");
    EXPECT_EQ (row->getStatusColour(), juce::Colour (0xfffc0d1b));
}

//==============================================================================
TEST_F (ProductRowTest, RowsPollIndependently)
{
    RowProduct spec;
    spec.status = Status::updateAvailable;
    auto first = makeRow (makeProduct (spec));
    // A second id, so each row has its own product.
    spec.id = 2;
    auto second = makeRow (makeProduct (spec));

    int firstPolls = 0, secondPolls = 0;
    bool firstDone = false, secondDone = false;
    // Each row counts only its own kind of check: install for the first, uninstall for the second.
    first->isInstallationFinished = [&] { ++firstPolls; return firstDone; };
    second->isUninstallationFinished = [&] { ++secondPolls; return secondDone; };

    for (auto* row : { first.get(), second.get() })
        row->setPollInterval (20);

    // This full sequence ends with the first row installing and its install poll running.
    send (*first, { { "waiting" }, { "started" }, { "finished" }, { "installStarted" } });
    send (*second, { { "uninstallStarted" } });

    ASSERT_TRUE (first->isPolling (CVQ_ProductRow::installPoll));
    ASSERT_TRUE (second->isPolling (CVQ_ProductRow::uninstallPoll));
    EXPECT_FALSE (first->isPolling (CVQ_ProductRow::uninstallPoll));
    EXPECT_FALSE (second->isPolling (CVQ_ProductRow::installPoll));

    // The first row's installation ends; the second keeps looking.
    ASSERT_TRUE (waitFor ([&] { return firstPolls >= 2 && secondPolls >= 2; }));
    firstDone = true;
    ASSERT_TRUE (waitFor ([&] { return first->getPhase() == Phase::idle; }));
    EXPECT_FALSE (first->isPolling (CVQ_ProductRow::installPoll));
    EXPECT_TRUE (second->isPolling (CVQ_ProductRow::uninstallPoll));

    // After the first row ends, its poll count stays fixed while the second row's grows by three,
    // so stopping one poll leaves the other running.
    const auto firstInTheEnd = firstPolls;
    const auto secondSoFar = secondPolls;
    ASSERT_TRUE (waitFor ([&] { return secondPolls >= secondSoFar + 3; }));
    EXPECT_EQ (firstPolls, firstInTheEnd);
    EXPECT_EQ (second->getPhase(), Phase::uninstalling);

    secondDone = true;
    ASSERT_TRUE (waitFor ([&] { return second->getPhase() == Phase::idle; }));
    EXPECT_FALSE (second->isPolling (CVQ_ProductRow::uninstallPoll));
    // Ending the uninstall shows the product's status again, still updateAvailable because nothing
    // changed it.
    EXPECT_EQ (second->getStatusText(), "Update Available");
}

TEST_F (ProductRowTest, APollWithoutItsQueryKeepsPolling)
{
    // isUninstallationFinished is never set, so no poll has an answer to act on.
    auto row = makeRow (makeProduct ({}));
    row->setPollInterval (10);
    send (*row, { { "uninstallStarted" } });

    // Even with polls every 10 ms, the row keeps uninstalling and keeps polling rather than
    // stopping.
    testsupport::pumpMessages (100);
    EXPECT_TRUE (row->isPolling (CVQ_ProductRow::uninstallPoll));
    EXPECT_EQ (row->getPhase(), Phase::uninstalling);
    EXPECT_EQ (row->getPollInterval(), 10);
    // The interval set above is kept, and the default stays at 2000 ms.
    EXPECT_EQ (CVQ_ProductRow::defaultPollIntervalMs, 2000);
}

TEST_F (ProductRowTest, DestroyingCallsOnDestroyOnceBeforeAnythingElse)
{
    auto row = makeRow (makeProduct ({}));
    send (*row, { { "uninstallStarted" } });

    int calls = 0;
    bool stillPolling = false, stillHasChildren = false;
    auto* raw = row.get();

    // onDestroy runs while the row is intact: the poll is still running and the children are still
    // attached.
    row->onDestroy = [&]
    {
        ++calls;
        stillPolling = raw->isPolling (CVQ_ProductRow::uninstallPoll);
        stillHasChildren = raw->getNumChildComponents() > 0;
    };

    // Destroying the row must call onDestroy exactly once.
    row.reset();
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (stillPolling);
    EXPECT_TRUE (stillHasChildren);

    // Without one, nothing happens.
    auto bare = makeRow (makeProduct ({}));
    bare.reset();
}

TEST_F (ProductRowTest, RowWithoutProductShowsNothingButItsColours)
{
    // A null product gives id -1 and no children. The spinner's colour is still set from the
    // theme.
    auto row = makeRow (nullptr);
    EXPECT_EQ (row->getProductId(), -1);
    EXPECT_EQ (row->getNumChildComponents(), 0);
    EXPECT_EQ (row->spinner.getIconColour(), registry->getColour (ThemeIds::labelMainColour));

    // A row without a product ignores reports for any product.
    deliver (*row, makeProduct ({}).get(), { "waiting" });
    settle();
    EXPECT_EQ (row->getPhase(), Phase::idle);
}

TEST_F (ProductRowTest, UpgradeButtonOpensTheCustomerPortal)
{
    // record is the file the recording opener writes to. The test waits until it has content.
    const auto record = installRecordingOpener();
    // The portal address is taken from the environment.
    environment.set ("QUILLET_PORTAL_URL", "https://portal.example.test/");

    RowProduct spec;
    spec.status = Status::discontinued;
    auto row = makeRow (makeProduct (spec));
    ASSERT_TRUE (isShown (*row, row->upgradeButton));

    // A discontinued product shows the upgrade button, and clicking it opens the portal.
    row->upgradeButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return record.loadFileAsString().isNotEmpty(); }));
    // The recorded address has the configured trailing slash removed.
    EXPECT_EQ (record.loadFileAsString(), "1|https://portal.example.test|\n");
}
