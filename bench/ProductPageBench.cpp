/*
    The product page with a large catalogue: a login to a fake backend on
    loopback that serves 2 000 products in 100 families, with every
    product's picture served and none cached, shown by the program's own
    page and controller in a window on the display. Side by side in the same
    run, curl fetches the same three list replies. Run it through
    run-product-page-bench.sh, which builds it in Release and gives it a
    display of its own.

        product_page_bench [--products 2000] [--families 100] [--runs 3]
                           [--compact 1] [--memory-limit 3000] [--flood 1]

    --compact serves short items (an id, a code, a name and a family, about
    130 bytes each, and no picture), so that a list of 300 000 products
    still fits under the REST client's reply limit. A run whose resident
    memory passes --memory-limit (MB) ends the program there, once it has
    printed how far it came.

    --flood serves the user's list as tiny items ("<i>x</i>", the shape
    whose XML tree costs the most for its bytes) up to the REST client's
    reply limit, and the free list as --compact items. It reports the
    memory and the longest stall from the login until the catalogue
    refresh has ended, and the rows shown then.

    Quillet: from the login reply's arrival (the REST client's status
    notification of the login request, on the login worker) to the first
    paint of the window after the controller has built the whole list (every
    header, and a row for every product the catalogue kept) and the page
    shows it. In between: storing the login,
    the three list requests and the catalogue's rules (the Manager), then
    the list's rebuild with one row per product, its sort and layout, and
    the paint.

    Stalls: a 1 ms timer on the message thread; the longest time between
    two of its ticks, while the list is built (login reply to painted) and
    while the pictures arrive (painted until every row shows its picture).
    Resident memory: the process's VmRSS before the login (the fake
    backend's lists and pictures are in it too), once the Manager has handed
    the catalogue over, with the list painted, and once every picture has
    arrived; and its peak (VmHWM) from the login on; all in the first run.

    curl: one curl process fetching the families, the user's products and
    the free products, each on a connection of its own, as Quillet does.
*/
#include "BenchCatalogue.h"
#include "CVQ_LookAndFeel.h"
#include "CVQ_MainView.h"
#include "CVQ_MainViewController.h"
#include "CVQ_ProductRow.h"
#include "CV_Constants.h"
#include "CV_ListPanelItem.h"
#include "Manager.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace
{
    using bench::Clock;
    using bench::msBetween;

    // A bare display has no window manager, so the framework's queries of its
    // properties fail there; Xlib's default handler would end the process.
    int ignoreXError (Display*, XErrorEvent*)    { return 0; }

    double statusMegabytes (const char* field)
    {
        const auto status = juce::File ("/proc/self/status").loadFileAsString();

        for (auto& line : juce::StringArray::fromLines (status))
            if (line.startsWith (juce::String (field) + ":"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue() / 1024.0;

        return 0;
    }

    double residentMegabytes()      { return statusMegabytes ("VmRSS"); }
    double peakMegabytes()          { return statusMegabytes ("VmHWM"); }

    /** Lets the next VmHWM reading show the peak from now on (Linux 4.0+). */
    void resetPeak()
    {
        const int fd = ::open ("/proc/self/clear_refs", O_WRONLY);

        if (fd >= 0)
        {
            [[maybe_unused]] const auto written = ::write (fd, "5", 1);
            ::close (fd);
        }
    }

    /** The longest gap between two ticks of a 1 ms timer, on the message thread. */
    class StallMeter : private juce::Timer
    {
    public:
        StallMeter()            { startTimer (1); }
        ~StallMeter() override  { stopTimer(); }

        /** Returns the longest gap since the last call, and starts again. */
        double takeLongest()
        {
            timerCallback();
            const auto l = longest;
            longest = 0;
            return l;
        }

    private:
        void timerCallback() override
        {
            const auto now = Clock::now();

            if (hasTicked)
                longest = juce::jmax (longest, msBetween (last, now));

            last = now;
            hasTicked = true;
        }

        Clock::time_point last;
        bool hasTicked = false;
        double longest = 0;
    };

    class NoNavigation : public CV_NavigationInstructions
    {
    public:
        void navigate (juce::String, juce::StringArray) override {}
    };

    /** The window: tells when it has been painted, over its children. */
    class Window : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override             { g.fillAll (juce::Colours::white); }
        void paintOverChildren (juce::Graphics&) override   { if (onPainted) onPainted(); }
        std::function<void()> onPainted;
    };

    struct LoginReply : public ApiManager::Listener
    {
        void serverStatusNotify (ApiManager::ServerStatus, int, const ApiManager::ReportSource&) override
        {
            if (waiting.exchange (false))
            {
                time = Clock::now();
                arrived = true;
            }
        }

        std::atomic<bool> waiting { false }, arrived { false };
        Clock::time_point time;
    };

    /** Marks when the Manager hands the catalogue over. Added after the
        controller, so it hears of the catalogue just before the controller.
    */
    struct CatalogueReady : public Manager::Listener
    {
        void productAdded (Product*) override
        {
            if (! seen)
            {
                time = Clock::now();
                rssMb = residentMegabytes();
                seen = true;
            }
        }

        std::atomic<bool> seen { false };
        Clock::time_point time;
        double rssMb = 0;
    };

    /** Ends the program once its resident memory passes the limit, as a
        shared machine needs: on its own thread, since the message thread may
        be busy for seconds. It prints what the run reached by then.
    */
    class MemoryGuard
    {
    public:
        MemoryGuard (double limitMb, const LoginReply& loginReply, const CatalogueReady& catalogueReady)
            : limit (limitMb), reply (loginReply), catalogue (catalogueReady),
              thread ([this] { run(); })
        {
        }

        ~MemoryGuard()
        {
            stop = true;
            thread.join();
        }

    private:
        void run()
        {
            while (! stop)
            {
                const auto rss = residentMegabytes();

                if (rss > limit)
                {
                    const bool replied = reply.arrived;
                    const bool handedOver = catalogue.seen;
                    const auto now = Clock::now();

                    std::printf ("| over %.0f MB: login reply to the limit | login reply to catalogue handed over (Manager) "
                                 "| memory: catalogue handed over | peak memory by then |\n|---|---|---|---|\n", limit);
                    std::printf ("| %.0f ms | %s | %s | %.0f MB |\n",
                                 replied ? msBetween (reply.time, now) : -1.0,
                                 handedOver ? (juce::String (juce::roundToInt (msBetween (reply.time, catalogue.time))) + " ms").toRawUTF8() : "not yet",
                                 handedOver ? (juce::String (juce::roundToInt (catalogue.rssMb)) + " MB").toRawUTF8() : "-",
                                 peakMegabytes());
                    std::fflush (stdout);
                    std::_Exit (0);
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        }

        const double limit;
        const LoginReply& reply;
        const CatalogueReady& catalogue;
        std::atomic<bool> stop { false };
        std::thread thread;
    };

    /** Marks when the Manager's catalogue refresh has ended. */
    struct RefreshEnd : public Manager::Listener
    {
        void productsListUpdated (bool ended) override
        {
            if (ended)
                seen = true;
        }

        std::atomic<bool> seen { false };
    };

    struct RunResult
    {
        bool ok = false;
        double shownMs = 0, catalogueMs = 0, buildMs = 0, paintMs = 0;
        double buildStallMs = 0, pictureStallMs = 0, picturesMs = 0, rssMb = 0, rssShownMb = 0;
        double rssBeforeMb = 0, rssCatalogueMb = 0, peakMb = 0;
        int rows = 0, pictures = 0;
    };

    void pump (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    int countRows (CVQ_MainView& view)
    {
        int n = 0;
        for (auto* item : view.list.getItems())
            if (dynamic_cast<CVQ_ProductRow*> (item->getContent()) != nullptr)
                ++n;
        return n;
    }

    /** The program's own product page as the main component builds it
        (Manager, themes and look-and-feel, page frame, main view and its
        controller), in a 1000 x 720 window on the display.
    */
    struct ProductPage
    {
        explicit ProductPage (const juce::File& home)
            : themes (home.getChildFile ("cache").getFullPathName(), home.getChildFile ("Languages").getFullPathName()),
              lookAndFeel (themes), presenter (window), frame (themes), view (themes)
        {
            manager.getSettings().getShowWelcomePageValue() = false;
            window.setLookAndFeel (&lookAndFeel);
            window.setBounds (40, 40, 1000, 720);
            frame.setContent (&view, true);
            frame.setBounds (window.getLocalBounds());
            window.addAndMakeVisible (frame);
            controller = new CVQ_MainViewController (view, frame, navigation, manager, themes, presenter);
            window.addToDesktop (0);
            window.setVisible (true);
            pump (200);
        }

        ~ProductPage()
        {
            window.onPainted = nullptr;
            controller = nullptr;
            frame.setContent (nullptr, false);
            window.removeFromDesktop();
            window.setLookAndFeel (nullptr);
            pump (50);
        }

        Manager manager;
        CV_GraphicThemes themes;
        CVQ_LookAndFeel lookAndFeel;
        NoNavigation navigation;
        Window window;
        CV_CalloutPresenter presenter;
        CV_PageFrame frame;
        CVQ_MainView view;
        CVQ_MainViewController::Ptr controller;
    };

    /** A login whose list is a flood of tiny items: the memory it costs,
        and how long the message thread is kept from its timer meanwhile.
    */
    void runFlood (const juce::File& home, double memoryLimitMb, double listMb)
    {
        ProductPage page (home);
        auto& manager = page.manager;

        LoginReply reply;
        manager.getApiManager().addListener (&reply);
        CatalogueReady catalogue;
        manager.addListener (&catalogue);
        RefreshEnd refreshEnd;
        manager.addListener (&refreshEnd);

        MemoryGuard guard (memoryLimitMb, reply, catalogue);
        StallMeter stalls;
        const auto before = residentMegabytes();
        resetPeak();
        reply.waiting = true;
        manager.getAccountAndLicenseManager().logIn ("bench", "bench-password");

        const auto start = Clock::now();
        while (! refreshEnd.seen && msBetween (start, Clock::now()) < 120000)
            pump (1);

        const auto endedMs = msBetween (reply.time, Clock::now());
        pump (1000);

        std::printf ("| user's list (tiny items) | login reply to refresh ended | longest stall | rows shown | memory: before the login "
                     "| memory: after | peak memory |\n|---|---|---|---|---|---|---|\n");
        std::printf ("| %.1f MiB | %s | %.0f ms | %d | %.0f MB | %.0f MB | %.0f MB |\n", listMb,
                     refreshEnd.seen ? (juce::String (juce::roundToInt (endedMs)) + " ms").toRawUTF8() : "not in 120 s",
                     stalls.takeLongest(), countRows (page.view), before, residentMegabytes(), peakMegabytes());

        manager.getApiManager().removeListener (&reply);
        manager.removeListener (&catalogue);
        manager.removeListener (&refreshEnd);
    }

    /** A run ends once the list is painted with every row the catalogue
        gives (the program may leave part of a very long list out), or ends
        the program once it holds more memory than the limit.
    */
    RunResult runOnce (const juce::File& home, double memoryLimitMb, bool withPictures)
    {
        RunResult result;
        home.getChildFile ("cache").deleteRecursively();
        home.getChildFile ("cache").createDirectory();

        ProductPage page (home);
        auto& manager = page.manager;
        auto& window = page.window;
        auto& view = page.view;
        auto& controller = page.controller;

        LoginReply reply;
        manager.getApiManager().addListener (&reply);
        CatalogueReady catalogue;
        manager.addListener (&catalogue);
        bool built = false;
        Clock::time_point builtAt;

        bool painted = false;
        Clock::time_point paintedAt;

        window.onPainted = [&]
        {
            if (! painted && catalogue.seen && ! view.isFetching && ! controller->isBuildingList()
                 && view.list.getNumItems() > 0 && view.list.isShowing())
            {
                painted = true;
                paintedAt = Clock::now();
            }
        };

        MemoryGuard guard (memoryLimitMb, reply, catalogue);
        StallMeter stalls;
        result.rssBeforeMb = residentMegabytes();
        resetPeak();
        reply.waiting = true;
        manager.getAccountAndLicenseManager().logIn ("bench", "bench-password");

        // The login and its catalogue: stalls count from the reply on, but the
        // login's own wait is idle time for the message thread.
        const auto start = Clock::now();
        while (reply.waiting && msBetween (start, Clock::now()) < 30000)
            pump (1);
        stalls.takeLongest();

        while (! painted && msBetween (start, Clock::now()) < 120000)
        {
            pump (1);

            if (! built && catalogue.seen && ! controller->isBuildingList())
            {
                built = true;
                builtAt = Clock::now();
            }
        }

        if (! painted)
            return result;

        result.buildStallMs = stalls.takeLongest();
        result.shownMs = msBetween (reply.time, paintedAt);
        result.catalogueMs = msBetween (reply.time, catalogue.time);
        // The loop sees the build end only once the pump that painted it returns.
        const auto lastSlice = built && builtAt < paintedAt ? builtAt : paintedAt;
        result.buildMs = msBetween (catalogue.time, lastSlice);
        result.paintMs = msBetween (lastSlice, paintedAt);
        result.rssShownMb = residentMegabytes();
        result.rssCatalogueMb = catalogue.rssMb;
        result.rows = countRows (view);

        auto countPictures = [&view]
        {
            int n = 0;
            for (auto* item : view.list.getItems())
                if (auto* row = dynamic_cast<CVQ_ProductRow*> (item->getContent()))
                    if (row->detailsPanel.getIcon().getImage().isValid())
                        ++n;
            return n;
        };

        while (withPictures && countPictures() < result.rows && msBetween (paintedAt, Clock::now()) < 120000)
            pump (20);

        result.picturesMs = msBetween (paintedAt, Clock::now());
        result.pictures = countPictures();
        pump (300);
        result.pictureStallMs = stalls.takeLongest();
        result.rssMb = residentMegabytes();
        result.peakMb = peakMegabytes();
        result.ok = true;

        manager.getApiManager().removeListener (&reply);
        manager.removeListener (&catalogue);
        return result;
    }
}

int main (int argc, char** argv)
{
    const bench::Options options (argc, argv);
    const int numProducts = juce::jmax (1, options.getInt ("--products", 2000));
    const int numFamilies = juce::jmax (1, options.getInt ("--families", 100));
    const int runs = juce::jmax (1, options.getInt ("--runs", 3));
    const bool flood = options.getInt ("--flood", 0) != 0;
    const bool compact = flood || options.getInt ("--compact", 0) != 0;
    const double memoryLimitMb = juce::jmax (100, options.getInt ("--memory-limit", 3000));

    auto work = juce::File::getCurrentWorkingDirectory().getChildFile ("product-page-bench-work");
    work.deleteRecursively();
    const auto home = bench::useHomeInside (work);

    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI gui;

    fakebackend::FakeBackend backend;
    if (! backend.isRunning()) { std::fprintf (stderr, "the fake backend did not start\n"); return 1; }
    ::setenv ("QUILLET_BACKEND_URL", backend.getBaseUrl().toRawUTF8(), 1);

    const auto account = bench::addBenchAccount (backend);

    // Nine in ten products are the user's, the rest free; one in 97 is discontinued.
    const int numFree = numProducts / 10;
    juce::MemoryOutputStream owned, free;

    for (int id = 1; id <= numProducts; ++id)
    {
        const bool isFree = id > numProducts - numFree;

        if (compact)
        {
            (isFree ? free : owned) << bench::compactProductItem (id, numFamilies);
            continue;
        }

        (isFree ? free : owned) << bench::productItem (id, numFamilies, { isFree, id % 97 == 0 });
        backend.addFile ("pictures/QB" + juce::String (id) + ".png",
                         fakebackend::DemoProducts::makePicture (fakebackend::DemoProducts::colourFor ("QB" + juce::String (id))));
    }

    if (flood)
    {
        // Just under the reply limit with the list's head and tail around it.
        owned.reset();
        const auto numTiny = (int) ((ApiManager::maxReplyBytes - 4096) / 8);
        owned.preallocate ((size_t) numTiny * 8);

        for (int i = 0; i < numTiny; ++i)
            owned << "<i>x</i>";
    }

    const auto listBytes = bench::serveLists (backend, numFamilies, owned.toString(), free.toString());
    const auto ownedMb = (double) owned.getDataSize() / (1024.0 * 1024.0);
    owned.reset();
    free.reset();

    if (flood)
    {
        juce::ignoreUnused (listBytes, runs);
        home.getChildFile ("cache").deleteRecursively();
        home.getChildFile ("cache").createDirectory();
        runFlood (home, memoryLimitMb, ownedMb);
        work.deleteRecursively();
        return 0;
    }

    // A tenth of the products are installed in an older build.
    bench::installEveryTenth (home, numProducts);

    std::vector<double> shown, curls, buildStalls, pictureStalls, pictureTimes, catalogueTimes, buildTimes, paintTimes;
    RunResult first;
    int rows = 0, pictures = 0;

    for (int run = 0; run < runs; ++run)
    {
        const auto r = runOnce (home, memoryLimitMb, ! compact);

        if (run == 0)
            first = r;

        if (! r.ok) { std::fprintf (stderr, "the list never showed\n"); return 1; }

        shown.push_back (r.shownMs);
        buildStalls.push_back (r.buildStallMs);
        pictureStalls.push_back (r.pictureStallMs);
        pictureTimes.push_back (r.picturesMs);
        catalogueTimes.push_back (r.catalogueMs);
        buildTimes.push_back (r.buildMs);
        paintTimes.push_back (r.paintMs);
        rows = r.rows;
        pictures = r.pictures;

        const auto c = bench::curlTheLists (backend, account.token);
        if (c < 0) { std::fprintf (stderr, "curl failed\n"); return 1; }
        curls.push_back (c);
    }

    const auto q = bench::median (shown), c = bench::median (curls);
    const auto worstBuild = *std::max_element (buildStalls.begin(), buildStalls.end());
    const auto worstPictures = *std::max_element (pictureStalls.begin(), pictureStalls.end());

    std::printf ("| products served (list replies) | rows shown | Quillet: login reply to list painted | curl: the three replies | target: 1.5 × curl + 300 ms "
                 "| longest stall: list built | longest stall: pictures arriving | pictures shown (time) | resident memory | peak memory |\n");
    std::printf ("|---|---|---|---|---|---|---|---|---|---|\n");
    std::printf ("| %d (%.1f MiB) | %d | %.0f ms | %.1f ms | %.0f ms | %.0f ms | %.0f ms | %d (%.1f s) | %.0f MB | %.0f MB |\n",
                 numProducts, (double) listBytes / (1024.0 * 1024.0), rows, q, c, 1.5 * c + 300.0, worstBuild, worstPictures, pictures,
                 bench::median (pictureTimes) / 1000.0, first.rssMb, first.peakMb);
    std::printf ("\nWhere the time goes: | login reply to catalogue handed over (Manager) | rows added | last slice to painted "
                 "| memory: before the login | memory: catalogue handed over | memory: list painted, before the pictures |\n");
    std::printf ("|---|---|---|---|---|---|\n");
    std::printf ("| %.0f ms | %.0f ms | %.0f ms | %.0f MB | %.0f MB | %.0f MB |\n",
                 bench::median (catalogueTimes), bench::median (buildTimes), bench::median (paintTimes),
                 first.rssBeforeMb, first.rssCatalogueMb, first.rssShownMb);
    std::printf ("\nMedians of %d runs, alternating (stalls: the worst run); memory of the first run.\n", runs);

    work.deleteRecursively();
    return 0;
}
