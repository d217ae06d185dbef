#include "ManagerTestSupport.h"

#include "CV_Constants.h"
#include "FifoGate.h"
#include "ProcessLauncher.h"
#include "WorkFolder.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace managertest;
using testsupport::pumpMessages;
using testsupport::pumpUntil;

namespace
{
    /** Shell words that wait until the file exists, two minutes at most. */
    juce::String waitFor (const juce::File& file)
    {
        return "i=0; while [ ! -e '" + file.getFullPathName() + "' ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i+1)); done\n";
    }

    /** Shell words that copy the installer's payload to the file, which appears whole. */
    juce::String copyPayloadTo (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        return "cat payload.bin > '" + path + ".tmp'; mv '" + path + ".tmp' '" + path + "'\n";
    }

    /** What the tests' installers and the user's folder look like on disk. */
    class ManagerTempFolderTest : public ManagerTest
    {
    protected:
        void SetUp() override
        {
            ManagerTest::SetUp();
            release = home.getChildFile ("release");
            backend->setProductsReply (productsReply ({ { 1, "QLPN", "Alpha", "1.2.3", 45 } }));
        }

        void TearDown() override
        {
            // No installer of a failed test waits any longer.
            release.create();
            ManagerTest::TearDown();
        }

        /** Serves Alpha's archive: the installer script and a payload beside it. */
        void serveInstaller (const juce::String& script)
        {
            juce::ZipFile::Builder builder;
            const juce::String payload ("samples of the instrument");

            for (auto& [name, text] : { std::pair<juce::String, juce::String> { "install.sh", "#!/bin/sh\n" + script },
                                        std::pair<juce::String, juce::String> { "payload.bin", payload } })
                builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true),
                                  9, name, juce::Time::getCurrentTime());

            juce::MemoryOutputStream zip;
            ASSERT_TRUE (builder.writeToStream (zip, nullptr));
            backend->addFile ("archives/alpha.zip", zip.getMemoryBlock());
            backend->setDownloadLink (1, { backend->getFileUrl ("archives/alpha.zip"), "alpha.zip", "install.sh" });
        }

        /** Installs Alpha and waits until its installer has written its working folder into the marker. */
        juce::File installAndWaitForTheInstaller (const juce::File& marker)
        {
            manager->downloadAndInstallProduct (findProduct ("Alpha"));
            EXPECT_TRUE (pumpUntil ([&] { return marker.loadFileAsString().trim().isNotEmpty(); }, 20000))
                << installerRecorder.getEvents().joinIntoString (", ");
            return juce::File (marker.loadFileAsString().trim());
        }

        void restart()
        {
            destroyManager();
            createManager();
        }

        juce::File release;
    };
}

//==============================================================================
// Sample libraries take minutes to install: the program may be closed and
// opened again meanwhile, twice, and the installer's files stay.
TEST_F (ManagerTempFolderTest, AnInstallerThatOutlivesTheProgramKeepsItsFiles)
{
    const auto marker = home.getChildFile ("working-folder");
    const auto copied = home.getChildFile ("payload-copy");
    serveInstaller ("pwd > '" + marker.getFullPathName() + "'\n"
                    + waitFor (release)
                    + copyPayloadTo (copied));

    createManager();
    logInAndWait();
    const auto folder = installAndWaitForTheInstaller (marker);
    ASSERT_TRUE (folder.getChildFile ("payload.bin").existsAsFile());

    restart();
    restart();
    EXPECT_TRUE (folder.getChildFile ("payload.bin").existsAsFile()) << "the installer still runs from its folder";

    release.create();
    ASSERT_TRUE (pumpUntil ([&] { return copied.existsAsFile(); }, 20000));
    EXPECT_EQ (copied.loadFileAsString(), "samples of the instrument");

    // Once nothing runs from it any more, the folder goes.
    EXPECT_TRUE (pumpUntil ([&] { return ! folder.exists(); }, 10000));
}

// Closed while an installer runs and started again: that installer still
// runs, so its product is busy, and an install of it (its own, or Install
// All's) starts no second installer beside the first, and is logged; once
// it has ended, the product is what its version file says.
TEST_F (ManagerTempFolderTest, AnInstallerThatOutlivesTheProgramKeepsItsProductBusy)
{
    const auto marker = home.getChildFile ("working-folder");
    const auto starts = home.getChildFile ("starts");
    serveInstaller ("echo started >> '" + starts.getFullPathName() + "'\n"
                    "pwd > '" + marker.getFullPathName() + "'\n"
                    + waitFor (release)
                    + "version_dir=\"$QUILLET_SHARED_DIR/Corvane/Quillet/Version\"\n"
                      "mkdir -p \"$version_dir\"\n"
                      "printf 'Alpha\\n1.2.3-45\\n' > \"$version_dir/QLPN_version.txt\"\n");

    createManager();
    logInAndWait();
    installAndWaitForTheInstaller (marker);

    restart();
    recorder.clear();
    logInAndWait();

    auto& installer = manager->getProductsInstallerManager();
    ASSERT_NE (findProduct ("Alpha"), nullptr);
    EXPECT_TRUE (installer.hasDownload (findProduct ("Alpha"))) << "the installer started before still runs";

    const auto log = [this] { return manager->getApiManager().getLogFile().loadFileAsString(); };
    const juce::String refused ("Download Not Queued For Product: 1 - an installer started earlier still runs");

    manager->downloadAndInstallProduct (findProduct ("Alpha"));
    manager->installAllProducts();
    EXPECT_TRUE (pumpUntil ([&] { return log().indexOf (refused) != log().lastIndexOf (refused); }))
        << log();

    release.create();
    ASSERT_TRUE (pumpUntil ([&]
    {
        auto* alpha = findProduct ("Alpha");
        return ! installer.hasDownload (alpha) && alpha->getInstallStatus() == Product::InstallStatus::upToDate;
    }, 20000));

    // Only now could a second installer have written its line.
    pumpMessages (300);
    EXPECT_EQ (starts.loadFileAsString(), "started\n");
}

// Closed while an installer runs that starts a service of its own (which
// inherits the folder's lock, as every child does), and started again: the
// product is busy while the installer itself runs, and free as soon as it
// has ended, as within one run, though the service still holds its folder;
// the folder goes once the service has ended too.
TEST_F (ManagerTempFolderTest, AnInstallerThatLeftAServiceFreesItsProductInALaterRun)
{
    const auto marker = home.getChildFile ("working-folder");
    testsupport::FifoGate serviceGate (home.getChildFile ("service-gate"));
    ASSERT_TRUE (serviceGate.isReady());
    serveInstaller ("pwd > '" + marker.getFullPathName() + "'\n"
                    "( " + serviceGate.getWaitWords() + " ) &\n"
                    + waitFor (release)
                    + "version_dir=\"$QUILLET_SHARED_DIR/Corvane/Quillet/Version\"\n"
                      "mkdir -p \"$version_dir\"\n"
                      "printf 'Alpha\\n1.2.3-45\\n' > \"$version_dir/QLPN_version.txt\"\n");

    createManager();
    logInAndWait();
    const auto folder = installAndWaitForTheInstaller (marker);

    restart();
    recorder.clear();
    logInAndWait();

    auto& installer = manager->getProductsInstallerManager();
    ASSERT_NE (findProduct ("Alpha"), nullptr);
    EXPECT_TRUE (installer.hasDownload (findProduct ("Alpha"))) << "the installer started before still runs";

    release.create();
    ASSERT_TRUE (pumpUntil ([&]
    {
        auto* alpha = findProduct ("Alpha");
        return ! installer.hasDownload (alpha) && alpha->getInstallStatus() == Product::InstallStatus::upToDate;
    }, 20000)) << manager->getApiManager().getLogFile().loadFileAsString();

    EXPECT_TRUE (folder.getChildFile ("payload.bin").existsAsFile()) << "the service still holds its folder";

    serviceGate.open();
    EXPECT_TRUE (pumpUntil ([&] { return ! folder.exists(); }, 20000));
}

// An installer may hand over to a child of its own and return at once: the
// folder is the child's until it ends.
TEST_F (ManagerTempFolderTest, AnInstallerThatHandsOverToAChildKeepsItsFilesUntilTheChildEnds)
{
    const auto marker = home.getChildFile ("working-folder");
    const auto parentEnded = home.getChildFile ("parent-ended");
    const auto copied = home.getChildFile ("payload-copy");
    serveInstaller ("pwd > '" + marker.getFullPathName() + "'\n"
                    "( " + waitFor (release) + copyPayloadTo (copied) + " ) &\n"
                    "touch '" + parentEnded.getFullPathName() + "'\n");

    createManager();
    logInAndWait();
    const auto folder = installAndWaitForTheInstaller (marker);
    ASSERT_TRUE (pumpUntil ([&] { return parentEnded.exists(); }));

    // The installer itself has ended and been reaped by now.
    pumpMessages (500);
    EXPECT_TRUE (folder.getChildFile ("payload.bin").existsAsFile());
    restart();
    EXPECT_TRUE (folder.getChildFile ("payload.bin").existsAsFile());

    release.create();
    ASSERT_TRUE (pumpUntil ([&] { return copied.existsAsFile(); }, 20000));
    EXPECT_EQ (copied.loadFileAsString(), "samples of the instrument");
    EXPECT_TRUE (pumpUntil ([&] { return ! folder.exists(); }, 10000));
}

// An earlier run heard its installer's end, emptied the tag of its folder
// and was closed while a helper that the installer left still held the
// folder (through its descriptor 3, the folder's lock). Started again, the
// program removes the folder soon after the helper lets go, whether the
// user logs in or not, rather than at its quit; the product stays free.
TEST_F (ManagerTempFolderTest, AFolderHeldByAnEndedInstallersHelperGoesOnceTheHelperLetsGo)
{
    for (const auto logsIn : { false, true })
    {
        SCOPED_TRACE (logsIn ? "logged in" : "not logged in");
        testsupport::FifoGate helperGate (home.getChildFile (logsIn ? "gate-in" : "gate-out"));
        ASSERT_TRUE (helperGate.isReady());
        juce::File folder;

        {
            // What the earlier run left: the folder, tagged with Alpha's id
            // before its installer started and emptied at the installer's
            // end, and held by the helper alone.
            auto work = platform::WorkFolder::create (AppPaths::tempFolder(), "unpack");
            ASSERT_TRUE (work.isValid() && work.writeTag ("1"));
            ASSERT_TRUE (platform::ProcessLauncher::startDetached (juce::File ("/bin/sh"), { "-c", helperGate.getWaitWords() },
                                                                   {}, {}, work.getLockDescriptor()).wasOk());
            ASSERT_TRUE (platform::WorkFolder::clearTag (work.getFile()).wasOk());
            folder = work.getFile();
        }

        createManager();
        recorder.clear();

        if (logsIn)
        {
            logInAndWait();
            ASSERT_NE (findProduct ("Alpha"), nullptr);
            EXPECT_FALSE (manager->getProductsInstallerManager().hasDownload (findProduct ("Alpha")));
        }

        EXPECT_TRUE (folder.isDirectory()) << "the helper holds it";

        helperGate.open();
        EXPECT_TRUE (pumpUntil ([&] { return ! folder.exists(); }, 10000)) << "still there once the helper has let go";

        if (logsIn)
        {
            EXPECT_FALSE (manager->getProductsInstallerManager().hasDownload (findProduct ("Alpha")));
        }

        destroyManager();
    }
}

// The program's own update is downloaded into a work folder of its own,
// which its installer, and whatever that leaves running, holds across the
// program's starts; once nothing holds it, a start removes it.
TEST_F (ManagerTempFolderTest, TheUpdatesFolderGoesOnceNothingItStartedHoldsIt)
{
    const auto marker = home.getChildFile ("update-started");
    testsupport::FifoGate helperGate (home.getChildFile ("gate"));
    ASSERT_TRUE (helperGate.isReady());
    const juce::String script ("#!/bin/sh\n"
                               "( " + helperGate.getWaitWords() + " ) &\n"
                               "echo started > '" + marker.getFullPathName() + "'\n");
    backend->addFile ("updates/setup_1.0.12.sh", juce::MemoryBlock (script.toRawUTF8(), script.getNumBytesAsUTF8()));
    backend->setAppVersion ({ "1.0.12", "7", "{{FILES}}updates/setup_1.0.12.sh" });

    createManager();
    logInAndWait();
    ASSERT_TRUE (pumpUntil ([&] { return recorder.countStartingWith ("selfUpdateFinished:") == 1; }, 20000))
        << recorder.getEvents().joinIntoString (", ");
    const auto installer = manager->getApplicationUpdate().file;
    const auto folder = installer.getParentDirectory();
    ASSERT_TRUE (folder.getFileName().startsWith ("quillet-update-")) << installer.getFullPathName();

    ASSERT_TRUE (installer.setExecutePermission (true));
    ASSERT_TRUE (manager->startApplicationUpdateInstaller (installer, { "--mode", "unattended" }));
    ASSERT_TRUE (pumpUntil ([&] { return marker.existsAsFile(); }, 20000));

    // What the installer left running holds the folder.
    restart();
    restart();
    EXPECT_TRUE (installer.existsAsFile());

    helperGate.open();
    EXPECT_TRUE (pumpUntil ([&] { restart(); return ! folder.exists(); }, 20000));
}

// "temp" linked to a folder of the user's (downloads on a larger disk): the
// program works in it, and of the user's files, folders and links nothing
// is deleted, at start, after an installer, after a failure or at the exit.
TEST_F (ManagerTempFolderTest, ATempFolderLinkedToTheUsersFolderLosesNothingOfTheUsers)
{
    const auto usersFolder = home.getChildFile ("big-disk/downloads");
    const auto outside = home.getChildFile ("outside.txt");
    ASSERT_TRUE (outside.replaceWithText ("not in the folder"));

    struct Entry { const char* path; const char* text; };
    const Entry files[] = { { "notes.txt", "the user's notes" },
                            { "album/track.flac", "music" },
                            { "setup-0123456789abcdef/install.sh", "a folder named like an unpacking" },
                            { "download-89abcdef/archive.zip", "a folder named like a download" },
                            { "report.zip.part", "a download of the browser's" } };

    for (auto& f : files)
        ASSERT_TRUE (usersFolder.getChildFile (f.path).create() && usersFolder.getChildFile (f.path).replaceWithText (f.text));

    ASSERT_TRUE (outside.createSymbolicLink (usersFolder.getChildFile ("link-to-outside"), true));
    ASSERT_TRUE (home.getChildFile ("big-disk").createSymbolicLink (usersFolder.getChildFile ("link-to-the-disk"), true));

    const auto temp = AppPaths::tempFolder();
    ASSERT_TRUE (temp.getParentDirectory().createDirectory());
    ASSERT_TRUE (usersFolder.createSymbolicLink (temp, true));

    auto expectTheUsersEntries = [&]
    {
        for (auto& f : files)
            EXPECT_EQ (usersFolder.getChildFile (f.path).loadFileAsString(), f.text) << f.path;

        EXPECT_TRUE (usersFolder.getChildFile ("link-to-outside").isSymbolicLink());
        EXPECT_TRUE (usersFolder.getChildFile ("link-to-the-disk").isSymbolicLink());
        EXPECT_EQ (outside.loadFileAsString(), "not in the folder");
        EXPECT_TRUE (home.getChildFile ("big-disk").isDirectory());
        EXPECT_TRUE (temp.isSymbolicLink());
        EXPECT_EQ (temp.getLinkedTarget(), usersFolder);
    };

    // An installer that runs, and one whose archive fails its checks.
    const auto marker = home.getChildFile ("working-folder");
    serveInstaller ("pwd > '" + marker.getFullPathName() + "'\n");

    createManager();
    expectTheUsersEntries();
    logInAndWait();
    const auto folder = installAndWaitForTheInstaller (marker);
    EXPECT_TRUE (pumpUntil ([&] { return ! folder.exists()
                                      && ! manager->getProductsInstallerManager().hasDownload (findProduct ("Alpha")); }, 10000));

    backend->addFile ("archives/alpha.zip", juce::MemoryBlock ("not an archive", 14));
    manager->downloadAndInstallProduct (findProduct ("Alpha"));
    ASSERT_TRUE (pumpUntil ([&] { return installerRecorder.count ("installing:Alpha") == 2
                                      && manager->getProductsInstallerManager().getNumThreads() == 0; }, 20000));

    restart();
    destroyManager();
    expectTheUsersEntries();

    // Nothing of the program's is left behind either.
    juce::StringArray left;
    for (const auto& entry : juce::RangedDirectoryIterator (usersFolder, false, "*", juce::File::findFilesAndDirectories))
        left.add (entry.getFile().getFileName());
    left.sort (false);
    EXPECT_EQ (left, juce::StringArray ({ "album", "download-89abcdef", "link-to-outside", "link-to-the-disk",
                                          "notes.txt", "report.zip.part", "setup-0123456789abcdef" }));
}
