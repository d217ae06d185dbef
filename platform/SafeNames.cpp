/*
 * Judges names and relative paths from outside before they are joined to a folder. isSafeComponent
 * and its byte twin test one component; childOf and resolveInside join only components that pass,
 * and resolveInside then asks isInside, which compares both the written paths and the real paths
 * that links lead to.
 */
#include "SafeNames.h"

#include <climits>
#include <cstdlib>

namespace platform
{

namespace
{
    // Where an existing path really leads; a path that does not exist yet is
    // judged by its nearest existing parent.
    juce::String realPathOf (const juce::File& file)
    {
        auto existing = file;
        juce::String rest;

        // With /a/b/new/f where only /a/b exists, rest becomes /new/f and realpath resolves /a/b;
        // the loop ends at the root, whose parent is itself.
        while (! existing.exists() && existing.getParentDirectory() != existing)
        {
            rest = "/" + existing.getFileName() + rest;
            existing = existing.getParentDirectory();
        }

        char buffer[PATH_MAX];

        if (::realpath (existing.getFullPathName().toRawUTF8(), buffer) == nullptr)
            return file.getFullPathName();

        return juce::String (juce::CharPointer_UTF8 (buffer)) + rest;
    }
}

bool SafeNames::isSafeComponent (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.getNumBytesAsUTF8() > 255)
        return false;

    for (auto c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;

    return true;
}

bool SafeNames::isSafeComponentUtf8 (std::string_view name) noexcept
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;

    // Bytes of multi-byte characters are all 0x80 or above: testing bytes
    // finds the same characters as testing the decoded text does.
    for (auto c : name)
        if (c == '/' || c == '\\' || (unsigned char) c < 0x20 || c == 0x7f)
            return false;

    return true;
}

juce::File SafeNames::childOf (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || ! isSafeComponent (name))
        return {};

    return folder.getChildFile (name);
}

bool SafeNames::isInside (const juce::File& folder, const juce::File& candidate)
{
    if (folder == juce::File() || ! candidate.isAChildOf (folder))
        return false;

    const auto realFolder = realPathOf (folder);
    const auto realCandidate = realPathOf (candidate);
    // The slash in the prefix keeps a sibling such as /data2 from passing for /data, and at least
    // one character must follow it.
    return realCandidate.startsWith (realFolder + "/") && realCandidate.length() > realFolder.length() + 1;
}

juce::File SafeNames::resolveInside (const juce::File& folder, const juce::String& relativePath)
{
    if (folder == juce::File() || relativePath.isEmpty() || relativePath.startsWithChar ('/')
         || relativePath.getNumBytesAsUTF8() > maxPathBytes)
        return {};

    auto result = folder;
    int components = 0;

    for (auto& part : juce::StringArray::fromTokens (relativePath, "/", {}))
    {
        if (part.isEmpty())
            continue;   // tolerate "a//b" and a final "/"

        // A ".." part is not a safe component, so no path climbs out by name; the count bounds a
        // path made of many tiny parts.
        if (! isSafeComponent (part) || ++components > maxPathComponents)
            return {};

        result = result.getChildFile (part);
    }

    // isInside also follows links, so a part that is a link leading out of the folder makes the
    // whole result empty.
    return result != folder && isInside (folder, result) ? result : juce::File();
}

} // namespace platform
