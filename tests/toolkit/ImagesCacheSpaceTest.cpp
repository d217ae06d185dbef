#include "CV_ImagesCache.h"
#include "FakeBackend.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"
#include "ToolkitTestSupport.h"

#include <atomic>
#include <set>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

/*
    What the pictures take on the disk: a bound on their total, the least
    recently used going first, and the free space they must leave. The disk
    is a stand-in: its free space is a capacity less what the home holds.
*/
namespace
{
    constexpr juce::int64 now = 1'765'000'000'000;

    /** A PNG of noise, so that every picture of one size takes about as many bytes. */
    juce::MemoryBlock makeNoisePng (int seed, int side = 40)
    {
        juce::Image image (juce::Image::RGB, side, side, false);
        juce::Random random (seed);

        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));

        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    /** What the plain files under the folder take, links not followed. */
    juce::int64 bytesUnder (const juce::File& folder)
    {
        juce::int64 total = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::no))
            if (! entry.getFile().isSymbolicLink())
                total += entry.getFileSize();

        return total;
    }

    class ImagesCacheSpaceTest : public testsupport::IsolatedFolders
    {
    protected:
        void SetUp() override
        {
            IsolatedFolders::SetUp();
            ASSERT_TRUE (backend.isRunning());
            folder = home.getChildFile ("cache");
            cache = std::make_unique<CV_ImagesCache>();
            cache->setClock ([] { return now; });
            cache->setFreeSpaceQuery ([this] (const juce::File&) { return capacity.load() - bytesUnder (home); });

            for (int i = 0; i < 12; ++i)
            {
                pictures.push_back (makeNoisePng (i + 1));
                largest = juce::jmax (largest, (juce::int64) pictures.back().getSize());
            }
        }

        void TearDown() override
        {
            cache.reset();
            IsolatedFolders::TearDown();
        }

        /** Serves picture i under its own address. */
        juce::URL serve (int i)
        {
            const auto path = "pictures/" + juce::String (i) + ".png";
            backend.addFile (path, pictures[(size_t) i]);
            return juce::URL (backend.getFileUrl (path));
        }

        /** Asks for picture i under the name and waits until it has come and gone its way. */
        void fetch (const juce::String& name, int i)
        {
            cache->download (name, "png", serve (i));
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! cache->isDownloading (name); }));
        }

        /** Picture i, kept under the name by a cache of an earlier run, last changed that long ago. */
        void keepInAnEarlierRun (const juce::String& name, int i, juce::RelativeTime ago)
        {
            CV_ImagesCache earlier;
            earlier.setClock ([] { return now; });
            earlier.setFolder (folder);
            ASSERT_TRUE (earlier.store (name, "png", pictures[(size_t) i]).isValid());

            ASSERT_TRUE (folder.getChildFile (name + ".png").setLastModificationTime (juce::Time::getCurrentTime() - ago));
        }

        /** The plain pictures at the top of the folder, by base name. */
        std::set<juce::String> picturesInFolder() const
        {
            std::set<juce::String> names;

            for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.png"))
                if (! file.isSymbolicLink())
                    names.insert (file.getFileNameWithoutExtension());

            return names;
        }

        /** What the cache's own files take: the plain pictures at the top of the folder. */
        juce::int64 picturesBytes() const
        {
            juce::int64 total = 0;

            for (const auto& name : picturesInFolder())
                total += folder.getChildFile (name + ".png").getSize();

            return total;
        }

        fakebackend::FakeBackend backend;
        juce::File folder;
        std::unique_ptr<CV_ImagesCache> cache;
        std::vector<juce::MemoryBlock> pictures;
        juce::int64 largest = 0;
        std::atomic<juce::int64> capacity { (juce::int64) 1 << 40 };
    };

    /** Files of the user's in and around the cache folder, with what each holds. */
    struct UsersFiles
    {
        explicit UsersFiles (const juce::File& home, const juce::File& folder)
        {
            const auto outside = home.getChildFile ("photos");
            add (folder.getChildFile ("notes.txt"), juce::String::repeatedString ("notes ", 20000));   // far over the bound
            add (folder.getChildFile ("album/summer.png"), "a picture of the user's");
            add (outside.getChildFile ("kept.png"), "outside the folder");
            outside.getChildFile ("kept.png").createSymbolicLink (folder.getChildFile ("link.png"), true);
            outside.createSymbolicLink (folder.getChildFile ("linked-folder"), true);
        }

        void add (const juce::File& file, const juce::String& text)
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithText (text);
            contents[file] = text;
        }

        /** Each file still there with what it held, and the links still links. */
        void expectUntouched (const juce::File& folder) const
        {
            for (const auto& [file, text] : contents)
                EXPECT_EQ (file.loadFileAsString(), text) << file.getFullPathName();

            EXPECT_TRUE (folder.getChildFile ("link.png").isSymbolicLink());
            EXPECT_TRUE (folder.getChildFile ("linked-folder").isSymbolicLink());
        }

        std::map<juce::File, juce::String> contents;
    };
}

// Room for three pictures: each arrival over that removes the one used
// least recently, a picture read from the cache counting as used and the
// pictures found at the start in the order of their files' times. Nothing
// of the user's goes, however far over the bound it is.
TEST_F (ImagesCacheSpaceTest, ThePicturesStayWithinTheBoundAndTheLeastRecentlyUsedGoFirst)
{
    const auto bound = 3 * largest + largest / 2;
    cache->setLimits (bound, 0);

    ASSERT_TRUE (folder.createDirectory());
    const UsersFiles users (home, folder);

    // Named so that their names' order is not their times' order.
    for (auto [name, i, hoursAgo] : { std::tuple { "old-b", 10, 2 }, std::tuple { "old-a", 11, 1 } })
        keepInAnEarlierRun (name, i, juce::RelativeTime::hours (hoursAgo));

    ASSERT_FALSE (HasFatalFailure());

    cache->setFolder (folder);

    struct Step
    {
        const char* what;
        std::function<void()> action;
        std::set<juce::String> left;
    };

    const auto read = [this] (const char* name) { return [this, name] { EXPECT_TRUE (cache->getImage (name, "png").isValid()) << name; }; };
    const auto arrive = [this] (const char* name, int i) { return [this, name, i] { fetch (name, i); }; };

    const Step steps[] =
    {
        { "the first arrives",                  arrive ("p0", 0), { "old-b", "old-a", "p0" } },
        { "the oldest is read",                 read ("old-b"),   { "old-b", "old-a", "p0" } },
        { "the next arrives: the unread goes",  arrive ("p1", 1), { "old-b", "p0", "p1" } },
        { "the first is read",                  read ("p0"),      { "old-b", "p0", "p1" } },
        { "another arrives",                    arrive ("p2", 2), { "p0", "p1", "p2" } },
        { "and another",                        arrive ("p3", 3), { "p0", "p2", "p3" } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.action();
        ASSERT_FALSE (HasFatalFailure());

        EXPECT_EQ (picturesInFolder(), step.left);
        EXPECT_LE (picturesBytes(), bound);

        for (const auto* name : { "old-a", "old-b", "p0", "p1", "p2", "p3" })
            EXPECT_EQ (cache->contains (name), step.left.count (name) > 0) << name;
    }

    users.expectUntouched (folder);
    EXPECT_TRUE (cache->contains ("summer"));
    EXPECT_TRUE (folder.getChildFile ("validity.txt").existsAsFile());
}

// A folder filled under a higher bound is brought within the bound at the
// start, the files changed longest ago going first, without the start
// waiting for the disk.
TEST_F (ImagesCacheSpaceTest, AFolderOverTheBoundAtTheStartIsBroughtWithinIt)
{
    const auto bound = 3 * largest + largest / 2;
    cache->setLimits (bound, 0);

    ASSERT_TRUE (folder.createDirectory());
    const UsersFiles users (home, folder);

    for (int i = 0; i < 8; ++i)
        keepInAnEarlierRun ("p" + juce::String (i), i, juce::RelativeTime::minutes (60 - i));

    ASSERT_FALSE (HasFatalFailure());
    cache->setFolder (folder);

    // Off the disk soon after, and then no longer found.
    const std::set<juce::String> newest { "p5", "p6", "p7" };
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return picturesInFolder() == newest && ! cache->contains ("p4"); }));
    EXPECT_EQ (picturesInFolder(), newest);
    EXPECT_LE (picturesBytes(), bound);
    users.expectUntouched (folder);

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (cache->contains ("p" + juce::String (i)), i >= 5) << i;
}

// A picture is kept only when it leaves the margin free on the disk, older
// pictures making room for it when that is enough; one that cannot be kept
// is still shown, and leaves nothing behind.
TEST_F (ImagesCacheSpaceTest, APictureThatWouldLeaveTooLittleFreeIsShownButNotKept)
{
    constexpr juce::int64 margin = 200'000;
    cache->setLimits (CV_ImagesCache::maxTotalBytes, margin);
    cache->setFolder (folder);

    struct Case
    {
        const char* what;
        bool olderPicture;      // one lies in the cache already
        juce::int64 spare;      // free space over the margin and the picture, before anything is removed
        bool kept;
    };

    const Case cases[] =
    {
        { "room to spare",                            false, 10'000, true },
        { "exactly the margin left",                  false, 0,      true },
        { "a byte short, nothing to remove",          false, -1,     false },
        { "a byte short, an older picture goes",      true,  -1,     true },
        { "short of more than the cache holds",       true,  -(juce::int64) (2 * largest), false },
    };

    int seed = 0;

    for (const auto& c : cases)
    {
        for (const auto* way : { "downloaded", "stored" })
        {
            SCOPED_TRACE (juce::String (c.what) + ", " + way);
            capacity = (juce::int64) 1 << 40;
            cache->clear();

            if (c.olderPicture)
            {
                ASSERT_TRUE (cache->store ("older", "png", pictures[11]).isValid());
                ASSERT_TRUE (cache->contains ("older"));
            }

            const auto i = seed % 10;
            const auto name = "new" + juce::String (seed++);
            const auto size = (juce::int64) pictures[(size_t) i].getSize();
            capacity = bytesUnder (home) + margin + CV_ImagesCacheStore::getBytesOnDisk (name + ".png", size) + c.spare;

            juce::Image shown;
            juce::Component view;

            if (juce::String (way) == "downloaded")
            {
                cache->download (name, "png", serve (i), view, [&] (const juce::Image& image) { shown = image; });
                // Its views are told as its download ends.
                ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! cache->isDownloading (name); }));
            }
            else
            {
                shown = cache->store (name, "png", pictures[(size_t) i]);
            }

            EXPECT_TRUE (shown.isValid()) << "the picture was not shown";
            EXPECT_EQ (cache->contains (name), c.kept);
            EXPECT_EQ (folder.getChildFile (name + ".png").existsAsFile(), c.kept);
            EXPECT_GE (capacity.load() - bytesUnder (home), c.kept ? margin : 0);

            // Nothing is left of a picture that was not kept, and an older
            // one goes only when that makes room.
            const auto olderLeft = c.olderPicture && ! (c.kept && c.spare < 0);
            std::set<juce::String> expected;

            if (c.kept)
                expected.insert (name);

            if (olderLeft)
                expected.insert ("older");

            EXPECT_EQ (picturesInFolder(), expected);
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), (int) expected.size() + 2);   // and the stamp and the index
        }
    }
}

//==============================================================================
namespace
{
    /** A small disk of its own (a tmpfs) mounted on a folder while it lives. */
    class SmallDisk
    {
    public:
        SmallDisk (const juce::File& folderToUse, juce::int64 bytes) : folder (folderToUse)
        {
            const auto options = "size=" + juce::String (bytes) + ",mode=0700";
            mounted = folder.createDirectory()
                       && ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV,
                                   options.toRawUTF8()) == 0;
        }

        ~SmallDisk()
        {
            if (mounted)
                ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        }

        bool isMounted() const noexcept     { return mounted; }

        /** Fills the disk with a file of its own until fewer than bytesLeft are free. */
        bool fillUpTo (juce::int64 bytesLeft)
        {
            const auto filler = folder.getChildFile ("filler");
            const int fd = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);

            if (fd < 0)
                return false;

            const std::vector<char> page (4096, 'f');

            while (folder.getBytesFreeOnVolume() >= bytesLeft)
                if (::write (fd, page.data(), page.size()) <= 0)
                    break;

            ::close (fd);
            return folder.getBytesFreeOnVolume() < bytesLeft;
        }

        void empty()                        { folder.getChildFile ("filler").deleteFile(); }

    private:
        const juce::File folder;
        bool mounted = false;
    };
}

// A cache folder that is a link to a folder of the user's: the user's
// pictures there, whatever their names, are never the cache's to count,
// trim or wipe, though the folder holds many times the bound of them.
TEST_F (ImagesCacheSpaceTest, TheUsersPicturesInALinkedFolderSurviveTheStartAndTheExpiry)
{
    const auto bound = 3 * largest + largest / 2;
    const auto usersFolder = home.getChildFile ("Pictures");
    ASSERT_TRUE (usersFolder.createDirectory());

    const char* usersNames[] = { "holiday.png", "scan.JPG", "portrait.jpeg", "cat.gif", "12_140.jpg",
                                 "ada_temp1a2b3c4d.png", ".ada.png.0123456789abcdef.part", "notes.txt" };
    std::map<juce::String, juce::MemoryBlock> usersFiles;

    for (int copy = 0; copy < 3; ++copy)
    {
        for (const auto* name : usersNames)
        {
            const auto fileName = copy == 0 ? juce::String (name) : juce::String (copy) + "-" + name;
            const auto& picture = pictures[(size_t) (usersFiles.size() % pictures.size())];
            ASSERT_TRUE (usersFolder.getChildFile (fileName).replaceWithData (picture.getData(), picture.getSize()));
            ASSERT_TRUE (usersFolder.getChildFile (fileName).setLastModificationTime (juce::Time (2020, 0, 1, 12, 0)));
            usersFiles[fileName] = picture;
        }
    }

    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (usersFolder.createSymbolicLink (folder, true));

    const auto expectUsersFilesUntouched = [&]
    {
        for (const auto& [fileName, bytes] : usersFiles)
        {
            juce::MemoryBlock now;
            EXPECT_TRUE (usersFolder.getChildFile (fileName).loadFileAsData (now) && now == bytes) << fileName;
        }
    };

    // The first start, and pictures of the cache's own beside the user's.
    cache->setLimits (bound, 0);
    cache->setFolder (folder);
    testsupport::pumpMessages (200);
    expectUsersFilesUntouched();

    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (cache->store ("p" + juce::String (i), "png", pictures[(size_t) i]).isValid());

    expectUsersFilesUntouched();
    EXPECT_EQ (picturesInFolder().count ("p4"), 1u);
    EXPECT_EQ (picturesInFolder().count ("p0"), 0u) << "the cache's own pictures stay within the bound";

    // The next start: the folder is many times over the bound, by the user's pictures alone.
    cache = std::make_unique<CV_ImagesCache>();
    cache->setClock ([] { return now; });
    cache->setLimits (bound, 0);
    cache->setFolder (folder);
    testsupport::pumpMessages (300);
    expectUsersFilesUntouched();
    EXPECT_EQ (picturesInFolder().count ("p4"), 1u);

    // The start after the cache has expired.
    cache = std::make_unique<CV_ImagesCache>();
    cache->setClock ([] { return now + 8LL * 24 * 3600 * 1000; });
    cache->setLimits (bound, 0);
    cache->setFolder (folder);
    testsupport::pumpMessages (300);

    expectUsersFilesUntouched();

    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE (folder.getChildFile ("p" + juce::String (i) + ".png").exists()) << i;

    EXPECT_EQ (folder.getChildFile ("validity.txt").loadFileAsString(), juce::String (now + 8LL * 24 * 3600 * 1000));
    EXPECT_TRUE (folder.isSymbolicLink());
}

// A picture written again under its name takes the place of the one before
// it, on the disk and in the count: it makes room only for what it adds.
TEST_F (ImagesCacheSpaceTest, APictureReplacingOneOfTheSameNameIsCountedOnce)
{
    struct Case { const char* what; int room; };    // room for that many pictures, and a half
    const Case cases[] = { { "room for one", 1 }, { "room for three", 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        cache = std::make_unique<CV_ImagesCache>();
        cache->setClock ([] { return now; });
        cache->setLimits (c.room * largest + largest / 2, 0);
        folder.deleteRecursively();
        cache->setFolder (folder);

        std::set<juce::String> names;

        for (int i = 0; i < c.room; ++i)
        {
            names.insert ("p" + juce::String (i));
            ASSERT_TRUE (cache->store ("p" + juce::String (i), "png", pictures[(size_t) i]).isValid());
        }

        ASSERT_EQ (picturesInFolder(), names);

        // The newest again, fetched anew, then the oldest.
        for (const auto i : { c.room - 1, 0 })
        {
            const auto& again = pictures[(size_t) (i + 6)];
            ASSERT_TRUE (cache->store ("p" + juce::String (i), "png", again).isValid());

            juce::MemoryBlock onDisk;
            EXPECT_TRUE (folder.getChildFile ("p" + juce::String (i) + ".png").loadFileAsData (onDisk) && onDisk == again) << i;
            EXPECT_EQ (picturesInFolder(), names);
        }
    }
}

// A picture the cache could not remove is still on the disk: it is still
// counted, and goes once it can; the bound is kept by removing the next one.
TEST_F (ImagesCacheSpaceTest, APictureThatCouldNotBeRemovedIsStillCounted)
{
    const auto bound = 3 * largest + largest / 2;
    cache->setLimits (bound, 0);
    cache->setFolder (folder);

    ASSERT_TRUE (cache->store ("p0", "png", pictures[0]).isValid());
    const auto stuck = folder.getChildFile ("p0.png");

    if (! toolkittest::setImmutable (stuck, true))
        GTEST_SKIP() << "this file system cannot make a file undeletable";

    const auto release = std::unique_ptr<const juce::File, void (*) (const juce::File*)> (&stuck, [] (const juce::File* f) { toolkittest::setImmutable (*f, false); });

    for (int i = 1; i < 4; ++i)
        ASSERT_TRUE (cache->store ("p" + juce::String (i), "png", pictures[(size_t) i]).isValid());

    EXPECT_EQ (picturesInFolder(), (std::set<juce::String> { "p0", "p2", "p3" }));
    EXPECT_LE (picturesBytes(), bound);
    EXPECT_TRUE (cache->contains ("p0"));

    // At the next start, over a lower bound: what can go goes.
    cache = std::make_unique<CV_ImagesCache>();
    cache->setClock ([] { return now; });
    cache->setLimits (2 * largest + largest / 2, 0);
    cache->setFolder (folder);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return picturesInFolder() == std::set<juce::String> { "p0", "p3" }; }));
    EXPECT_EQ (picturesInFolder(), (std::set<juce::String> { "p0", "p3" }));

    // Once it can be removed, it goes first: it was used least recently.
    toolkittest::setImmutable (stuck, false);
    ASSERT_TRUE (cache->store ("p4", "png", pictures[4]).isValid());
    EXPECT_EQ (picturesInFolder(), (std::set<juce::String> { "p3", "p4" }));
    EXPECT_LE (picturesBytes(), 2 * largest + largest / 2);
}

// A full disk: a picture that could not be written whole is shown, but
// neither kept nor counted, and nothing of it is left; the stamp likewise.
TEST_F (ImagesCacheSpaceTest, APictureOrStampNotWrittenWholeIsNotKept)
{
    const auto disk = home.getChildFile ("disk");
    SmallDisk small (disk, 1024 * 1024);

    if (! small.isMounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";

    // The disk claims room: it fills up between the question and the write.
    cache->setLimits (CV_ImagesCache::maxTotalBytes, 0);
    folder = disk.getChildFile ("cache");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (small.fillUpTo (1));

    // No room even for the stamp.
    cache->setFolder (folder);
    const auto stamp = folder.getChildFile ("validity.txt");
    EXPECT_TRUE (! stamp.exists() || stamp.loadFileAsString() == juce::String (now)) << "a stamp cut short was kept";

    small.empty();
    cache = std::make_unique<CV_ImagesCache>();
    cache->setClock ([] { return now; });
    cache->setFreeSpaceQuery ([] (const juce::File&) { return (juce::int64) 1 << 40; });
    cache->setLimits (CV_ImagesCache::maxTotalBytes, 0);
    cache->setFolder (folder);
    ASSERT_EQ (stamp.loadFileAsString(), juce::String (now));

    // Room for a part of the picture only.
    const auto picture = makeNoisePng (99, 100);
    ASSERT_GT (picture.getSize(), 3 * 4096u);
    ASSERT_TRUE (small.fillUpTo (2 * 4096));

    for (const auto* way : { "stored", "downloaded" })
    {
        SCOPED_TRACE (way);
        const juce::String name (way);
        juce::Image shown;
        juce::Component view;

        if (name == "stored")
        {
            shown = cache->store (name, "png", picture);
        }
        else
        {
            backend.addFile ("pictures/large.png", picture);
            cache->download (name, "png", juce::URL (backend.getFileUrl ("pictures/large.png")), view,
                             [&] (const juce::Image& image) { shown = image; });
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! cache->isDownloading (name); }));
        }

        EXPECT_TRUE (shown.isValid()) << "the picture was not shown";
        EXPECT_FALSE (folder.getChildFile (name + ".png").exists());
        EXPECT_FALSE (cache->contains (name));
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.png").size(), 0);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*temp*").size(), 0);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.part").size(), 0);
    }

    // With room again, it is kept whole.
    small.empty();
    ASSERT_TRUE (cache->store ("stored", "png", picture).isValid());
    juce::MemoryBlock onDisk;
    EXPECT_TRUE (folder.getChildFile ("stored.png").loadFileAsData (onDisk) && onDisk == picture);
}
