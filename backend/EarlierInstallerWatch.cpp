#include "EarlierInstallerWatch.h"

#include "WorkFolder.h"

#include <algorithm>

using platform::ProcessIdentity;
using platform::WorkFolder;

namespace
{
    bool contains (const std::vector<juce::File>& folders, const juce::File& folder)
    {
        return std::find (folders.begin(), folders.end(), folder) != folders.end();
    }

    void erase (std::vector<juce::File>& folders, const juce::File& folder)
    {
        folders.erase (std::remove (folders.begin(), folders.end(), folder), folders.end());
    }
}

EarlierInstallerWatch::EarlierInstallerWatch()
    : juce::Thread ("Earlier Installers Watch")
{
}

EarlierInstallerWatch::~EarlierInstallerWatch()
{
    // The watch only looks at the disk and calls its callbacks, which post
    // or write the log: it never waits for the thread that ends it here.
    signalThreadShouldExit();
    notify();
    stopThread (-1);
}

void EarlierInstallerWatch::log (const juce::String& line) const
{
    if (onLog != nullptr)
        onLog (line);
}

std::vector<EarlierInstaller> EarlierInstallerWatch::take (const juce::File& parentFolder, EarlierInstallerSearch::Result found)
{
    struct Judged
    {
        EarlierInstaller installer;
        EarlierInstaller::Judgement judgement;
    };

    // /proc and the version files first, without the lock. A tag without
    // the installer's process stands for whatever holds the folder, which
    // the search found held.
    std::vector<Judged> judged;

    for (auto& i : found.installers)
    {
        const auto judgement = i.namesItsProcess() ? i.judge() : EarlierInstaller::Judgement();
        judged.push_back ({ std::move (i), judgement });
    }

    std::vector<EarlierInstaller> added, ended;
    std::vector<Judged> handedOver;
    bool watchesMore = false;

    {
        const std::lock_guard<std::mutex> l (lock);
        parent = parentFolder;

        for (auto& j : judged)
        {
            const auto folder = j.installer.getFolder();

            if (isKnown (folder))
                continue;

            // Found earlier for no product: it stands for this one now.
            erase (leftovers, folder);

            if (const auto& verdict = j.judgement.verdict; verdict.has_value())
            {
                // Its installer has ended, and what it left running holds
                // the folder: its product is free, as at the end of an
                // installer of this run.
                if (! InstallerHandOver::isHandOver (*verdict))
                {
                    ended.push_back (j.installer);
                    continue;
                }

                // Handed over: the folder stands for whatever holds it from now on.
                handedOver.push_back (j);
                j.installer.forgetProcess();
            }

            counted.push_back (j.installer);
            added.push_back (j.installer);
        }

        for (const auto& folder : found.heldForNoProduct)
        {
            if (isKnown (folder) || contains (leftovers, folder))
                continue;

            leftovers.push_back (folder);
            watchesMore = true;
        }
    }

    for (const auto& e : ended)
    {
        log ("Installer Started Earlier Has Ended For Product: " + juce::String (e.getProduct()->getId())
               + " - what it left running still holds " + e.getFolder().getFullPathName());
        letGo (e.getFolder());
    }

    for (const auto& h : handedOver)
        tags.noteHandOver (h.installer, *h.judgement.verdict);

    if (! added.empty() || watchesMore)
        startWatching();

    return added;
}

bool EarlierInstallerWatch::isKnown (const juce::File& folder) const
{
    return contains (lingering, folder)
        || std::any_of (counted.begin(), counted.end(), [&folder] (const EarlierInstaller& c) { return c.getFolder() == folder; });
}

juce::File EarlierInstallerWatch::findFolder (const Product* product) const
{
    if (product == nullptr)
        return {};

    const std::lock_guard<std::mutex> l (lock);

    for (const auto& c : counted)
        if (c.getProduct()->getId() == product->getId())
            return c.getFolder();

    return {};
}

void EarlierInstallerWatch::startWatching()
{
    std::call_once (watchStarted, [this] { startThread(); });
    notify();
}

void EarlierInstallerWatch::letGo (const juce::File& folder)
{
    tags.noteEnd (folder);

    {
        const std::lock_guard<std::mutex> l (lock);

        if (! contains (lingering, folder))
            lingering.push_back (folder);
    }

    startWatching();
}

void EarlierInstallerWatch::run()
{
    while (! threadShouldExit())
    {
        bool watching = false;

        {
            const std::lock_guard<std::mutex> l (lock);
            watching = ! counted.empty() || ! lingering.empty() || ! leftovers.empty();
        }

        // Nothing to watch until a look finds something.
        if (! watching)
        {
            wait (-1);
            continue;
        }

        wait (pollIntervalMs);

        if (! threadShouldExit())
            lookAgain();
    }
}

void EarlierInstallerWatch::lookAgain()
{
    std::vector<EarlierInstaller> counting;
    std::vector<juce::File> held;
    juce::File folder;

    {
        const std::lock_guard<std::mutex> l (lock);
        counting = counted;
        held = lingering;
        held.insert (held.end(), leftovers.begin(), leftovers.end());
        folder = parent;
    }

    const auto now = Clock::now();

    // A folder watched no more (gone, or counted for a product by a later
    // look) starts afresh should it ever be watched again.
    remover.forgetAllBut (held);

    // The disk and /proc, without the lock. Whatever could not be told (no
    // descriptor left, a lock that fails, /proc that cannot be read) counts
    // as it did: as running, as held.
    std::vector<juce::File> installersEnded, foldersFreed, foldersLeft, foldersUnheld;
    std::vector<std::pair<EarlierInstaller, InstallerHandOver::Verdict>> handedOver;
    bool notTold = false;

    for (const auto& c : counting)
    {
        if (c.namesItsProcess())
        {
            const auto judgement = c.judge();
            notTold = notTold || judgement.liveness == ProcessIdentity::Liveness::unknown;

            if (! judgement.verdict.has_value())
                continue;

            if (InstallerHandOver::isHandOver (*judgement.verdict))
                handedOver.emplace_back (c, *judgement.verdict);
            else
                installersEnded.push_back (c.getFolder());

            continue;
        }

        // A lock that tells nothing any more (a lock manager that stopped
        // answering, a lock file that something replaced) cannot tell that
        // nothing holds the folder: the product stays busy.
        switch (WorkFolder::getHolding (c.getFolder()))
        {
            case WorkFolder::Holding::free:     foldersFreed.push_back (c.getFolder()); break;
            case WorkFolder::Holding::held:     break;
            case WorkFolder::Holding::noLocks:
            case WorkFolder::Holding::notOwn:
            case WorkFolder::Holding::unknown:  notTold = true; break;
        }
    }

    // What an ended installer left running, or what holds a folder that
    // stands for no product: the folder goes once nothing holds it. One
    // whose lock tells nothing any more holds no product: it is left to the
    // cleaners of the program's start and end, which judge it again, and
    // so is one that could not be removed however often it was tried.
    for (const auto& f : held)
    {
        // One that a try did not remove waits its turn.
        if (! remover.isDue (f, now))
            continue;

        switch (WorkFolder::getHolding (f))
        {
            case WorkFolder::Holding::free:     foldersUnheld.push_back (f); break;
            case WorkFolder::Holding::noLocks:
            case WorkFolder::Holding::notOwn:   foldersLeft.push_back (f); break;
            case WorkFolder::Holding::held:
            case WorkFolder::Holding::unknown:  break;
        }
    }

    std::vector<Product::Ptr> freed;

    {
        const std::lock_guard<std::mutex> l (lock);

        for (auto it = counted.begin(); it != counted.end();)
        {
            const auto ends = contains (installersEnded, it->getFolder()) || contains (foldersFreed, it->getFolder());

            if (! ends)
            {
                // Handed over: whatever holds the folder stands for the product now.
                if (std::any_of (handedOver.begin(), handedOver.end(), [&it] (const auto& h) { return h.first.getFolder() == it->getFolder(); }))
                    it->forgetProcess();

                ++it;
                continue;
            }

            freed.push_back (it->getProduct());
            it = counted.erase (it);
        }

        for (const auto& f : foldersLeft)
        {
            erase (lingering, f);
            erase (leftovers, f);
        }
    }

    if (notTold != couldNotTell)
    {
        couldNotTell = notTold;

        if (notTold)
            log ("Installers Started Earlier Could Not Be Looked At - their products stay busy");
    }

    for (const auto& h : handedOver)
        tags.noteHandOver (h.first, h.second);

    // Its product is free; its folder is watched until nothing holds it.
    for (const auto& f : installersEnded)
        letGo (f);

    foldersUnheld.insert (foldersUnheld.end(), foldersFreed.begin(), foldersFreed.end());
    removeFreeFolders (folder, foldersUnheld, now);

    // Handed on whole, so that the last reference to a product goes where
    // onFreed sends it, not here.
    for (auto& product : freed)
        if (onFreed != nullptr)
            onFreed (std::move (product));
}

void EarlierInstallerWatch::removeFreeFolders (const juce::File& parentFolder, const std::vector<juce::File>& folders, Clock::time_point now)
{
    if (folders.empty())
        return;

    // A folder let go is nobody's any more: it goes now rather than at the
    // quit, since an unpacked sample library may take gigabytes. Whoever
    // removes it in the end, a folder that is still there stays watched
    // until it has gone.
    const auto outcome = remover.remove (parentFolder, folders, now);

    {
        const std::lock_guard<std::mutex> l (lock);

        for (const auto* list : { &outcome.gone, &outcome.givenUp })
        {
            for (const auto& f : *list)
            {
                erase (lingering, f);
                erase (leftovers, f);
            }
        }

        // The folder of a product freed now is watched from here on as one
        // let go of; one that a look meanwhile counted for a product is that
        // product's.
        for (const auto& f : outcome.stillThere)
            if (! isKnown (f) && ! contains (leftovers, f))
                lingering.push_back (f);
    }

    for (const auto& f : outcome.givenUp)
        log ("Installer Folder Not Removed - " + f.getFullPathName() + " (tried " + juce::String (FreedFolderRemover::maxTries)
               + " times; left to the program's next start or quit)");
}
