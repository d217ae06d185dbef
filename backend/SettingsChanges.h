/*
    What one copy of the program changed in a settings tree since it last
    read or wrote the tree's file, so that a save can put just that onto the
    file as it stands then: users of the shared folder run copies of their
    own, and another copy may have saved its changes into the file meanwhile.
    What this copy did not change stays as the file holds it.

    A node is known by its type and its place among the siblings of that
    type (the settings files hold one node per type, but keep whatever else
    they hold). Values are compared as the file holds them, as text: a flag
    set to true is no change of a "1" read from the file.
*/
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

class SettingsChanges
{
public:
    /** What turns `before` into `after`: properties set, added and removed,
        nodes added and removed. Both are trees of the same type.
    */
    static SettingsChanges between (const juce::ValueTree& before, const juce::ValueTree& after);

    bool isEmpty() const noexcept     { return steps.empty(); }

    /** Makes the same changes in the tree, creating the nodes they lie in
        where it lacks them. True when the tree changed: a change it holds
        already changes nothing. The tree's listeners are told as for any
        change, on the calling thread.
    */
    bool applyTo (juce::ValueTree& tree) const;

private:
    struct Place
    {
        juce::Identifier type;
        int index;   // among the node's siblings of that type
    };

    using Path = std::vector<Place>;

    struct Step
    {
        enum class Kind { addNode, removeNode, setProperty, removeProperty };

        Kind kind;
        Path path;
        juce::Identifier property;
        juce::var value;
    };

    void compare (const juce::ValueTree& before, const juce::ValueTree& after, const Path& path);
    void add (const juce::ValueTree& node, const Path& path);

    static Place placeOf (const juce::ValueTree& node);
    static juce::ValueTree find (juce::ValueTree tree, const Path& path);
    static juce::ValueTree findOrCreate (juce::ValueTree tree, const Path& path, bool& created);
    static bool apply (const Step& step, juce::ValueTree& tree);

    std::vector<Step> steps;
};
