#include "DownloadAddress.h"

#include <gtest/gtest.h>

TEST (DownloadAddress, AcceptsOnlyHttpsOrLoopbackHttpBesideALoopbackBackend)
{
    const juce::String loopbackBackend ("http://127.0.0.1:8080/api/");
    const juce::String realBackend ("https://backend.example.com/api/");

    // The backend is held by reference; both strings it binds to outlive the loop.
    struct Case { const char* url; const juce::String& backend; bool allowed; };
    const Case cases[] =
    {
        { "https://cdn.example.com/a.zip",            realBackend,     true  },
        { "HTTPS://cdn.example.com/a.zip",            realBackend,     true  },
        { "http://cdn.example.com/a.zip",             realBackend,     false },
        { "http://127.0.0.1:9/a.zip",                 realBackend,     false },
        { "http://127.0.0.1:9/a.zip",                 loopbackBackend, true  },
        { "http://localhost/a.zip",                   loopbackBackend, true  },
        { "http://[::1]:8080/a.zip",                  loopbackBackend, true  },
        { "http://127.0.0.1@evil.example.com/a.zip",  loopbackBackend, false },
        { "http://127.0.0.1.evil.example.com/a.zip",  loopbackBackend, false },
        { "http://127.evil.example.com/a.zip",        loopbackBackend, false },
        { "http://LOCALHOST:8080/a.zip",              loopbackBackend, true  },
        { "http://evil.example.com/a.zip",            loopbackBackend, false },
        { "ftp://127.0.0.1/a.zip",                    loopbackBackend, false },
        { "file:///etc/passwd",                       loopbackBackend, false },
        { "https://cdn.example.com/a b.zip",          realBackend,     false },
        { "https://cdn.example.com/a.zip\nX-Evil: 1", realBackend,     false },
        { "https:///a.zip",                           realBackend,     false },
        { "a.zip",                                    realBackend,     false },
    };

    for (auto& c : cases)
        EXPECT_EQ (DownloadAddress::isAllowed (c.url, c.backend), c.allowed) << c.url << " with " << c.backend;

    // A loopback address over http still fails when the backend is http but not loopback.
    EXPECT_FALSE (DownloadAddress::isAllowed ("http://127.0.0.1/a.zip", "http://backend.example.com/api/"));
}

// Every hop of a download is held to the same rule as its first address.
TEST (DownloadAddress, TheRedirectRuleKeepsEveryHopToTheRule)
{
    const auto real = DownloadAddress::redirectRule ("https://backend.example.com/api/");
    EXPECT_TRUE (real ("https://cdn.example.com/a.zip", "https://mirror.example.net/a.zip"));
    // Only the target decides: an https-to-http hop fails although the first address passed.
    EXPECT_FALSE (real ("https://cdn.example.com/a.zip", "http://cdn.example.com/a.zip"));
    EXPECT_FALSE (real ("https://cdn.example.com/a.zip", "http://127.0.0.1/a.zip"));

    const auto loopback = DownloadAddress::redirectRule ("http://127.0.0.1:8080/api/");
    // A hop between loopback names passes because the backend given to redirectRule is loopback.
    EXPECT_TRUE (loopback ("http://127.0.0.1:9/a.zip", "http://localhost:9/b.zip"));
    EXPECT_FALSE (loopback ("http://127.0.0.1:9/a.zip", "http://evil.example.com/a.zip"));
}
