/*
    How long a login takes to turn into a catalogue on the message thread,
    with a large catalogue on loopback, side by side in one run with curl
    fetching the same three list replies. Run it through
    run-catalogue-bench.sh, which builds it in Release.

        catalogue_bench [--products 2000] [--families 100] [--runs 5]

    Quillet, login: from the login reply's arrival (the REST client's
    status notification of the login request, on the login worker) to the
    end of the catalogue refresh on the message thread (productsListUpdated
    with true). After the reply the account manager stores the login in the
    key store (RSA), and the Manager then refreshes the catalogue: the three
    list requests, their parsing, the catalogue's rules, every product's
    version file and update notification, and the swap on the message
    thread. A tenth of the products are installed, with an update
    available, so their notifications are made too.

    Quillet, refresh: the same refresh asked for on a worker thread, from
    the call to the end on the message thread. Key store: storing one login,
    on its own.

    curl: one curl process fetching the families, the user's products and
    the free products, each on a connection of its own, as Quillet does.
*/
#include "BenchCatalogue.h"
#include "CV_Constants.h"
#include "Manager.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
    using bench::Clock;
    using bench::msBetween;

    /** Marks when the login reply came and when the refresh ended. */
    struct Stopwatch : public ApiManager::Listener,
                       public Manager::Listener
    {
        void serverStatusNotify (ApiManager::ServerStatus, int, const ApiManager::ReportSource&) override
        {
            if (waitingForLogin.exchange (false))
                loginReply = Clock::now();
        }

        void productsListUpdated (bool ended) override
        {
            if (ended && ! waitingForLogin && ! done)
            {
                catalogueReady = Clock::now();
                done = true;
            }
        }

        /** Runs the message loop until the refresh has ended. */
        bool waitForCatalogue()
        {
            const auto start = Clock::now();

            while (! done && msBetween (start, Clock::now()) < 60000)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

            return done;
        }

        std::atomic<bool> waitingForLogin { false }, done { false };
        Clock::time_point loginReply, catalogueReady;
    };
}

int main (int argc, char** argv)
{
    const bench::Options options (argc, argv);
    const int numProducts = juce::jmax (1, options.getInt ("--products", 2000));
    const int numFamilies = juce::jmax (1, options.getInt ("--families", 100));
    const int runs = juce::jmax (1, options.getInt ("--runs", 5));

    auto work = juce::File::getCurrentWorkingDirectory().getChildFile ("catalogue-bench-work");
    work.deleteRecursively();
    const auto home = bench::useHomeInside (work);

    juce::MessageManager::getInstance();

    fakebackend::FakeBackend backend;
    if (! backend.isRunning()) { std::fprintf (stderr, "the fake backend did not start\n"); return 1; }
    ::setenv ("QUILLET_BACKEND_URL", backend.getBaseUrl().toRawUTF8(), 1);

    const auto account = bench::addBenchAccount (backend);

    // Nine in ten products are the user's; the rest are free, a quarter of
    // them also owned. One in ten names an upgrade.
    const int numFree = numProducts / 10;
    juce::MemoryOutputStream owned, free;

    for (int id = 1; id <= numProducts - numFree; ++id)
        owned << bench::productItem (id, numFamilies, { false, false, id % 10 == 0 ? id + 1 : -1 });

    for (int i = 0; i < numFree; ++i)
    {
        const auto id = i % 4 == 0 ? i + 1 : numProducts + i;
        free << bench::productItem (id, numFamilies, { true, false, id % 10 == 0 ? id + 1 : -1 });
    }

    const auto replyBytes = bench::serveLists (backend, numFamilies, owned.toString(), free.toString());

    // One product in ten is installed in an older build: an update notification each.
    bench::installEveryTenth (home, numProducts - numFree);

    std::vector<double> ours, refreshes, keyStores, curls;
    size_t catalogueSize = 0;

    {
        Manager manager;
        Stopwatch stopwatch;
        manager.getApiManager().addListener (&stopwatch);
        manager.addListener (&stopwatch);

        for (int run = 0; run < runs; ++run)
        {
            stopwatch.done = false;
            stopwatch.waitingForLogin = true;
            manager.getAccountAndLicenseManager().logIn (account.username, account.password);

            if (! stopwatch.waitForCatalogue()) { std::fprintf (stderr, "the catalogue never came\n"); return 1; }

            ours.push_back (msBetween (stopwatch.loginReply, stopwatch.catalogueReady));
            catalogueSize = (size_t) manager.getProducts().size();

            // Let the login's own work (the version check) end before the next one runs.
            while (manager.getAccountAndLicenseManager().isWorkerRunning())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

            stopwatch.done = false;
            const auto refreshStart = Clock::now();
            std::thread worker ([&manager] { manager.requestProductsList(); });

            if (! stopwatch.waitForCatalogue()) { std::fprintf (stderr, "the catalogue never came\n"); return 1; }

            worker.join();
            refreshes.push_back (msBetween (refreshStart, stopwatch.catalogueReady));

            {
                KeyStore keyStore;
                const auto keyStoreStart = Clock::now();
                keyStore.storeUserData ("bench@example.com", account.username, account.password);
                keyStores.push_back (msBetween (keyStoreStart, Clock::now()));
            }

            const auto c = bench::curlTheLists (backend, account.token);
            if (c < 0) { std::fprintf (stderr, "curl failed\n"); return 1; }
            curls.push_back (c);
        }

        manager.removeListener (&stopwatch);
        manager.getApiManager().removeListener (&stopwatch);
    }

    const auto q = bench::median (ours), r = bench::median (refreshes), k = bench::median (keyStores), c = bench::median (curls);
    std::printf ("| products (families) | list replies | Quillet: login reply to catalogue ready | of which storing the login | "
                 "Quillet: refresh alone | curl: the three replies | login / curl | refresh / curl |\n");
    std::printf ("|---|---|---|---|---|---|---|---|\n");
    std::printf ("| %zu (%d) | %.1f MiB | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.2f× | %.2f× |\n",
                 catalogueSize, numFamilies, (double) replyBytes / (1 << 20), q, k, r, c, q / c, r / c);
    std::printf ("\nMedians of %d runs, alternating.\n", runs);

    juce::MessageManager::deleteInstance();
    juce::DeletedAtShutdown::deleteAll();
    work.deleteRecursively();
    return 0;
}
