#include "BlockingFifo.h"
#include "CV_ImagesCache.h"
#include "CV_ImagesCacheIndex.h"
#include "ChildRun.h"
#include "FakeBackend.h"
#include "FileDescriptor.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"
#include "RegularFileReader.h"
#include "ToolkitTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
    constexpr juce::int64 now = 1'765'000'000'000;     // a fixed moment in December 2025
    constexpr juce::int64 sevenDays = 7LL * 24 * 3600 * 1000;

    class ImagesCacheTest : public testsupport::IsolatedFolders
    {
    protected:
        void SetUp() override
        {
            IsolatedFolders::SetUp();
            folder = home.getChildFile (".config/Corvane/Quillet/imagesCache");
            cache.setClock ([] { return now; });
        }

        juce::File folder;
        CV_ImagesCache cache;
    };

    /** A picture the cache kept in the folder in an earlier run. */
    void storeInAnEarlierRun (const juce::File& folder, const juce::String& name)
    {
        CV_ImagesCache earlier;
        earlier.setClock ([] { return now; });
        earlier.setFolder (folder);
        ASSERT_TRUE (earlier.store (name, "png", toolkittest::makePng (2, 2, juce::Colours::red)).isValid());
        ASSERT_TRUE (earlier.isOwnFile (folder.getChildFile (name + ".png")));
    }
}

TEST_F (ImagesCacheTest, TheValidityStampDecidesWhetherTheFolderIsWiped)
{
    struct Case { const char* what; std::optional<juce::String> stamp; bool wiped; };

    const Case cases[] =
    {
        { "no stamp yet",              std::nullopt,                          false },
        { "just written",              juce::String (now),                    false },
        { "exactly seven days old",    juce::String (now - sevenDays),        false },
        { "one millisecond older",     juce::String (now - sevenDays - 1),    true },
        { "a little in the future",    juce::String (now + 60'000),           false },
        { "over seven days ahead",     juce::String (now + sevenDays + 1),    true },
        { "empty file",                juce::String(),                        true },
        { "one empty line",            juce::String ("\n"),                   true },
        { "not a number",              juce::String ("yesterday"),            true },
        { "leading blanks",            "  \t" + juce::String (now - 1000),    false },
        { "trailing text",             juce::String (now - 1000) + "ms\nx",   false },
        { "too many digits",           juce::String ("99999999999999999999"), true },
        { "most negative",             juce::String ("-9223372036854775808"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        storeInAnEarlierRun (folder, "kept");
        const auto picture = folder.getChildFile ("kept.png");

        if (c.stamp.has_value())
            folder.getChildFile ("validity.txt").replaceWithText (*c.stamp, false, false, "\n");
        else
            folder.getChildFile ("validity.txt").deleteFile();

        cache.setFolder (folder);

        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (! picture.exists(), c.wiped);

        const auto stamp = folder.getChildFile ("validity.txt").loadFileAsString();

        if (c.wiped || ! c.stamp.has_value())
            EXPECT_EQ (stamp, juce::String (now));     // digits only, no line end
        else
            EXPECT_EQ (stamp, *c.stamp);
    }
}

// A stamp that cannot be read counts as no stamp, and the start does not
// wait for it.
TEST_F (ImagesCacheTest, AValidityFileThatIsAFifoIsReplacedWithoutWaiting)
{
    storeInAnEarlierRun (folder, "kept");
    const auto picture = folder.getChildFile ("kept.png");
    const auto validity = folder.getChildFile ("validity.txt");
    ASSERT_TRUE (validity.deleteFile());

    {
        testsupport::BlockingFifo fifo (validity, juce::String (now));
        ASSERT_TRUE (fifo.isReady());
        cache.setFolder (folder);
        EXPECT_FALSE (fifo.wasNeeded()) << "the start waited for a writer";
    }

    EXPECT_FALSE (picture.exists());

    // Read so that a FIFO still there cannot hold the test up.
    const auto stamp = platform::RegularFileReader::read (validity, 64);
    ASSERT_TRUE (stamp.has_value()) << "the stamp is no plain file";
    EXPECT_EQ (stamp->toString(), juce::String (now));
}

// Pictures are looked up on the message thread, while the window is drawn.
TEST_F (ImagesCacheTest, AFifoUnderAPicturesNameIsNoPictureAndNotWaitedFor)
{
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("validity.txt").replaceWithText (juce::String (now)));
    testsupport::BlockingFifo fifo (folder.getChildFile ("avatar.png"), "not a picture");
    ASSERT_TRUE (fifo.isReady());

    cache.setFolder (folder);

    EXPECT_FALSE (cache.getImage ("avatar", "png").isValid());
    EXPECT_FALSE (cache.getImage ("avatar", {}).isValid());
    EXPECT_FALSE (fifo.wasNeeded()) << "the look-up waited for a writer";
}

TEST_F (ImagesCacheTest, AFolderThatCannotBeEmptiedIsLoggedOnceAndKept)
{
    storeInAnEarlierRun (folder, "stuck");
    folder.getChildFile ("validity.txt").replaceWithText ("0", false, false, "\n");
    const auto stuck = folder.getChildFile ("stuck.png");

    if (! toolkittest::setImmutable (stuck, true))
        GTEST_SKIP() << "this file system cannot make a file undeletable";

    toolkittest::CapturingLogger log;
    cache.setFolder (folder);          // a wipe that recursed would never come back
    toolkittest::setImmutable (stuck, false);

    EXPECT_EQ (log.count ("The images cache could not be emptied: " + folder.getFullPathName()), 1);
    EXPECT_TRUE (stuck.existsAsFile());
    EXPECT_TRUE (cache.contains ("stuck"));
}

// An old cache is thrown away file by file: only what the cache wrote goes
// (its pictures and its stamp), never a link, a folder or another file,
// whatever its name, and never anything through a link, so that a cache
// folder linked to a folder of the user's loses nothing of theirs.
TEST_F (ImagesCacheTest, AnOldCacheTakesOnlyWhatTheCacheWrote)
{
    const auto usersFolder = home.getChildFile ("pictures");
    const auto outside = home.getChildFile ("outside");
    ASSERT_TRUE (folder.getParentDirectory().createDirectory() && usersFolder.createDirectory());
    ASSERT_TRUE (usersFolder.createSymbolicLink (folder, true));

    for (const auto* name : { "42_110", "ada" })
        storeInAnEarlierRun (folder, name);

    // The user's, though some have names the cache would give its own files.
    const char* usersPaths[] = { "42_110.jpg", "ada.jpeg", "ada_temp1a2b3c4d.png", ".ada.png.0123456789abcdef.part",
                                 ".images-cache-0123456789abcdef.part", "holiday.gif", "holiday-notes.txt",
                                 "album/summer.png", "album/notes.txt" };

    for (const auto* path : usersPaths)
        ASSERT_TRUE (usersFolder.getChildFile (path).create() && usersFolder.getChildFile (path).replaceWithText (path));

    usersFolder.getChildFile ("validity.txt").replaceWithText ("0", false, false, "\n");
    ASSERT_TRUE (outside.getChildFile ("kept.png").create());
    ASSERT_TRUE (outside.getChildFile ("kept.png").createSymbolicLink (usersFolder.getChildFile ("link.png"), true));
    ASSERT_TRUE (outside.createSymbolicLink (usersFolder.getChildFile ("linked-folder"), true));

    cache.setFolder (folder);

    EXPECT_FALSE (usersFolder.getChildFile ("42_110.png").exists());
    EXPECT_FALSE (usersFolder.getChildFile ("ada.png").exists());

    for (const auto* path : usersPaths)
        EXPECT_EQ (usersFolder.getChildFile (path).loadFileAsString(), path) << path;

    EXPECT_TRUE (usersFolder.getChildFile ("link.png").isSymbolicLink());
    EXPECT_TRUE (usersFolder.getChildFile ("linked-folder").isSymbolicLink());
    EXPECT_TRUE (outside.getChildFile ("kept.png").existsAsFile());
    EXPECT_TRUE (folder.isSymbolicLink()) << "the user's link stays, and the cache works in it";
    EXPECT_EQ (usersFolder.getChildFile ("validity.txt").loadFileAsString(), juce::String (now));

    // The user's pictures are still found; none of them is the cache's.
    EXPECT_TRUE (cache.contains ("holiday"));
    EXPECT_FALSE (cache.isOwnFile (usersFolder.getChildFile ("42_110.jpg")));
}

TEST_F (ImagesCacheTest, ClearEmptiesTheFolderAndStampsItAnew)
{
    cache.setFolder (folder);
    ASSERT_TRUE (cache.store ("a", "png", toolkittest::makePng (1, 1, juce::Colours::red)).isValid());
    ASSERT_TRUE (cache.contains ("a"));

    cache.setClock ([] { return now + 5; });
    cache.clear();

    EXPECT_FALSE (cache.contains ("a"));
    EXPECT_EQ (cache.getValidityFile().loadFileAsString(), juce::String (now + 5));
}

TEST_F (ImagesCacheTest, PicturesAreFoundByBaseNameAnywhereUnderTheFolder)
{
    ASSERT_TRUE (folder.getChildFile ("products").createDirectory());
    toolkittest::writePng (folder.getChildFile ("products/42_110.jpg"), 3, 3, juce::Colours::green);
    toolkittest::writePng (folder.getChildFile ("logo.png"), 4, 4, juce::Colours::red);
    toolkittest::writePng (folder.getChildFile ("logo.jpg"), 5, 5, juce::Colours::blue);
    cache.setFolder (folder);

    EXPECT_TRUE (cache.contains ("42_110"));
    EXPECT_EQ (cache.getImage ("42_110", {}).getWidth(), 3);
    EXPECT_EQ (cache.getImage ("42_110", "png").getWidth(), 3);    // another extension still finds it

    // With an extension the file of that extension is preferred.
    EXPECT_EQ (cache.getImage ("logo", "jpg").getWidth(), 5);
    EXPECT_EQ (cache.getImage ("logo", "png").getWidth(), 4);

    EXPECT_TRUE (cache.contains ("validity"));                      // the stamp is a file too
    EXPECT_FALSE (cache.getImage ("validity", {}).isValid());       // but not a picture
    EXPECT_FALSE (cache.contains ("missing"));
    EXPECT_FALSE (cache.getImage ("missing", {}).isValid());
    EXPECT_FALSE (cache.contains ("Logo"));                         // names are matched exactly
}

TEST_F (ImagesCacheTest, NamesFromOutsideStayOneFileInsideTheFolder)
{
    cache.setFolder (folder);
    const auto png = toolkittest::makePng (2, 2, juce::Colours::red);

    struct Case { const char* name; const char* fileName; };

    const Case cases[] =
    {
        { "jane.doe@example.com", "jane.doe@example.com.png" },   // the dot stays part of the name
        { "../outside",           ".._outside.png" },
        { "/etc/passwd",          "_etc_passwd.png" },
        { "a\\b:c*d?e",           "a_b_c_d_e.png" },
        { "...",                  "....png" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (cache.getTargetFile (c.name, "png"), folder.getChildFile (c.fileName));
        ASSERT_TRUE (cache.store (c.name, "png", png).isValid());
        EXPECT_TRUE (folder.getChildFile (c.fileName).existsAsFile());
        EXPECT_TRUE (cache.contains (c.name));
        EXPECT_TRUE (cache.getImage (c.name, "png").isValid());
    }

    EXPECT_FALSE (folder.getSiblingFile ("outside.png").exists());
    EXPECT_FALSE (folder.getParentDirectory().getChildFile ("outside.png").exists());

    // Names that cannot be one file name are refused.
    for (auto* name : { "", ".", ".." })
    {
        EXPECT_EQ (cache.getTargetFile (name, {}), juce::File()) << name;
        EXPECT_FALSE (cache.store (name, {}, png).isValid()) << name;
    }
}

TEST_F (ImagesCacheTest, ALinkLeadingOutOfTheFolderIsNotACachedPicture)
{
    const auto outside = home.getChildFile ("secret.png");
    toolkittest::writePng (outside, 2, 2, juce::Colours::red);

    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("secret.png"), true));
    ASSERT_TRUE (home.createSymbolicLink (folder.getChildFile ("home"), true));
    cache.setFolder (folder);

    EXPECT_FALSE (cache.contains ("secret"));
    EXPECT_FALSE (cache.getImage ("secret", "png").isValid());
}

TEST_F (ImagesCacheTest, DownloadsLandInTheFolderUnderTheirFullName)
{
    fakebackend::FakeBackend backend;
    ASSERT_TRUE (backend.isRunning());
    backend.addFile ("avatar.png", toolkittest::makePng (6, 6, juce::Colours::orange));
    const juce::URL url (backend.getFileUrl ("avatar.png"));
    cache.setFolder (folder);

    cache.download ("jane.doe", "png", url);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return cache.getImage ("jane.doe", {}).isValid(); }));

    EXPECT_TRUE (folder.getChildFile ("jane.doe.png").existsAsFile());
    EXPECT_EQ (cache.getImage ("jane.doe", "png").getWidth(), 6);
    EXPECT_EQ (backend.countRequests ("/files/avatar.png"), 1);

    // Only web addresses are fetched, and nothing without a folder.
    const auto local = home.getChildFile ("local.png");
    toolkittest::writePng (local, 2, 2, juce::Colours::red);
    cache.download ("local", "png", juce::URL (local));

    CV_ImagesCache noFolder;
    noFolder.download ("x", "png", url);

    testsupport::pumpMessages (200);
    EXPECT_FALSE (cache.contains ("local"));
    EXPECT_EQ (backend.countRequests ("/files/avatar.png"), 1);
}

TEST_F (ImagesCacheTest, TheIndexFollowsArrivalsAndWipes)
{
    fakebackend::FakeBackend backend;
    ASSERT_TRUE (backend.isRunning());
    backend.addFile ("new.png", toolkittest::makePng (6, 6, juce::Colours::orange));

    ASSERT_TRUE (folder.createDirectory());
    toolkittest::writePng (folder.getChildFile ("old.png"), 2, 2, juce::Colours::red);
    cache.setFolder (folder);
    EXPECT_TRUE (cache.contains ("old"));

    // Lookups read the index, not the folder: a file put there behind the
    // cache's back is seen at the next start.
    toolkittest::writePng (folder.getChildFile ("behind.png"), 2, 2, juce::Colours::red);
    EXPECT_FALSE (cache.contains ("behind"));

    cache.download ("new", "png", juce::URL (backend.getFileUrl ("new.png")));
    EXPECT_FALSE (cache.contains ("new"));      // not while it is on its way
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return cache.contains ("new"); }));
    EXPECT_EQ (cache.getImage ("new", {}).getWidth(), 6);

    // A wipe takes only what the cache wrote: a picture put there by hand stays.
    cache.clear();
    EXPECT_TRUE (cache.contains ("old"));
    EXPECT_FALSE (cache.contains ("new"));
    EXPECT_FALSE (cache.getImage ("new", {}).isValid());
    EXPECT_TRUE (cache.contains ("validity"));

    toolkittest::writePng (folder.getChildFile ("behind.png"), 2, 2, juce::Colours::red);
    cache.setFolder (folder);
    EXPECT_TRUE (cache.contains ("behind"));
}

TEST_F (ImagesCacheTest, ViewsWaitingForOnePictureShareOneDownloadAndDeletedOnesAreSkipped)
{
    fakebackend::FakeBackend backend;
    ASSERT_TRUE (backend.isRunning());
    backend.addFile ("p.png", toolkittest::makePng (5, 4, juce::Colours::green));
    backend.setFault ("/files/p.png", fakebackend::Fault::delay (300));
    const juce::URL url (backend.getFileUrl ("p.png"));
    cache.setFolder (folder);

    struct Calls { int count = 0, width = 0; bool onMessageThread = true; };
    Calls calls[3];
    auto views = std::vector<std::unique_ptr<juce::Component>> (3);

    for (size_t i = 0; i < 3; ++i)
    {
        views[i] = std::make_unique<juce::Component>();
        cache.download ("p", "png", url, *views[i], [&call = calls[i]] (const juce::Image& image)
        {
            ++call.count;
            call.width = image.getWidth();
            call.onMessageThread = call.onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        });
    }

    EXPECT_TRUE (cache.isDownloading ("p"));
    views[1].reset();

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return calls[0].count > 0 && calls[2].count > 0; }));
    testsupport::pumpMessages (100);

    for (auto i : { 0, 2 })
    {
        EXPECT_EQ (calls[i].count, 1);
        EXPECT_EQ (calls[i].width, 5);
        EXPECT_TRUE (calls[i].onMessageThread);
    }

    EXPECT_EQ (calls[1].count, 0);
    EXPECT_EQ (backend.countRequests ("/files/p.png"), 1);
    EXPECT_FALSE (cache.isDownloading ("p"));
}

TEST_F (ImagesCacheTest, AFailedDownloadCallsNobodyAndMayBeAskedForAgain)
{
    fakebackend::FakeBackend backend;
    ASSERT_TRUE (backend.isRunning());
    backend.addFile ("p.png", toolkittest::makePng (5, 4, juce::Colours::green));
    backend.setFault ("/files/p.png", fakebackend::Fault::httpStatus (503).times (1));
    const juce::URL url (backend.getFileUrl ("p.png"));
    cache.setFolder (folder);

    juce::Component view;
    int calls = 0;
    cache.download ("p", "png", url, view, [&] (const juce::Image&) { ++calls; });

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! cache.isDownloading ("p"); }));
    EXPECT_EQ (calls, 0);
    EXPECT_FALSE (cache.contains ("p"));
    EXPECT_FALSE (folder.getChildFile ("p.png").exists());

    // The view still waits: when the picture is asked for again and comes, it is told.
    cache.download ("p", "png", url);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return calls > 0; }));
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (backend.countRequests ("/files/p.png"), 2);
}

TEST_F (ImagesCacheTest, ACacheDestroyedWhilePicturesAreOnTheirWayCallsNobody)
{
    fakebackend::FakeBackend backend;
    ASSERT_TRUE (backend.isRunning());
    backend.addFile ("slow.png", toolkittest::makePng (40, 40, juce::Colours::green));
    backend.setFault ("/files/slow.png", fakebackend::Fault::trickle (2000));

    juce::Component view;
    int calls = 0;

    {
        CV_ImagesCache doomed;
        doomed.setFolder (folder);
        doomed.download ("slow", "png", juce::URL (backend.getFileUrl ("slow.png")), view, [&] (const juce::Image&) { ++calls; });

        // The picture is on its way, and takes nothing on the disk yet.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return backend.countRequests ("/files/slow.png") > 0; }));
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*slow*").size(), 0);
    }

    testsupport::pumpMessages (300);
    EXPECT_EQ (calls, 0);
    EXPECT_FALSE (folder.getChildFile ("slow.png").exists());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".slow.png.*").size(), 0);
}

// What the cache knows of its files comes from its index, written before
// each file is made: a run that ended in the middle of a write leaves a
// line for it, and the next start removes what it wrote; a line cut short
// by the end of a run names nothing.
TEST_F (ImagesCacheTest, TheIndexTellsTheCachesFilesAfterARunThatBrokeOff)
{
    ASSERT_TRUE (folder.createDirectory());
    const auto index = folder.getChildFile (CV_ImagesCacheIndex::fileName);

    struct Entry { const char* fileName; bool cachesOwn; bool stays; };
    const Entry entries[] =
    {
        { "kept.png",                              true,  false },     // its picture
        { ".images-cache-00000000000000aa.part",   false, false },     // a write broken off: removed at the start
        { ".images-cache-00000000000000bb.part",   false, true },      // the same name, not in the index
        { "removed.png",                           false, true },      // the cache removed it, the user made one since
        { "torn.png",                              false, true },      // named by a line cut short
        { "holiday.png",                           false, true },
    };

    for (const auto& e : entries)
        ASSERT_TRUE (toolkittest::writePng (folder.getChildFile (e.fileName), 2, 2, juce::Colours::red));

    ASSERT_TRUE (index.replaceWithText ("+kept.png\n~.images-cache-00000000000000aa.part\n+gone.png\n"
                                        "+removed.png\n-removed.png\nnot a line\n+torn.png", false, false, "\n"));
    ASSERT_TRUE (folder.getChildFile ("validity.txt").replaceWithText (juce::String (now)));

    cache.setFolder (folder);

    for (const auto& e : entries)
    {
        EXPECT_EQ (cache.isOwnFile (folder.getChildFile (e.fileName)), e.cachesOwn) << e.fileName;
        EXPECT_EQ (folder.getChildFile (e.fileName).existsAsFile(), e.cachesOwn || e.stays) << e.fileName;
    }

    // What the cache keeps now is known at the next start, and only its own go when it expires.
    ASSERT_TRUE (cache.store ("new", "png", toolkittest::makePng (3, 3, juce::Colours::green)).isValid());
    cache.setClock ([] { return now + 8LL * 24 * 3600 * 1000; });
    cache.setFolder (folder);

    EXPECT_FALSE (folder.getChildFile ("kept.png").exists());
    EXPECT_FALSE (folder.getChildFile ("new.png").exists());

    for (const auto& e : entries)
        EXPECT_EQ (folder.getChildFile (e.fileName).existsAsFile(), e.stays) << e.fileName;
}

// Without an index it can use, the cache cannot tell its files from the
// user's: it keeps nothing and removes nothing.
TEST_F (ImagesCacheTest, WithoutAUsableIndexNothingIsKeptOrRemoved)
{
    const auto index = folder.getChildFile (CV_ImagesCacheIndex::fileName);

    struct Case { const char* what; std::function<bool()> plant; };

    const Case cases[] =
    {
        { "a folder in its place", [&] { return index.createDirectory().wasOk(); } },
        { "far too large",         [&] { return index.replaceWithText (juce::String::repeatedString ("+users.png\n", 2'000'000), false, false, "\n"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (toolkittest::writePng (folder.getChildFile ("users.png"), 2, 2, juce::Colours::red));
        ASSERT_TRUE (folder.getChildFile ("validity.txt").replaceWithText ("0"));
        ASSERT_TRUE (c.plant());

        toolkittest::CapturingLogger log;
        CV_ImagesCache withoutIndex;
        withoutIndex.setClock ([] { return now; });
        withoutIndex.setFolder (folder);

        EXPECT_EQ (log.count ("The images cache cannot keep its index in " + folder.getFullPathName()), 1);
        EXPECT_TRUE (folder.getChildFile ("users.png").existsAsFile());
        EXPECT_TRUE (withoutIndex.store ("p", "png", toolkittest::makePng (2, 2, juce::Colours::red)).isValid());
        EXPECT_FALSE (folder.getChildFile ("p.png").exists());
        EXPECT_FALSE (withoutIndex.contains ("p"));
    }

}

// The index is found by name in a folder that may be the user's own. What
// lies in its place that is not a file of the cache's alone (a second name
// of one of the user's files, another user's file, a link) is neither read
// nor written: no byte of it changes, whatever the cache does after. Its
// name goes, which leaves the file itself as it is, and the cache begins a
// new index; the files the old one named are then no longer known as the
// cache's, and stay as they are.
TEST_F (ImagesCacheTest, AnIndexThatIsNotTheCachesOwnIsNeverWrittenAndANewOneIsBegun)
{
    const auto index = folder.getChildFile (CV_ImagesCacheIndex::fileName);
    const auto notes = home.getChildFile ("notes.txt");

    // Lines an index could hold, naming the user's files, and a last one
    // without its line end, which an index would cut off as torn.
    const std::string planted = "+holiday.png\n~holiday-notes.txt\n-x\nmy notes, no line end";

    const auto plantFile = [&] (const juce::File& file)
    {
        return file.replaceWithText (planted, false, false, "\n") && file.getSize() == (juce::int64) planted.size();
    };

    struct Case { const char* what; std::function<bool()> plant; juce::File watched; };

    const Case cases[] =
    {
        { "a second name of the user's file",
          [&] { return plantFile (notes) && ::link (notes.getFullPathName().toRawUTF8(), index.getFullPathName().toRawUTF8()) == 0; },
          notes },

        { "another user's file",
          [&] { return plantFile (index) && ::chown (index.getFullPathName().toRawUTF8(), testsupport::ChildRun::getOrdinaryUser(), (gid_t) -1) == 0; },
          index },

        { "a link to the user's file",
          [&] { return plantFile (notes) && notes.createSymbolicLink (index, true); },
          notes },
    };

    const auto picture = [] (juce::Colour colour) { return toolkittest::makePng (2, 2, colour); };

    juce::StringArray skipped;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Another user is there only for a test run as root.
        if (c.watched == index && testsupport::ChildRun::getOrdinaryUser() == ::geteuid())
        {
            skipped.add (c.what);
            continue;
        }

        folder.deleteRecursively();
        notes.deleteFile();

        storeInAnEarlierRun (folder, "earlier");
        ASSERT_TRUE (toolkittest::writePng (folder.getChildFile ("holiday.png"), 2, 2, juce::Colours::blue));
        ASSERT_TRUE (folder.getChildFile ("holiday-notes.txt").replaceWithText ("the user's"));
        ASSERT_TRUE (index.deleteFile());
        ASSERT_TRUE (c.plant());

        // Held open, so that what the file holds is seen however its names change.
        const platform::FileDescriptor watched (::open (c.watched.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE (watched.isOpen());

        const auto holdsWhatWasPlanted = [&]
        {
            std::string bytes (planted.size() + 64, '\0');
            const auto got = ::pread (watched.get(), bytes.data(), bytes.size(), 0);
            return got >= 0 && bytes.substr (0, (size_t) got) == planted;
        };

        {
            // Room for one picture: keeping a second trims the first.
            CV_ImagesCache opened;
            opened.setClock ([] { return now; });
            opened.setFreeSpaceQuery ([] (const juce::File&) { return (juce::int64) 1 << 40; });
            opened.setLimits ((juce::int64) picture (juce::Colours::red).getSize(), 0);
            opened.setFolder (folder);
            EXPECT_TRUE (holdsWhatWasPlanted()) << "opening the cache";

            ASSERT_TRUE (opened.store ("first", "png", picture (juce::Colours::red)).isValid());
            EXPECT_TRUE (opened.isOwnFile (folder.getChildFile ("first.png")));
            ASSERT_TRUE (opened.store ("second", "png", picture (juce::Colours::green)).isValid());
            EXPECT_TRUE (opened.isOwnFile (folder.getChildFile ("second.png")));
            EXPECT_FALSE (folder.getChildFile ("first.png").exists()) << "trimmed";
            EXPECT_TRUE (holdsWhatWasPlanted()) << "keeping and trimming";

            opened.clear();
            EXPECT_FALSE (folder.getChildFile ("second.png").exists()) << "wiped";
            EXPECT_TRUE (holdsWhatWasPlanted()) << "wiping";

            // What the planted file named, and what the old index named, stay.
            EXPECT_TRUE (folder.getChildFile ("holiday.png").existsAsFile());
            EXPECT_EQ (folder.getChildFile ("holiday-notes.txt").loadFileAsString(), "the user's");
            EXPECT_TRUE (folder.getChildFile ("earlier.png").existsAsFile());
            EXPECT_FALSE (opened.isOwnFile (folder.getChildFile ("earlier.png")));
            EXPECT_TRUE (opened.getImage ("earlier", "png").isValid());
        }

        if (c.watched == notes)
        {
            EXPECT_EQ (notes.loadFileAsString().toStdString(), planted) << "the user's file, by its own name";
        }

        // In its place, an index of the cache's own, which the next start reads.
        const platform::FileDescriptor begun (::open (index.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        EXPECT_TRUE (begun.isOwnFileWithOneName());

        storeInAnEarlierRun (folder, "third");
        CV_ImagesCache next;
        next.setClock ([] { return now; });
        next.setFolder (folder);
        EXPECT_TRUE (next.isOwnFile (folder.getChildFile ("third.png")));
    }

    // A FIFO in its place is not even opened: the start does not wait.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    testsupport::BlockingFifo fifo (index, "+users.png\n");
    ASSERT_TRUE (fifo.isReady());

    toolkittest::CapturingLogger log;
    cache.setFolder (folder);

    EXPECT_FALSE (fifo.wasNeeded()) << "the start waited for a writer";
    EXPECT_EQ (log.count ("The images cache found its index in " + folder.getFullPathName() + " was not its own, and began a new one"), 1);
    EXPECT_TRUE (cache.store ("p", "png", toolkittest::makePng (2, 2, juce::Colours::red)).isValid());
    EXPECT_TRUE (cache.isOwnFile (folder.getChildFile ("p.png")));

    if (! skipped.isEmpty())
        GTEST_SKIP() << "needs a second user, run the tests as root: " << skipped.joinIntoString ("; ");
}
