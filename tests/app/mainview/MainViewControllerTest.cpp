#include "MainViewTestSupport.h"

#include "AppTestPictures.h"
#include "ArchiveUnpacker.h"
#include "CV_ButtonLook.h"
#include "CV_Constants.h"
#include "CV_ListPanelHeaderSection.h"
#include "CV_ListPanelItem.h"
#include "CV_PopupMenu.h"
#include "CV_SimpleMessageBox.h"
#include "FifoGate.h"

#include <sys/stat.h>

using namespace mainviewtest;

namespace
{
    class MainViewControllerTest : public ProductPageTest
    {
    protected:
        /** Installs the product from its row, with an archive that trickles in,
            and waits until the row shows the download running.
        */
        bool startSlowDownload (int id, const juce::String& name)
        {
            const fakebackend::DemoProducts::Installer archive { codeOf (id), name, "1.0.0", 1 };
            backend->addInstallerArchive (id, archive);
            backend->setFault ("/files/archives/" + fakebackend::DemoProducts::archiveName (archive),
                               fakebackend::Fault::largeBody (400000).withTrickle (30000));
            findRow (name)->installButton.triggerClick();
            return waitFor ([&] { return findRow (name)->getPhase() == CVQ_ProductRow::Phase::downloading; });
        }

        /** Serves Piano's archive: an installer that leaves a marker when it
            runs, and the other entries given, each stored as it is (so that
            their bytes can be damaged); the link names the executable.
        */
        void servePianoArchive (std::vector<std::pair<juce::String, juce::String>> entries = {},
                                const juce::String& executable = "install.sh")
        {
            entries.insert (entries.begin(), { "install.sh", "#!/bin/sh\ntouch '" + installerMarker().getFullPathName() + "'\n" });

            juce::ZipFile::Builder builder;

            for (auto& [name, text] : entries)
                builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true),
                                  0, name, juce::Time::getCurrentTime());

            juce::MemoryOutputStream zip;
            ASSERT_TRUE (builder.writeToStream (zip, nullptr));
            pianoArchive = zip.getMemoryBlock();
            backend->addFile ("archives/piano.zip", pianoArchive);
            backend->setDownloadLink (1, { backend->getFileUrl ("archives/piano.zip"), "setup.zip", executable });
        }

        /** Flips a byte of Piano's served archive where the text is stored. */
        void damagePianoArchive (const juce::String& text)
        {
            const std::string bytes (static_cast<const char*> (pianoArchive.getData()), pianoArchive.getSize());
            const auto at = bytes.find (text.toStdString());
            ASSERT_NE (at, std::string::npos);
            pianoArchive[at] = (char) (pianoArchive[at] ^ 0x20);
            backend->addFile ("archives/piano.zip", pianoArchive);
        }

        /** Serves Piano's archive with an installer that runs the shell words. */
        void servePianoScript (const juce::String& script)     { serveScript (1, script); }

        /** Serves Piano's archive with an installer that runs the shell
            words, waits at the gate, and then installs Piano 1.0.0-1.
        */
        void servePianoInstallerWaitingAt (const testsupport::FifoGate& gate, const juce::String& first)
        {
            servePianoScript (first + "\n"
                              + gate.getWaitWords() + "\n"
                              "version_dir=\"$QUILLET_SHARED_DIR/Corvane/Quillet/Version\"\n"
                              "mkdir -p \"$version_dir\"\n"
                              "printf 'Piano\\n1.0.0-1\\n' > \"$version_dir/" + codeOf (1) + "_version.txt\"\n");
        }

        /** Serves the product's archive with an installer that runs the shell words. */
        void serveScript (int id, const juce::String& script)
        {
            const auto text = "#!/bin/sh\n" + script;
            juce::ZipFile::Builder builder;
            builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true),
                              9, "install.sh", juce::Time::getCurrentTime());

            juce::MemoryOutputStream zip;
            ASSERT_TRUE (builder.writeToStream (zip, nullptr));
            const auto name = id == 1 ? juce::String ("archives/piano.zip") : "archives/" + codeOf (id) + ".zip";
            backend->addFile (name, zip.getMemoryBlock());
            backend->setDownloadLink (id, { backend->getFileUrl (name), "setup.zip", "install.sh" });
        }

        /** The message box shown now, or nullptr. */
        CV_SimpleMessageBox* shownBox() const
        {
            return presenter->isShowingCallout() ? dynamic_cast<CV_SimpleMessageBox*> (presenter->getContent()) : nullptr;
        }

        juce::File installerMarker() const     { return home.getChildFile ("installer-ran"); }

        /** Installs Piano from its row and waits for the box that says why it
            failed; checks what the user sees, closes the box and waits for the
            row to be back where it was.
        */
        void expectFailureTold (const juce::String& message)
        {
            findRow ("Piano")->installButton.triggerClick();
            ASSERT_TRUE (waitFor ([&] { return presenter->isShowingCallout()
                                                && dynamic_cast<CV_SimpleMessageBox*> (presenter->getContent()) != nullptr; }));

            auto* box = dynamic_cast<CV_SimpleMessageBox*> (presenter->getContent());
            EXPECT_EQ (box->getTitleText(), "Ops..");
            EXPECT_EQ (box->getMessageText(), message);

            auto* row = findRow ("Piano");
            EXPECT_TRUE (waitFor ([&] { return row->getPhase() == CVQ_ProductRow::Phase::idle
                                                && row->getStatusText() == "Ready To Install"
                                                && row->installButton.isShowing()
                                                && view->refreshButton.isEnabled(); }));

            box->confirmButton.triggerClick();
            ASSERT_TRUE (waitFor ([&] { return ! presenter->isShowingCallout(); }));

            // Nothing ran, nothing was installed.
            testsupport::pumpMessages (200);
            EXPECT_FALSE (installerMarker().exists());
            EXPECT_FALSE (AppPaths::versionFolder().getChildFile (codeOf (1) + "_version.txt").exists());
            EXPECT_TRUE (row->getProduct()->isNotInstalled());
        }

        juce::MemoryBlock pianoArchive;

        /** Installs the product from its row while download links are slow to
            come, and waits until the row shows it waiting.
        */
        bool startWaitingDownload (const juce::String& name)
        {
            backend->setFault ("installer/download", fakebackend::Fault::trickle (30000));
            findRow (name)->installButton.triggerClick();
            return waitFor ([&] { return findRow (name)->getPhase() == CVQ_ProductRow::Phase::waiting; });
        }
    };

    juce::StringArray lines (std::initializer_list<const char*> texts)
    {
        juce::StringArray a;
        for (auto* t : texts) a.add (t);
        return a;
    }

    int countQueued (Manager& manager)
    {
        int n = 0;
        for (auto* p : manager.getProducts())
            if (manager.getProductsInstallerManager().hasDownload (p))
                ++n;
        return n;
    }

    juce::StringArray menuEntries (CV_CalloutPresenter& presenter)
    {
        juce::StringArray entries;

        if (auto* menu = dynamic_cast<CV_PopupMenu*> (presenter.getContent()))
            for (auto* item : menu->panel.getItems())
                if (auto* row = dynamic_cast<CV_PopupMenuItem*> (item->getContent()))
                    entries.add (row->getText());

        return entries;
    }

    /** Chooses the entry as from the keyboard; false when the menu lacks it. */
    bool choose (CV_CalloutPresenter& presenter, const juce::String& entry)
    {
        if (auto* menu = dynamic_cast<CV_PopupMenu*> (presenter.getContent()))
            for (auto* item : menu->panel.getItems())
                if (auto* row = dynamic_cast<CV_PopupMenuItem*> (item->getContent()); row != nullptr && row->getText() == entry)
                    return (row->trigger(), true);

        return false;
    }
}

//==============================================================================
TEST_F (MainViewControllerTest, BuildsTheListInFamilyOrderWithDiscontinuedProductsLast)
{
    struct Case
    {
        const char* name;
        std::vector<FamilySpec> families;
        std::vector<CatalogueItem> owned, free;
        juce::StringArray expected;
        int purchased;
    };

    const std::vector<Case> cases
    {
        { "three families and a discontinued product",
          { { "Strings", 2 }, { "Keys", 1 }, { "Synths", 3 } },
          { { 1, "Violin", "Strings", 2 }, { 2, "Cello", "Strings", 1 }, { 3, "Organ", "Keys", 5 },
            { 4, "Old Piano", "Keys", 1, true }, { 5, "Pad", "Synths", 1 }, { 6, "Viola", "Strings", 1 } },
          {},
          lines ({ "# Keys", "Organ", "# Strings", "Cello", "Viola", "Violin", "# Synths", "Pad", "# Discontinued Products", "Old Piano" }),
          6 },
        { "a family whose products are all discontinued has no header",
          { { "Keys", 1 }, { "Brass", 2 } },
          { { 1, "Piano", "Keys", 1 }, { 2, "Horn", "Brass", 2, true }, { 3, "Tuba", "Brass", 1, true } },
          {},
          lines ({ "# Keys", "Piano", "# Discontinued Products", "Tuba", "Horn" }),
          3 },
        { "equal orderings: both headers first, then the products mixed",
          { { "Keys", 4 }, { "Mallets", 4 } },
          { { 1, "Marimba", "Mallets", 2 }, { 2, "Piano", "Keys", 1 }, { 3, "Celesta", "Keys", 3 } },
          {},
          lines ({ "# Mallets", "# Keys", "Piano", "Marimba", "Celesta" }),
          3 },
        { "an ordering above 9999 comes after the discontinued header, its products before the discontinued ones",
          { { "Keys", 1 }, { "Archive", 10000 } },
          { { 1, "Piano", "Keys", 1 }, { 2, "Old Piano", "Keys", 2, true }, { 3, "Tape", "Archive", 1 } },
          {},
          lines ({ "# Keys", "Piano", "# Discontinued Products", "# Archive", "Tape", "Old Piano" }),
          3 },
        { "a family text that names no family keeps its products under its header",
          { { "Keys", 1 } },
          { { 1, "Drum", "Percussion", 1 }, { 2, "Piano", "Keys", 1 }, { 3, "Old Piano", "Keys", 2, true }, { 4, "Gong", "Percussion", 2 } },
          {},
          lines ({ "# Keys", "Piano", "# Percussion", "Drum", "Gong", "# Discontinued Products", "Old Piano" }),
          4 },
        { "family texts that name no family each keep their own products, in the order first named",
          { { "Keys", 1 } },
          { { 1, "Drum", "Percussion", 2 }, { 2, "Banjo", "Guitars", 2 }, { 3, "Piano", "Keys", 1 },
            { 4, "Gong", "Percussion", 1 }, { 5, "Old Lute", "Guitars", 1, true }, { 6, "Bass", "Guitars", 1 } },
          {},
          lines ({ "# Keys", "Piano", "# Percussion", "Gong", "Drum", "# Guitars", "Bass", "Banjo",
                   "# Discontinued Products", "Old Lute" }),
          6 },
        { "without families, each family text heads its own products, in the order first named",
          {},
          { { 1, "Grand", "Pianos", 2 }, { 2, "Violin", "Strings", 1 }, { 3, "Harp", "", 1 },
            { 4, "Upright", "Pianos", 1 }, { 5, "Flute", "Winds", 1 }, { 6, "Old Oboe", "Winds", 1, true },
            { 7, "Cello", "Strings", 2 }, { 8, "Oboe", "Winds", 2 }, { 9, "Celesta", "Pianos", 2 } },
          { { 10, "Free Recorder", "Winds", 1 } },
          lines ({ "# Pianos", "Upright", "Grand", "Celesta", "# Strings", "Violin", "Cello", "# ", "Harp",
                   "# Winds", "Flute", "Free Recorder", "Oboe", "# Discontinued Products", "Old Oboe" }),
          9 },
        { "an empty catalogue", {}, {}, {}, {}, 0 },
        { "only free products",
          { { "Keys", 1 } },
          {},
          { { 7, "Free Piano", "Keys", 1 }, { 8, "Free Organ", "Keys", 2 } },
          lines ({ "# Keys", "Free Piano", "Free Organ" }),
          0 },
    };

    serve ({}, {});
    buildPage();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        serve (c.families, c.owned, c.free);
        ASSERT_TRUE (refreshAndWait());

        EXPECT_EQ (listLines().joinIntoString (" / "), c.expected.joinIntoString (" / "));

        const auto summary = "Here you can manage your " + juce::String (c.purchased) + " purchased products";
        EXPECT_EQ (view->yourProductsLabel.getTitle(), summary);
        EXPECT_EQ (view->yourProductsLabel.getDescription(), summary);

        // The headers take the theme's colours; every row is laid out 100 high.
        for (auto* item : view->list.getItems())
        {
            if (auto* header = dynamic_cast<CV_ListPanel::HeaderSection*> (item->getContent()))
                EXPECT_EQ (header->getTextColour(), themes->getColour (ThemeIds::labelMainColour));
            else
                EXPECT_EQ (item->getHeight(), 100);
        }
    }

    // The empty catalogue offers nothing to install.
    serve ({}, {});
    ASSERT_TRUE (refreshAndWait());
    EXPECT_EQ (view->list.getNumItems(), 0);
    EXPECT_EQ (view->installAllButton.getButtonText(), "Install All");
    EXPECT_FALSE (view->installAllButton.isEnabled());
}

TEST_F (MainViewControllerTest, InstallAllCountsFreeProductsOnlyWhileTheSettingAllowsThem)
{
    // Installed and up to date: not counted. Discontinued: not counted.
    serve ({ { "Keys", 1 } },
           { { 1, "Piano", "Keys", 1 }, { 2, "Organ", "Keys", 2 }, { 3, "Old", "Keys", 3, true }, { 4, "Done", "Keys", 4 } },
           { { 7, "Free Piano", "Keys", 5 }, { 8, "Free Organ", "Keys", 6 } });
    writeVersionFile (codeOf (4), "1.0.0", 1);
    buildPage();

    // Downloads of links that never come stay waiting, so nothing is installed.
    backend->setFault ("installer/download", fakebackend::Fault::trickle (30000));

    struct Case { bool exclude; const char* text; int queued; };

    for (const auto& c : { Case { false, "Install All (4)", 4 }, Case { true, "Install All (2)", 2 } })
    {
        SCOPED_TRACE (c.exclude ? "free products left out" : "free products counted");
        setExcludeFree (! c.exclude);
        ASSERT_TRUE (refreshAndWait());

        // The button follows the setting as soon as it changes.
        setExcludeFree (c.exclude);
        EXPECT_EQ (view->installAllButton.getButtonText(), c.text);
        EXPECT_TRUE (view->installAllButton.isEnabled());

        view->installAllButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return countQueued (*manager) == c.queued; }));
        EXPECT_TRUE (waitFor ([&] { return ! view->installAllButton.isEnabled() && ! view->refreshButton.isEnabled(); }));

        // What is queued already is not queued again.
        EXPECT_EQ (controller->installAll(), 0);
        EXPECT_EQ (controller->countProductsToQueue(), 0);

        manager->getProductsInstallerManager().cancelAllDownloads();
        ASSERT_TRUE (waitFor ([&] { return countQueued (*manager) == 0 && view->refreshButton.isEnabled(); }));
        EXPECT_EQ (view->installAllButton.getButtonText(), c.text);
    }
}

TEST_F (MainViewControllerTest, AFirstRunOnlyOpensTheWelcomePageAndQueuesNothing)
{
    serve ({ { "Keys", 1 } }, { { 1, "Piano", "Keys", 1 }, { 2, "Organ", "Keys", 2 } });
    writeVersionFile (codeOf (2), "1.0.0", 1);
    buildPage();
    ASSERT_TRUE (refreshAndWait());
    setWelcomePage (true);

    findRow ("Piano")->installButton.triggerClick();
    testsupport::pumpUntil ([&] { return navigation.calls.size() == 1; });
    EXPECT_EQ (controller->installAll(), 0);

    // "Reinstall" from the options menu of the installed product.
    findRow ("Organ")->optionsButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return menuEntries (*presenter).contains ("Reinstall"); }));
    EXPECT_TRUE (choose (*presenter, "Reinstall"));

    ASSERT_TRUE (waitFor ([&] { return navigation.calls.size() == 3; }));
    for (auto& call : navigation.calls)
        EXPECT_EQ (call, "Main Menu|Plugins, Formats & Path");

    testsupport::pumpMessages (200);
    EXPECT_EQ (countQueued (*manager), 0);
    EXPECT_EQ (backend->countRequests ("installer/download"), 0);
}

TEST_F (MainViewControllerTest, TheOptionsMenuOffersWhatSuitsTheProduct)
{
    serve ({ { "Keys", 1 } }, { { 1, "Piano", "Keys", 1 }, { 2, "Organ", "Keys", 2 } });
    writeVersionFile (codeOf (2), "1.0.0", 1, "Organ Folder");
    buildPage();
    ASSERT_TRUE (refreshAndWait());

    findRow ("Piano")->optionsButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return presenter->isShowingCallout(); }));
    EXPECT_EQ (menuEntries (*presenter).joinIntoString ("|"), "Manuals");

    findRow ("Organ")->optionsButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return menuEntries (*presenter).contains ("Open"); }));
    EXPECT_EQ (menuEntries (*presenter).joinIntoString ("|"), "Open|Manuals|Uninstall|Reinstall");

    // The install folder does not exist: "Open" does nothing; the manual opens
    // through the platform's opener.
    EXPECT_TRUE (choose (*presenter, "Open"));
    findRow ("Organ")->optionsButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return menuEntries (*presenter).contains ("Manuals") && presenter->isShowingCallout(); }));
    EXPECT_TRUE (choose (*presenter, "Manuals"));

    const auto opened = openedRecord;
    ASSERT_TRUE (waitFor ([&] { return opened.existsAsFile(); }));
    testsupport::pumpMessages (300);
    EXPECT_EQ (opened.loadFileAsString().trim(), "1|https://www.corvane.example/manuals/T2|");
}

// Failures that come while a box is up wait their turn: each is shown once
// the box before it has been closed, in a box of its own, and none is lost.
TEST_F (MainViewControllerTest, FailuresInARowAreShownOneAfterTheOther)
{
    serve ({ { "Keys", 1 } }, { { 1, "Piano", "Keys", 1 }, { 2, "Organ", "Keys", 2 } });
    buildPage();
    ASSERT_TRUE (refreshAndWait());
    setRowPollIntervals (50);

    const juce::String retry ("\nPlease retry. If the problem persists, contact the Corvane support.");

    struct Case
    {
        const char* name;
        std::function<void()> start;
        std::function<juce::String (const juce::String&)> message;
    };

    const Case cases[] =
    {
        // No link is known for either product: the backend answers 404.
        { "two refused links",
          [&] { findRow ("Piano")->installButton.triggerClick(); findRow ("Organ")->installButton.triggerClick(); },
          [&] (const juce::String& name) { return "It seems that the download link is not valid or file for " + name + " doesn't exist." + retry; } },
        { "two installers that fail, from Install All",
          [&] { serveScript (1, "exit 3\n"); serveScript (2, "exit 3\n"); view->installAllButton.triggerClick(); },
          [&] (const juce::String& name) { return "The installer of " + name + " ended with an error (status 3)." + retry; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.start();

        // Both have failed, and both are known.
        ASSERT_TRUE (waitFor ([&] { return manager->getProductsInstallerManager().getNumThreads() == 0
                                            && findRow ("Piano")->getPhase() == CVQ_ProductRow::Phase::idle
                                            && findRow ("Organ")->getPhase() == CVQ_ProductRow::Phase::idle
                                            && shownBox() != nullptr; }, 30000));
        testsupport::pumpMessages (300);

        juce::StringArray told;
        auto* first = shownBox();
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->getTitleText(), "Ops..");
        EXPECT_EQ (first->confirmButton.getButtonText(), "Ok");
        told.add (first->getMessageText());

        // The second comes once the first is closed.
        first->confirmButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return shownBox() != nullptr && shownBox() != first; }))
            << "the second failure was lost";
        auto* second = shownBox();
        EXPECT_EQ (second->getTitleText(), "Ops..");
        told.add (second->getMessageText());

        if (c.message ("Piano").startsWith ("The installer"))
        {
            // As the user sees it: the box over the dimmed list.
            testsupport::pumpMessages (300);
            const auto image = window->createComponentSnapshot (window->getLocalBounds());
            apptest::writeScreenshot (image, "product-list-second-failure");

            const auto inBox = window->getLocalPoint (second, juce::Point<int> (8, 8));
            EXPECT_TRUE (apptest::near (image.getPixelAt (inBox.x, inBox.y), themes->getColour (ThemeIds::calloutBoxBackgroundColour)));
            const auto dimmed = themes->getColour (ThemeIds::windowBackgroundColour).overlaidWith (CV_CalloutPresenter::overlayColour);
            EXPECT_TRUE (apptest::near (image.getPixelAt (5, 300), dimmed)) << image.getPixelAt (5, 300).toString();
        }

        second->confirmButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return ! presenter->isShowingCallout(); }));
        testsupport::pumpMessages (300);
        EXPECT_FALSE (presenter->isShowingCallout()) << "a third box";

        told.sort (false);
        EXPECT_EQ (told.joinIntoString (" / "), c.message ("Organ") + " / " + c.message ("Piano"));

        // And the buttons are back.
        EXPECT_TRUE (waitFor ([&] { return view->refreshButton.isEnabled() && view->installAllButton.isEnabled(); }));
    }
}

// A failure never takes the place of a menu the user opened: it is shown
// once the menu has closed, however it closes.
TEST_F (MainViewControllerTest, AFailureWhileTheOptionsMenuIsOpenIsShownOnceTheMenuCloses)
{
    serve ({ { "Keys", 1 } }, { { 1, "Piano", "Keys", 1 }, { 2, "Organ", "Keys", 2 } });
    writeVersionFile (codeOf (2), "1.0.0", 1);
    buildPage();
    ASSERT_TRUE (refreshAndWait());

    struct Case { const char* name; std::function<void()> close; };
    const Case cases[] =
    {
        { "a click beside the menu", [&] { presenter->hideCurrentCallout(); } },
        { "an entry chosen",         [&] { EXPECT_TRUE (choose (*presenter, "Manuals")); } },
    };

    int requests = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        findRow ("Organ")->optionsButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return menuEntries (*presenter).contains ("Uninstall"); }));
        auto* menu = presenter->getContent();

        // Piano's link is refused while the menu is open.
        findRow ("Piano")->installButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return backend->countRequests ("installer/download") == requests + 1
                                            && manager->getProductsInstallerManager().getNumThreads() == 0; }));
        ++requests;
        testsupport::pumpMessages (300);
        EXPECT_TRUE (presenter->isShowingCallout());
        EXPECT_EQ (presenter->getContent(), menu);

        c.close();
        ASSERT_TRUE (waitFor ([&] { return shownBox() != nullptr; })) << "the failure was lost";
        EXPECT_EQ (shownBox()->getMessageText(), "It seems that the download link is not valid or file for Piano doesn't exist.\n"
                                                 "Please retry. If the problem persists, contact the Corvane support.");
        shownBox()->confirmButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return ! presenter->isShowingCallout(); }));
    }
}

// An install that began but started no installer is told in a box like the
// refused link's, naming the product and saying what failed; the row goes
// back to where it was.
TEST_F (MainViewControllerTest, AnInstallThatStartsNoInstallerIsToldAndTheRowGoesBack)
{
    serve ({ { "Keys", 1 } }, { { 1, "Piano", "Keys", 1 } });
    buildPage();
    ASSERT_TRUE (refreshAndWait());

    const auto archivePath = "/files/archives/piano.zip";
    const juce::String retry ("Please retry. If the problem persists, contact the Corvane support.");
    const auto failed = "The download of Piano failed.\n" + retry;
    const auto refused = "The download of Piano did not pass its checks, so nothing was installed.\n" + retry;

    struct Case { const char* name; std::function<void()> serve; juce::String message; };
    const Case cases[] =
    {
        { "an error page",         [&] { servePianoArchive(); backend->setFault (archivePath, fakebackend::Fault::reply (404, "<html>Not Found</html>", "text/html")); }, failed },
        { "a page instead of it",  [&] { servePianoArchive(); backend->setFault (archivePath, fakebackend::Fault::reply (200, "<html>Sign in</html>", "text/html")); },  refused },
        { "a damaged entry",       [&] { servePianoArchive ({ { "readme.txt", "words the test damages" } }); damagePianoArchive ("words the"); },                        refused },
        { "an entry climbing out", [&] { servePianoArchive ({ { "../../escape.txt", "out" } }); },                                                                      refused },
        { "no installer",          [&] { servePianoArchive ({}, "setup.exe"); },                                                                                        refused },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend->clearFaults();
        c.serve();
        expectFailureTold (c.message);
    }

    EXPECT_FALSE (home.getChildFile ("escape.txt").exists());
}

// A download whose host stops sending, or that the disk cannot take with
// room to spare, is told the same way; the latter says what room is kept
// free, and why, since the disk may well show more free than the download.
TEST_F (MainViewControllerTest, AnInstallWhoseDownloadStopsOrDoesNotFitIsTold)
{
    serve ({ { "Keys", 1 } }, { { 1, "Piano", "Keys", 1 } });
    buildPage();
    ASSERT_TRUE (refreshAndWait());

    constexpr juce::int64 room = 1024 * 1024;
    DownloadLimits limits;
    limits.maxSilenceMs = 1500;
    limits.freeSpace = [] (const juce::File&) { return ArchiveUnpacker::freeSpaceMargin + room; };
    manager->setDownloadLimits (limits);

    const auto archivePath = "/files/archives/piano.zip";
    const auto tooLarge = juce::String ("The download of Piano does not fit in the free disk space.\n"
                                        "Quillet always leaves 64 MB of the disk free for the system and your other programs, "
                                        "so the download needs that much room on top of its own size.\n"
                                        "Please free some space and retry. If the problem persists, contact the Corvane support.");

    struct Case { const char* name; fakebackend::Fault fault; juce::String message; };
    const Case cases[] =
    {
        { "a host that stops",      fakebackend::Fault::stallAfter (100),
                                    "The download of Piano failed.\nPlease retry. If the problem persists, contact the Corvane support." },
        { "a length over the room", fakebackend::Fault::largeBody (3 * room).ignoringRange(), tooLarge },
        { "an endless body",        fakebackend::Fault::largeBody (64 * room).chunked(),      tooLarge },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        servePianoArchive ({ { "samples.txt", juce::String::repeatedString ("la ", 1000) } });
        backend->setFault (archivePath, c.fault);
        expectFailureTold (c.message);
        EXPECT_TRUE (AppPaths::tempFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "download-*").isEmpty());
    }
}

// Once an installer has ended, its row shows what the product's version
// file says, whatever the installer did; a failing one is told, naming the
// product and the status, and the request log keeps the status.
TEST_F (MainViewControllerTest, AnEndedInstallerLeavesItsRowAndAFailingOneIsTold)
{
    serve ({ { "Keys", 1 } }, { { 1, "Piano", "Keys", 1 } });
    buildPage();
    ASSERT_TRUE (refreshAndWait());
    setRowPollIntervals (50);

    const auto versionFile = AppPaths::versionFolder().getChildFile (codeOf (1) + "_version.txt");
    const auto writeVersion = [&] (const char* line)
    {
        return "mkdir -p '" + versionFile.getParentDirectory().getFullPathName() + "'\n"
               "printf 'Piano\\n%s\\n' '" + juce::String (line) + "' > '" + versionFile.getFullPathName() + "'\n";
    };

    struct Case { const char* name; juce::String script; const char* status; juce::String message; };
    const Case cases[] =
    {
        { "a failure that installs nothing",   "exit 3\n",                             "Ready To Install",
          "The installer of Piano ended with an error (status 3).\nPlease retry. If the problem persists, contact the Corvane support." },
        { "a success that installs nothing",   "exit 0\n",                             "Ready To Install", {} },
        { "a success with another version",    writeVersion ("0.9.0-1") + "exit 0\n", "Update Available", {} },
        { "a failure after a version",         writeVersion ("0.9.0-1") + "exit 7\n", "Update Available",
          "The installer of Piano ended with an error (status 7).\nPlease retry. If the problem persists, contact the Corvane support." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        versionFile.deleteFile();
        manager->updateProductStatus (findRow ("Piano")->getProduct());
        servePianoScript (c.script);

        findRow ("Piano")->installButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { auto* row = findRow ("Piano");
                                    return row->getPhase() == CVQ_ProductRow::Phase::idle && row->getStatusText() == c.status
                                            && row->installButton.isShowing() && ! manager->getProductsInstallerManager().hasDownload (row->getProduct())
                                            && (c.message.isEmpty() || presenter->isShowingCallout()); }, 30000))
            << findRow ("Piano")->getStatusText();

        if (c.message.isEmpty())
        {
            testsupport::pumpMessages (300);
            EXPECT_FALSE (presenter->isShowingCallout());
            continue;
        }

        auto* box = dynamic_cast<CV_SimpleMessageBox*> (presenter->getContent());
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getTitleText(), "Ops..");
        EXPECT_EQ (box->getMessageText(), c.message);
        box->confirmButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return ! presenter->isShowingCallout(); }));
    }

    const auto log = manager->getApiManager().getLogFile().loadFileAsString();
    EXPECT_TRUE (log.contains ("Installer Ended For Product: 1 - Status 3")) << log;
    EXPECT_TRUE (log.contains ("Installer Ended For Product: 1 - Status 0")) << log;
}

// The same for an uninstaller: the row goes back to what the version file
// says, and a failure is told.
TEST_F (MainViewControllerTest, AFailingUninstallerIsToldAndItsRowComesBack)
{
    serve ({ { "Keys", 1 } }, { { 1, "Piano", "Keys", 1 } });
    writeVersionFile (codeOf (1), "1.0.0", 1, "Piano");
    const auto uninstaller = home.getChildFile (".local/opt/Corvane/Piano/uninstall");
    ASSERT_TRUE (uninstaller.create() && uninstaller.replaceWithText ("#!/bin/sh\nexit 3\n", false, false, "\n") && uninstaller.setExecutePermission (true));

    buildPage();
    ASSERT_TRUE (refreshAndWait());
    setRowPollIntervals (50);
    ASSERT_EQ (findRow ("Piano")->getStatusText(), "Up To Date");

    findRow ("Piano")->optionsButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return menuEntries (*presenter).contains ("Uninstall"); }));
    EXPECT_TRUE (choose (*presenter, "Uninstall"));

    ASSERT_TRUE (waitFor ([&] { return dynamic_cast<CV_SimpleMessageBox*> (presenter->getContent()) != nullptr; }, 20000));
    auto* box = dynamic_cast<CV_SimpleMessageBox*> (presenter->getContent());
    EXPECT_EQ (box->getTitleText(), "Ops..");
    EXPECT_EQ (box->getMessageText(), "The uninstaller of Piano ended with an error (status 3).\n"
                                      "Please retry. If the problem persists, contact the Corvane support.");

    auto* row = findRow ("Piano");
    EXPECT_TRUE (waitFor ([&] { return row->getPhase() == CVQ_ProductRow::Phase::idle && row->getStatusText() == "Up To Date"
                                        && row->optionsButton.isShowing(); }));
    EXPECT_TRUE (manager->getApiManager().getLogFile().loadFileAsString().contains ("Uninstaller Ended For Product: 1 - Status 3"));
}

// An uninstaller that cannot be started is told, naming the product and
// what kept it from starting; nothing runs and the row shows again what the
// version file says.
TEST_F (MainViewControllerTest, AnUninstallerThatCannotStartIsToldWithTheReason)
{
    serve ({ { "Keys", 1 } }, { { 1, "Piano", "Keys", 1 } });
    writeVersionFile (codeOf (1), "1.0.0", 1, "Piano");
    buildPage();
    ASSERT_TRUE (refreshAndWait());
    setRowPollIntervals (50);

    const auto folder = home.getChildFile (".local/opt/Corvane/Piano");
    const auto uninstaller = folder.getChildFile ("uninstall");
    const auto marker = home.getChildFile ("uninstaller-ran");

    // -1: not there.
    struct Case { const char* name; int folderMode, uninstallerMode; const char* reason; };
    const Case cases[] =
    {
        { "its install folder is gone",           -1,   -1,   "its install folder does not exist" },
        { "no uninstaller in its folder",         0755, -1,   "its install folder holds no uninstaller" },
        { "an uninstaller its group can change",  0755, 0775, "it can be changed by other users" },
        { "an uninstaller anyone can change",     0755, 0757, "it can be changed by other users" },
        { "a folder anyone can change",           0777, 0755, "it can be changed by other users" },
        { "an uninstaller that is no program",    0755, 0644, "the system could not run it" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder.deleteRecursively();

        if (c.folderMode >= 0)
        {
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), (mode_t) c.folderMode), 0);
        }

        if (c.uninstallerMode >= 0)
        {
            ASSERT_TRUE (uninstaller.replaceWithText ("#!/bin/sh\ntouch '" + marker.getFullPathName() + "'\n", false, false, "\n"));
            ASSERT_EQ (::chmod (uninstaller.getFullPathName().toRawUTF8(), (mode_t) c.uninstallerMode), 0);
        }

        ASSERT_EQ (findRow ("Piano")->getStatusText(), "Up To Date");
        findRow ("Piano")->optionsButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return menuEntries (*presenter).contains ("Uninstall"); }));
        EXPECT_TRUE (choose (*presenter, "Uninstall"));

        ASSERT_TRUE (waitFor ([&] { return shownBox() != nullptr; })) << "nothing told";
        auto* box = shownBox();
        EXPECT_EQ (box->getTitleText(), "Ops..");
        EXPECT_EQ (box->getMessageText(), "The uninstaller of Piano could not be started: " + juce::String (c.reason) + ".\n"
                                          "Please retry. If the problem persists, contact the Corvane support.");
        EXPECT_EQ (box->confirmButton.getButtonText(), "Ok");

        auto* row = findRow ("Piano");
        EXPECT_TRUE (waitFor ([&] { return row->getPhase() == CVQ_ProductRow::Phase::idle && row->getStatusText() == "Up To Date"
                                            && row->optionsButton.isShowing(); }));

        box->confirmButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return ! presenter->isShowingCallout(); }));
        EXPECT_FALSE (marker.exists());
    }

    EXPECT_TRUE (manager->getApiManager().getLogFile().loadFileAsString()
                   .contains ("Uninstallation Failed For Product: 1 - its install folder does not exist"));
}

// A link reply that does not come in time while the backend answers its
// connection check is a link request that got no answer, not a link that
// is not valid.
TEST_F (MainViewControllerTest, ALinkReplyThatComesTooLateIsALinkWithoutAnswer)
{
    serve ({ { "Keys", 1 } }, { { 1, "Piano", "Keys", 1 } });
    buildPage();
    ASSERT_TRUE (refreshAndWait());
    servePianoArchive();
    manager->getApiManager().setRequestTimeout (500);
    backend->setFault ("installer/download", fakebackend::Fault::delay (3000));

    expectFailureTold ("The server did not answer the request for the download link of Piano.\nPlease retry. If the problem persists, contact the Corvane support.");
    backend->clearFault ("installer/download");
}

TEST_F (MainViewControllerTest, ARefreshWhileADownloadRunsDoesNothing)
{
    serve ({ { "Keys", 1 } }, { { 1, "Piano", "Keys", 1 }, { 2, "Organ", "Keys", 2 } });
    buildPage();
    ASSERT_TRUE (refreshAndWait());
    ASSERT_TRUE (startSlowDownload (1, "Piano"));
    ASSERT_TRUE (waitFor ([&] { return ! view->refreshButton.isEnabled(); }));

    const auto requestsBefore = backend->countRequests ("installer/products");
    auto* rowBefore = findRow ("Piano");

    // The shortcut's way in, and the disabled button's.
    controller->triggerRefresh();
    view->refreshButton.triggerClick();
    testsupport::pumpMessages (500);

    EXPECT_FALSE (view->isFetching);
    EXPECT_EQ (findRow ("Piano"), rowBefore);
    EXPECT_EQ (backend->countRequests ("installer/products"), requestsBefore);

    // Once the download is cancelled, Refresh works again.
    rowBefore->cancelButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return view->refreshButton.isEnabled() && findRow ("Piano")->getPhase() == CVQ_ProductRow::Phase::idle; }));
    ASSERT_TRUE (refreshAndWait());
    EXPECT_EQ (backend->countRequests ("installer/products"), requestsBefore + 1);
}

// A refresh the user asked for that cannot read a list keeps the list they
// saw, and says that it could not be refreshed once that list is back.
TEST_F (MainViewControllerTest, ARefreshThatFailsKeepsTheListAndSaysSo)
{
    // The demo account, to log in with; the catalogue of the table.
    ASSERT_TRUE (backend->loadFixtures (fakebackend::FakeBackend::getDefaultFixturesFolder()));
    serve ({ { "Keys", 1 } }, { { 1, "Piano", "Keys", 1 }, { 2, "Organ", "Keys", 2 } }, { { 3, "Celesta", "Keys", 3 } });
    buildPage();
    ASSERT_TRUE (logInAndWait());
    const auto shown = listLines();
    ASSERT_EQ (shown.joinIntoString ("|"), "# Keys|Piano|Organ|Celesta");

    struct Way { const char* name; std::function<void()> refresh; };

    const Way ways[] =
    {
        { "the Refresh button",       [&] { view->refreshButton.triggerClick(); } },
        { "the shortcut's way in",    [&] { controller->triggerRefresh(); } },
    };

    for (const auto& way : ways)
    {
        for (auto* list : { "installer/products", "installer/families", "installer/freeproducts" })
        {
            SCOPED_TRACE (juce::String (way.name) + ", " + list + " answered with 500");
            backend->setFault (list, fakebackend::Fault::httpStatus (500));
            const auto before = counter.catalogues;

            way.refresh();

            ASSERT_TRUE (waitFor ([&] { return shownBox() != nullptr; })) << "the failure was not told";
            EXPECT_EQ (shownBox()->getTitleText(), "Ops..");
            EXPECT_EQ (shownBox()->getMessageText(), "The product list could not be refreshed: it shows the products as they were before.\n"
                                                     "Please retry. If the problem persists, contact the Corvane support.");
            EXPECT_EQ (shownBox()->confirmButton.getButtonText(), "Ok");

            // Under the box, the list as it was.
            ASSERT_TRUE (waitFor ([&] { return counter.catalogues > before && ! view->isFetching && ! controller->isBuildingList(); }));
            EXPECT_EQ (listLines(), shown);
            EXPECT_TRUE (view->list.isShowing());

            shownBox()->confirmButton.triggerClick();
            ASSERT_TRUE (waitFor ([&] { return ! presenter->isShowingCallout(); }));
            testsupport::pumpMessages (300);
            EXPECT_FALSE (presenter->isShowingCallout()) << "told twice";
            backend->clearFaults();
        }
    }

    EXPECT_TRUE (manager->getApiManager().getLogFile().loadFileAsString().contains ("Catalogue Refresh Failed"));

    // A refresh that works tells nothing. One whose list got no reply while
    // the backend answers its connection check is told as any other; one
    // whose check got no reply either tells nothing: the offline page takes
    // the window then, and says why.
    ASSERT_TRUE (refreshAndWait());
    testsupport::pumpMessages (300);
    EXPECT_FALSE (presenter->isShowingCallout());

    backend->setFault ("installer/products", fakebackend::Fault::drop());
    ASSERT_TRUE (refreshAndWait());
    ASSERT_TRUE (waitFor ([&] { return shownBox() != nullptr; })) << "a list without a reply was not told";
    EXPECT_TRUE (shownBox()->getMessageText().startsWith ("The product list could not be refreshed: it shows the products as they were before."));
    shownBox()->confirmButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return ! presenter->isShowingCallout(); }));

    backend->setFault (ApiPaths::connectionCheck, fakebackend::Fault::drop());
    ASSERT_TRUE (refreshAndWait());
    testsupport::pumpMessages (300);
    EXPECT_FALSE (presenter->isShowingCallout());
    EXPECT_EQ (listLines(), shown);
}

TEST_F (MainViewControllerTest, ARebuiltListFollowsTheDownloadsThatRunOn)
{
    serve ({ { "Keys", 1 } }, { { 1, "Piano", "Keys", 1 }, { 2, "Organ", "Keys", 2 }, { 3, "Celesta", "Keys", 3 } });
    buildPage();
    ASSERT_TRUE (refreshAndWait());

    // One download trickles in, one waits for its link.
    ASSERT_TRUE (startSlowDownload (1, "Piano"));
    ASSERT_TRUE (startWaitingDownload ("Organ"));
    ASSERT_TRUE (waitFor ([&] { return findRow ("Piano")->getDownloadProgress() > 0.0f; }));
    const auto progress = findRow ("Piano")->getDownloadProgress();

    // A new catalogue while they run (as the Manager reports one): every
    // row is built anew.
    controller->productAdded (nullptr);
    ASSERT_TRUE (waitFor ([&] { return ! controller->isBuildingList(); }));

    // The download's row shows as much of it done as the old one did, not
    // none until its next report.
    EXPECT_GE (findRow ("Piano")->getDownloadProgress(), progress);
    EXPECT_GE (findRow ("Piano")->detailsPanel.getUpdateProgress(), progress);

    struct Expected { const char* product; CVQ_ProductRow::Phase phase; const char* status; };

    for (const auto& e : { Expected { "Piano",   CVQ_ProductRow::Phase::downloading, "Updating..." },
                           Expected { "Organ",   CVQ_ProductRow::Phase::waiting,     "Waiting..." },
                           Expected { "Celesta", CVQ_ProductRow::Phase::idle,        "Ready To Install" } })
    {
        SCOPED_TRACE (e.product);
        auto* row = findRow (e.product);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->getPhase(), e.phase);
        EXPECT_EQ (row->getStatusText(), e.status);
        EXPECT_EQ (row->cancelButton.isShowing(), e.phase != CVQ_ProductRow::Phase::idle);
    }

    // The new rows follow what comes next: a cancel ends both downloads.
    findRow ("Piano")->cancelButton.triggerClick();
    findRow ("Organ")->cancelButton.triggerClick();
    EXPECT_TRUE (waitFor ([&] { return findRow ("Piano")->getPhase() == CVQ_ProductRow::Phase::idle
                                        && findRow ("Organ")->getPhase() == CVQ_ProductRow::Phase::idle
                                        && view->refreshButton.isEnabled(); }));
    backend->clearFault ("installer/download");
}

// While no list is shown (the offline page's emptied it), a download may run
// on: the row of the next list starts from where that download stands then,
// not from where the old row left it. A row carried over as waiting used to
// stay on "Waiting..." for good once its installer had come and gone.
TEST_F (MainViewControllerTest, ARowBuiltAfterItsDownloadMovedOnShowsWhereItStandsNow)
{
    serve ({ { "Keys", 1 } }, { { 1, "Piano", "Keys", 1 }, { 2, "Organ", "Keys", 2 } });
    buildPage();
    ASSERT_TRUE (refreshAndWait());
    setRowPollIntervals (50);

    // Piano's installer runs until released; Organ's installs and ends.
    const auto release = home.getChildFile ("release");
    const auto started = home.getChildFile ("piano-started");
    servePianoScript ("touch '" + started.getFullPathName() + "'\n"
                      "i=0; while [ ! -e '" + release.getFullPathName() + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n");
    const auto organVersion = AppPaths::versionFolder().getChildFile (codeOf (2) + "_version.txt");
    serveScript (2, "mkdir -p '" + organVersion.getParentDirectory().getFullPathName() + "'\n"
                    "printf 'Organ\\n1.0.0-1\\n' > '" + organVersion.getFullPathName() + "'\n");

    // Both wait for their links; then the list goes.
    backend->setFault ("installer/download", fakebackend::Fault::hold());

    for (auto* name : { "Piano", "Organ" })
    {
        findRow (name)->installButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return findRow (name)->getPhase() == CVQ_ProductRow::Phase::waiting; }));
    }

    controller->clearList();

    // Their links come: Organ installs and its installer ends, Piano's runs.
    auto& installer = manager->getProductsInstallerManager();
    Product* organ = nullptr;

    for (auto* p : manager->getProducts())
        if (p->getName() == "Organ")
            organ = p;

    ASSERT_NE (organ, nullptr);
    backend->release ("installer/download");
    ASSERT_TRUE (waitFor ([&] { return started.existsAsFile() && organVersion.existsAsFile() && ! installer.hasDownload (organ); }, 30000));

    controller->productAdded (nullptr);
    ASSERT_TRUE (waitFor ([&] { return ! controller->isBuildingList() && findRow ("Piano") != nullptr; }));

    auto* piano = findRow ("Piano");
    EXPECT_EQ (piano->getPhase(), CVQ_ProductRow::Phase::installing);
    EXPECT_EQ (piano->getStatusText(), "Installing...");
    EXPECT_TRUE (piano->isPolling (CVQ_ProductRow::installPoll));
    EXPECT_EQ (findRow ("Organ")->getPhase(), CVQ_ProductRow::Phase::idle);
    EXPECT_EQ (findRow ("Organ")->getStatusText(), "Up To Date");

    release.create();
    EXPECT_TRUE (waitFor ([&] { return findRow ("Piano")->getPhase() == CVQ_ProductRow::Phase::idle; }));
}

// The new list's version files are read on the refresh's worker; an
// installer that ends before that list is swapped in was looked at on the
// list shown before. The row built from the new list used to offer to
// install the product that had just been installed.
TEST_F (MainViewControllerTest, ARowBuiltAfterItsInstallerEndedDuringTheFetchShowsItInstalled)
{
    // Piano is free: its state comes from the listing of the Version folder
    // taken before the free list is asked for, so while that list is held
    // the new list has read Piano as not installed.
    serve ({ { "Keys", 1 } }, { { 2, "Organ", "Keys", 2 } }, { { 1, "Piano", "Keys", 1 } });
    const auto started = home.getChildFile ("started");
    testsupport::FifoGate gate (home.getChildFile ("gate"));
    ASSERT_TRUE (gate.isReady());
    servePianoInstallerWaitingAt (gate, "touch '" + started.getFullPathName() + "'");

    buildPage();
    ASSERT_TRUE (refreshAndWait());
    findRow ("Piano")->installButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return started.existsAsFile() && view->refreshButton.isEnabled(); }, 30000));
    const Product::Ptr shownBefore = findRow ("Piano")->getProduct();

    const juce::String freeList ("installer/freeproducts");
    backend->setFault (freeList, fakebackend::Fault::hold());
    const auto catalogues = counter.catalogues;
    controller->triggerRefresh();
    ASSERT_TRUE (waitFor ([&] { return backend->countHeld (freeList) == 1; }));

    // The installer ends, and its end is looked at on the list shown before
    // (no row polls it now: the refresh has emptied the list).
    gate.open();
    ASSERT_TRUE (waitFor ([&] { return shownBefore->isUpToDate(); }, 30000));

    // The page goes on saying that it fetches: the end used to tell it the
    // list was ready, and the emptied list showed until the fetch ended.
    testsupport::pumpMessages (200);
    EXPECT_TRUE (view->isFetching);
    EXPECT_TRUE (view->isParentOf (&view->updateMessageView));
    EXPECT_FALSE (view->isParentOf (&view->list));

    backend->release (freeList);
    ASSERT_TRUE (waitFor ([&] { return counter.catalogues > catalogues && ! view->isFetching && ! controller->isBuildingList(); }));

    auto* row = findRow ("Piano");
    ASSERT_NE (row, nullptr);
    EXPECT_NE (row->getProduct(), shownBefore.get());
    EXPECT_EQ (row->getPhase(), CVQ_ProductRow::Phase::idle);
    EXPECT_EQ (row->getStatusText(), "Up To Date");
    EXPECT_FALSE (row->installButton.isShowing());
    EXPECT_EQ (view->installAllButton.getButtonText(), "Install All (1)") << "Organ only";
}

TEST_F (MainViewControllerTest, ARefreshWhileAnInstallerRunsKeepsFollowingIt)
{
    // The installer writes an older version than the catalogue's and runs on
    // until released, so the product does not come up to date meanwhile.
    serve ({ { "Keys", 1 } }, { { 1, "Piano", "Keys", 1 }, { 2, "Organ", "Keys", 2 } });
    buildPage();
    ASSERT_TRUE (refreshAndWait());
    setRowPollIntervals (50);

    const auto release = home.getChildFile ("release");
    const auto versionFile = AppPaths::versionFolder().getChildFile (codeOf (1) + "_version.txt");
    servePianoScript ("mkdir -p '" + versionFile.getParentDirectory().getFullPathName() + "'\n"
                      "printf 'Piano\\n0.9.0-1\\n' > '" + versionFile.getFullPathName() + "'\n"
                      "i=0; while [ ! -e '" + release.getFullPathName() + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n");

    findRow ("Piano")->installButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return findRow ("Piano")->getPhase() == CVQ_ProductRow::Phase::installing
                                        && findRow ("Piano")->getStatusText() == "Installing..."
                                        && findRow ("Piano")->getProduct()->getInstallStatus() == Product::InstallStatus::updateAvailable
                                        && view->refreshButton.isEnabled(); }, 30000));

    // The installer's download has given its slot back: Refresh runs, and
    // the new row takes the installation over, poll included.
    ASSERT_TRUE (refreshAndWait());
    auto* row = findRow ("Piano");
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getPhase(), CVQ_ProductRow::Phase::installing);
    EXPECT_EQ (row->getStatusText(), "Installing...");
    EXPECT_TRUE (row->isPolling (CVQ_ProductRow::installPoll));
    EXPECT_EQ (findRow ("Organ")->getPhase(), CVQ_ProductRow::Phase::idle);
    EXPECT_EQ (controller->countProductsToQueue(), 1) << "not queued again while its installer runs";

    // Once the installer has ended, the row shows what the version file says.
    release.create();
    EXPECT_TRUE (waitFor ([&] { return findRow ("Piano")->getPhase() == CVQ_ProductRow::Phase::idle
                                        && findRow ("Piano")->getStatusText() == "Update Available"
                                        && findRow ("Piano")->installButton.isShowing(); }));
    EXPECT_FALSE (findRow ("Piano")->isPolling (CVQ_ProductRow::installPoll));
    EXPECT_FALSE (presenter->isShowingCallout());
    EXPECT_TRUE (waitFor ([&] { return controller->countProductsToQueue() == 2; }));
}

TEST_F (MainViewControllerTest, InstallsCancelsAndUninstallsThroughTheRowsWithTheDemoInstallers)
{
    ASSERT_TRUE (backend->loadFixtures (fakebackend::FakeBackend::getDefaultFixturesFolder()));
    buildPage();
    ASSERT_TRUE (logInAndWait());
    ASSERT_GT (view->list.getNumItems(), 3);
    setRowPollIntervals (100);

    // A first product, installed all the way.
    auto* firstRow = [&]() -> CVQ_ProductRow*
    {
        for (auto* item : view->list.getItems())
            if (auto* row = dynamic_cast<CVQ_ProductRow*> (item->getContent()))
                if (row->getProduct()->isNotInstalled())
                    return row;
        return nullptr;
    }();
    ASSERT_NE (firstRow, nullptr);
    const auto name = firstRow->getProduct()->getName();
    const auto countBefore = controller->countProductsToQueue();

    firstRow->installButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return findRow (name)->getProduct()->isUpToDate()
                                        && findRow (name)->getPhase() == CVQ_ProductRow::Phase::idle; }, 30000));
    EXPECT_EQ (findRow (name)->getStatusText(), "Up To Date");
    ASSERT_TRUE (waitFor ([&] { return view->installAllButton.getButtonText() == "Install All (" + juce::String (countBefore - 1) + ")"
                                        && view->refreshButton.isEnabled(); }));

    // A second one, cancelled while its archive trickles in.
    CVQ_ProductRow* secondRow = nullptr;
    for (auto* item : view->list.getItems())
        if (auto* row = dynamic_cast<CVQ_ProductRow*> (item->getContent()); row != nullptr && row->getProduct()->isNotInstalled())
            secondRow = row;
    ASSERT_NE (secondRow, nullptr);
    const auto second = secondRow->getProduct()->getName();
    const auto link = backend->getRequests ("installer/download").size();
    backend->setFault ("installer/download", fakebackend::Fault::trickle (30000));

    secondRow->installButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return backend->getRequests ("installer/download").size() > link
                                        && findRow (second)->getPhase() == CVQ_ProductRow::Phase::waiting
                                        && findRow (second)->cancelButton.isShowing(); }));
    findRow (second)->cancelButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return findRow (second)->getPhase() == CVQ_ProductRow::Phase::idle
                                        && findRow (second)->getStatusText() == "Ready To Install"
                                        && countQueued (*manager) == 0; }));
    backend->clearFault ("installer/download");

    // The first one uninstalled again through its options menu.
    findRow (name)->optionsButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return menuEntries (*presenter).contains ("Uninstall"); }));
    EXPECT_TRUE (choose (*presenter, "Uninstall"));

    ASSERT_TRUE (waitFor ([&] { return findRow (name)->getProduct()->isNotInstalled()
                                        && findRow (name)->getPhase() == CVQ_ProductRow::Phase::idle; }, 30000));
    EXPECT_EQ (findRow (name)->getStatusText(), "Ready To Install");
    EXPECT_TRUE (waitFor ([&] { return view->installAllButton.getButtonText() == "Install All (" + juce::String (countBefore) + ")"; }));
}

// Closed while an installer runs and opened again: the installer started
// before still runs, so the product is busy. Its row shows it installing and
// offers no install; an install asked for all the same (Install All, as its
// button or its shortcut, or the product's own) starts nothing and says why;
// once that installer has ended, the row shows what it installed.
TEST_F (MainViewControllerTest, AnInstallerStartedBeforeTheProgramClosedKeepsItsRowBusy)
{
    serve ({ { "Keys", 1 } }, { { 1, "Piano", "Keys", 1 }, { 2, "Organ", "Keys", 2 } });
    const auto starts = home.getChildFile ("starts");
    testsupport::FifoGate gate (home.getChildFile ("gate"));
    ASSERT_TRUE (gate.isReady());
    servePianoInstallerWaitingAt (gate, "echo started >> '" + starts.getFullPathName() + "'");
    serveScript (2, "exit 0\n");

    buildPage();
    ASSERT_TRUE (refreshAndWait());
    findRow ("Piano")->installButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return starts.existsAsFile(); }));

    // The program closes and opens again; the installer runs on.
    closePage();
    buildPage();
    ASSERT_TRUE (refreshAndWait());

    auto* row = findRow ("Piano");
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getPhase(), CVQ_ProductRow::Phase::installing);
    EXPECT_EQ (row->getStatusText(), "Installing...");
    EXPECT_FALSE (row->installButton.isShowing());
    EXPECT_FALSE (row->cancelButton.isShowing());
    EXPECT_TRUE (row->spinner.isShowing());
    EXPECT_EQ (view->installAllButton.getButtonText(), "Install All (1)");

    const juce::String told ("Piano is still being installed by an installer started earlier, so no second one was started.\n"
                             "Please wait until it has finished.");

    auto expectRefusalTold = [&]
    {
        ASSERT_TRUE (waitFor ([&] { return shownBox() != nullptr; }));
        EXPECT_EQ (shownBox()->getTitleText(), "Ops..");
        EXPECT_EQ (shownBox()->getMessageText(), told);
        shownBox()->confirmButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return ! presenter->isShowingCallout(); }));
    };

    EXPECT_EQ (controller->installAll(), 1) << "Organ only";
    expectRefusalTold();

    controller->installProduct (row->getProduct());
    expectRefusalTold();

    const auto log = manager->getApiManager().getLogFile().loadFileAsString();
    EXPECT_TRUE (log.contains ("Download Not Queued For Product: 1 - an installer started earlier still runs")) << log;
    EXPECT_EQ (row->getPhase(), CVQ_ProductRow::Phase::installing);

    gate.open();
    EXPECT_TRUE (waitFor ([&] { return row->getPhase() == CVQ_ProductRow::Phase::idle && row->getStatusText() == "Up To Date"; }, 30000))
        << row->getStatusText();
    EXPECT_TRUE (row->optionsButton.isShowing());
    EXPECT_EQ (starts.loadFileAsString(), "started\n");
}

TEST_F (MainViewControllerTest, ANotificationScrollsToItsProduct)
{
    std::vector<CatalogueItem> products;
    for (int id = 1; id <= 30; ++id)
        products.push_back ({ id, "Product " + juce::String (id), "Keys", id });

    serve ({ { "Keys", 1 } }, products);
    buildPage();
    ASSERT_TRUE (refreshAndWait());
    testsupport::pumpMessages (50);

    auto& viewport = view->list.getViewport();
    controller->actionRequested ({ "GOTO", "Product 5" });
    EXPECT_EQ (viewport.getViewPositionY(), findRow ("Product 5")->getParentComponent()->getY());

    // Near the end the list scrolls as far as it can; the row is then in view.
    controller->actionRequested ({ "GOTO", "Product 30" });
    const auto last = findRow ("Product 30")->getParentComponent()->getBounds();
    EXPECT_TRUE (viewport.getViewArea().contains (last));

    // Anything else is ignored.
    const auto position = viewport.getViewPositionY();
    controller->actionRequested ({ "GOTO", "product 5" });
    controller->actionRequested ({ "OPEN", "Product 5" });
    controller->actionRequested ({ "GOTO" });
    EXPECT_EQ (viewport.getViewPositionY(), position);
}

TEST_F (MainViewControllerTest, ScreenshotsOfTheListInBothThemes)
{
    serve ({ { "Keys", 2 }, { "Strings", 1 } },
           { { 1, "Piano", "Keys", 1, false, "1.2.0", 3 }, { 2, "Organ", "Keys", 2, false, "2.0.0", 1 },
             { 3, "Celesta", "Keys", 3 }, { 4, "Harpsichord", "Keys", 4, false, "1.0.0", 5 },
             { 5, "Violin", "Strings", 1 }, { 6, "Cello", "Strings", 2 }, { 9, "Old Piano", "Keys", 9, true } },
           { { 8, "Free Piano", "Keys", 8 } });
    writeVersionFile (codeOf (1), "1.2.0", 3);    // up to date
    writeVersionFile (codeOf (2), "1.9.0", 1);    // an update available
    writeVersionFile (codeOf (4), "1.0.0", 9);    // a newer build than the catalogue's
    buildPage();
    ASSERT_TRUE (refreshAndWait());

    // One download waits for its link, one trickles in.
    ASSERT_TRUE (startSlowDownload (5, "Violin"));
    ASSERT_TRUE (startWaitingDownload ("Cello"));

    struct State { const char* product; const char* status; };

    for (const auto& s : { State { "Piano", "Up To Date" }, State { "Organ", "Update Available" },
                           State { "Celesta", "Ready To Install" }, State { "Harpsichord", "Beta" },
                           State { "Free Piano", "Ready To Install" }, State { "Old Piano", "Upgrade Available!" },
                           State { "Violin", "Updating..." }, State { "Cello", "Waiting..." } })
        EXPECT_TRUE (waitFor ([&] { return findRow (s.product)->getStatusText() == s.status; })) << s.product;

    EXPECT_FALSE (view->refreshButton.isEnabled());
    EXPECT_FALSE (view->installAllButton.isEnabled());

    // Pictures arrive after the rows, from the images cache's downloads.
    testsupport::pumpMessages (1000);

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        themes->setTheme (theme);
        testsupport::pumpMessages (300);

        const auto image = window->createComponentSnapshot (window->getLocalBounds());
        EXPECT_EQ (image.getPixelAt (5, 300), themes->getColour (ThemeIds::windowBackgroundColour)) << theme;

        apptest::writeScreenshot (image, "product-list-" + theme.toLowerCase());
    }
}

TEST_F (MainViewControllerTest, InstallAllShowsItsWholeCountAtTheWindowsWidths)
{
    // Three products of the user's and three hundred free ones: leaving the
    // free ones out of Install All changes the count, and the text, while
    // the list stays as it is.
    std::vector<CatalogueItem> owned, free;

    for (int id = 1; id <= 3; ++id)
        owned.push_back ({ id, "Product " + juce::String (id), "Keys", id });

    for (int id = 4; id <= 303; ++id)
        free.push_back ({ id, "Free " + juce::String (id), "Keys", id });

    serve ({ { "Keys", 1 } }, owned, free);
    buildPage();
    ASSERT_TRUE (refreshAndWait());

    auto& button = view->installAllButton;

    auto expectWholeText = [&] (const juce::String& text)
    {
        ASSERT_EQ (button.getButtonText(), text);

        auto* laf = CV_ButtonLook::getToolkitLookAndFeel (button);
        ASSERT_NE (laf, nullptr);
        const auto font = CV_ButtonLook::getTextFont (button.getFont(), *laf);
        EXPECT_LE (font.getStringWidthFloat (text), (float) button.getIconAndCaptionAreas().second.getWidth()) << text;

        // Beside the title, and still 32 pixels left of Refresh.
        EXPECT_LE (view->yourProductsLabel.getRight(), button.getX());
        EXPECT_EQ (button.getRight() + 32, view->refreshButton.getX());
    };

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        themes->setTheme (theme);

        for (auto width : { 640, 800, 1024 })
        {
            SCOPED_TRACE (theme + " " + juce::String (width));
            window->setSize (width, 700);
            pageFrame->setBounds (window->getLocalBounds());

            setExcludeFree (true);
            expectWholeText ("Install All (3)");

            setExcludeFree (false);
            expectWholeText ("Install All (303)");
        }

        testsupport::pumpMessages (100);
        const auto strip = window->createComponentSnapshot ({ 0, 0, window->getWidth(), 100 });
        apptest::writeScreenshot (strip, "product-list-install-all-" + theme.toLowerCase());
    }
}

TEST_F (MainViewControllerTest, ALongNameAndDescriptionStayOnOneLineFromTheirStartWithTheVersion)
{
    // The tables describe each product as "<name>, for the tests.".
    const juce::String longName ("Quillet Grand Concert Piano Deluxe Collector's Edition with Sympathetic Resonance");
    serve ({ { "Keys", 1 } }, { { 1, longName, "Keys", 1, false, "10.12.345", 1 }, { 2, "Piano", "Keys", 2 } });
    buildPage();
    ASSERT_TRUE (refreshAndWait());

    for (const auto& theme : { ThemeIds::bright, ThemeIds::dark })
    {
        themes->setTheme (theme);

        for (auto width : { 640, 800, 1024 })
        {
            SCOPED_TRACE (theme + " " + juce::String (width));
            window->setSize (width, 700);
            pageFrame->setBounds (window->getLocalBounds());
            testsupport::pumpMessages (50);

            // As drawn: each on one line inside its box, from the text's start.
            const auto& panel = findRow (longName)->detailsPanel;

            for (auto* box : { &panel.getNameText(), &panel.getDescriptionText() })
            {
                juce::TextLayout layout;
                layout.createLayout (box->attributedText, (float) box->getWidth());
                EXPECT_EQ (layout.getNumLines(), 1) << box->getText();
                EXPECT_LE (layout.getHeight(), (float) box->getHeight()) << box->getText();
                EXPECT_TRUE (box->getText().startsWith ("Quillet Grand")) << box->getText();
                EXPECT_TRUE (box->getText().containsChar ((juce::juce_wchar) 0x2026)) << box->getText();
            }

            EXPECT_TRUE (panel.getNameText().getText().trimEnd().endsWith ("V. 10.12.345")) << panel.getNameText().getText();

            // What fits is shown whole.
            const auto& piano = findRow ("Piano")->detailsPanel;
            EXPECT_EQ (piano.getNameText().getText(), "Piano V. 1.0.0 ");
            EXPECT_EQ (piano.getDescriptionText().getText(), "Piano, for the tests.");
        }

        const auto image = window->createComponentSnapshot (window->getLocalBounds());
        apptest::writeScreenshot (image, "product-list-long-name-" + theme.toLowerCase());
    }
}

TEST_F (MainViewControllerTest, ALongListIsBuiltBySlicesThatAnEmptiedListStops)
{
    std::vector<CatalogueItem> products;
    for (int id = 1; id <= 400; ++id)
        products.push_back ({ id, "Product " + juce::String (id), "Family " + juce::String (id % 20), id });

    std::vector<FamilySpec> families;
    for (int f = 0; f < 20; ++f)
        families.push_back ({ "Family " + juce::String (f), f });

    serve (families, products);
    buildPage();

    // Slices: the list grows over several messages, and a notification's
    // request made meanwhile is served once the list is whole.
    bool buildingAtFirst = false;
    int itemsAtFirst = -1;

    counter.afterController = [&]
    {
        buildingAtFirst = controller->isBuildingList();
        itemsAtFirst = view->list.getNumItems();
        controller->actionRequested ({ "GOTO", "Product 399" });
    };

    auto before = counter.catalogues;
    controller->triggerRefresh();
    ASSERT_TRUE (waitFor ([&] { return counter.catalogues > before && itemsAtFirst >= 0; }));
    EXPECT_TRUE (buildingAtFirst);
    EXPECT_GT (itemsAtFirst, 0);
    EXPECT_LT (itemsAtFirst, 420);

    ASSERT_TRUE (waitFor ([&] { return ! controller->isBuildingList(); }));
    EXPECT_EQ (view->list.getNumItems(), 420);
    EXPECT_EQ (listLines()[0], "# Family 0");
    EXPECT_EQ (listLines()[419], "Product 399");
    EXPECT_TRUE (view->list.getViewport().getViewArea().contains (findRow ("Product 399")->getParentComponent()->getBounds()));

    // The main component empties the list when the backend goes away: a build
    // in progress then ends there and adds nothing more.
    counter.afterController = [&]
    {
        buildingAtFirst = controller->isBuildingList();
        view->list.clear();
    };

    before = counter.catalogues;
    controller->triggerRefresh();
    ASSERT_TRUE (waitFor ([&] { return counter.catalogues > before && ! controller->isBuildingList(); }));
    EXPECT_TRUE (buildingAtFirst);
    testsupport::pumpMessages (200);
    EXPECT_EQ (view->list.getNumItems(), 0);
    counter.afterController = nullptr;
}
