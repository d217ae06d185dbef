/*
    Asks the images cache for a catalogue's pictures in one burst from the
    message thread, as the product list does when it is built, while one
    image host answers only after a delay, and measures what the window
    would feel: the longest gap between two ticks of a 10 ms timer on the
    message thread, the time until every picture is cached, and the peak
    number of open descriptors. Side by side: the same timer while the
    message loop has nothing to do, and libcurl alone fetching the same
    pictures one after another. Run it through run-network-bench.sh, which
    builds it in Release.

        images_bench [--pictures 2000] [--slow 1] [--delay 3000] [--runs 3]

    The pictures (about 20 KB each) come from the fake backend on loopback;
    --slow of them come from a second fake backend that waits --delay ms
    before it answers. Both servers run in this process, so the descriptors
    counted include their side of each connection.
*/
#include "BenchSupport.h"
#include "CV_ImagesCache.h"
#include "FakeBackend.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace
{
    /** The names in a folder that end with the suffix, read without a stat of each. */
    int countNames (const char* path, const char* suffix)
    {
        auto* folder = opendir (path);

        if (folder == nullptr)
            return -1;

        const auto suffixLength = std::strlen (suffix);
        int count = 0;

        while (auto* entry = readdir (folder))
        {
            const auto length = std::strlen (entry->d_name);

            if (entry->d_name[0] != '.' && length >= suffixLength && std::strcmp (entry->d_name + length - suffixLength, suffix) == 0)
                ++count;
        }

        closedir (folder);
        return count;
    }

    int countOpenDescriptors()
    {
        // The listing's own descriptor is not counted.
        return countNames ("/proc/self/fd", "") - 1;
    }

    size_t writeToFile (char* data, size_t size, size_t count, void* file)
    {
        return std::fwrite (data, size, count, static_cast<FILE*> (file)) * size;
    }

    /** The floor: libcurl alone fetches the same pictures one after another
        into files, each on a new connection. Seconds.
    */
    double fetchWithLibcurlAlone (const juce::StringArray& urls, const juce::File& folder)
    {
        folder.deleteRecursively();
        folder.createDirectory();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        int index = 0;

        for (const auto& url : urls)
        {
            auto* file = std::fopen (folder.getChildFile ("p" + juce::String (index++) + ".png").getFullPathName().toRawUTF8(), "wb");
            auto* easy = curl_easy_init();
            curl_easy_setopt (easy, CURLOPT_URL, url.toRawUTF8());
            curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, writeToFile);
            curl_easy_setopt (easy, CURLOPT_WRITEDATA, file);
            curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_perform (easy);
            curl_easy_cleanup (easy);
            std::fclose (file);
        }

        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        folder.deleteRecursively();
        return seconds;
    }

    /** A picture of noise that compresses to about 20 KB. */
    juce::MemoryBlock makePicture()
    {
        juce::Image image (juce::Image::RGB, 104, 76, false);
        juce::Random random (42);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                                      (juce::uint8) (x * 2)));

        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    double percentile (std::vector<double> v, double fraction)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0 : v[juce::jmin (v.size() - 1, (size_t) ((double) v.size() * fraction))];
    }

    struct Result
    {
        double burstMs = 0, longestGapMs = 0, gap99Ms = 0, allCachedSeconds = 0;
        int baseDescriptors = 0, peakDescriptors = 0;
        bool complete = false;
    };

    /** Runs the rounds one after another inside the program's own message
        loop, measuring each with a 10 ms timer: the longest time between two
        ticks, and whether every picture is in.
    */
    class Rounds : private juce::Timer
    {
    public:
        Rounds (juce::StringArray addresses, int numRounds, juce::File folderToUse)
            : urls (std::move (addresses)), pictures (urls.size()), rounds (numRounds), folder (std::move (folderToUse))
        {
        }

        /** Runs every round, after a few seconds of the same timer with
            nothing to do; returns when the last round has ended.
        */
        std::vector<Result> run()
        {
            juce::MessageManager::callAsync ([this]
            {
                idle = true;
                lastTick = start = juce::Time::getMillisecondCounterHiRes();
                startTimer (10);
            });

            juce::MessageManager::getInstance()->runDispatchLoop();
            return results;
        }

        /** Seconds that libcurl alone took before each round. */
        const std::vector<double>& getFloors() const noexcept     { return floors; }

        /** The longest gap between two ticks while nothing was downloaded. */
        double getIdleLongestGapMs() const noexcept     { return idleGap; }

        /** The 99th percentile of those gaps. */
        double getIdleGap99Ms() const                   { return percentile (idleGaps, 0.99); }

    private:
        void startRound()
        {
            // The floor first, in the same conditions (the file system has
            // just deleted as many files); the timer does not run meanwhile.
            floors.push_back (fetchWithLibcurlAlone (urls, folder));

            folder.deleteRecursively();
            cache = std::make_unique<CV_ImagesCache>();
            cache->setFolder (folder);
            current = {};
            current.baseDescriptors = countOpenDescriptors();
            peak = current.baseDescriptors;
            cached = 0;
            sampling = true;

            // Off the message thread: the descriptors every 2 ms, the pictures
            // in the folder every 10 ms.
            sampler = std::thread ([this]
            {
                const auto path = folder.getFullPathName();

                for (int tick = 0; sampling; ++tick)
                {
                    peak = std::max (peak.load(), countOpenDescriptors());

                    if (tick % 5 == 0)
                        cached = countNames (path.toRawUTF8(), ".png");

                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                }
            });

            lastTick = start = juce::Time::getMillisecondCounterHiRes();
            startTimer (10);

            // The burst: every picture asked for at once.
            for (int i = 0; i < pictures; ++i)
                cache->download ("p" + juce::String (i), "png", juce::URL (urls[i]));

            current.burstMs = juce::Time::getMillisecondCounterHiRes() - start;
        }

        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (idle)
            {
                idleGap = juce::jmax (idleGap, now - lastTick);
                idleGaps.push_back (now - lastTick);
                lastTick = now;

                if (now - start >= idleMs)
                {
                    idle = false;
                    stopTimer();
                    juce::MessageManager::callAsync ([this] { startRound(); });
                }

                return;
            }

            current.longestGapMs = juce::jmax (current.longestGapMs, now - lastTick);
            gaps.push_back (now - lastTick);
            lastTick = now;

            if (cached < pictures && now - start < 600000)
                return;

            stopTimer();
            current.gap99Ms = percentile (gaps, 0.99);
            gaps.clear();
            current.allCachedSeconds = (now - start) / 1000.0;
            current.complete = cached >= pictures;
            cache.reset();
            sampling = false;
            sampler.join();
            current.peakDescriptors = peak;
            folder.deleteRecursively();
            results.push_back (current);

            if ((int) results.size() < rounds && current.complete)
                juce::MessageManager::callAsync ([this] { startRound(); });
            else
                juce::MessageManager::getInstance()->stopDispatchLoop();
        }

        const juce::StringArray urls;
        const int pictures, rounds;
        const juce::File folder;

        std::unique_ptr<CV_ImagesCache> cache;
        std::thread sampler;
        std::atomic<bool> sampling { false };
        std::atomic<int> peak { 0 }, cached { 0 };
        double start = 0, lastTick = 0, idleGap = 0;
        std::vector<double> gaps, idleGaps;
        bool idle = false;
        static constexpr double idleMs = 5000;
        Result current;
        std::vector<Result> results;
        std::vector<double> floors;
    };

}

int main (int argc, char** argv)
{
    const bench::Options options (argc, argv);
    const int pictures = juce::jmax (1, options.getInt ("--pictures", 2000));
    const int slowPictures = juce::jlimit (0, pictures, options.getInt ("--slow", 1));
    const int delayMs = options.getInt ("--delay", 3000);
    const int runs = juce::jmax (1, options.getInt ("--runs", 3));

    const juce::ScopedJuceInitialiser_GUI framework;
    fakebackend::FakeBackend fast, slow;

    if (! fast.isRunning() || ! slow.isRunning())
    {
        std::fprintf (stderr, "the fake backend did not start\n");
        return 1;
    }

    const auto picture = makePicture();

    for (int i = 0; i < pictures; ++i)
    {
        const auto path = "pictures/p" + juce::String (i) + ".png";
        fast.addFile (path, picture);
        slow.addFile (path, picture);
        slow.setFault ("/files/" + path, fakebackend::Fault::delay (delayMs));
    }

    // The slow host's pictures are spread over the burst, the first of them first.
    juce::StringArray urls;

    for (int i = 0; i < pictures; ++i)
    {
        const auto every = juce::jmax (1, pictures / juce::jmax (1, slowPictures));
        const auto fromSlowHost = slowPictures > 0 && i % every == 0 && i / every < slowPictures;
        urls.add ((fromSlowHost ? slow : fast).getFileUrl ("pictures/p" + juce::String (i) + ".png"));
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("images-bench-work");
    std::vector<double> bursts, gaps, gaps99, times, peaks;
    int run = 0;
    Rounds rounds (urls, runs, folder);

    for (const auto& r : rounds.run())
    {
        if (! r.complete)
        {
            std::fprintf (stderr, "not every picture arrived\n");
            return 1;
        }

        bursts.push_back (r.burstMs);
        gaps.push_back (r.longestGapMs);
        gaps99.push_back (r.gap99Ms);
        times.push_back (r.allCachedSeconds);
        peaks.push_back (r.peakDescriptors - r.baseDescriptors);
        std::printf ("run %d: libcurl alone %.2f s; burst %.1f ms, longest gap %.1f ms (99th percentile %.1f ms), all cached after %.2f s, descriptors %d at the start, peak %d\n",
                     run + 1, rounds.getFloors()[(size_t) run], r.burstMs, r.longestGapMs, r.gap99Ms, r.allCachedSeconds, r.baseDescriptors, r.peakDescriptors);
        ++run;
    }

    std::printf ("\n| pictures | from the slow host (%d ms) | burst on the message thread | longest timer gap (idle loop) | 99th percentile gap (idle loop) | all cached | libcurl alone, one by one | peak descriptors over the start |\n", delayMs);
    std::printf ("|---|---|---|---|---|---|---|---|\n");
    std::printf ("| %d of %.0f KB | %d | %.1f ms | %.1f ms (%.1f ms) | %.1f ms (%.1f ms) | %.2f s | %.2f s | +%.0f |\n", pictures, (double) picture.getSize() / 1024.0,
                 slowPictures, bench::median (bursts), bench::median (gaps), rounds.getIdleLongestGapMs(), bench::median (gaps99), rounds.getIdleGap99Ms(),
                 bench::median (times), bench::median (rounds.getFloors()), bench::median (peaks));
    std::printf ("\nMedians of %d runs.\n", runs);
    return 0;
}
