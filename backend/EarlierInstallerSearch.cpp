#include "EarlierInstallerSearch.h"

#include <algorithm>

using platform::FileIdentity;
using platform::WorkFolder;

void EarlierInstallerSearch::Result::leaveOut (const std::vector<juce::File>& folders)
{
    const auto isLeftOut = [&folders] (const juce::File& f) { return std::find (folders.begin(), folders.end(), f) != folders.end(); };

    installers.erase (std::remove_if (installers.begin(), installers.end(),
                                      [&isLeftOut] (const EarlierInstaller& i) { return isLeftOut (i.getFolder()); }),
                      installers.end());
    heldForNoProduct.erase (std::remove_if (heldForNoProduct.begin(), heldForNoProduct.end(), isLeftOut),
                            heldForNoProduct.end());
}

std::optional<EarlierInstallerSearch::Result> EarlierInstallerSearch::search (const juce::File& parentFolder,
                                                                              const juce::ReferenceCountedArray<Product>& products)
{
    const auto tagged = WorkFolder::findTagged (parentFolder);

    if (! tagged.has_value())
        return std::nullopt;

    // A folder whose lock tells nothing (a file system without locks, a lock
    // file not the program's) is not judged: where there are no locks,
    // nothing changes. One whose look failed counts as held when it names a
    // product, which stays busy rather than being freed on a guess.
    Result result;

    for (const auto& t : *tagged)
    {
        if (! mayBeHeld (t.holding))
            continue;

        int id = 0;
        const auto product = readId (t.tag, id) ? std::find_if (products.begin(), products.end(), [id] (const Product* p) { return p->getId() == id; })
                                                : products.end();

        // Its installer's end was heard (the tag is emptied then), or its
        // product is not in this catalogue: what holds the folder keeps
        // only the folder. Only a folder seen held: one that could not be
        // told of is left to the cleaners.
        if (product == products.end())
        {
            if (t.holding == WorkFolder::Holding::held)
                result.heldForNoProduct.push_back (t.folder);

            continue;
        }

        result.installers.emplace_back (t.folder, Product::Ptr (*product), t.program, FileIdentity::fromText (t.found));
    }

    return result;
}

bool EarlierInstallerSearch::mayBeHeld (WorkFolder::Holding holding) noexcept
{
    // A folder that nothing holds does not, and neither does one that no
    // lock of the program's can tell of (a file system without locks, a
    // lock file that is none of the program's).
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

bool EarlierInstallerSearch::readId (const juce::String& tag, int& id)
{
    // Only the id as this program writes it: no sign but a minus, no
    // leading zeros, no blanks.
    id = tag.getIntValue();
    return juce::String (id) == tag;
}
