/*
    Removes what interrupted saves left behind.

    The framework's juce::TemporaryFile writes a file beside its target,
    named after it ("Settings_temp1a2b3c.xml", or hidden, ".keystore_temp9f0e.pltk",
    with a number added when the name is taken) and moves it over the
    target once it is whole. A program killed in between leaves it there,
    under a new random name each time.

    Only regular files in the target's own folder whose names have exactly
    that form for that target are removed: nothing else in the folder, and
    nothing a link leads to.
*/
#pragma once

#include <juce_core/juce_core.h>

namespace platform
{

class TemporaryFileLeftovers
{
public:
    /** Removes the leftovers of saves to the target; returns how many went.
        A file changed less than minimumAge ago is left: in a folder that
        other programs save into too, it may be a save under way.
    */
    static int removeFor (const juce::File& target, juce::RelativeTime minimumAge = juce::RelativeTime());

    /** True for a name the framework gives a temporary file of the target, hidden or not. */
    static bool isLeftoverName (const juce::String& fileName, const juce::File& target);

private:
    TemporaryFileLeftovers() = delete;
};

} // namespace platform
