/*
 * Drives CVQ_ProductRow against a real ProductsInstallerManager and the fake backend's demo
 * installers. It covers install and uninstall, cancelling a slowed download, refused links, and
 * rows deleted while reports still arrive. ReportCounter tallies the installer's callbacks in
 * atomics, because they may arrive from worker threads. StatusFollower rereads version files when
 * an installer or uninstaller ends. addRow wires each row the way the main view's controller does:
 * it registers the row and undoes that in onDestroy, routes the buttons to the installer, and
 * gives the row completion checks that read the version file.
 */
#include "ApiManager.h"
#include "ConcurrentListenerList.h"
#include "CVQ_ProductRow.h"
#include "DemoProducts.h"
#include "FakeBackend.h"
#include "ProductRowTestSupport.h"
#include "ProductVersionFile.h"
#include "ProductsInstallerManager.h"

#include <atomic>
#include <thread>

using namespace rowtest;
using fakebackend::DemoProducts;
using fakebackend::FakeBackend;
using fakebackend::Fault;
using Phase = CVQ_ProductRow::Phase;
using Status = Product::InstallStatus;

namespace
{
    // Matches the token of the account SetUp adds, and is passed with every download request.
    const juce::String token ("token-of-the-row-test");

    /** Counts the installer's reports, from whatever thread they come. */
    struct ReportCounter : public ProductsInstallerManager::Listener
    {
        void downloadStarted (Product*) override                    { ++started; }
        void downloadProgress (Product*, float, int) override       { ++progress; }
        void downloadFinished (Product*, bool, int) override        { ++finished; }
        void downloadCancelled (Product*) override                  { ++cancelled; }
        void downloadInvalid (Product*) override                    { ++invalid; }
        void installationStarted (Product*) override                { ++installations; }

        std::atomic<int> started { 0 }, progress { 0 }, finished { 0 }, cancelled { 0 }, invalid { 0 }, installations { 0 };
    };

    /** Reads the product's version file and sets its state, as the Manager
        does; true when it is up to date.
    */
    bool updateStatus (Product& product)
    {
        // A product counts as installed when its version file has at least two lines. It is up to
        // date only when both version and build match. So "1.0.0-1" against version 1.0.0, build 1
        // gives upToDate, "1.0.0-0" gives updateAvailable, and fewer lines give notInstalled.
        const ProductVersionFile file (ProductVersionFile::getFileForProductCode (product.getProductCode()));
        const auto installed = file.getNumLines() >= 2;
        const auto upToDate = installed && file.getVersion() == product.getVersion() && file.getBuild() == product.getBuildNumber();

        product.setInstallStatus (upToDate ? Status::upToDate : installed ? Status::updateAvailable : Status::notInstalled);
        return upToDate;
    }

    /** Looks at the product again when its installer or uninstaller has
        ended, on the message thread, as the Manager does: the rows' objects
        for it too, which a refresh may have made anew.
    */
    struct StatusFollower : public ProductsInstallerManager::Listener
    {
        // Holds a reference to the test's rows; the fixture declares rows before follower, so the
        // array exists first.
        explicit StatusFollower (const juce::OwnedArray<CVQ_ProductRow>& rowsToFollow) : rows (rowsToFollow) {}

        void installationFinished (Product* p) override      { follow (*p); }
        void uninstallationFinished (Product* p) override    { follow (*p); }

        void follow (Product& product)
        {
            // Reports arriving on other threads are dropped here; only message-thread reports
            // update status.
            if (! juce::MessageManager::existsAndIsCurrentThread())
                return;

            updateStatus (product);

            // Rows with the same id but a different Product object are updated too, like the new
            // row built after the deletion in RowDeletedWhileItsDownloadReports.
            for (auto* row : rows)
                if (row->getProduct() != nullptr && row->getProductId() == product.getId())
                    updateStatus (*row->getProduct());
        }

        const juce::OwnedArray<CVQ_ProductRow>& rows;
    };

    /** Rows against the real installer queue and the fake backend's demo
        installers, wired as the main view's controller wires them.
    */
    class ProductRowInstallerTest : public RowTestBase
    {
    protected:
        void SetUp() override
        {
            RowTestBase::SetUp();
            backend = std::make_unique<FakeBackend>();
            ASSERT_TRUE (backend->isRunning());
            // The URL is in the environment before the ApiManager and installer are constructed
            // below.
            environment.set ("QUILLET_BACKEND_URL", backend->getBaseUrl());

            FakeBackend::Account account;
            account.username = "user";
            account.password = "secret";
            account.token = token;
            backend->addAccount (account);

            api = std::make_unique<ApiManager>();
            installer = std::make_unique<ProductsInstallerManager> (api.get());
            // Both listeners are registered before any row exists, so they see every report.
            installer->addListener (&counter);
            installer->addListener (&follower);
        }

        void TearDown() override
        {
            // Rows go first, so each onDestroy removes its row from an installer that still
            // exists.
            rows.clear();
            installer->removeListener (&follower);
            installer->removeListener (&counter);
            installer.reset();
            api.reset();
            backend.reset();
            RowTestBase::TearDown();
        }

        /** The demo installer of the product, in an archive made larger by a
            stored entry of the given size so that a slow reply takes time.
        */
        juce::String serveInstaller (const Product& product, int paddingBytes = 0)
        {
            // Id 41 installs into a folder named Folder41, which the first test then looks for.
            const DemoProducts::Installer demo { product.getProductCode(), "Folder" + juce::String (product.getId()),
                                                 product.getVersion().toString (false), product.getBuildNumber() };

            if (paddingBytes == 0)
            {
                // Without padding, the backend's own archive is used, and the path returned lies
                // under /files/archives/.
                backend->addInstallerArchive (product.getId(), demo);
                return "/files/archives/" + DemoProducts::archiveName (demo);
            }

            const auto script = DemoProducts::makeInstallerScript (demo);
            // The padding is random bytes seeded by the id, so it is the same on every run. It is
            // stored at level 0, so the archive grows by about paddingBytes.
            juce::MemoryBlock padding ((size_t) paddingBytes);
            juce::Random random (product.getId());

            for (size_t i = 0; i < padding.getSize(); ++i)
                padding[i] = (char) random.nextInt (256);

            juce::ZipFile::Builder builder;
            // The stream keeps its own copy of the script's bytes, and the builder takes ownership
            // of it.
            builder.addEntry (new juce::MemoryInputStream (script.toRawUTF8(), script.getNumBytesAsUTF8(), true),
                              9, "install.sh", juce::Time::getCurrentTime());
            builder.addEntry (new juce::MemoryInputStream (padding, true), 0, "padding.bin", juce::Time::getCurrentTime());

            juce::MemoryBlock archive;
            {
                juce::MemoryOutputStream stream (archive, false);
                builder.writeToStream (stream, nullptr);
            }

            // For id 42 the name is archives/slow-42.zip. The download link then points the
            // installer at this file, with install.sh as the script to run.
            const auto name = "archives/slow-" + juce::String (product.getId()) + ".zip";
            backend->addFile (name, archive);
            backend->setDownloadLink (product.getId(), { backend->getFileUrl (name), "slow.zip", "install.sh" });
            return "/files/" + name;
        }

        /** A row registered with the installer queue, unregistered by its
            onDestroy, with the buttons and completion queries the main
            view's controller gives it.
        */
        CVQ_ProductRow& addRow (Product::Ptr product)
        {
            // The fixture's rows array owns the row. The bounds give its buttons a size, and a 100
            // ms poll keeps install checks quick.
            auto* row = rows.add (new CVQ_ProductRow (product, *registry));
            row->setBounds (0, 0, 1000, 100);
            row->setPollInterval (100);

            installer->addListener (row);
            row->onDestroy = [this, row] { installer->removeListener (row); };
            row->installButton.onClick = [this, product] { installer->downloadAndInstallProduct (product.get(), token); };
            row->cancelButton.onClick = [this, product] { installer->cancelDownload (product.get()); };

            // Installation is finished once the version file shows this product's version and
            // build.
            row->isInstallationFinished = [product] { return updateStatus (*product); };

            // Uninstallation is finished only when the version file is gone; the status is then
            // set to notInstalled by hand.
            row->isUninstallationFinished = [product]
            {
                if (ProductVersionFile::getFileForProductCode (product->getProductCode()).existsAsFile())
                    return false;

                product->setInstallStatus (Status::notInstalled);
                return true;
            };

            return *row;
        }

        std::unique_ptr<FakeBackend> backend;
        std::unique_ptr<ApiManager> api;
        std::unique_ptr<ProductsInstallerManager> installer;
        ReportCounter counter;
        juce::OwnedArray<CVQ_ProductRow> rows;
        StatusFollower follower { rows };
    };
}

TEST_F (ProductRowInstallerTest, InstallsAndUninstallsWithTheDemoInstaller)
{
    RowProduct spec;
    spec.id = 41;
    auto product = makeProduct (spec);
    serveInstaller (*product);
    auto& row = addRow (product);

    row.installButton.triggerClick();
    // Waiting for the row to leave idle first stops the next wait from being satisfied by the idle
    // state the row starts in.
    ASSERT_TRUE (waitFor ([&] { return row.getPhase() != Phase::idle; }));

    // The installer writes the version file; the poll then ends the busy state.
    ASSERT_TRUE (waitFor ([&] { return row.getPhase() == Phase::idle && row.getStatusText() == "Up To Date"; }, 20000))
        << "phase " << (int) row.getPhase() << ", status " << row.getStatusText() << ", started " << counter.started.load()
        << ", finished " << counter.finished.load() << ", installations " << counter.installations.load()
        << ", invalid " << counter.invalid.load();
    EXPECT_EQ (counter.installations.load(), 1);
    EXPECT_FALSE (row.isPolling (CVQ_ProductRow::installPoll));
    // After the install, the button is either detached from the row or hidden.
    EXPECT_FALSE (row.installButton.getParentComponent() == &row && row.installButton.isVisible());

    const auto folder = home.getChildFile (".local/opt/Corvane/Folder41");
    ASSERT_TRUE (folder.getChildFile ("uninstall").existsAsFile());
    // The product is given the folder the installer made, which holds the uninstall file.
    product->setInstallFolder (folder);

    installer->uninstallProduct (product.get());
    // Either condition is accepted, because a fast uninstaller can finish before the uninstalling
    // phase is seen.
    ASSERT_TRUE (waitFor ([&] { return row.getPhase() == Phase::uninstalling || row.getStatusText() == "Ready To Install"; }));
    ASSERT_TRUE (waitFor ([&] { return row.getPhase() == Phase::idle && row.getStatusText() == "Ready To Install"; }, 20000));
    EXPECT_FALSE (ProductVersionFile::getFileForProductCode (product->getProductCode()).existsAsFile());
    EXPECT_TRUE (row.installButton.getParentComponent() == &row);
    EXPECT_TRUE (row.installButton.isEnabled());
}

TEST_F (ProductRowInstallerTest, CancelButtonEndsASlowDownload)
{
    RowProduct spec;
    spec.id = 42;
    auto product = makeProduct (spec);
    const auto path = serveInstaller (*product, 64 * 1024);
    // The padded archive is served slowly, so the download stays in progress long enough to be
    // cancelled.
    backend->setFault (path, Fault::trickle (20000));
    auto& row = addRow (product);

    row.installButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return row.getPhase() == Phase::downloading; }, 15000));
    ASSERT_TRUE (row.cancelButton.getParentComponent() == &row);

    row.cancelButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return row.getPhase() == Phase::idle; }));
    // Reports still in flight arrive before the checks below.
    settle();

    EXPECT_EQ (counter.cancelled.load(), 1);
    EXPECT_EQ (row.getStatusText(), "Ready To Install");
    EXPECT_TRUE (row.installButton.isEnabled());
    EXPECT_FALSE (row.detailsPanel.isUpdating());
    EXPECT_EQ (installer->getNumRunningDownloads(), 0);
}

TEST_F (ProductRowInstallerTest, RefusedLinksReturnTheRowToIdle)
{
    // Refused by the backend, and with no backend at all, where the refusal
    // comes before the posted waiting report.
    RowProduct spec;
    spec.id = 44;
    auto product = makeProduct (spec);
    // Every installer/download request is answered 404, so the installer reports the download
    // invalid.
    backend->setFault ("installer/download", Fault::httpStatus (404));
    auto& row = addRow (product);

    row.installButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return counter.invalid.load() == 1; }));
    ASSERT_TRUE (waitFor ([&] { return row.getPhase() == Phase::idle && row.installButton.isEnabled(); }));

    ProductsInstallerManager offline (nullptr);
    offline.addListener (&row);
    // The row's onDestroy is chained so it also leaves the local offline manager. Deleting the row
    // at the end, while offline still lives, runs that removal on a live object.
    const auto online = row.onDestroy;
    row.onDestroy = [&offline, &row, online] { offline.removeListener (&row); online(); };

    // Ten rounds, each of which must leave the row idle and INSTALL enabled.
    for (int i = 0; i < 10; ++i)
    {
        offline.downloadAndInstallProduct (product.get(), token);
        ASSERT_TRUE (waitFor ([&] { return ! offline.hasDownload (product.get()); }));
        settle();
        EXPECT_EQ (row.getPhase(), Phase::idle);
        EXPECT_TRUE (row.installButton.isEnabled());
    }

    rows.removeObject (&row);
}

TEST_F (ProductRowInstallerTest, RowDeletedWhileItsDownloadReports)
{
    RowProduct spec;
    spec.id = 43;
    auto product = makeProduct (spec);
    const auto path = serveInstaller (*product, 32 * 1024);
    // A smaller archive, served slowly, keeps the download running across the row's deletion.
    backend->setFault (path, Fault::trickle (5000));

    auto* row = &addRow (product);
    row->installButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return row->getPhase() == Phase::downloading; }, 15000));

    // A catalogue refresh: the row and the list's product go; the download
    // thread keeps its own reference and goes on reporting.
    rows.removeObject (row);
    product = nullptr;
    // The count is taken after the deletion and must still be 0, which shows the download was
    // running while the new row was built.
    const auto finishedBefore = counter.finished.load();

    // The new list's row for the same product, built while the download runs.
    auto again = makeProduct (spec);
    auto& newRow = addRow (again);

    ASSERT_TRUE (waitFor ([&] { return counter.installations.load() == 1; }, 20000));
    EXPECT_EQ (finishedBefore, 0);
    EXPECT_EQ (counter.finished.load(), 1);

    // The new row takes the download up from its end and follows the
    // installation to the end.
    ASSERT_TRUE (waitFor ([&] { return newRow.getPhase() == Phase::idle && newRow.getStatusText() == "Up To Date"; }, 20000));
    EXPECT_FALSE (newRow.isBusy());
}

TEST_F (ProductRowInstallerTest, RowDeletedWhileAWorkerFloodsItWithReports)
{
    // The installer's own listener list: a removal waits for a call in progress.
    platform::ConcurrentListenerList<ProductsInstallerManager::Listener> listeners;
    auto product = makeProduct ({});

    for (int round = 0; round < 20; ++round)
    {
        auto row = std::make_unique<CVQ_ProductRow> (product, *registry);
        auto* raw = row.get();
        listeners.add (raw);
        // Each round registers a new row, and its destruction removes it from the list.
        row->onDestroy = [&listeners, raw] { listeners.remove (raw); };

        std::atomic<bool> stop { false };
        std::thread worker ([&]
        {
            listeners.call ([&] (ProductsInstallerManager::Listener& l) { l.downloadWaiting (product.get()); l.downloadStarted (product.get()); });

            for (int i = 0; ! stop; ++i)
                listeners.call ([&] (ProductsInstallerManager::Listener& l) { l.downloadProgress (product.get(), (float) (i % 100) / 100.0f, 200); });
        });

        ASSERT_TRUE (waitFor ([&] { return raw->getPhase() == Phase::downloading; }));
        // Every third round pumps once, the others ten times, to vary how many posted reports are
        // still pending when the row is destroyed.
        testsupport::pumpMessages (round % 3 == 0 ? 1 : 10);
        row.reset();

        // Messages posted for the destroyed row run before the worker stops and is joined.
        testsupport::pumpMessages (5);
        stop = true;
        worker.join();
    }

    // After twenty rounds every row has removed itself, so the list is empty.
    EXPECT_EQ (listeners.size(), 0);
}
