/*
    What a backend request costs on loopback beyond the fake backend's own
    handling. Side by side in one run, alternating, each request on a new
    connection:

    - Quillet: ApiManager's request, with its request log and reply parsing;
    - libcurl alone: the same request (method, headers, body) through one
      bare easy handle, the body thrown away: the server's handling plus the
      wire, the floor any client pays;
    - the framework's stream: juce::URL's input stream with the same
      headers, which the REST client used before.

    Run it through run-network-bench.sh, which builds it in Release.

        rest_bench [--runs 200]
*/
#include "ApiManager.h"
#include "BenchSupport.h"
#include "CV_Constants.h"
#include "FakeBackend.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
    size_t discard (char*, size_t size, size_t count, void*)   { return size * count; }

    /** One request through a bare libcurl easy handle; false when it failed. */
    bool bareCurl (const juce::String& url, const juce::StringArray& headers, const juce::String& postBody)
    {
        auto* easy = curl_easy_init();
        curl_slist* list = nullptr;

        for (const auto& h : headers)
            list = curl_slist_append (list, h.toRawUTF8());

        curl_easy_setopt (easy, CURLOPT_URL, url.toRawUTF8());
        curl_easy_setopt (easy, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);

        if (postBody.isNotEmpty())
            curl_easy_setopt (easy, CURLOPT_COPYPOSTFIELDS, postBody.toRawUTF8());

        long status = 0;
        const auto ok = curl_easy_perform (easy) == CURLE_OK;
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all (list);
        curl_easy_cleanup (easy);
        return ok && status == 200;
    }

    /** The same through the framework's URL input stream. */
    bool frameworkStream (const juce::String& url, const juce::StringArray& headers, const juce::StringPairArray& fields)
    {
        auto address = juce::URL (url);

        for (const auto& name : fields.getAllKeys())
            address = address.withParameter (name, fields[name]);

        int status = 0;
        const auto handling = fields.size() > 0 ? juce::URL::ParameterHandling::inPostData : juce::URL::ParameterHandling::inAddress;
        auto stream = address.createInputStream (juce::URL::InputStreamOptions (handling)
                                                     .withExtraHeaders (headers.joinIntoString ("\r\n"))
                                                     .withConnectionTimeoutMs (4000)
                                                     .withStatusCode (&status));

        return stream != nullptr && stream->readEntireStreamAsString().isNotEmpty() && status == 200;
    }

    double timeMs (const std::function<bool()>& call, bool& ok)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        ok = call() && ok;
        return juce::Time::getMillisecondCounterHiRes() - start;
    }
}

int main (int argc, char** argv)
{
    const int runs = juce::jmax (1, bench::Options (argc, argv).getInt ("--runs", 200));

    // The request log goes into a folder of the bench's own.
    const auto work = juce::File::getCurrentWorkingDirectory().getChildFile ("rest-bench-work");
    work.deleteRecursively();
    work.getChildFile ("shared").createDirectory();
    ::setenv ("HOME", work.getFullPathName().toRawUTF8(), 1);
    ::setenv ("QUILLET_SHARED_DIR", work.getChildFile ("shared").getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_DATA_HOME");
    ::unsetenv ("XDG_CONFIG_HOME");

    const juce::ScopedJuceInitialiser_GUI framework;
    fakebackend::FakeBackend backend;

    if (! backend.isRunning())
    {
        std::fprintf (stderr, "the fake backend did not start\n");
        return 1;
    }

    ::setenv ("QUILLET_BACKEND_URL", backend.getBaseUrl().toRawUTF8(), 1);
    backend.loadFixtures (fakebackend::FakeBackend::getDefaultFixturesFolder());

    const juce::String user ("bench"), password ("bench-password"), token ("bench-token");
    backend.addAccount ({ user, "bench@example.com", password, token, "Bench", "Mark", "" });

    const auto key = ApiHeaders::apiKey();
    const auto tokenLine = ApiHeaders::authorization + token;
    const auto listUrl = backend.getBaseUrl() + "installer/products";
    const auto loginUrl = backend.getBaseUrl() + "installer/token";
    const juce::String loginBody ("username=" + user + "&password=" + password);
    const auto loginLength = "Content-length: " + juce::String (loginBody.length());

    juce::StringPairArray loginFields;
    loginFields.set ("username", user);
    loginFields.set ("password", password);

    ApiManager api;
    std::printf ("| request | Quillet (ApiManager) | libcurl alone | Quillet's overhead | the framework's stream |\n");
    std::printf ("|---|---|---|---|---|\n");

    struct Kind
    {
        const char* name;
        std::function<bool()> quillet, bare, stream;
    };

    const Kind kinds[] =
    {
        { "product list (GET, 2 headers)",
          [&] { return api.requestUserProductsList (token).valid; },
          [&] { return bareCurl (listUrl, { tokenLine, key }, {}); },
          [&] { return frameworkStream (listUrl, { tokenLine, key }, {}); } },
        { "login (POST form)",
          [&] { return api.verifyUserAccount (user, password).valid; },
          [&] { return bareCurl (loginUrl, { key, "Content-Type: application/x-www-form-urlencoded", loginLength }, loginBody); },
          [&] { return frameworkStream (loginUrl, { key }, loginFields); } },
    };

    for (const auto& kind : kinds)
    {
        std::vector<double> ours, floor, framework;
        bool ok = true;

        for (int run = 0; run < runs; ++run)
        {
            ours.push_back (timeMs (kind.quillet, ok));
            floor.push_back (timeMs (kind.bare, ok));

            // The framework's stream waits 100 ms before each connection: a
            // tenth of the runs tells as much.
            if (run % 10 == 0)
                framework.push_back (timeMs (kind.stream, ok));
        }

        if (! ok)
        {
            std::fprintf (stderr, "a request failed\n");
            return 1;
        }

        std::printf ("| %s | %.2f ms | %.2f ms | %.2f ms | %.2f ms |\n", kind.name, bench::median (ours), bench::median (floor),
                     bench::median (ours) - bench::median (floor), bench::median (framework));
        std::fflush (stdout);
    }

    std::printf ("\nMedians of %d runs each (the framework's stream: %d), alternating, each on a new connection "
                 "to the fake backend on loopback.\n", runs, (runs + 9) / 10);
    work.deleteRecursively();
    return 0;
}
