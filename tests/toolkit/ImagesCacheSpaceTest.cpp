#include "CV_ImagesCache.h"
#include "FakeBackend.h"
#include "IsolatedFolders.h"
#include "MessagePump.h"

#include <atomic>
#include <set>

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
    {
        const auto file = folder.getChildFile (juce::String (name) + ".png");
        ASSERT_TRUE (file.replaceWithData (pictures[(size_t) i].getData(), pictures[(size_t) i].getSize()));
        ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (hoursAgo)));
    }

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

// A folder filled before there was a bound is brought within it at the
// start, the files changed longest ago going first, without the start
// waiting for the disk.
TEST_F (ImagesCacheSpaceTest, AFolderOverTheBoundAtTheStartIsBroughtWithinIt)
{
    const auto bound = 3 * largest + largest / 2;
    cache->setLimits (bound, 0);

    ASSERT_TRUE (folder.createDirectory());
    const UsersFiles users (home, folder);

    for (int i = 0; i < 8; ++i)
    {
        const auto file = folder.getChildFile ("p" + juce::String (i) + ".png");
        ASSERT_TRUE (file.replaceWithData (pictures[(size_t) i].getData(), pictures[(size_t) i].getSize()));
        ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (60 - i)));
    }

    cache->setFolder (folder);

    // Off the books at once, off the disk soon after.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (cache->contains ("p" + juce::String (i)), i >= 5) << i;

    const std::set<juce::String> newest { "p5", "p6", "p7" };
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return picturesInFolder() == newest; }));
    EXPECT_EQ (picturesInFolder(), newest);
    EXPECT_LE (picturesBytes(), bound);
    users.expectUntouched (folder);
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
            capacity = bytesUnder (home) + margin + size + c.spare;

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
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), (int) expected.size() + 1);   // and the stamp
        }
    }
}
