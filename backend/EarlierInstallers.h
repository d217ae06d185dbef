/*
    The installers that an earlier run of the program started and that still
    run, and the watch that tells when each has let go of its folder.

    An installer outlives the run that started it (the user may close the
    program while a sample library installs), and all that a later run can
    see of it is its work folder in "temp": held (see WorkFolder) by the
    installer and whatever it started that keeps the folder, and tagged with
    its product's id before it started. Such a product is busy as an install
    of this run is: a second installer beside the first would write the same
    install folder.

    A folder counts once look() finds it held, with the id of a product it
    was given and not as one of this run's installers; it counts until
    nothing holds it any more. While any counts, a thread of its own looks
    again every pollIntervalMs, removes the folders let go (with any other
    work folder that nothing holds) and tells onFreed of each product whose
    folder was let go. Where the file system has no locks, no folder can be
    judged: none is found, and nothing changes.

    Threads: look() runs on the thread that asks (the one that builds the
    catalogue), the queries on any thread, onFreed on the watch's thread.
    One lock guards what counts; it is never held while the disk is looked
    at or onFreed is called.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <mutex>
#include <vector>

#include "Product.h"

class EarlierInstallers : private juce::Thread
{
public:
    EarlierInstallers();

    /** Stops the watch and waits for it; onFreed is not called afterwards. */
    ~EarlierInstallers() override;

    /** A folder that counts, and its product. */
    struct Found
    {
        juce::File folder;
        Product::Ptr product;
    };

    /** Called on the watch's thread once the folder of the product's earlier
        installer has been let go; the product no longer counts by then. Set
        it before the first look().
    */
    std::function<void (Product::Ptr)> onFreed;

    /** Looks in the parent folder for held work folders tagged with the id of
        one of the products, leaving out this run's installers' folders
        (asked for once the folders have been looked at, so that an installer
        this run starts meanwhile is never taken for an earlier one). Returns
        the folders that count from now on and did not before; those found
        earlier keep counting while they are held. Any thread.
    */
    std::vector<Found> look (const juce::File& parentFolder,
                             const juce::ReferenceCountedArray<Product>& products,
                             const std::function<std::vector<juce::File>()>& thisRunsFolders);

    /** The folder of an earlier installer of the product (known by its id),
        or an empty File. Any thread.
    */
    juce::File findFolder (const Product* product) const;

    /** How often the watch looks whether the folders that count are still held. */
    static constexpr int pollIntervalMs = 1000;

private:
    void run() override;

    /** The product's id that the tag holds; false for any other text. */
    static bool readId (const juce::String& tag, int& id);

    mutable std::mutex lock;
    std::vector<Found> found;       // guarded by lock
    juce::File parent;              // guarded by lock
    std::once_flag watchStarted;

    JUCE_DECLARE_NON_COPYABLE (EarlierInstallers)
};
