/*
    The installers that an earlier run of the program started, as a later run
    finds them by their work folders in "temp" (EarlierInstallerSearch), and
    the watch that tells when each has ended and when its folder is free
    (EarlierInstallerWatch): what the installer manager asks of them.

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
#include <functional>
#include <vector>

#include "EarlierInstallerWatch.h"
#include "Product.h"

class EarlierInstallers
{
public:
    EarlierInstallers();

    /** Stops the watch and waits for it; no callback is called afterwards. */
    ~EarlierInstallers();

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
    static constexpr int pollIntervalMs = EarlierInstallerWatch::pollIntervalMs;

private:
    void log (const juce::String& line) const;

    // Last, so that it stops before the callbacks it calls go.
    EarlierInstallerWatch watch;

    JUCE_DECLARE_NON_COPYABLE (EarlierInstallers)
};
