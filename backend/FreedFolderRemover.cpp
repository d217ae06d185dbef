#include "FreedFolderRemover.h"

#include "FileIdentity.h"
#include "WorkFolder.h"

#include <algorithm>

namespace
{
    /** Whether nothing is left at the folder's path. A look that fails for
        another reason (a parent that may not be searched, no memory) does
        not tell that it has gone.
    */
    bool isGone (const juce::File& folder)
    {
        const auto found = platform::FileIdentity::lookAt (folder);
        return found.has_value() && ! found->exists();
    }

    template <typename Failures>
    auto findFolder (Failures& failures, const juce::File& folder)
    {
        return std::find_if (failures.begin(), failures.end(), [&folder] (const auto& f) { return f.folder == folder; });
    }
}

FreedFolderRemover::FreedFolderRemover (Clock::duration firstWaitToUse)
    : firstWait (firstWaitToUse)
{
}

FreedFolderRemover::Outcome FreedFolderRemover::remove (const juce::File& parentFolder, const std::vector<juce::File>& folders, Clock::time_point now)
{
    // The cleaner takes only folders whose lock it can take, so this run's
    // own are left to their removers.
    platform::WorkFolder::removeUnused (parentFolder);

    Outcome outcome;

    for (const auto& f : folders)
    {
        if (isGone (f))
            outcome.gone.push_back (f);
        else if (countFailure (f, now))
            outcome.stillThere.push_back (f);
        else
            outcome.givenUp.push_back (f);
    }

    return outcome;
}

bool FreedFolderRemover::isDue (const juce::File& folder, Clock::time_point now) const
{
    const auto failure = findFolder (failures, folder);
    return failure == failures.end() || now >= failure->nextTry;
}

void FreedFolderRemover::forgetAllBut (const std::vector<juce::File>& folders)
{
    failures.erase (std::remove_if (failures.begin(), failures.end(),
                                    [&folders] (const Failure& f) { return std::find (folders.begin(), folders.end(), f.folder) == folders.end(); }),
                    failures.end());
}

bool FreedFolderRemover::countFailure (const juce::File& folder, Clock::time_point now)
{
    auto failure = findFolder (failures, folder);

    if (failure == failures.end())
        failure = failures.insert (failures.end(), { folder, 0, now });

    if (++failure->tries >= maxTries)
    {
        failures.erase (failure);
        return false;
    }

    failure->nextTry = now + firstWait * (1 << (failure->tries - 1));
    return true;
}
