/*
    The installer tests' fixture: a ProductsInstallerManager talking to a
    fake backend on loopback, a listener that records everything, and
    products whose archives the test serves.
*/
#pragma once

#include "ApiManager.h"
#include "CV_Constants.h"
#include "FakeBackend.h"
#include "FifoGate.h"
#include "InstallerTestSupport.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"
#include "ProductsInstallerManager.h"
#include "ZipFixtures.h"

#include <gtest/gtest.h>
#include <tuple>

namespace installertest
{

using fakebackend::Fault;
using fakebackend::FakeBackend;

inline constexpr const char* linkPath = "installer/download";
inline const juce::String& token = testUserToken;

/** A manager talking to a fake backend on loopback, with a listener that
    records everything and products whose archives the test serves.
*/
class InstallerQueueTest : public testsupport::IsolatedFolders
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

        archives = home.getChildFile ("archives");
        ASSERT_TRUE (archives.createDirectory());
        canary = home.getChildFile ("canary.txt");
        ASSERT_TRUE (canary.replaceWithText ("untouched"));
    }

    void TearDown() override
    {
        // No installer a test held waits any longer.
        if (holdInstallersUntil != juce::File())
            holdInstallersUntil.create();

        manager->removeListener (&listener);
        manager.reset();
        api.reset();
        backend.reset();
        IsolatedFolders::TearDown();
    }

    juce::File markerFor (Product& p) const       { return home.getChildFile ("ran-" + p.getProductCode() + ".txt"); }
    juce::File versionFileFor (Product& p) const  { return AppPaths::versionFolder().getChildFile (p.getProductCode() + "_version.txt"); }
    juce::File installFolderFor (Product& p) const { return home.getChildFile ("opt/" + p.getProductCode()); }

    /** Serves an archive holding the product's installer under the file name,
        and links the product to it.
    */
    juce::String serveInstaller (Product& p, const juce::String& filename = "setup.zip",
                                 std::vector<ZipItem> extra = {}, const juce::String& executable = "install.sh")
    {
        extra.push_back ({ "install.sh", installerScript (p.getProductCode(), "1.2.0-7", markerFor (p), installFolderFor (p), holdInstallersUntil) });
        auto zip = archives.getChildFile (p.getProductCode() + ".zip");
        EXPECT_TRUE (writeZip (zip, extra));
        return serveFile (p, zip, filename, executable);
    }

    /** Serves an archive written field by field, with the product's installer first. */
    juce::String serveRawInstaller (Product& p, std::vector<RawEntry> rest)
    {
        const auto script = installerScript (p.getProductCode(), "1.2.0-7", markerFor (p), installFolderFor (p), holdInstallersUntil);
        rest.insert (rest.begin(), RawEntry ("install.sh", { script.toRawUTF8(), script.getNumBytesAsUTF8() }));
        auto zip = archives.getChildFile (p.getProductCode() + ".zip");
        EXPECT_TRUE (writeRawZip (zip, rest));
        return serveFile (p, zip, "setup.zip", "install.sh");
    }

    /** The folders in "temp" that an unpacking made. */
    juce::Array<juce::File> unpackFolders() const
    {
        juce::Array<juce::File> found;

        for (auto& f : AppPaths::tempFolder().findChildFiles (juce::File::findDirectories, false))
            if (f.getFileName().startsWith ("quillet-setup-"))
                found.add (f);

        return found;
    }

    juce::String serveFile (Product& p, const juce::File& file, const juce::String& filename, const juce::String& executable)
    {
        const auto served = "archives/" + p.getProductCode() + ".zip";
        backend->addFile (served, file);
        backend->setDownloadLink (p.getId(), { backend->getFileUrl (served), filename, executable });
        return "/files/" + served;
    }

    /** Three products whose archives trickle: the first two take both slots
        and stay downloading, the third waits.
    */
    std::tuple<Product::Ptr, Product::Ptr, Product::Ptr> queueTwoSlowDownloadsAndAThird (int firstId)
    {
        auto a = makeProduct (firstId,     "A", "QLPN");
        auto b = makeProduct (firstId + 1, "B", "QLSY");
        auto c = makeProduct (firstId + 2, "C", "QLST");

        for (auto* p : { a.get(), b.get(), c.get() })
        {
            serveInstaller (*p);
            backend->setFault ("/files/archives/" + p->getProductCode() + ".zip", Fault::trickle (4000));
        }

        for (auto* p : { a.get(), b.get(), c.get() })
            manager->downloadAndInstallProduct (p, token);

        return { a, b, c };
    }

    bool waitForInstaller (Product& p)
    {
        return testsupport::pumpUntil ([&] { return versionFileFor (p).existsAsFile() && markerFor (p).existsAsFile(); }, 30000);
    }

    // Nothing of the download stays in "temp" after a failure.
    void expectTempHoldsNothing() const
    {
        EXPECT_TRUE (listTree (AppPaths::tempFolder()).isEmpty()) << listTree (AppPaths::tempFolder()).joinIntoString (", ");
    }

    // The folder of an installer that has ended goes soon after its end is told.
    void expectTempEmptiedSoon() const
    {
        EXPECT_TRUE (testsupport::pumpUntil ([] { return listTree (AppPaths::tempFolder()).isEmpty(); }, 20000))
            << listTree (AppPaths::tempFolder()).joinIntoString (", ");
    }

    /** Serves an archive whose installer is the script, for the product. */
    void serveScript (Product& p, const juce::String& script)
    {
        auto zip = archives.getChildFile (p.getProductCode() + ".zip");
        ASSERT_TRUE (writeRawZip (zip, { RawEntry ("install.sh", { script.toRawUTF8(), script.getNumBytesAsUTF8() }) }));
        serveFile (p, zip, "setup.zip", "install.sh");
    }

    /** Serves an installer that installs the product or not, leaves a
        helper of its own running until the gate opens, and exits with the
        status.
    */
    void serveInstallerLeavingHelper (Product& p, const testsupport::FifoGate& helperGate, bool installs, int status)
    {
        serveScript (p, "#!/bin/sh\n"
                          + (installs ? writeVersionFile (p) : juce::String())
                          + "( " + helperGate.getWaitWords() + " ) &\n"
                            "exit " + juce::String (status) + "\n");
    }

    /** Shell words that write the product's version file, as an installer does. */
    static juce::String writeVersionFile (Product& p)
    {
        return "version_dir=\"$QUILLET_SHARED_DIR/Corvane/Quillet/Version\"\n"
               "mkdir -p \"$version_dir\"\n"
               "printf '%s\\n%s\\n' \"$(pwd)\" 1.2.0-7 > \"$version_dir/" + p.getProductCode() + "_version.txt\"\n";
    }

    void expectNoInstallerRan (Product& p) const
    {
        EXPECT_FALSE (markerFor (p).exists());
        EXPECT_FALSE (versionFileFor (p).exists());
        EXPECT_EQ (canary.loadFileAsString(), "untouched");
    }

    /** Makes the installers served from now on wait, once they have done
        their work, until the file exists: their unpacked folder stays while
        they run.
    */
    void holdInstallers()
    {
        holdInstallersUntil = home.getChildFile ("release-installers");
        holdInstallersUntil.deleteFile();
    }

    void releaseInstallers() const
    {
        holdInstallersUntil.create();
    }

    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<ApiManager> api;
    std::unique_ptr<ProductsInstallerManager> manager;
    RecordingListener listener;
    juce::File archives, canary, holdInstallersUntil;
};

} // namespace installertest
