/*
    What the Manager's tests share: a fake backend with one account, a
    Manager built in a fresh home folder and pointed at it, listeners that
    record what the Manager and its installer report, and helpers to write
    version files and to build list replies.
*/
#pragma once

#include "FakeBackend.h"
#include "IsolatedFolders.h"
#include "Manager.h"
#include "MessagePump.h"

#include <algorithm>
#include <mutex>

namespace managertest
{

/** A list of short event texts that any thread may add to and read. */
class EventLog
{
public:
    juce::StringArray getEvents() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return events;
    }

    bool contains (const juce::String& event) const             { return getEvents().contains (event); }

    int count (const juce::String& event) const
    {
        const auto all = getEvents();
        return (int) std::count (all.begin(), all.end(), event);
    }

    int countStartingWith (const juce::String& prefix) const
    {
        const auto all = getEvents();
        return (int) std::count_if (all.begin(), all.end(), [&] (const juce::String& e) { return e.startsWith (prefix); });
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.clear();
    }

protected:
    void add (const juce::String& event)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.add (event);
    }

private:
    mutable std::mutex mutex;
    juce::StringArray events;
};

/** Records Manager::Listener calls as short texts, in the order they came. */
class RecordingListener : public Manager::Listener,
                          public EventLog
{
public:
    void productFamilyAdded (ProductFamily* family) override   { add (family == nullptr ? "families" : "family!"); }
    void productAdded (Product* product) override              { add (product == nullptr ? "products" : "product!"); }
    void userInfoUpdated (UserInfo* info) override              { add ("user:" + (info != nullptr ? info->getUsername() : juce::String ("null"))); }
    void productsListUpdated (bool ended) override              { add (ended ? "updated:true" : "updated:false"); }
    void selfUpdateDownloadStarted (juce::File file) override   { add ("selfUpdateStarted:" + file.getFullPathName()); }
    void selfUpdateDownloadFinished (juce::File file) override  { add ("selfUpdateFinished:" + file.getFullPathName()); }
    void actionRequested (juce::StringArray action) override    { add ("action:" + action.joinIntoString ("|")); }

    void productsListRefreshFailed (Manager::RefreshFailure failure) override
    {
        add ("refreshFailed:" + failure.lists.joinIntoString (",") + (failure.backendAnswered ? "" : ":no reply")
               + (failure.lastCatalogueKept ? ":kept" : ""));
    }
};

/** Records installer reports with the product's name, from any thread. */
class InstallerRecorder : public ProductsInstallerManager::Listener,
                          public EventLog
{
public:
    void downloadWaiting (Product* p) override                  { add ("waiting:" + p->getName()); }
    void downloadInvalid (Product* p) override                  { add ("invalid:" + p->getName()); }
    void downloadCancelled (Product* p) override                { add ("cancelled:" + p->getName()); if (onCancelled) onCancelled(); }
    void downloadStarted (Product* p) override                  { add ("started:" + p->getName()); }
    void downloadFinished (Product* p, bool ok, int) override   { add ("finished:" + p->getName() + (ok ? ":ok" : ":failed")); }
    void installationStarted (Product* p) override              { add ("installing:" + p->getName()); }
    void downloadPostponed (Product* p) override                { add ("postponed:" + p->getName()); }

    std::function<void()> onCancelled;
};

/** One product item of a list reply. */
struct Item
{
    Item (int idToUse, juce::String codeToUse, juce::String nameToUse, juce::String versionToUse = "1.0.0",
          int buildToUse = 1, juce::String familyToUse = {}, int upgradeToUse = -1, bool isDiscontinued = false)
        : id (idToUse), code (codeToUse), name (nameToUse), version (versionToUse), build (buildToUse),
          family (familyToUse), upgradeTo (upgradeToUse), discontinued (isDiscontinued)
    {
    }

    int id;
    juce::String code;
    juce::String name;
    juce::String version;
    int build;
    juce::String family;
    int upgradeTo;
    bool discontinued;

    juce::String toXml() const;
};

/** A products reply: the root with one "products" list of the items. */
juce::String productsReply (const std::vector<Item>& items);

/** The fake backend's demo installer for a product, installing that version and build. */
fakebackend::DemoProducts::Installer demoInstaller (const juce::String& code, const juce::String& folder,
                                                    const juce::String& version, int build);

/** A families reply: (id, name) pairs. */
juce::String familiesReply (const std::vector<std::pair<int, juce::String>>& families);

/** Writes a product's version file byte for byte into the shared Version folder. */
void writeVersionFile (const juce::String& productCode, const juce::String& text);

class ManagerTest : public testsupport::IsolatedFolders
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Builds the Manager, registering the recorders. */
    void createManager();
    void destroyManager();

    /** Logs in and waits until the catalogue has been delivered. */
    void logInAndWait (int expectedRefreshes = 1);

    /** Adds a second account to the backend: otherUserName / otherPassword. */
    void addOtherAccount();

    Product* findProduct (const juce::String& name) const;

    std::unique_ptr<fakebackend::FakeBackend> backend;
    std::unique_ptr<Manager> manager;
    RecordingListener recorder;
    InstallerRecorder installerRecorder;

    static constexpr const char* userName = "ada";
    static constexpr const char* password = "secret";
    static constexpr const char* token = "token-123";
    static constexpr const char* otherUserName = "bob";
    static constexpr const char* otherPassword = "hunter2";
};

} // namespace managertest
