#include "EarlierInstallers.h"

#include "WorkFolder.h"

#include <algorithm>

EarlierInstallers::EarlierInstallers()
    : juce::Thread ("Earlier Installers Watch")
{
}

EarlierInstallers::~EarlierInstallers()
{
    // The watch only looks at the disk and calls onFreed, which posts: it
    // never waits for the thread that ends it here.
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

std::vector<EarlierInstallers::Found> EarlierInstallers::look (const juce::File& parentFolder,
                                                               const juce::ReferenceCountedArray<Product>& products,
                                                               const std::function<std::vector<juce::File>()>& thisRunsFolders)
{
    const auto held = platform::WorkFolder::findHeld (parentFolder);

    if (held.empty())
        return {};

    // Asked for after the folders were looked at: a folder of this run's is
    // known as such before it is tagged (see DownloadAndInstallThread).
    const auto ours = thisRunsFolders != nullptr ? thisRunsFolders() : std::vector<juce::File>();
    std::vector<Found> added;

    {
        const std::lock_guard<std::mutex> l (lock);
        parent = parentFolder;

        for (const auto& h : held)
        {
            int id = 0;

            if (! readId (h.tag, id) || std::find (ours.begin(), ours.end(), h.folder) != ours.end())
                continue;

            const auto counted = std::any_of (found.begin(), found.end(), [&h] (const Found& f) { return f.folder == h.folder; });
            const auto product = std::find_if (products.begin(), products.end(), [id] (const Product* p) { return p->getId() == id; });

            if (counted || product == products.end())
                continue;

            found.push_back ({ h.folder, Product::Ptr (*product) });
            added.push_back (found.back());
        }
    }

    if (! added.empty())
    {
        std::call_once (watchStarted, [this] { startThread(); });
        notify();
    }

    return added;
}

juce::File EarlierInstallers::findFolder (const Product* product) const
{
    if (product == nullptr)
        return {};

    const std::lock_guard<std::mutex> l (lock);

    for (const auto& f : found)
        if (f.product->getId() == product->getId())
            return f.folder;

    return {};
}

void EarlierInstallers::run()
{
    while (! threadShouldExit())
    {
        juce::File folder;

        {
            const std::lock_guard<std::mutex> l (lock);
            folder = found.empty() ? juce::File() : parent;
        }

        // Nothing counts: nothing to look at until a look finds something.
        if (folder == juce::File())
        {
            wait (-1);
            continue;
        }

        wait (pollIntervalMs);

        if (threadShouldExit())
            break;

        const auto held = platform::WorkFolder::findHeld (folder);
        std::vector<Product::Ptr> freed;

        {
            const std::lock_guard<std::mutex> l (lock);

            for (auto it = found.begin(); it != found.end();)
            {
                const auto stillHeld = std::any_of (held.begin(), held.end(), [&it] (const platform::WorkFolder::Held& h)
                                                    { return h.folder == it->folder; });

                if (stillHeld)
                {
                    ++it;
                    continue;
                }

                freed.push_back (std::move (it->product));
                it = found.erase (it);
            }
        }

        // A folder let go is nobody's any more: it goes now rather than at
        // the quit, since an unpacked sample library may take gigabytes.
        // The cleaner takes only folders whose lock it can take, so this
        // run's own are left to their removers.
        if (! freed.empty())
            platform::WorkFolder::removeUnused (folder);

        // Handed on whole, so that the last reference to a product goes
        // where onFreed sends it, not here.
        for (auto& product : freed)
            if (onFreed != nullptr)
                onFreed (std::move (product));
    }
}
