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
#include "BenchSupport.h"
#include "CV_Constants.h"
#include "FakeBackend.h"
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
    using bench::runCurl;

    juce::String productItem (int id, int families, bool free)
    {
        const auto code = "QB" + juce::String (id);
        return "<item><id>" + juce::String (id) + "</id><ProductCode>" + code + "</ProductCode>"
               "<ProductName>Bench Instrument " + juce::String (id) + "</ProductName>"
               "<family>Family " + juce::String (id % families) + "</family>"
               "<version>1.2." + juce::String (id % 7) + "</version><build_number>" + juce::String (id % 50) + "</build_number>"
               "<ordering>" + juce::String (id) + "</ordering>"
               "<short_description>A sampled instrument" + (free ? juce::String (", free") : juce::String()) + ".</short_description>"
               "<description>A sampled instrument with several microphone positions, legato and release samples.</description>"
               "<icon_url>{{FILES}}pictures/" + code + ".png</icon_url>"
               "<product_page_url>https://www.corvane.example/products/" + code + "</product_page_url>"
               "<buy_url>https://shop.corvane.example/" + code + "</buy_url>"
               "<discontinued>0</discontinued><upgrade_to>" + (id % 10 == 0 ? juce::String (id + 1) : juce::String()) + "</upgrade_to>"
               "<context_menu_items><item><name>Manual</name><url>https://www.corvane.example/manuals/" + code + "</url>"
               "<type>manual</type></item></context_menu_items></item>\n";
    }

    /** Marks when the login reply came and when the refresh ended. */
    struct Stopwatch : public ApiManager::Listener,
                       public Manager::Listener
    {
        void serverStatusNotify (ApiManager::ServerStatus, int) override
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

    fakebackend::FakeBackend::Account account;
    account.username = "bench";
    account.password = "bench-password";
    account.token = "bench-token";
    backend.addAccount (account);

    // Nine in ten products are the user's; the rest are free, a quarter of
    // them also owned.
    const int numFree = numProducts / 10;
    const juce::String head ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<peltanotification><status>1</status>\n");
    juce::MemoryOutputStream families, owned, free;
    families << head;
    owned << head << "<products>\n";
    free << head << "<products>\n";

    for (int f = 0; f < numFamilies; ++f)
        families << "<item><id_family>" << f << "</id_family><name>Family " << f << "</name><active>1</active><ordering>" << f << "</ordering></item>\n";

    for (int id = 1; id <= numProducts - numFree; ++id)
        owned << productItem (id, numFamilies, false);

    for (int i = 0; i < numFree; ++i)
        free << productItem (i % 4 == 0 ? i + 1 : numProducts + i, numFamilies, true);

    families << "</peltanotification>\n";
    owned << "</products></peltanotification>\n";
    free << "</products></peltanotification>\n";
    backend.setFamiliesReply (families.toString());
    backend.setProductsReply (owned.toString());
    backend.setFreeProductsReply (free.toString());

    // One product in ten is installed in an older build: an update notification each.
    const auto versions = home.getChildFile ("shared/Corvane/Quillet/Version");
    versions.createDirectory();

    for (int id = 10; id <= numProducts - numFree; id += 10)
        versions.getChildFile ("QB" + juce::String (id) + "_version.txt").replaceWithText ("Bench " + juce::String (id) + "\n1.0.0-1\n");

    const auto replyBytes = owned.getDataSize() + free.getDataSize() + families.getDataSize();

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

            juce::StringArray args { "curl", "-s", "-f", "-H", "Authorization: " + account.token, "-H", "Api-Key: " + backend.getApiKey() };

            for (auto* list : { "installer/families", "installer/products", "installer/freeproducts" })
                args.addArray ({ "-o", "/dev/null", backend.getBaseUrl() + list });

            const auto c = runCurl (args);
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
