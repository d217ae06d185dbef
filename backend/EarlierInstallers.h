/*
    The installers that an earlier run of the program started, as a later run
    finds them by their work folders in "temp" (see WorkFolder's tags), and
    the watch that tells when each has ended and when its folder is free.

    A held folder tagged with a product's id keeps that product busy for as
    long as its installer runs, or, once that installer has handed its work
    over (see InstallerHandOver), for as long as anything holds the folder.
    A held folder that stands for no product (its installer's end was
    heard, or its product is not in the catalogue) keeps only itself: it
    goes once nothing holds it.
*/
#pragma once

#include <juce_core/juce_core.h>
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

    /** Called on the watch's thread once a product counts no more (its installer has
        ended, or nothing holds its folder); set it before the first look().
    */
    std::function<void (Product::Ptr)> onFreed;

    /** Called with a line for the request log, on the thread that looks or the watch's; set it before the first look(). */
    std::function<void (const juce::String&)> onLog;

    /** Looks in the parent folder for held work folders that are not this
        run's installers' (thisRunsFolders), and returns those that count for
        one of the products from now on; the others it finds held are watched
        until nothing holds them. Any thread.
    */
    std::vector<Found> look (const juce::File& parentFolder,
                             const juce::ReferenceCountedArray<Product>& products,
                             const std::function<std::vector<juce::File>()>& thisRunsFolders);

    /** The folder of an earlier installer of the product (known by its id), or an empty File. Any thread. */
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

    /** Empties the tag of the folder of an installer that has ended, and watches the folder
        until nothing holds it. Never under the lock.
    */
    void letGo (const juce::File& folder);

    /** Takes the installer out of the tag of a folder whose installer handed its work over.
        Never under the lock.
    */
    void noteHandOver (const Counted& counted, InstallerState state);

    void startWatching();
    void log (const juce::String& line) const;

    /** The product's id that the tag holds; false for any other text. */
    static bool readId (const juce::String& tag, int& id);

    // Never held while the disk or /proc is looked at, nor while a callback is called.
    mutable std::mutex lock;
    std::vector<Counted> counted;       // guarded by lock
    std::vector<juce::File> lingering;  // guarded by lock: let go of by their installers, still held
    std::vector<juce::File> leftovers;  // guarded by lock: found held, standing for no product (yet)
    juce::File parent;                  // guarded by lock
    std::once_flag watchStarted;

    // The watch's own: whether its last look could not tell of a folder.
    bool couldNotTell = false;

    JUCE_DECLARE_NON_COPYABLE (EarlierInstallers)
};
