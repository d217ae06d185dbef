/*
    Checks for names that come from outside (backend replies, archives,
    version files, user names) before they become part of a path.

    A safe name is one path component: it cannot climb out of the folder it
    is joined to, nor reach another one.
*/
#pragma once

#include <juce_core/juce_core.h>

namespace platform
{

class SafeNames
{
public:
    /** Not empty, not "." or "..", no "/" or "\", no control character,
        at most 255 bytes.
    */
    static bool isSafeComponent (const juce::String& name);

    /** The folder's child of that name, or an empty File when the name is not
        one safe component.
    */
    static juce::File childOf (const juce::File& folder, const juce::String& name);

    /** True when the candidate lies strictly inside the folder, both by its
        path and, where they exist, by where its links lead.
    */
    static bool isInside (const juce::File& folder, const juce::File& candidate);

    /** The relative path joined to the folder, or an empty File when the path is
        absolute, holds an unsafe component, or leaves the folder.
    */
    static juce::File resolveInside (const juce::File& folder, const juce::String& relativePath);

private:
    SafeNames() = delete;
};

} // namespace platform
