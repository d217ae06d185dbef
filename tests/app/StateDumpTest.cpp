/*
    The window description that the end-to-end tests read: the page it names
    is the page the window shows, described with that page's controls, also
    in the moment between a change of reachability and the layout that shows
    it, where a test reading the description may look.
*/
#include "MainComponentHarness.h"

#include "CVQ_StateDump.h"
#include "FileDescriptor.h"
#include "MessagePump.h"

#include <atomic>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using testsupport::pumpUntil;

namespace
{
    class StateDumpTest : public apptest::MainComponentHarness
    {
    protected:
        juce::var describe()
        {
            return CVQ_StateDump (main(), home.getChildFile ("window-state.json")).describe();
        }

        static bool hasControl (const juce::var& state, const juce::String& name, const juce::String& text)
        {
            if (const auto* controls = state["controls"].getArray())
                for (const auto& control : *controls)
                    if (control["name"].toString() == name && control["text"].toString() == text)
                        return true;

            return false;
        }

        /** Waits for what a worker does without running the message loop, so
            that whatever it posts stays queued.
        */
        static bool waitWithoutDelivering (const std::function<bool()>& condition)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) apptest::pageTimeoutMs;

            while (! condition())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;

                juce::Thread::sleep (5);
            }

            return true;
        }
    };
}

TEST_F (StateDumpTest, ThePageNamedIsTheOneShownWithItsControlsBeforeAndAfterTheLayoutOfAReachabilityChange)
{
    auto& mc = open();
    ASSERT_TRUE (waitForPage (mc.loginView));

    const juce::String offlineTitle ("Cannot contact server.\nPlease check your Internet connection.");

    struct Step
    {
        const char* what;
        std::function<void()> act;
        const char* page;
        juce::String controlName, controlText;
    };

    const std::vector<Step> steps
    {
        { "the login page", [] {},
          "login", "Login Button", "Login" },

        // The probe's report sets the flags; the offline page comes with the layout it posts.
        { "the backend found away, before the layout", [&] { stopBackend(); mc.manager.getAccountAndLicenseManager().checkServerConnection(); },
          "login", "Login Button", "Login" },

        { "the layout done", [&] { ASSERT_TRUE (pumpUntil ([&] { return mc.offlinePage.isShowing(); })); },
          "offline", "Corvane Quillet Offline Page Title", offlineTitle },

        // Retry shows the checking page at once; its probe reports from a
        // worker, which posts the next layout.
        { "Retry while the backend is away", [&] { click (mc.offlinePage.retryButton); },
          "checking", "Login Title", MainComponent::checkingConnectionText },

        { "the probe's report in, before the layout", [&] { ASSERT_TRUE (waitWithoutDelivering ([&] { return ! mc.isRetrying(); })); },
          "checking", "Login Title", MainComponent::checkingConnectionText },

        { "the layout done again", [&] { ASSERT_TRUE (waitForOfflinePage()); },
          "offline", "Corvane Quillet Offline Page Title", offlineTitle },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        ASSERT_FALSE (HasFatalFailure());

        const auto state = describe();
        EXPECT_EQ (state["page"].toString(), juce::String (step.page));
        EXPECT_TRUE (hasControl (state, step.controlName, step.controlText)) << juce::JSON::toString (state);
    }
}

// The description is read whole by a test at any moment: one that could not
// be written whole (a full disk, here a limit on the size of files) never
// takes the place of the last one, and leaves nothing beside it.
TEST_F (StateDumpTest, ADescriptionNotWrittenWholeLeavesTheLastOneInPlace)
{
    auto& mc = open();
    ASSERT_TRUE (waitForPage (mc.loginView));

    const auto file = home.getChildFile ("window-state.json");
    CVQ_StateDump (mc, file).update();
    const auto whole = file.loadFileAsString();
    ASSERT_TRUE (juce::JSON::parse (whole).isObject());

    {
        // Files may grow to 64 bytes only, and a write past that fails
        // instead of ending the test program.
        struct rlimit before {};
        ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &before), 0);
        const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto limited = before;
        limited.rlim_cur = 64;
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limited), 0);

        CVQ_StateDump (mc, file).update();

        ::setrlimit (RLIMIT_FSIZE, &before);
        std::signal (SIGXFSZ, previousHandler);
    }

    EXPECT_EQ (file.loadFileAsString(), whole);
    EXPECT_FALSE (file.getSiblingFile (file.getFileName() + ".new").exists());
}

// The file beside, into which each description is written first, is made
// new: what has that name already (a hard link to a file of the user's, left
// there by someone) loses its name, never a byte.
TEST_F (StateDumpTest, WhatLiesWhereTheDescriptionIsWrittenFirstKeepsItsBytes)
{
    auto& mc = open();
    ASSERT_TRUE (waitForPage (mc.loginView));

    const auto file = home.getChildFile ("window-state.json");
    const auto letter = home.getChildFile ("letter.txt");
    ASSERT_TRUE (letter.replaceWithText ("Dear Dana,"));
    ASSERT_EQ (::link (letter.getFullPathName().toRawUTF8(),
                       file.getSiblingFile (file.getFileName() + ".new").getFullPathName().toRawUTF8()), 0);

    CVQ_StateDump (mc, file).update();

    EXPECT_EQ (letter.loadFileAsString(), "Dear Dana,");
    EXPECT_TRUE (juce::JSON::parse (file.loadFileAsString()).isObject());
    EXPECT_FALSE (file.getSiblingFile (file.getFileName() + ".new").exists());
}

// A test reads the description at any moment while the program rewrites it:
// the new one takes the old one's place in one step, so the file is never
// missing between the two, and what is read is always a whole description.
TEST_F (StateDumpTest, AReaderNeverFindsTheDescriptionMissingWhileItIsRewritten)
{
    auto& mc = open();
    ASSERT_TRUE (waitForPage (mc.loginView));

    const auto file = home.getChildFile ("window-state.json");
    const auto path = file.getFullPathName().toStdString();
    CVQ_StateDump (mc, file).update();
    ASSERT_TRUE (file.existsAsFile());

    std::atomic<bool> stop { false };
    std::atomic<int> polls { 0 }, missing { 0 }, torn { 0 };

    std::thread reader ([&]
    {
        while (! stop.load())
        {
            ++polls;
            platform::FileDescriptor in (::open (path.c_str(), O_RDONLY | O_CLOEXEC));

            if (! in.isOpen())
            {
                ++missing;
                continue;
            }

            // Every hundredth look reads it all: reading each one would leave
            // few looks to fall between two rewrites.
            if (polls.load() % 100 != 0)
                continue;

            std::string text;
            char buffer[4096];

            for (ssize_t got; (got = ::read (in.get(), buffer, sizeof (buffer))) > 0;)
                text.append (buffer, (size_t) got);

            if (! juce::JSON::parse (juce::String (text)).isObject())
                ++torn;
        }
    });

    // A dump of its own each time, so that each writes the file anew.
    for (int i = 0; i < 1000; ++i)
        CVQ_StateDump (mc, file).update();

    stop = true;
    reader.join();

    EXPECT_GT (polls.load(), 0);
    EXPECT_EQ (missing.load(), 0);
    EXPECT_EQ (torn.load(), 0);
}
