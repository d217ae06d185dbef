/*
 * Builds catalogue products from XML, starts a loopback fake backend that knows the test user and
 * points the program at it, and records installer events for tests to inspect.
 * RecordingListener::add stamps each event with the thread it arrived on and appends it under the
 * mutex. Readers take a copy through events() and filter that copy. waitFor pumps the message loop
 * until has() sees the event or the timeout passes.
 */
#include "InstallerTestSupport.h"
#include "MessagePump.h"

namespace installertest
{

// Every product made here gets the same version "1.2.0" and build number 7; only id, name and code
// vary.
Product::Ptr makeProduct (int id, const juce::String& name, const juce::String& code)
{
    juce::XmlElement item ("item");
    item.createNewChildElement ("id")->addTextElement (juce::String (id));
    item.createNewChildElement ("ProductName")->addTextElement (name);
    item.createNewChildElement ("ProductCode")->addTextElement (code);
    item.createNewChildElement ("version")->addTextElement ("1.2.0");
    item.createNewChildElement ("build_number")->addTextElement ("7");
    return new Product (&item, false);
}

std::unique_ptr<fakebackend::FakeBackend> startBackendForTestUser (testsupport::ScopedEnvironment& environment)
{
    auto backend = std::make_unique<fakebackend::FakeBackend>();

    // Returns null instead of a backend that never started, so a test can skip rather than fail on
    // connection errors.
    if (! backend->isRunning())
        return nullptr;

    environment.set ("QUILLET_BACKEND_URL", backend->getBaseUrl());

    fakebackend::FakeBackend::Account account;
    account.username = "user";
    account.password = "secret";
    account.token = testUserToken;
    backend->addAccount (account);
    return backend;
}

void RecordingListener::add (Event e)
{
    // The thread check runs on the calling thread before locking, since it records where the
    // callback itself ran.
    e.onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    const std::lock_guard<std::mutex> l (lock);
    recorded.push_back (std::move (e));
}

std::vector<RecordingListener::Event> RecordingListener::events() const
{
    // Returns a copy, so callers iterate without holding the lock while background threads keep
    // adding events.
    const std::lock_guard<std::mutex> l (lock);
    return recorded;
}

juce::StringArray RecordingListener::namesFor (Product* product) const
{
    // "waiting" is posted: it is recorded whenever the test next runs the
    // message loop, which on a busy machine can be after the download thread
    // has already started, so it has no place of its own among the others.
    juce::StringArray names, waiting;

    for (auto& e : events())
        if (e.product == product && e.name != "progress")
            (e.name == "waiting" ? waiting : names).add (e.name);

    // For example, recorded started, waiting, finished comes out as waiting, started, finished.
    waiting.addArray (names);
    return waiting;
}

juce::String RecordingListener::describe() const
{
    juce::StringArray lines;

    // A finished event for a product named Synth that succeeded with status 200 reads "finished
    // Synth 1 200".
    for (auto& e : events())
        if (e.name != "progress")
            lines.add (e.name + " " + (e.product != nullptr ? e.product->getName() : juce::String ("-"))
                        + (e.name == "finished" ? " " + juce::String ((int) e.success) + " " + juce::String (e.status) : juce::String())
                        + (e.name == "installFailed" ? " " + juce::String (e.failure) : juce::String()));

    return lines.joinIntoString ("\n");
}

int RecordingListener::count (const juce::String& name, Product* product) const
{
    int n = 0;

    // A null product counts events of that name for every product.
    for (auto& e : events())
        if (e.name == name && (product == nullptr || e.product == product))
            ++n;

    return n;
}

bool RecordingListener::waitFor (const juce::String& name, Product* product, int timeoutMs) const
{
    return testsupport::pumpUntil ([&] { return has (name, product); }, timeoutMs);
}

} // namespace installertest
