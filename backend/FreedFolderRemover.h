/*
    The removal of the work folders that nothing holds any more, of those an
    earlier run's installers left, and its tries again of those that could
    not go at once.

    A removal may fail for a while, and the folder stays: on NFS a lock file
    that is removed while another description has it open (this run's own
    remover of an installer's folder waits with one, and any look at the
    folder's lock opens one) is renamed instead, and the folder cannot go
    until that is closed. A folder still there is tried again ever later,
    each wait twice as long as the one before, so that one that can never go
    is not tried for ever: after maxTries it is given up, left to the
    cleaners of the program's start and end.

    Not shared between threads: its owner calls it from one thread.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <chrono>
#include <vector>

class FreedFolderRemover
{
public:
    using Clock = std::chrono::steady_clock;

    /** firstWait: how long a folder that the first try left waits for the next. */
    explicit FreedFolderRemover (Clock::duration firstWait);

    /** How many tries a folder gets before it is given up. */
    static constexpr int maxTries = 8;

    /** What became of the folders that a removal was for. */
    struct Outcome
    {
        std::vector<juce::File> gone;           // nothing is left at the path
        std::vector<juce::File> stillThere;     // tried again once it isDue()
        std::vector<juce::File> givenUp;        // tried maxTries times: tried no more
    };

    /** Removes every work folder in the parent that nothing holds (these
        folders among them, when nothing holds them), and tells of these.
    */
    Outcome remove (const juce::File& parentFolder, const std::vector<juce::File>& folders, Clock::time_point now);

    /** False while a folder that a try left waits for its next try. */
    bool isDue (const juce::File& folder, Clock::time_point now) const;

    /** Forgets the tries of every folder but those: one that is given to
        remove() again after that starts afresh.
    */
    void forgetAllBut (const std::vector<juce::File>& folders);

private:
    /** A folder that nothing held and that a try did not remove. */
    struct Failure
    {
        juce::File folder;
        int tries = 0;
        Clock::time_point nextTry;
    };

    /** Counts a try that did not remove the folder; false once it is to be tried no more. */
    bool countFailure (const juce::File& folder, Clock::time_point now);

    Clock::duration firstWait;
    std::vector<Failure> failures;
};
