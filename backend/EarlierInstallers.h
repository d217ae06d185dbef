/*
    The installers that an earlier run of the program started and that still
    run, and the watch that tells when each has ended.

    An installer outlives the run that started it (the user may close the
    program while a sample library installs), and all that a later run can
    see of it is its work folder in "temp": held (see WorkFolder) by the
    installer and whatever it started that keeps the folder, and tagged with
    its product's id before it started and, once it ran, with its own
    process and its product's version file as it was before it started.
    Such a product is busy as an install of this run is: a second installer
    beside the first would write the same install folder.

    A folder counts once look() finds it held (or cannot tell whether it is),
    with the id of a product it was given and not as one of this run's
    installers. It counts for as long as the installer's own process runs,
    as an installer of this run does: whatever that process left running (a
    service it started, which inherited the folder's lock) keeps the folder
    but not the product, once the installer has written its product's
    version file. An installer that has ended and left that file as it
    found it has handed its work over to a program of its own, as within
    one run: the folder then stands for whatever holds it, and its tag
    names the installer no more. So does a tag that names no process (one
    an earlier version of the program wrote, or that of an installer whose
    hand-over a run saw); such a folder counts until nothing holds it any
    more. A tag that names the installer without its version file (one an
    earlier version of the program wrote) counts until the installer's end,
    as it always did.

    While any folder counts, or is still held by what its installer left
    running, a thread of its own looks again every pollIntervalMs. When an
    installer has ended, its product no longer counts, onFreed is told, and
    its tag is emptied; its folder is removed (with any other work folder
    that nothing holds) once nothing holds it. A look that cannot tell (no
    descriptor left, a lock that fails, /proc that cannot be read) changes
    nothing: the product stays busy; an installer's version file that
    cannot be looked at is taken as left as it was. Where the file system
    has no locks, no folder can be judged: none is found, and nothing
    changes.

    Threads: look() runs on the thread that asks (the one that builds the
    catalogue), the queries on any thread, onFreed and onLog on the watch's
    thread (onLog also on the thread that looks). One lock guards what
    counts; it is never held while the disk is looked at or a callback is
    called.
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

    /** Called on the watch's thread once the earlier installer of the
        product has ended (or, for one that handed its work over or whose
        process is not known, once nothing holds its folder any more); the
        product no longer counts by then. Set it before the first look().
    */
    std::function<void (Product::Ptr)> onFreed;

    /** Called with a line for the request log: an installer found ended, a
        tag that could not be emptied, a look that could not tell. On the
        thread that looks or the watch's. Set it before the first look().
    */
    std::function<void (const juce::String&)> onLog;

    /** Looks in the parent folder for held work folders tagged with the id of
        one of the products, leaving out this run's installers' folders
        (asked for once the folders have been looked at, so that an installer
        this run starts meanwhile is never taken for an earlier one). Returns
        the folders that count from now on and did not before; those found
        earlier keep counting as long as they did. Any thread.
    */
    std::vector<Found> look (const juce::File& parentFolder,
                             const juce::ReferenceCountedArray<Product>& products,
                             const std::function<std::vector<juce::File>()>& thisRunsFolders);

    /** The folder of an earlier installer of the product (known by its id),
        or an empty File. Any thread.
    */
    juce::File findFolder (const Product* product) const;

    /** How often the watch looks whether the installers that count still run. */
    static constexpr int pollIntervalMs = 1000;

private:
    struct Counted
    {
        juce::File folder;
        Product::Ptr product;
        std::optional<platform::ProcessIdentity> installer;     // none: counts while anything holds the folder
        std::optional<platform::FileIdentity> versionBefore;    // the product's version file before the installer started; none in an older tag
    };

    /** What has become of an installer that a tag names, as far as a look
        at its process and its product's version file can tell now.
    */
    enum class InstallerState
    {
        running,            // its own process runs
        unknown,            // whether it runs could not be told: it counts as running
        ended,              // it has ended, having changed its version file (or with a tag that does not say how that file was)
        handedOver,         // it has ended and left its version file as it found it: what it left running does its work
        endedUntold         // it has ended, and its version file could not be looked at: taken as handed over
    };

    static InstallerState lookAtInstaller (const Counted& counted);

    /** Whether a look at a folder's lock may stand for an installer that
        still holds it: held, or a look that could not tell. A folder that
        nothing holds does not, and neither does one that no lock of the
        program's can tell of (a file system without locks, a lock file
        that is none of the program's).
    */
    static bool mayBeHeld (platform::WorkFolder::Holding holding);

    void run() override;

    /** One look of the watch at every folder it knows. */
    void lookAgain();

    /** Empties the tag of the folder of an earlier installer that has ended,
        and watches the folder until nothing holds it. Never under the lock.
    */
    void letGo (const juce::File& folder);

    /** Takes the installer out of the tag of a folder whose installer handed
        its work over, so that a later run, too, finds that the folder
        stands for whatever holds it. Never under the lock.
    */
    void noteHandOver (const Counted& counted, InstallerState state);

    void startWatching();
    void log (const juce::String& line) const;

    /** The product's id that the tag holds; false for any other text. */
    static bool readId (const juce::String& tag, int& id);

    mutable std::mutex lock;
    std::vector<Counted> counted;       // guarded by lock
    std::vector<juce::File> lingering;  // guarded by lock: let go of by their installers, still held
    juce::File parent;                  // guarded by lock
    std::once_flag watchStarted;

    // The watch's own: whether its last look could not tell of a folder.
    bool couldNotTell = false;

    JUCE_DECLARE_NON_COPYABLE (EarlierInstallers)
};
