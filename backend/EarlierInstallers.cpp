#include "EarlierInstallers.h"

#include "ProductVersionFile.h"

#include <algorithm>

using platform::FileIdentity;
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

EarlierInstallers::InstallerState EarlierInstallers::lookAtInstaller (const Counted& c)
{
    jassert (c.installer.has_value());

    switch (c.installer->getLiveness())
    {
        case ProcessIdentity::Liveness::running:    return InstallerState::running;
        case ProcessIdentity::Liveness::unknown:    return InstallerState::unknown;
        case ProcessIdentity::Liveness::ended:      break;
    }

    // A tag of before the version file was kept: the installer's end is all
    // there is to go by.
    if (! c.versionBefore.has_value())
        return InstallerState::ended;

    // As within one run: an installer that ended before it wrote its
    // version file has handed over to a program of its own. Its exit status
    // is not known here: one that failed and left a helper waits for that
    // helper too.
    const auto now = FileIdentity::lookAt (ProductVersionFile::getFileForProductCode (c.product->getProductCode()));

    if (! now.has_value())
        return InstallerState::endedUntold;

    return *now == *c.versionBefore ? InstallerState::handedOver : InstallerState::ended;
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
        Counted folder;
        InstallerState state = InstallerState::running;
    };

    // The disk and /proc first, without the lock. A folder whose lock tells
    // nothing (a file system without locks, a lock file not the program's)
    // is not judged; one whose look failed counts as held.
    std::vector<Candidate> candidates;

    for (const auto& t : *tagged)
    {
        int id = 0;

        if (! mayBeHeld (t.holding) || ! readId (t.tag, id))
            continue;

        const auto product = std::find_if (products.begin(), products.end(), [id] (const Product* p) { return p->getId() == id; });

        if (product == products.end())
            continue;

        Candidate c { { t.folder, Product::Ptr (*product), t.program, FileIdentity::fromText (t.found) }, InstallerState::running };

        if (c.folder.installer.has_value())
            c.state = lookAtInstaller (c.folder);

        candidates.push_back (std::move (c));
    }

    if (candidates.empty())
        return {};

    // Asked for after the folders were looked at: a folder of this run's is
    // known as such before it is tagged (see DownloadAndInstallThread).
    const auto ours = thisRunsFolders != nullptr ? thisRunsFolders() : std::vector<juce::File>();
    std::vector<Found> added, ended;
    std::vector<Candidate> handedOver;

    {
        const std::lock_guard<std::mutex> l (lock);
        parent = parentFolder;

        for (auto& c : candidates)
        {
            const auto& folder = c.folder.folder;
            const auto isOurs = std::find (ours.begin(), ours.end(), folder) != ours.end();
            const auto known = std::any_of (counted.begin(), counted.end(), [&folder] (const Counted& f) { return f.folder == folder; })
                            || std::find (lingering.begin(), lingering.end(), folder) != lingering.end();

            if (isOurs || known)
                continue;

            if (c.state == InstallerState::ended)
            {
                ended.push_back ({ folder, c.folder.product });
                continue;
            }

            if (c.state == InstallerState::handedOver || c.state == InstallerState::endedUntold)
            {
                handedOver.push_back (c);
                c.folder.installer.reset();
                c.folder.versionBefore.reset();
            }

            counted.push_back (c.folder);
            added.push_back ({ folder, c.folder.product });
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

    for (const auto& h : handedOver)
        noteHandOver (h.folder, h.state);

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

void EarlierInstallers::noteHandOver (const Counted& c, InstallerState state)
{
    const auto what = state == InstallerState::handedOver ? juce::String ("Installer Started Earlier Handed Over For Product: ")
                                                          : juce::String ("Installer Started Earlier Ended Without A Look At Its Version File For Product: ");

    log (what + juce::String (c.product->getId()) + " - busy while something holds " + c.folder.getFullPathName());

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
        folder = parent;
    }

    // The disk and /proc, without the lock. Whatever could not be told
    // counts as it did: as running, as held.
    std::vector<juce::File> installersEnded, foldersFreed, foldersLeft;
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
            else if (state == InstallerState::handedOver || state == InstallerState::endedUntold)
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
            lingering.erase (std::remove (lingering.begin(), lingering.end(), f), lingering.end());
    }

    if (notTold != couldNotTell)
    {
        couldNotTell = notTold;

        if (notTold)
            log ("Installers Started Earlier Could Not Be Looked At - their products stay busy");
    }

    for (const auto& h : handedOver)
        noteHandOver (h.first, h.second);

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
