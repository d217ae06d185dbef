/*
 * Turns each set property into the path of node types from the root down to it, kept once each,
 * and later copies those properties from one tree onto another. copy() applies each record through
 * copyOne(), which finds nodes by the first child of each type.
 */
#include "SettingsChanges.h"

#include <algorithm>

//==============================================================================
void SettingsChanges::record (const juce::ValueTree& root, const juce::ValueTree& node, const juce::Identifier& property)
{
    Path path;

    // Walks up from the node to the root, putting each type in front. A node outside root reaches
    // an invalid parent and records nothing.
    for (auto n = node; n != root; n = n.getParent())
    {
        if (! n.isValid())
            return;

        path.insert (path.begin(), n.getType());
    }

    Change change { std::move (path), property };

    // A property set again keeps its first place.
    if (std::find (changes.begin(), changes.end(), change) == changes.end())
        changes.push_back (std::move (change));
}

//==============================================================================
juce::ValueTree SettingsChanges::find (juce::ValueTree tree, const Path& path)
{
    for (const auto& type : path)
        tree = tree.getChildWithName (type);

    return tree;
}

juce::ValueTree SettingsChanges::findOrCreate (juce::ValueTree tree, const Path& path)
{
    for (const auto& type : path)
        tree = tree.getOrCreateChildWithName (type, nullptr);

    return tree;
}

bool SettingsChanges::copyOne (const Change& change, const juce::ValueTree& from, juce::ValueTree& onto)
{
    const auto source = find (from, change.path);

    if (! source.hasProperty (change.property))
    {
        auto target = find (onto, change.path);

        if (! target.hasProperty (change.property))
            return false;

        target.removeProperty (change.property, nullptr);
        return true;
    }

    const auto& value = source[change.property];
    auto target = findOrCreate (onto, change.path);

    // Compared as text, so true and "1" are equal and nothing is written.
    if (target.hasProperty (change.property) && target[change.property].toString() == value.toString())
        return false;

    target.setProperty (change.property, value, nullptr);
    return true;
}

bool SettingsChanges::copy (const juce::ValueTree& from, juce::ValueTree& onto) const
{
    bool changed = false;

    // copyOne comes first so that no change is skipped once onto has changed.
    for (const auto& change : changes)
        changed = copyOne (change, from, onto) || changed;

    return changed;
}
