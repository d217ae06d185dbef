#include "EarlierInstallers.h"

#include <algorithm>

using platform::ProcessIdentity;
using platform::WorkFolder;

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

bool EarlierInstallers::mayBeHeld (WorkFolder::Holding holding)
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

std::vector<EarlierInstallers::Found> EarlierInstallers::look (const juce::File& parentFolder,
                                                               const juce::ReferenceCountedArray<Product>& products,
                                                               const std::function<std::vector<juce::File>()>& thisRunsFolders)
{
    const auto tagged = WorkFolder::findTagged (parentFolder);

    // Nothing new counts; what counted goes on counting.
    if (! tagged.has_value())
    {
        log ("Installers Started Earlier Not Looked For - " + parentFolder.getFullPathName() + " could not be read");
        return {};
    }

    struct Candidate
    {
        juce::File folder;
        int id = 0;
        std::optional<ProcessIdentity> installer;
        bool ended = false;
    };

    // The disk and /proc first, without the lock. A folder whose lock tells
    // nothing (a file system without locks, a lock file not the program's)
    // is not judged; one whose look failed counts as held.
    std::vector<Candidate> candidates;

    for (const auto& t : *tagged)
    {
        Candidate c { t.folder, 0, t.program, false };

        if (! mayBeHeld (t.holding) || ! readId (t.tag, c.id))
            continue;

        c.ended = c.installer.has_value() && c.installer->getLiveness() == ProcessIdentity::Liveness::ended;
        candidates.push_back (std::move (c));
    }

    if (candidates.empty())
        return {};

    // Asked for after the folders were looked at: a folder of this run's is
    // known as such before it is tagged (see DownloadAndInstallThread).
    const auto ours = thisRunsFolders != nullptr ? thisRunsFolders() : std::vector<juce::File>();
    std::vector<Found> added, ended;

    {
        const std::lock_guard<std::mutex> l (lock);
        parent = parentFolder;

        for (const auto& c : candidates)
        {
            const auto isOurs = std::find (ours.begin(), ours.end(), c.folder) != ours.end();
            const auto known = std::any_of (counted.begin(), counted.end(), [&c] (const Counted& f) { return f.folder == c.folder; })
                            || std::find (lingering.begin(), lingering.end(), c.folder) != lingering.end();
            const auto product = std::find_if (products.begin(), products.end(), [&c] (const Product* p) { return p->getId() == c.id; });

            if (isOurs || known || product == products.end())
                continue;

            if (c.ended)
            {
                ended.push_back ({ c.folder, Product::Ptr (*product) });
                continue;
            }

            counted.push_back ({ c.folder, Product::Ptr (*product), c.installer });
            added.push_back ({ c.folder, Product::Ptr (*product) });
        }
    }

    // Its installer has ended, and what it left running holds the folder:
    // its product is free, as at the end of an installer of this run.
    for (const auto& e : ended)
    {
        log ("Installer Started Earlier Has Ended For Product: " + juce::String (e.product->getId())
               + " - what it left running still holds " + e.folder.getFullPathName());
        letGo (e.folder);
    }

    if (! added.empty())
        startWatching();

    return added;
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

        if (std::find (lingering.begin(), lingering.end(), folder) == lingering.end())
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
            watching = ! counted.empty() || ! lingering.empty();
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

void EarlierInstallers::lookAgain()
{
    std::vector<Counted> counting;
    std::vector<juce::File> held;
    juce::File folder;

    {
        const std::lock_guard<std::mutex> l (lock);
        counting = counted;
        held = lingering;
        folder = parent;
    }

    // The disk and /proc, without the lock. Whatever could not be told
    // counts as it did: as running, as held.
    std::vector<juce::File> installersEnded, foldersFreed, foldersLeft;
    bool notTold = false;

    for (const auto& c : counting)
    {
        if (c.installer.has_value())
        {
            const auto liveness = c.installer->getLiveness();
            notTold = notTold || liveness == ProcessIdentity::Liveness::unknown;

            if (liveness == ProcessIdentity::Liveness::ended)
                installersEnded.push_back (c.folder);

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

    // What an ended installer left running: the folder goes once nothing
    // holds it. One whose lock tells nothing any more holds no product: it
    // is left to the cleaners of the program's start and end, which judge
    // it again.
    for (const auto& f : held)
    {
        switch (WorkFolder::getHolding (f))
        {
            case WorkFolder::Holding::free:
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
            const auto ends = std::find (installersEnded.begin(), installersEnded.end(), it->folder) != installersEnded.end()
                           || std::find (foldersFreed.begin(), foldersFreed.end(), it->folder) != foldersFreed.end();

            if (! ends)
            {
                ++it;
                continue;
            }

            freed.push_back (std::move (it->product));
            it = counted.erase (it);
        }

        for (const auto& f : foldersLeft)
            lingering.erase (std::remove (lingering.begin(), lingering.end(), f), lingering.end());
    }

    if (notTold != couldNotTell)
    {
        couldNotTell = notTold;

        if (notTold)
            log ("Installers Started Earlier Could Not Be Looked At - their products stay busy");
    }

    for (const auto& f : installersEnded)
        letGo (f);

    // A folder let go is nobody's any more: it goes now rather than at the
    // quit, since an unpacked sample library may take gigabytes. The
    // cleaner takes only folders whose lock it can take, so this run's own
    // are left to their removers.
    if (! foldersFreed.empty() || ! foldersLeft.empty())
        WorkFolder::removeUnused (folder);

    // Handed on whole, so that the last reference to a product goes where
    // onFreed sends it, not here.
    for (auto& product : freed)
        if (onFreed != nullptr)
            onFreed (std::move (product));
}
