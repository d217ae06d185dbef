/*
    The watch over what the installers of an earlier run of the program left
    in "temp", once a search has found it (EarlierInstallerSearch): which
    folders keep a product busy, told free once their installer has ended
    or nothing holds them; and the held folders that stand for no product,
    or no longer for one, removed once nothing holds them (FreedFolderRemover).

    A folder that keeps its product busy does so for as long as its
    installer runs (EarlierInstaller), or, once that installer has handed
    its work over, for as long as anything holds the folder. The watch looks
    again every pollIntervalMs on a thread of its own, from the first folder
    it is given while there is anything to watch.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <mutex>
#include <vector>

#include "EarlierInstaller.h"
#include "EarlierInstallerSearch.h"
#include "EarlierInstallerTagEditor.h"
#include "FreedFolderRemover.h"
#include "Product.h"

class EarlierInstallerWatch : private juce::Thread
{
public:
    EarlierInstallerWatch();

    /** Stops the watch and waits for it; no callback is called afterwards. */
    ~EarlierInstallerWatch() override;

    /** Called on the watch's thread once a product counts no more (its
        installer has ended, or nothing holds its folder). Set it before the
        first take().
    */
    std::function<void (Product::Ptr)> onFreed;

    /** Called with a line for the request log, on the thread that calls
        take() or the watch's. Set it before the first take().
    */
    std::function<void (const juce::String&)> onLog;

    /** Judges what a search of the parent folder found, now, and watches
        it: returns the installers that count for their product from now on.
        A folder already watched stays as it is. Any thread.
    */
    std::vector<EarlierInstaller> take (const juce::File& parentFolder, EarlierInstallerSearch::Result found);

    /** The folder that keeps the product (known by its id) busy, or an empty File. Any thread. */
    juce::File findFolder (const Product* product) const;

    /** How often the watch looks again at what it watches. */
    static constexpr int pollIntervalMs = 1000;

private:
    using Clock = FreedFolderRemover::Clock;

    void run() override;

    /** One look of the watch at every folder it knows. */
    void lookAgain();

    /** Removes the folders that nothing holds, and keeps watching those of
        them that are still there. The watch's thread only.
    */
    void removeFreeFolders (const juce::File& parentFolder, const std::vector<juce::File>& folders, Clock::time_point now);

    /** Whether the folder is counted for a product, or watched until nothing
        holds it. Under the lock.
    */
    bool isKnown (const juce::File& folder) const;

    /** Empties the tag of the folder of an installer that has ended, and
        watches the folder until nothing holds it. Never under the lock.
    */
    void letGo (const juce::File& folder);

    void startWatching();
    void log (const juce::String& line) const;

    // Never held while the disk or /proc is looked at, nor while a callback is called.
    mutable std::mutex lock;
    std::vector<EarlierInstaller> counted;  // guarded by lock: the folders that keep their product busy
    std::vector<juce::File> lingering;      // guarded by lock: let go of by their installers, or freed and not yet removed; until they are gone
    std::vector<juce::File> leftovers;      // guarded by lock: found held, standing for no product (yet), until they are gone
    juce::File parent;                      // guarded by lock
    std::once_flag watchStarted;

    const EarlierInstallerTagEditor tags { [this] (const juce::String& line) { log (line); } };

    // The watch's own: whether its last look could not tell of a folder,
    // and the tries of the folders that it could not remove yet.
    bool couldNotTell = false;
    FreedFolderRemover remover { std::chrono::milliseconds (pollIntervalMs) };

    JUCE_DECLARE_NON_COPYABLE (EarlierInstallerWatch)
};
