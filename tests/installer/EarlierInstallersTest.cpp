#include "ApiManager.h"
#include "CV_Constants.h"
#include "DroppedRemovals.h"
#include "FakeBackend.h"
#include "FifoGate.h"
#include "FileDescriptor.h"
#include "InstallerTestSupport.h"
#include "IsolatedFolders.h"
#include "LockStandIns.h"
#include "MessagePump.h"
#include "ProcessLauncher.h"
#include "ProductsInstallerManager.h"
#include "UnheardEnds.h"
#include "WorkFolder.h"
#include "ZipFixtures.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>

using namespace installertest;

namespace
{

const juce::String& token = testUserToken;

/** An installer manager against a fake backend, and the work folders that an
    earlier run of the program leaves in "temp" while its installers run.
*/
class EarlierInstallersTest : public testsupport::IsolatedFolders
{
protected:
    void SetUp() override
    {
        IsolatedFolders::SetUp();
        backend = startBackendForTestUser (environment);
        ASSERT_NE (backend, nullptr);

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

    /** What the tag of a folder left by an earlier run names as its installer. */
    enum class Named
    {
        none,               // nothing: as an earlier version of the program wrote it
        itsHolder,          // the process that holds the folder, which runs
        anEndedProcess,     // a process that has ended since
        anEarlierBoot,      // the holder's id and start time, of an earlier start of the machine
        inPart              // the holder, cut short
    };

    /** Leaves a work folder in "temp" as an installer of an earlier run does:
        tagged (unless the tag is empty) and held by a process of the
        installer's that waits at a gate of its own; with held false, the
        folder of an installer that has ended.
    */
    juce::File leaveFolder (const juce::String& tag, bool held = true, Named named = Named::none)
    {
        auto work = platform::WorkFolder::create (AppPaths::tempFolder(), "earlier");
        EXPECT_TRUE (work.isValid());

        if (tag.isNotEmpty())
        {
            EXPECT_TRUE (work.writeTag (tag));
        }

        std::optional<platform::ProcessIdentity> holder;

        if (held)
        {
            gates.push_back (std::make_unique<testsupport::FifoGate> (home.getChildFile ("gate-" + juce::String (gates.size()))));
            EXPECT_TRUE (gates.back()->isReady());
            EXPECT_TRUE (platform::ProcessLauncher::startDetached (juce::File ("/bin/sh"), { "-c", gates.back()->getWaitWords() },
                                                                   {}, {}, work.getLockDescriptor(),
                                                                   [&holder] (pid_t pid) { holder = platform::ProcessIdentity::of (pid); }).wasOk());
        }

        switch (named)
        {
            case Named::none:
                break;

            case Named::itsHolder:
                EXPECT_TRUE (holder.has_value() && work.addProgramToTag (*holder));
                break;

            case Named::anEndedProcess:
                EXPECT_TRUE (work.addProgramToTag (getEndedProcess()));
                break;

            case Named::anEarlierBoot:
            {
                const auto earlier = holder.has_value() ? platform::ProcessIdentity::fromText (holder->toText().dropLastCharacters (36)
                                                                                               + "00000000-0000-4000-8000-000000000000")
                                                        : std::nullopt;
                EXPECT_TRUE (earlier.has_value() && work.addProgramToTag (*earlier));
                break;
            }

            case Named::inPart:
                EXPECT_TRUE (holder.has_value() && work.getFile().getChildFile (platform::WorkFolder::tagFileName)
                                                       .appendText ("\n" + holder->toText().dropLastCharacters (5), false, false, nullptr));
                break;
        }

        // This run lets go: only the process holds the folder now.
        return work.getFile();
    }

    /** The identity of a process that ran and has ended. */
    static platform::ProcessIdentity getEndedProcess()
    {
        std::optional<platform::ProcessIdentity> identity;
        auto ended = std::make_shared<std::atomic<bool>> (false);

        EXPECT_TRUE (platform::ProcessLauncher::startDetached (juce::File ("/bin/true"), {}, {}, [ended] (int) { *ended = true; }, -1,
                                                               [&identity] (pid_t pid) { identity = platform::ProcessIdentity::of (pid); }).wasOk());
        EXPECT_TRUE (testsupport::pumpUntil ([ended] { return ended->load(); }));
        EXPECT_TRUE (identity.has_value());
        return *identity;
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
    EXPECT_FALSE (folder.exists()) << "the folder let go goes at once, not at the quit";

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
// program writes it, stands for an installer that still runs; and of a tag
// that names the installer's own process, only while that very process
// runs. A tag that names none, or names it in part, stands for whatever
// holds the folder. A folder whose installer has ended is let go: its tag
// is emptied.
TEST_F (EarlierInstallersTest, OnlyAHeldFolderTaggedWithAProductsIdCounts)
{
    struct Case { const char* name; juce::String tag; bool held; Named named; bool counts; };

    int id = 600;

    // "{other}" is another product's id, one that no catalogue of this test holds.
    for (const auto& c : { Case { "held, with the product's id",             "{id}",    true,  Named::none,           true  },
                           Case { "held, with another product's id",        "{other}", true,  Named::none,           false },
                           Case { "held, with a zero before the id",        "0{id}",   true,  Named::none,           false },
                           Case { "held, with a blank after the id",        "{id} ",   true,  Named::none,           false },
                           Case { "held, with the product's code",          "QLPN",    true,  Named::none,           false },
                           Case { "held, without a tag",                    "",        true,  Named::none,           false },
                           Case { "let go, with the product's id",          "{id}",    false, Named::none,           false },
                           Case { "held, naming its installer, which runs", "{id}",    true,  Named::itsHolder,      true  },
                           Case { "held, naming its installer, ended",      "{id}",    true,  Named::anEndedProcess, false },
                           Case { "held, naming one of an earlier boot",    "{id}",    true,  Named::anEarlierBoot,  false },
                           Case { "held, naming its installer in part",     "{id}",    true,  Named::inPart,         true  } })
    {
        SCOPED_TRACE (c.name);
        ++id;

        auto product = makeProduct (id, "Alpha", "QLPN");
        const auto tag = c.tag.replace ("{other}", juce::String (id + 1000)).replace ("{id}", juce::String (id));
        const auto folder = leaveFolder (tag, c.held, c.named);
        const auto tagFile = folder.getChildFile (platform::WorkFolder::tagFileName);

        manager->lookForEarlierInstallers (catalogueOf ({ product }));
        EXPECT_EQ (manager->hasEarlierInstaller (product.get()), c.counts);
        EXPECT_EQ (manager->hasDownload (product.get()), c.counts);

        if (c.named == Named::anEndedProcess || c.named == Named::anEarlierBoot)
        {
            EXPECT_EQ (tagFile.getSize(), 0) << "let go";
            EXPECT_TRUE (log().contains ("Installer Started Earlier Has Ended For Product: " + juce::String (id)));
            EXPECT_TRUE (folder.isDirectory()) << "still held";
        }
        else if (tag.isNotEmpty())
        {
            EXPECT_GT (tagFile.getSize(), 0);
        }
    }
}

// An earlier run's installer left a helper (a service it started) that holds
// its folder: once the installer's own process has ended, its product is
// free and can be installed again, though the helper still runs; the folder
// goes once the helper has ended too.
TEST_F (EarlierInstallersTest, AnEarlierInstallerThatLeftAHelperFreesItsProductWhenItEnds)
{
    auto product = makeProduct (551, "Alpha", "QLPN");
    testsupport::FifoGate installerGate (home.getChildFile ("installer-gate"));
    testsupport::FifoGate helperGate (home.getChildFile ("helper-gate"));
    ASSERT_TRUE (installerGate.isReady() && helperGate.isReady());

    juce::File folder;

    {
        // The earlier run: the installer starts, tagged with its product and
        // its own process, and starts its helper, which inherits the lock.
        auto work = platform::WorkFolder::create (AppPaths::tempFolder(), "unpack");
        ASSERT_TRUE (work.isValid());
        ASSERT_TRUE (work.writeTag ("551"));
        std::optional<platform::ProcessIdentity> installer;

        ASSERT_TRUE (platform::ProcessLauncher::startDetached (juce::File ("/bin/sh"),
                                                               { "-c", "( " + helperGate.getWaitWords() + " ) &\n" + installerGate.getWaitWords() },
                                                               {}, {}, work.getLockDescriptor(),
                                                               [&] (pid_t pid) { installer = platform::ProcessIdentity::of (pid); }).wasOk());
        ASSERT_TRUE (installer.has_value() && work.addProgramToTag (*installer));
        folder = work.getFile();
    }

    manager->lookForEarlierInstallers (catalogueOf ({ product }));
    ASSERT_TRUE (manager->hasDownload (product.get()));

    installerGate.open();
    ASSERT_TRUE (listener.waitFor ("installationFinished", product.get(), 30000)) << listener.describe();
    EXPECT_FALSE (manager->hasDownload (product.get()));
    EXPECT_TRUE (log().contains ("Installer Started Earlier Has Ended For Product: 551"));
    EXPECT_TRUE (folder.isDirectory()) << "the helper still holds it";
    EXPECT_EQ (folder.getChildFile (platform::WorkFolder::tagFileName).getSize(), 0);

    // Installed again while the helper runs, from a folder of its own.
    const auto ran = home.getChildFile ("ran");
    serveScript (*product, "#!/bin/sh\npwd > '" + ran.getFullPathName() + "'\n");
    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (listener.waitFor ("installerEnded", product.get(), 30000)) << listener.describe();
    EXPECT_FALSE (listener.has ("installRefused"));
    EXPECT_NE (juce::File (ran.loadFileAsString().trim()), folder);

    helperGate.open();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! folder.exists(); }, 30000));
}

// An installer may replace its tag by a hard link to a file of the user's:
// emptying the tag at the installer's end changes no byte of that file, and
// the request log says the tag could not be emptied.
TEST_F (EarlierInstallersTest, ATagAnInstallerReplacedByAHardLinkKeepsTheUsersFile)
{
    auto product = makeProduct (561, "Alpha", "QLPN");
    const auto letter = home.getChildFile ("letter.txt");
    const juce::String letterText ("561\nthe user's letter\n");
    ASSERT_TRUE (letter.replaceWithText (letterText, false, false, nullptr));
    testsupport::FifoGate helperGate (home.getChildFile ("helper-gate"));
    ASSERT_TRUE (helperGate.isReady());

    serveScript (*product, "#!/bin/sh\n"
                           "ln -f '" + letter.getFullPathName() + "' " + platform::WorkFolder::tagFileName + "\n"
                           "( " + helperGate.getWaitWords() + " ) &\n"
                           "exit 3\n");

    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (listener.waitFor ("installerEnded", product.get(), 30000)) << listener.describe();
    EXPECT_EQ (letter.loadFileAsString(), letterText);
    EXPECT_TRUE (log().contains ("Installer Folder Tag Not Cleared For Product: 561")) << log();
}

// An installer that hands its work over to a program of its own (it ends
// well without writing its product's version file) keeps its product busy
// until that program has ended, in this run and in a later one alike.
TEST_F (EarlierInstallersTest, AnInstallerThatHandedOverStaysBusyInALaterRun)
{
    auto product = makeProduct (571, "Alpha", "QLPN");
    const auto running = home.getChildFile ("running");
    testsupport::FifoGate childGate (home.getChildFile ("child-gate"));
    ASSERT_TRUE (childGate.isReady());

    serveScript (*product, "#!/bin/sh\n"
                           "pwd > '" + running.getFullPathName() + "'\n"
                           "( " + childGate.getWaitWords() + " ) &\n"
                           "exit 0\n");

    manager->downloadAndInstallProduct (product.get(), token);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return running.loadFileAsString().trim().isNotEmpty(); }, 30000)) << listener.describe();
    const juce::File folder (running.loadFileAsString().trim());
    const auto tagFile = folder.getChildFile (platform::WorkFolder::tagFileName);

    // Once the installer's own end is seen, its tag names its process no more.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return tagFile.loadFileAsString() == "571"; }, 30000)) << tagFile.loadFileAsString();
    EXPECT_TRUE (manager->hasDownload (product.get()));

    // The next run of the program, while the child still holds the folder.
    RecordingListener laterListener;
    ProductsInstallerManager later (api.get());
    later.addListener (&laterListener);
    later.lookForEarlierInstallers (catalogueOf ({ product }));
    EXPECT_TRUE (later.hasDownload (product.get()));

    childGate.open();
    EXPECT_TRUE (laterListener.waitFor ("installationFinished", product.get(), 30000)) << laterListener.describe();
    EXPECT_FALSE (later.hasDownload (product.get()));
    later.removeListener (&laterListener);
}

// Closed while its installer runs, the program never hears of the
// installer's end, and started again it tells by the version file whether
// the installer handed its work over (it ended without writing that file,
// leaving a child that holds its folder and does the work), as within one
// run: then the product stays busy until the child has ended too, whether
// the installer ended before the later run looked or while it watched. One
// that wrote its version file and left a helper frees its product at its
// own end; the helper keeps only the folder.
TEST_F (EarlierInstallersTest, AfterARestartAnInstallerThatHandedOverKeepsItsProductBusy)
{
    struct Case { const char* name; bool handsOver; bool endsBeforeTheLook; };

    int id = 900;

    for (const auto& c : { Case { "handed over, ended before the later run looked", true,  true  },
                           Case { "handed over, ended while the later run watched", true,  false },
                           Case { "left a helper, ended before the later run looked", false, true  },
                           Case { "left a helper, ended while the later run watched", false, false } })
    {
        SCOPED_TRACE (c.name);
        ++id;

        const juce::String code ("QLH" + juce::String (id));
        auto product = makeProduct (id, "Alpha", code);
        const auto running = home.getChildFile ("running-" + juce::String (id));
        testsupport::FifoGate installerGate (home.getChildFile ("installer-gate-" + juce::String (id)));
        testsupport::FifoGate childGate (home.getChildFile ("child-gate-" + juce::String (id)));
        ASSERT_TRUE (installerGate.isReady() && childGate.isReady());

        const juce::String writeVersion ("version_dir=\"$QUILLET_SHARED_DIR/Corvane/Quillet/Version\"; mkdir -p \"$version_dir\"; "
                                         "printf 'Alpha\\n1.2.0-7\\n' > \"$version_dir/" + code + "_version.txt\"");

        serveScript (*product, "#!/bin/sh\n"
                               "pwd > '" + running.getFullPathName() + "'\n"
                               + (c.endsBeforeTheLook ? juce::String() : installerGate.getWaitWords() + "\n")
                               + "( " + childGate.getWaitWords() + (c.handsOver ? "; " + writeVersion : juce::String()) + " ) &\n"
                               + (c.handsOver ? juce::String() : writeVersion + "\n")
                               + "exit 0\n");

        // The first run, which never hears its installer's end, as once it
        // has been closed: its installer runs, named in its folder's tag.
        const UnheardEnds closed;
        RecordingListener firstListener;
        auto first = std::make_unique<ProductsInstallerManager> (api.get());
        first->addListener (&firstListener);
        first->downloadAndInstallProduct (product.get(), token);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return running.loadFileAsString().trim().isNotEmpty(); }, 30000)) << firstListener.describe();
        const juce::File folder (running.loadFileAsString().trim());
        const auto tagFile = folder.getChildFile (platform::WorkFolder::tagFileName);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return tagFile.loadFileAsString().containsChar ('\n'); }, 30000));

        // Closed.
        first->removeListener (&firstListener);
        first.reset();

        if (c.endsBeforeTheLook)
        {
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return closed.getNumEnds() == 1; }, 30000));
        }

        // Started again.
        RecordingListener laterListener;
        ProductsInstallerManager later (api.get());
        later.addListener (&laterListener);
        later.lookForEarlierInstallers (catalogueOf ({ product }));

        if (! c.endsBeforeTheLook)
        {
            EXPECT_TRUE (later.hasDownload (product.get())) << "its installer still runs";
            installerGate.open();
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return closed.getNumEnds() == 1; }, 30000));

            // The watch has seen the installer's end once the tag names it no
            // more (handed over) or the tag is emptied (freed).
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! tagFile.loadFileAsString().containsChar ('\n'); }, 30000))
                << tagFile.loadFileAsString();
        }

        EXPECT_TRUE (folder.isDirectory()) << "the child holds it";

        if (c.handsOver)
        {
            EXPECT_TRUE (later.hasDownload (product.get())) << "its child still installs";
            EXPECT_EQ (tagFile.loadFileAsString(), juce::String (id)) << "it stands for whatever holds the folder";
            EXPECT_FALSE (laterListener.has ("installationFinished"));
            EXPECT_TRUE (log().contains ("Installer Started Earlier Handed Over For Product: " + juce::String (id))) << log();

            // An install asked for meanwhile starts no second installer.
            later.downloadAndInstallProduct (product.get(), token);
            ASSERT_TRUE (laterListener.waitFor ("installRefused", product.get())) << laterListener.describe();

            childGate.open();
            ASSERT_TRUE (laterListener.waitFor ("installationFinished", product.get(), 30000)) << laterListener.describe();
            EXPECT_FALSE (later.hasDownload (product.get()));
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! folder.exists(); }, 30000));
        }
        else
        {
            if (! c.endsBeforeTheLook)
            {
                ASSERT_TRUE (laterListener.waitFor ("installationFinished", product.get(), 30000)) << laterListener.describe();
            }

            EXPECT_FALSE (later.hasDownload (product.get())) << "free at its installer's end";
            EXPECT_EQ (tagFile.getSize(), 0);
            EXPECT_TRUE (log().contains ("Installer Started Earlier Has Ended For Product: " + juce::String (id))) << log();

            childGate.open();
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! folder.exists(); }, 30000));
        }

        later.removeListener (&laterListener);
    }
}

// Closed after it heard its installer's end, while a helper that the
// installer left (a service of its own) still holds the folder through the
// folder's lock, its descriptor 3, and started again: the later run finds
// the folder held, though its tag was emptied and names no product, and
// removes it soon after the helper lets go, as the run that started the
// installer would have. Whether it found the folder at its start or at a
// look at the catalogue, it frees no product for it: the product was free
// from the installer's end.
TEST_F (EarlierInstallersTest, AFolderHeldByAnEndedInstallersHelperGoesInALaterRunOnceTheHelperLetsGo)
{
    struct Case { const char* name; bool looksAtTheCatalogue; };

    int id = 950;

    for (const auto& c : { Case { "found at its start", false },
                           Case { "found at a look at the catalogue", true } })
    {
        SCOPED_TRACE (c.name);
        ++id;

        const juce::String code ("QLS" + juce::String (id));
        auto product = makeProduct (id, "Alpha", code);
        const auto running = home.getChildFile ("running-" + juce::String (id));
        testsupport::FifoGate helperGate (home.getChildFile ("helper-gate-" + juce::String (id)));
        ASSERT_TRUE (helperGate.isReady());

        serveScript (*product, "#!/bin/sh\n"
                               "pwd > '" + running.getFullPathName() + "'\n"
                               "( " + helperGate.getWaitWords() + " ) 3>&3 &\n"
                               "version_dir=\"$QUILLET_SHARED_DIR/Corvane/Quillet/Version\"\n"
                               "mkdir -p \"$version_dir\"\n"
                               "printf 'Alpha\\n1.2.0-7\\n' > \"$version_dir/" + code + "_version.txt\"\n"
                               "exit 0\n");

        // The first run hears its installer's end and empties the folder's
        // tag; closed, it leaves the folder to the helper, its removal gone
        // with it.
        DroppedRemovals closing;
        RecordingListener firstListener;
        auto first = std::make_unique<ProductsInstallerManager> (api.get());
        first->addListener (&firstListener);
        first->downloadAndInstallProduct (product.get(), token);
        ASSERT_TRUE (firstListener.waitFor ("installerEnded", product.get(), 30000)) << firstListener.describe();
        const juce::File folder (running.loadFileAsString().trim());
        ASSERT_TRUE (folder.isDirectory()) << "the helper holds it";
        EXPECT_EQ (folder.getChildFile (platform::WorkFolder::tagFileName).getSize(), 0);

        first->removeListener (&firstListener);
        first.reset();
        closing.drop();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return closing.getNumDropped() == 1; }, 30000));

        // Started again.
        RecordingListener laterListener;
        ProductsInstallerManager later (api.get());
        later.addListener (&laterListener);

        if (c.looksAtTheCatalogue)
        {
            later.lookForEarlierInstallers (catalogueOf ({ product }));
            EXPECT_FALSE (later.hasDownload (product.get()));
        }

        EXPECT_TRUE (folder.isDirectory());

        helperGate.open();
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! folder.exists(); }, 10000))
            << "still there once the helper has let go";
        EXPECT_FALSE (later.hasDownload (product.get()));
        EXPECT_FALSE (laterListener.has ("installationFinished")) << laterListener.describe();
        later.removeListener (&laterListener);
    }
}

// A held folder whose tag names no product of the catalogue (another
// account's product, or a tag that is no product's id) keeps no product
// busy, and goes once nothing holds it.
TEST_F (EarlierInstallersTest, AHeldFolderThatStandsForNoProductGoesOnceNothingHoldsIt)
{
    auto product = makeProduct (961, "Alpha", "QLPN");

    for (const auto* tag : { "1961", "QLPN" })
    {
        SCOPED_TRACE (tag);
        const auto folder = leaveFolder (tag);

        manager->lookForEarlierInstallers (catalogueOf ({ product }));
        EXPECT_FALSE (manager->hasDownload (product.get()));
        EXPECT_TRUE (folder.isDirectory());

        gates.back()->open();
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! folder.exists(); }, 10000));
        EXPECT_FALSE (listener.has ("installationFinished"));
    }
}

// On NFS a file removed while another description has it open is renamed
// instead, and its folder cannot go until that is closed: a look at the
// folder's lock opens one, and so does this run's own remover of an
// installer's folder while it waits. A removal that comes meanwhile leaves
// the folder, which goes at a later try once nothing has its lock file open,
// whether it stood for no product or its product was freed.
TEST_F (EarlierInstallersTest, AFolderThatCouldNotGoWhileItsLockFileWasOpenGoesLater)
{
    if (testsupport::LockStandIns::getCurrent() != testsupport::LockStandIns::Kind::nfs)
        GTEST_SKIP() << "runs under the stand-in for a home on NFS, which renames a file removed while it is open";

    struct Case { const char* name; int id; const char* tag; bool keepsItsProductBusy; };

    for (const auto& c : { Case { "standing for no product", 971, "1971", false },
                           Case { "keeping its product busy", 972, "972", true } })
    {
        SCOPED_TRACE (c.name);
        auto product = makeProduct (c.id, "Alpha", "QLPN");
        const auto folder = leaveFolder (c.tag);
        const auto lockFile = folder.getChildFile (platform::WorkFolder::lockFileName);

        manager->lookForEarlierInstallers (catalogueOf ({ product }));
        EXPECT_EQ (manager->hasDownload (product.get()), c.keepsItsProductBusy);

        // Open, as another look at the folder's lock has it, while the
        // holder lets go and the watch removes the folder.
        platform::FileDescriptor look (::open (lockFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE (look.isOpen());

        gates.back()->open();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! lockFile.exists(); }, 30000)) << "the watch never removed it";
        EXPECT_TRUE (folder.isDirectory()) << "its lock file was renamed, and kept the folder";

        if (c.keepsItsProductBusy)
        {
            EXPECT_TRUE (listener.waitFor ("installationFinished", product.get(), 30000)) << listener.describe();
        }

        look.close();
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! folder.exists(); }, 30000))
            << "still there once nothing had its lock file open";
        EXPECT_FALSE (manager->hasDownload (product.get()));
        EXPECT_EQ (listener.has ("installationFinished", product.get()), c.keepsItsProductBusy) << listener.describe();
    }
}

// Where the lock manager stops answering (NFS), nothing tells whether the
// folder of an earlier run's installer is still held: its product stays
// busy, and is freed only once it can be told that nothing holds it.
TEST_F (EarlierInstallersTest, AProductStaysBusyWhileItsFolderCannotBeJudged)
{
    if (testsupport::LockStandIns::getCurrent() != testsupport::LockStandIns::Kind::nfs)
        GTEST_SKIP() << "runs under the stand-in for a home on NFS, whose lock manager it stops";

    const auto lockManagerDown = home.getChildFile ("lock-manager-down");
    environment.set (testsupport::LockStandIns::lockManagerSwitch, lockManagerDown.getFullPathName());

    auto product = makeProduct (581, "Alpha", "QLPN");
    const auto folder = leaveFolder ("581");
    manager->lookForEarlierInstallers (catalogueOf ({ product }));
    ASSERT_TRUE (manager->hasDownload (product.get()));

    const juce::String couldNotTell ("Installers Started Earlier Could Not Be Looked At");
    ASSERT_TRUE (lockManagerDown.create());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return log().contains (couldNotTell); }, 30000)) << log();
    EXPECT_TRUE (manager->hasDownload (product.get()));
    EXPECT_FALSE (listener.has ("installationFinished"));

    ASSERT_TRUE (lockManagerDown.deleteFile());
    gates.front()->open();
    ASSERT_TRUE (listener.waitFor ("installationFinished", product.get(), 30000)) << listener.describe();
    EXPECT_FALSE (manager->hasDownload (product.get()));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! folder.exists(); }, 30000));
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
