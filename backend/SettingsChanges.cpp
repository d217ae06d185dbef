#include "SettingsChanges.h"

namespace
{
    /** The node's index-th child of that type, or an invalid tree. */
    juce::ValueTree childOfType (const juce::ValueTree& node, const juce::Identifier& type, int index)
    {
        for (const auto& child : node)
            if (child.hasType (type) && index-- == 0)
                return child;

        return {};
    }

    int countChildrenOfType (const juce::ValueTree& node, const juce::Identifier& type)
    {
        int count = 0;

        for (const auto& child : node)
            if (child.hasType (type))
                ++count;

        return count;
    }
}

//==============================================================================
SettingsChanges SettingsChanges::between (const juce::ValueTree& before, const juce::ValueTree& after)
{
    jassert (before.getType() == after.getType());

    SettingsChanges changes;
    changes.compare (before, after, {});
    return changes;
}

SettingsChanges::Place SettingsChanges::placeOf (const juce::ValueTree& node)
{
    int index = 0;
    const auto parent = node.getParent();

    for (const auto& sibling : parent)
    {
        if (sibling == node)
            break;

        if (sibling.hasType (node.getType()))
            ++index;
    }

    return { node.getType(), index };
}

void SettingsChanges::compare (const juce::ValueTree& before, const juce::ValueTree& after, const Path& path)
{
    // In the order the properties stand in `after`, which is the order in
    // which new ones are added to the file.
    for (int i = 0; i < after.getNumProperties(); ++i)
    {
        const auto name = after.getPropertyName (i);

        if (! before.hasProperty (name) || before[name].toString() != after[name].toString())
            steps.push_back ({ Step::Kind::setProperty, path, name, after[name] });
    }

    for (int i = 0; i < before.getNumProperties(); ++i)
        if (! after.hasProperty (before.getPropertyName (i)))
            steps.push_back ({ Step::Kind::removeProperty, path, before.getPropertyName (i), {} });

    for (const auto& child : after)
    {
        auto childPath = path;
        childPath.push_back (placeOf (child));

        const auto previous = childOfType (before, child.getType(), childPath.back().index);

        if (previous.isValid())
            compare (previous, child, childPath);
        else
            add (child, childPath);
    }

    // The last first, so that removing one does not move the place of
    // another of its type that goes too.
    for (int i = before.getNumChildren(); --i >= 0;)
    {
        const auto child = before.getChild (i);
        const auto place = placeOf (child);

        if (place.index >= countChildrenOfType (after, place.type))
        {
            auto childPath = path;
            childPath.push_back (place);
            steps.push_back ({ Step::Kind::removeNode, childPath, {}, {} });
        }
    }
}

void SettingsChanges::add (const juce::ValueTree& node, const Path& path)
{
    steps.push_back ({ Step::Kind::addNode, path, {}, {} });

    for (int i = 0; i < node.getNumProperties(); ++i)
        steps.push_back ({ Step::Kind::setProperty, path, node.getPropertyName (i), node[node.getPropertyName (i)] });

    for (const auto& child : node)
    {
        auto childPath = path;
        childPath.push_back (placeOf (child));
        add (child, childPath);
    }
}

//==============================================================================
juce::ValueTree SettingsChanges::find (juce::ValueTree tree, const Path& path)
{
    for (const auto& place : path)
        tree = childOfType (tree, place.type, place.index);

    return tree;
}

juce::ValueTree SettingsChanges::findOrCreate (juce::ValueTree tree, const Path& path, bool& created)
{
    for (const auto& place : path)
    {
        while (countChildrenOfType (tree, place.type) <= place.index)
        {
            tree.appendChild (juce::ValueTree (place.type), nullptr);
            created = true;
        }

        tree = childOfType (tree, place.type, place.index);
    }

    return tree;
}

bool SettingsChanges::apply (const Step& step, juce::ValueTree& tree)
{
    bool created = false;

    switch (step.kind)
    {
        case Step::Kind::addNode:
            findOrCreate (tree, step.path, created);
            return created;

        case Step::Kind::removeNode:
        {
            auto node = find (tree, step.path);

            if (! node.isValid())
                return false;

            node.getParent().removeChild (node, nullptr);
            return true;
        }

        case Step::Kind::setProperty:
        {
            auto node = findOrCreate (tree, step.path, created);

            if (node.hasProperty (step.property) && node[step.property].toString() == step.value.toString())
                return created;

            node.setProperty (step.property, step.value, nullptr);
            return true;
        }

        case Step::Kind::removeProperty:
        {
            auto node = find (tree, step.path);

            if (! node.hasProperty (step.property))
                return false;

            node.removeProperty (step.property, nullptr);
            return true;
        }
    }

    return false;
}

bool SettingsChanges::applyTo (juce::ValueTree& tree) const
{
    bool changed = false;

    for (const auto& step : steps)
        changed = apply (step, tree) || changed;

    return changed;
}
