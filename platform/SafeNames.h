/*
    Checks for names that come from outside (backend replies, archives,
    version files, user names) before they become part of a path.

    A safe name is one path component: it cannot climb out of the folder it
    is joined to, nor reach another one.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <string_view>

namespace platform
{

class SafeNames
{
public:
    /** Not empty, not "." or "..", no "/" or "\", no control character,
        at most 255 bytes.
    */
    static bool isSafeComponent (const juce::String& name);

    /** The same rule for a name's UTF-8 bytes, taken as they came (valid UTF-8 or not). */
    static bool isSafeComponentUtf8 (std::string_view name) noexcept;

    /** The folder's child of that name, or an empty File when the name is not
        one safe component.
    */
    static juce::File childOf (const juce::File& folder, const juce::String& name);

    /** True when the candidate lies strictly inside the folder, both by its
        path and, where they exist, by where its links lead.
    */
    static bool isInside (const juce::File& folder, const juce::File& candidate);

    /** The relative path joined to the folder, or an empty File when the path is
        absolute, holds an unsafe component, is longer than the bounds below,
        or leaves the folder.
    */
    static juce::File resolveInside (const juce::File& folder, const juce::String& relativePath);

    /** The longest relative path taken from outside, in bytes, and the most
        components it may have: far more than any honest archive or reply
        needs, and few enough that every check of a path stays quick.
    */
    static constexpr size_t maxPathBytes = 4096;
    static constexpr int maxPathComponents = 128;

private:
    SafeNames() = delete;
};

} // namespace platform
