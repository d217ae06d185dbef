/*
    The installers that an earlier run of the program started, as a later run
    finds them by their work folders in "temp" (see WorkFolder's tags), and
    the watch that tells when each has ended and when its folder is free.

    A held folder tagged with a product's id keeps that product busy for as
    long as its installer runs, or, once that installer has handed its work
    over (see InstallerHandOver), for as long as anything holds the folder.
    A held folder that stands for no product (its installer's end was
    heard, or its product is not in the catalogue) keeps only itself: it
    goes once nothing holds it, tried again for a while when it cannot go
    at once.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "FileIdentity.h"
#include "ProcessIdentity.h"
#include "Product.h"
#include "WorkFolder.h"

class EarlierInstallers : private juce::Thread
{
public:
    EarlierInstallers();

    /** Stops the watch and waits for it; no callback is called afterwards. */
    ~EarlierInstallers() override;

    /** A folder that counts, and its product. */
    struct Found
    {
        juce::File folder;
        Product::Ptr product;
    };

    /** Called on the watch's thread once a product counts no more (its
        installer has ended, or nothing holds its folder). Set it before the
        first look().
    */
    std::function<void (Product::Ptr)> onFreed;

    /** Called with a line for the request log, on the thread that looks or
        the watch's. Set it before the first look().
    */
    std::function<void (const juce::String&)> onLog;

    /** Looks in the parent folder for held work folders that are not this
        run's installers' (thisRunsFolders), and returns those that count for
        one of the products from now on; the others it finds held are watched
        until nothing holds them. Any thread.
    */
    std::vector<Found> look (const juce::File& parentFolder,
                             const juce::ReferenceCountedArray<Product>& products,
                             const std::function<std::vector<juce::File>()>& thisRunsFolders);

    /** The folder of an earlier installer of the product (known by its id),
        or an empty File. Any thread.
    */
    juce::File findFolder (const Product* product) const;

    /** How often the watch looks again at what it watches. */
    static constexpr int pollIntervalMs = 1000;

private:
    /** A folder that keeps its product busy. */
    struct Counted
    {
        juce::File folder;
        Product::Ptr product;
        std::optional<platform::ProcessIdentity> installer;     // none: counts while anything holds the folder
        std::optional<platform::FileIdentity> versionBefore;    // the product's version file before the installer started; none in an older tag
    };

    using Clock = std::chrono::steady_clock;

    /** How many times the watch tries to remove a folder that nothing holds
        before it leaves it to the cleaners of the program's start and end;
        each try waits twice as long as the one before, from pollIntervalMs.
    */
    static constexpr int maxRemovalTries = 8;

    /** A folder that nothing held and that a try did not remove. */
    struct FailedRemoval
    {
        juce::File folder;
        int tries = 0;
        Clock::time_point nextTry;
    };

    /** What has become of the installer that a tag names. */
    enum class InstallerState
    {
        running,            // its own process runs
        unknown,            // whether it runs could not be told: it counts as running
        ended,              // it has ended, its work done or failed
        handedOver,         // it has ended and handed its work over to what it left running
        endedUntold         // it has ended, and its version file could not be looked at: taken as handed over
    };

    static InstallerState lookAtInstaller (const Counted& counted);
    static bool hasHandedOver (InstallerState state) noexcept;

    void run() override;

    /** One look of the watch at every folder it knows. */
    void lookAgain();

    /** Removes the folders that nothing holds, and keeps watching those of
        them that are still there. The watch's thread only.
    */
    void removeFreeFolders (const juce::File& parentFolder, const std::vector<juce::File>& folders, Clock::time_point now);

    /** Whether a folder that a try did not remove is to be tried again now.
        The watch's thread only.
    */
    bool isRemovalDue (const juce::File& folder, Clock::time_point now) const;

    /** Counts a try that did not remove the folder; false once it is to be
        tried no more. The watch's thread only.
    */
    bool countFailedRemoval (const juce::File& folder, Clock::time_point now);

    /** Whether the folder is counted for a product, or watched until nothing
        holds it. Under the lock.
    */
    bool isKnown (const juce::File& folder) const;

    /** Empties the tag of the folder of an installer that has ended, and
        watches the folder until nothing holds it. Never under the lock.
    */
    void letGo (const juce::File& folder);

    /** Takes the installer out of the tag of a folder whose installer handed
        its work over. Never under the lock.
    */
    void noteHandOver (const Counted& counted, InstallerState state);

    void startWatching();
    void log (const juce::String& line) const;

    /** The product's id that the tag holds; false for any other text. */
    static bool readId (const juce::String& tag, int& id);

    // Never held while the disk or /proc is looked at, nor while a callback is called.
    mutable std::mutex lock;
    std::vector<Counted> counted;       // guarded by lock
    std::vector<juce::File> lingering;  // guarded by lock: let go of by their installers, or freed and not yet removed; until they are gone
    std::vector<juce::File> leftovers;  // guarded by lock: found held, standing for no product (yet), until they are gone
    juce::File parent;                  // guarded by lock
    std::once_flag watchStarted;

    // The watch's own: whether its last look could not tell of a folder,
    // and the folders that it could not remove yet.
    bool couldNotTell = false;
    std::vector<FailedRemoval> failedRemovals;

    JUCE_DECLARE_NON_COPYABLE (EarlierInstallers)
};
