#include "ApiManager.h"
#include "CV_Constants.h"
#include "FakeBackend.h"
#include "FifoGate.h"
#include "InstallerTestSupport.h"
#include "IsolatedFolders.h"
#include "LockStandIns.h"
#include "MessagePump.h"
#include "ProcessLauncher.h"
#include "ProductsInstallerManager.h"
#include "WorkFolder.h"
#include "ZipFixtures.h"

#include <gtest/gtest.h>

using namespace installertest;

namespace
{

const juce::String token ("token-of-the-test-user");

/** An installer manager against a fake backend, and the work folders that an
    earlier run of the program leaves in "temp" while its installers run.
*/
class EarlierInstallersTest : public testsupport::IsolatedFolders
{
protected:
    void SetUp() override
    {
        IsolatedFolders::SetUp();
        backend = std::make_unique<fakebackend::FakeBackend>();
        ASSERT_TRUE (backend->isRunning());
        environment.set ("QUILLET_BACKEND_URL", backend->getBaseUrl());

        fakebackend::FakeBackend::Account account;
        account.username = "user";
        account.password = "secret";
        account.token = token;
        backend->addAccount (account);

        api = std::make_unique<ApiManager>();
        manager = std::make_unique<ProductsInstallerManager> (api.get());
        manager->addListener (&listener);
    }

    void TearDown() override
    {
        manager->removeListener (&listener);
        manager.reset();
        api.reset();
        backend.reset();

        // Every process that held a folder has been let go by its gate.
        gates.clear();
        IsolatedFolders::TearDown();
    }

    /** Leaves a work folder in "temp" as an installer of an earlier run does:
        tagged (unless the tag is empty) and held by a process of the
        installer's that waits at a gate of its own; with held false, the
        folder of an installer that has ended.
    */
    juce::File leaveFolder (const juce::String& tag, bool held = true)
    {
        auto work = platform::WorkFolder::create (AppPaths::tempFolder(), "earlier");
        EXPECT_TRUE (work.isValid());

        if (tag.isNotEmpty())
        {
            EXPECT_TRUE (work.writeTag (tag));
        }

        if (held)
        {
            gates.push_back (std::make_unique<testsupport::FifoGate> (home.getChildFile ("gate-" + juce::String (gates.size()))));
            EXPECT_TRUE (gates.back()->isReady());
            EXPECT_TRUE (platform::ProcessLauncher::startDetached (juce::File ("/bin/sh"), { "-c", gates.back()->getWaitWords() },
                                                                   {}, {}, work.getLockDescriptor()).wasOk());
        }

        // This run lets go: only the process holds the folder now.
        return work.getFile();
    }

    void serveScript (Product& p, const juce::String& script)
    {
        const auto zip = home.getChildFile (p.getProductCode() + ".zip");
        ASSERT_TRUE (writeRawZip (zip, { RawEntry ("install.sh", { script.toRawUTF8(), script.getNumBytesAsUTF8() }) }));
        backend->addFile ("archives/" + zip.getFileName(), zip);
        backend->setDownloadLink (p.getId(), { backend->getFileUrl ("archives/" + zip.getFileName()), "setup.zip", "install.sh" });
    }

    juce::String log() const        { return api->getLogFile().loadFileAsString(); }

    static juce::ReferenceCountedArray<Product> catalogueOf (std::initializer_list<Product::Ptr> products)
    {
        juce::ReferenceCountedArray<Product> catalogue;

        for (auto& p : products)
            catalogue.add (p);

        return catalogue;
    }

    std::unique_ptr<fakebackend::FakeBackend> backend;
    std::unique_ptr<ApiManager> api;
    std::unique_ptr<ProductsInstallerManager> manager;
    RecordingListener listener;
    std::vector<std::unique_ptr<testsupport::FifoGate>> gates;
};

} // namespace

//==============================================================================
// The program was closed while an installer ran, and started again: the
// installer still holds its folder, so its product is busy. An install of
// it starts nothing and is told as refused, with a line in the request log;
// once the installer has let go, the product is looked at again and can be
// installed.
TEST_F (EarlierInstallersTest, AnEarlierRunsInstallerKeepsItsProductBusyUntilItLetsGo)
{
    auto product = makeProduct (501, "Alpha", "QLPN");
    auto other = makeProduct (502, "Beta", "QLSY");
    const auto folder = leaveFolder ("501");

    manager->lookForEarlierInstallers (catalogueOf ({ product, other }));
    EXPECT_TRUE (manager->hasEarlierInstaller (product.get()));
    EXPECT_TRUE (manager->hasDownload (product.get()));
    EXPECT_TRUE (manager->hasDownload (makeProduct (501, "Alpha", "QLPN").get())) << "the same product after a refresh";
    EXPECT_FALSE (manager->hasDownload (other.get()));
    EXPECT_TRUE (log().contains ("Installer Started Earlier Still Runs For Product: 501 - " + folder.getFullPathName()));

    // A product that can be installed, were it free.
    serveScript (*product, "#!/bin/sh\necho ran > '" + home.getChildFile ("ran").getFullPathName() + "'\n");
    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (listener.waitFor ("installRefused", product.get())) << listener.describe();
    EXPECT_EQ (listener.namesFor (product.get()), juce::StringArray { "installRefused" });
    EXPECT_TRUE (listener.events().front().onMessageThread);
    EXPECT_EQ (manager->getNumThreads(), 0);
    EXPECT_TRUE (log().contains ("Download Not Queued For Product: 501 - an installer started earlier still runs from "
                                 + folder.getFullPathName()));

    // A second look counts it once.
    manager->lookForEarlierInstallers (catalogueOf ({ product, other }));
    EXPECT_EQ (log().indexOf ("Still Runs For Product: 501"), log().lastIndexOf ("Still Runs For Product: 501"));

    gates.front()->open();
    ASSERT_TRUE (listener.waitFor ("installationFinished", product.get(), 30000)) << listener.describe();
    EXPECT_FALSE (manager->hasDownload (product.get()));
    EXPECT_TRUE (log().contains ("Installer Started Earlier Has Ended For Product: 501"));
    EXPECT_FALSE (folder.exists()) << "the folder let go stays until the quit";

    for (auto& e : listener.events())
    {
        if (e.name == "installationFinished")
        {
            EXPECT_TRUE (e.onMessageThread);
        }
    }

    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (listener.waitFor ("installerEnded", product.get(), 30000)) << listener.describe();
    EXPECT_TRUE (home.getChildFile ("ran").existsAsFile());
}

// Only a folder that something holds, tagged with a product's id as the
// program writes it, stands for an installer that still runs.
TEST_F (EarlierInstallersTest, OnlyAHeldFolderTaggedWithAProductsIdCounts)
{
    struct Case { const char* name; juce::String tag; bool held; bool counts; };

    int id = 600;

    auto idText = [&id] (int offset = 0) { return juce::String (id + offset); };

    // Another product's id: one that no catalogue of this test holds.

    for (const auto& c : { Case { "held, with the product's id",      "{id}",   true,  true  },
                           Case { "held, with another product's id", "{id+1000}", true, false },
                           Case { "held, with a zero before the id", "0{id}",  true,  false },
                           Case { "held, with a blank after the id", "{id} ",  true,  false },
                           Case { "held, with the product's code",   "QLPN",   true,  false },
                           Case { "held, without a tag",             "",       true,  false },
                           Case { "let go, with the product's id",   "{id}",   false, false } })
    {
        SCOPED_TRACE (c.name);
        ++id;

        auto product = makeProduct (id, "Alpha", "QLPN");
        const auto tag = c.tag.replace ("{id+1000}", idText (1000)).replace ("{id}", idText());
        leaveFolder (tag, c.held);

        manager->lookForEarlierInstallers (catalogueOf ({ product }));
        EXPECT_EQ (manager->hasEarlierInstaller (product.get()), c.counts);
        EXPECT_EQ (manager->hasDownload (product.get()), c.counts);
    }
}

// This run's installer is this run's download, never an earlier run's; and
// once it has ended, what it left running holds its folder but neither its
// product nor, in a later run, the product again.
TEST_F (EarlierInstallersTest, ThisRunsInstallerIsNeverTakenForAnEarlierOne)
{
    auto product = makeProduct (701, "Alpha", "QLPN");
    const auto running = home.getChildFile ("running");
    testsupport::FifoGate installerGate (home.getChildFile ("installer-gate"));
    testsupport::FifoGate helperGate (home.getChildFile ("helper-gate"));
    ASSERT_TRUE (installerGate.isReady() && helperGate.isReady());

    serveScript (*product, "#!/bin/sh\n"
                           "pwd > '" + running.getFullPathName() + "'\n"
                           + installerGate.getWaitWords() + "\n"
                           "( " + helperGate.getWaitWords() + " ) &\n"
                           "version_dir=\"$QUILLET_SHARED_DIR/Corvane/Quillet/Version\"\n"
                           "mkdir -p \"$version_dir\"\n"
                           "printf '%s\\n%s\\n' Alpha 1.2.0-7 > \"$version_dir/QLPN_version.txt\"\n"
                           "exit 0\n");

    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return running.loadFileAsString().trim().isNotEmpty(); }, 30000)) << listener.describe();
    const juce::File folder (running.loadFileAsString().trim());

    manager->lookForEarlierInstallers (catalogueOf ({ product }));
    EXPECT_FALSE (manager->hasEarlierInstaller (product.get()));
    EXPECT_TRUE (manager->hasDownload (product.get()));

    installerGate.open();
    ASSERT_TRUE (listener.waitFor ("installerEnded", product.get(), 30000)) << listener.describe();
    ASSERT_TRUE (folder.isDirectory()) << "the helper still runs from it";

    manager->lookForEarlierInstallers (catalogueOf ({ product }));
    EXPECT_FALSE (manager->hasDownload (product.get()));

    // The next run of the program: the helper still holds the folder.
    ProductsInstallerManager later (api.get());
    later.lookForEarlierInstallers (catalogueOf ({ product }));
    EXPECT_FALSE (later.hasDownload (product.get()));
    EXPECT_EQ (folder.getChildFile (platform::WorkFolder::tagFileName).getSize(), 0);

    helperGate.open();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! folder.exists(); }, 30000));
}

// Where the file system has no locks, nothing tells whether a folder is held:
// nothing changes, and the product installs as it always did.
TEST_F (EarlierInstallersTest, WithoutLocksAnEarlierRunsFolderChangesNothing)
{
    if (testsupport::LockStandIns::getCurrent() != testsupport::LockStandIns::Kind::noLocks)
        GTEST_SKIP() << "runs under the stand-in for a file system without locks";

    auto product = makeProduct (801, "Alpha", "QLPN");
    leaveFolder ("801");

    manager->lookForEarlierInstallers (catalogueOf ({ product }));
    EXPECT_FALSE (manager->hasDownload (product.get()));

    serveScript (*product, "#!/bin/sh\nexit 0\n");
    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (listener.waitFor ("installerEnded", product.get(), 30000)) << listener.describe();
    EXPECT_FALSE (listener.has ("installRefused"));
}
