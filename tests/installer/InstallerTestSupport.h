/*
    Shared helpers of the installer tests: products made from catalogue XML,
    and a listener that records every event of the installer manager from
    whatever thread it comes, for the test to wait on.
*/
#pragma once

#include "FakeBackend.h"
#include "IsolatedFolders.h"
#include "ProductsInstallerManager.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace installertest
{

Product::Ptr makeProduct (int id, const juce::String& name, const juce::String& code);

/** The test user's login, "user" / "secret", and the token it is given. */
inline const juce::String testUserToken ("token-of-the-test-user");

/** A fake backend on loopback that knows the test user, and that the
    program's backend address in the environment points at; null when it
    could not start.
*/
std::unique_ptr<fakebackend::FakeBackend> startBackendForTestUser (testsupport::ScopedEnvironment& environment);

class RecordingListener : public ProductsInstallerManager::Listener,
                          public DownloadAndInstallThread::Listener
{
public:
    struct Event
    {
        juce::String name;
        Product* product = nullptr;
        bool success = false;
        int status = 0;         // an HTTP status, or an installer's exit status
        float progress = 0.0f;
        bool onMessageThread = false;
        int failure = -1;       // an installFailed's reason
        juce::String reason {}; // an uninstallFailed's reason
    };

    std::vector<Event> events() const;

    /** The names of the events for that product, in order, progress left out;
        "waiting", which is posted, comes first.
    */
    juce::StringArray namesFor (Product* product) const;

    int count (const juce::String& name, Product* product = nullptr) const;

    /** Every event but progress, as text, for failure messages. */
    juce::String describe() const;
    bool has (const juce::String& name, Product* product = nullptr) const   { return count (name, product) > 0; }

    /** Pumps the message loop until the event has been seen. */
    bool waitFor (const juce::String& name, Product* product = nullptr, int timeoutMs = 10000) const;

    // ProductsInstallerManager::Listener and DownloadAndInstallThread::Listener
    void downloadWaiting (Product* p) override                               { add ({ "waiting", p }); }
    void downloadInvalid (Product* p) override                               { add ({ "invalid", p }); }
    void downloadCancelled (Product* p) override                             { add ({ "cancelled", p }); }
    void downloadStarted (Product* p) override                               { add ({ "started", p }); }
    void downloadFinished (Product* p, bool ok, int status) override         { add ({ "finished", p, ok, status }); }
    void downloadProgress (Product* p, float f, int status) override         { add ({ "progress", p, false, status, f }); }
    void installationStarted (Product* p) override                           { add ({ "installationStarted", p }); }
    void installationFinished (Product* p) override                          { add ({ "installationFinished", p }); }
    void uninstallationStarted (Product* p) override                         { add ({ "uninstallationStarted", p }); }
    void uninstallationFinished (Product* p) override                        { add ({ "uninstallationFinished", p }); }

    void installRefused (Product* p) override                                { add ({ "installRefused", p }); }
    void downloadPostponed (Product* p) override                             { add ({ "postponed", p }); }
    void installerEnded (Product* p, int exitStatus) override                { add ({ "installerEnded", p, false, exitStatus }); }
    void uninstallerEnded (Product* p, int exitStatus) override              { add ({ "uninstallerEnded", p, false, exitStatus }); }

    void uninstallFailed (Product* p, const juce::String& reason) override
    {
        Event e { "uninstallFailed", p };
        e.reason = reason;
        add (e);
    }

    void installFailed (Product* p, DownloadAndInstallThread::Failure failure) override
    {
        Event e { "installFailed", p };
        e.failure = (int) failure;
        add (e);
    }

private:
    void add (Event e);

    mutable std::mutex lock;
    std::vector<Event> recorded;
};

} // namespace installertest
