#include "EarlierInstallers.h"

#include "InstallerHandOver.h"
#include "ProductVersionFile.h"

#include <algorithm>

using platform::FileIdentity;
using platform::ProcessIdentity;
using platform::WorkFolder;

namespace
{
    /** Whether a look at a folder's lock may stand for an installer that
        still holds it: held, or a look that could not tell. A folder that
        nothing holds does not, and neither does one that no lock of the
        program's can tell of (a file system without locks, a lock file that
        is none of the program's).
    */
    bool mayBeHeld (WorkFolder::Holding holding)
    {
        switch (holding)
        {
            case WorkFolder::Holding::held:
            case WorkFolder::Holding::unknown:  return true;
            case WorkFolder::Holding::free:
            case WorkFolder::Holding::noLocks:
            case WorkFolder::Holding::notOwn:   break;
        }

        return false;
    }

    bool contains (const std::vector<juce::File>& folders, const juce::File& folder)
    {
        return std::find (folders.begin(), folders.end(), folder) != folders.end();
    }

    void erase (std::vector<juce::File>& folders, const juce::File& folder)
    {
        folders.erase (std::remove (folders.begin(), folders.end(), folder), folders.end());
    }

    /** Whether nothing is left at the folder's path. A look that fails for
        another reason (a parent that may not be searched, no memory) does
        not tell that it has gone.
    */
    bool isGone (const juce::File& folder)
    {
        const auto found = FileIdentity::lookAt (folder);
        return found.has_value() && ! found->exists();
    }
}

EarlierInstallers::EarlierInstallers()
    : juce::Thread ("Earlier Installers Watch")
{
}

EarlierInstallers::~EarlierInstallers()
{
    // The watch only looks at the disk and calls its callbacks, which post
    // or write the log: it never waits for the thread that ends it here.
    signalThreadShouldExit();
    notify();
    stopThread (-1);
}

bool EarlierInstallers::readId (const juce::String& tag, int& id)
{
    // Only the id as this program writes it: no sign but a minus, no
    // leading zeros, no blanks.
    id = tag.getIntValue();
    return juce::String (id) == tag;
}

void EarlierInstallers::log (const juce::String& line) const
{
    if (onLog != nullptr)
        onLog (line);
}

bool EarlierInstallers::hasHandedOver (InstallerState state) noexcept
{
    return state == InstallerState::handedOver || state == InstallerState::endedUntold;
}

EarlierInstallers::InstallerState EarlierInstallers::lookAtInstaller (const Counted& c)
{
    jassert (c.installer.has_value());

    // The installer's own process, never whoever holds the lock: what it
    // left running inherited the lock too.
    switch (c.installer->getLiveness())
    {
        case ProcessIdentity::Liveness::running:    return InstallerState::running;
        case ProcessIdentity::Liveness::unknown:    return InstallerState::unknown;
        case ProcessIdentity::Liveness::ended:      break;
    }

    // As within one run, but without the exit status, which only the run
    // that started it could know: one that failed and left a helper waits
    // for that helper too.
    const auto now = FileIdentity::lookAt (ProductVersionFile::getFileForProductCode (c.product->getProductCode()));

    switch (InstallerHandOver::judge (c.versionBefore, now, std::nullopt))
    {
        case InstallerHandOver::Verdict::ended:         return InstallerState::ended;
        case InstallerHandOver::Verdict::handedOver:    return InstallerState::handedOver;
        case InstallerHandOver::Verdict::untold:        break;
    }

    return InstallerState::endedUntold;
}

std::vector<EarlierInstallers::Found> EarlierInstallers::look (const juce::File& parentFolder,
                                                               const juce::ReferenceCountedArray<Product>& products,
                                                               const std::function<std::vector<juce::File>()>& thisRunsFolders)
{
    // An installer outlives the run that started it (the user may close the
    // program while a sample library installs), and all that a later run
    // sees of it is its work folder: held by the installer and whatever it
    // started, and tagged with its product's id and, once it ran, with its
    // own process and its product's version file as it was before. Its
    // product is busy as an install of this run is: a second installer
    // beside the first would write the same install folder.
    const auto tagged = WorkFolder::findTagged (parentFolder);

    // Nothing new counts; what counted goes on counting.
    if (! tagged.has_value())
    {
        log ("Installers Started Earlier Not Looked For - " + parentFolder.getFullPathName() + " could not be read");
        return {};
    }

    struct Candidate
    {
        Counted entry;
        InstallerState state = InstallerState::running;
    };

    // The disk and /proc first, without the lock. A folder whose lock tells
    // nothing (a file system without locks, a lock file not the program's)
    // is not judged: where there are no locks, nothing changes. One whose
    // look failed counts as held when it names a product, which stays busy
    // rather than being freed on a guess.
    std::vector<Candidate> candidates;
    std::vector<juce::File> held;

    for (const auto& t : *tagged)
    {
        if (! mayBeHeld (t.holding))
            continue;

        int id = 0;
        const auto product = readId (t.tag, id) ? std::find_if (products.begin(), products.end(), [id] (const Product* p) { return p->getId() == id; })
                                                : products.end();

        // Its installer's end was heard (the tag is emptied then), or its
        // product is not in this catalogue: what holds the folder keeps
        // only the folder, which goes once nothing holds it. Only a folder
        // seen held: one that could not be told of is left to the cleaners.
        if (product == products.end())
        {
            if (t.holding == WorkFolder::Holding::held)
                held.push_back (t.folder);

            continue;
        }

        // A tag without the installer's process (an earlier version of the
        // program's, or one whose hand-over a run saw) stands for whatever
        // holds the folder.
        Candidate c { { t.folder, Product::Ptr (*product), t.program, FileIdentity::fromText (t.found) }, InstallerState::running };

        if (c.entry.installer.has_value())
            c.state = lookAtInstaller (c.entry);

        candidates.push_back (std::move (c));
    }

    if (candidates.empty() && held.empty())
        return {};

    // Asked for after the folders were looked at: a folder of this run's is
    // known as such before it is tagged (see DownloadAndInstallThread).
    const auto ours = thisRunsFolders != nullptr ? thisRunsFolders() : std::vector<juce::File>();
    std::vector<Found> added, ended;
    std::vector<Candidate> handedOver;
    bool watchesMore = false;

    {
        const std::lock_guard<std::mutex> l (lock);
        parent = parentFolder;

        for (auto& c : candidates)
        {
            const auto& folder = c.entry.folder;

            if (contains (ours, folder) || isKnown (folder))
                continue;

            // Found earlier for no product: it stands for this one now.
            erase (leftovers, folder);

            // Its installer has ended, and what it left running holds the
            // folder: its product is free, as at the end of an installer of
            // this run.
            if (c.state == InstallerState::ended)
            {
                ended.push_back ({ folder, c.entry.product });
                continue;
            }

            // Handed over: the folder stands for whatever holds it from now on.
            if (hasHandedOver (c.state))
            {
                handedOver.push_back (c);
                c.entry.installer.reset();
                c.entry.versionBefore.reset();
            }

            counted.push_back (c.entry);
            added.push_back ({ folder, c.entry.product });
        }

        for (const auto& folder : held)
        {
            if (contains (ours, folder) || isKnown (folder) || contains (leftovers, folder))
                continue;

            leftovers.push_back (folder);
            watchesMore = true;
        }
    }

    for (const auto& e : ended)
    {
        log ("Installer Started Earlier Has Ended For Product: " + juce::String (e.product->getId())
               + " - what it left running still holds " + e.folder.getFullPathName());
        letGo (e.folder);
    }

    for (const auto& h : handedOver)
        noteHandOver (h.entry, h.state);

    if (! added.empty() || watchesMore)
        startWatching();

    return added;
}

bool EarlierInstallers::isKnown (const juce::File& folder) const
{
    return contains (lingering, folder)
        || std::any_of (counted.begin(), counted.end(), [&folder] (const Counted& f) { return f.folder == folder; });
}

juce::File EarlierInstallers::findFolder (const Product* product) const
{
    if (product == nullptr)
        return {};

    const std::lock_guard<std::mutex> l (lock);

    for (const auto& f : counted)
        if (f.product->getId() == product->getId())
            return f.folder;

    return {};
}

void EarlierInstallers::startWatching()
{
    std::call_once (watchStarted, [this] { startThread(); });
    notify();
}

void EarlierInstallers::letGo (const juce::File& folder)
{
    // The installer's process tells a later run that it has ended; the tag
    // emptied tells it sooner, without a look at that process.
    if (const auto cleared = WorkFolder::clearTag (folder); cleared.failed())
        log ("Installer Folder Tag Not Cleared - " + folder.getFullPathName() + " (" + cleared.getErrorMessage() + ")");

    {
        const std::lock_guard<std::mutex> l (lock);

        if (! contains (lingering, folder))
            lingering.push_back (folder);
    }

    startWatching();
}

void EarlierInstallers::run()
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

void EarlierInstallers::noteHandOver (const Counted& c, InstallerState state)
{
    const auto what = state == InstallerState::handedOver ? juce::String ("Installer Started Earlier Handed Over For Product: ")
                                                          : juce::String ("Installer Started Earlier Ended Without A Look At Its Version File For Product: ");

    log (what + juce::String (c.product->getId()) + " - busy while something holds " + c.folder.getFullPathName());

    // So that a later run, too, finds that the folder stands for whatever
    // holds it, without a look at the installer's process.
    if (const auto removed = WorkFolder::removeProgramFromTag (c.folder); removed.failed())
        log ("Installer Folder Tag Not Changed - " + c.folder.getFullPathName() + " (" + removed.getErrorMessage() + ")");
}

void EarlierInstallers::lookAgain()
{
    std::vector<Counted> counting;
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
    failedRemovals.erase (std::remove_if (failedRemovals.begin(), failedRemovals.end(),
                                          [&held] (const FailedRemoval& r) { return ! contains (held, r.folder); }),
                          failedRemovals.end());

    // The disk and /proc, without the lock. Whatever could not be told (no
    // descriptor left, a lock that fails, /proc that cannot be read) counts
    // as it did: as running, as held.
    std::vector<juce::File> installersEnded, foldersFreed, foldersLeft, foldersUnheld;
    std::vector<std::pair<Counted, InstallerState>> handedOver;
    bool notTold = false;

    for (const auto& c : counting)
    {
        if (c.installer.has_value())
        {
            const auto state = lookAtInstaller (c);
            notTold = notTold || state == InstallerState::unknown;

            if (state == InstallerState::ended)
                installersEnded.push_back (c.folder);
            else if (hasHandedOver (state))
                handedOver.emplace_back (c, state);

            continue;
        }

        // A lock that tells nothing any more (a lock manager that stopped
        // answering, a lock file that something replaced) cannot tell that
        // nothing holds the folder: the product stays busy.
        switch (WorkFolder::getHolding (c.folder))
        {
            case WorkFolder::Holding::free:     foldersFreed.push_back (c.folder); break;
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
        // One that a try did not remove waits its turn (see removeFreeFolders).
        if (! isRemovalDue (f, now))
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
            const auto ends = contains (installersEnded, it->folder) || contains (foldersFreed, it->folder);

            if (! ends)
            {
                // Handed over: whatever holds the folder stands for the product now.
                if (std::any_of (handedOver.begin(), handedOver.end(), [&it] (const auto& h) { return h.first.folder == it->folder; }))
                {
                    it->installer.reset();
                    it->versionBefore.reset();
                }

                ++it;
                continue;
            }

            freed.push_back (std::move (it->product));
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
        noteHandOver (h.first, h.second);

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

void EarlierInstallers::removeFreeFolders (const juce::File& parentFolder, const std::vector<juce::File>& folders, Clock::time_point now)
{
    if (folders.empty())
        return;

    // A folder let go is nobody's any more: it goes now rather than at the
    // quit, since an unpacked sample library may take gigabytes. The
    // cleaner takes only folders whose lock it can take, so this run's own
    // are left to their removers.
    WorkFolder::removeUnused (parentFolder);

    // A removal may fail for a while, and the folder stays: on NFS a lock
    // file that is removed while another description has it open (this
    // run's own remover of an installer's folder waits with one, and any
    // look at the folder's lock opens one) is renamed instead, and the
    // folder cannot go until that is closed. Whoever removes it then, the
    // folder stays watched until it has gone, and is tried again ever
    // later, so that one that can never go is not tried for ever.
    std::vector<juce::File> gone, stillThere, givenUp;

    for (const auto& f : folders)
    {
        if (isGone (f))
            gone.push_back (f);
        else if (countFailedRemoval (f, now))
            stillThere.push_back (f);
        else
            givenUp.push_back (f);
    }

    {
        const std::lock_guard<std::mutex> l (lock);

        for (const auto* list : { &gone, &givenUp })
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
        for (const auto& f : stillThere)
            if (! isKnown (f) && ! contains (leftovers, f))
                lingering.push_back (f);
    }

    for (const auto& f : givenUp)
        log ("Installer Folder Not Removed - " + f.getFullPathName() + " (tried " + juce::String (maxRemovalTries)
               + " times; left to the program's next start or quit)");
}

bool EarlierInstallers::isRemovalDue (const juce::File& folder, Clock::time_point now) const
{
    const auto failed = std::find_if (failedRemovals.begin(), failedRemovals.end(), [&folder] (const FailedRemoval& r) { return r.folder == folder; });
    return failed == failedRemovals.end() || now >= failed->nextTry;
}

bool EarlierInstallers::countFailedRemoval (const juce::File& folder, Clock::time_point now)
{
    auto failed = std::find_if (failedRemovals.begin(), failedRemovals.end(), [&folder] (const FailedRemoval& r) { return r.folder == folder; });

    if (failed == failedRemovals.end())
        failed = failedRemovals.insert (failedRemovals.end(), { folder, 0, now });

    if (++failed->tries >= maxRemovalTries)
    {
        failedRemovals.erase (failed);
        return false;
    }

    failed->nextTry = now + std::chrono::milliseconds (pollIntervalMs) * (1 << (failed->tries - 1));
    return true;
}
