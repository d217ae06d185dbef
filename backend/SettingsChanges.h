/*
    The values one copy of the program set in a settings tree since they
    last went into the tree's file, so that a save can put just those onto
    the file as it stands then: users of the shared folder run copies of
    their own, and another copy may have saved into the file meanwhile.

    A value this copy never set stays as the file holds it. One it set goes
    in as this copy's tree holds it at the save, even when that is what the
    file held when this copy read it: set to something else and back while
    another copy saved, it is still what this copy's user chose and sees.

    A node is known by its type. The program's files hold one node of each
    type, and the first of a type is the one read and written, whatever
    else the file holds and in whatever order.
*/
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

class SettingsChanges
{
public:
    /** Notes that the property of `node` was set. `node` is `root` or lies
        inside it; a node elsewhere is no concern of this record.
    */
    void record (const juce::ValueTree& root, const juce::ValueTree& node, const juce::Identifier& property);

    void clear() noexcept                     { changes.clear(); }
    bool isEmpty() const noexcept             { return changes.empty(); }

    /** Gives each noted property of `onto` the value it has in `from`, a
        tree of the same type, creating the nodes it lies in where `onto`
        lacks them; a property that `from` lacks is removed. Values are
        compared as the file holds them, as text: a flag set to true is no
        change of a "1". True when `onto` changed.
    */
    bool copy (const juce::ValueTree& from, juce::ValueTree& onto) const;

private:
    using Path = std::vector<juce::Identifier>;   // node types, from below the root down

    struct Change
    {
        Path path;
        juce::Identifier property;

        bool operator== (const Change& other) const   { return path == other.path && property == other.property; }
    };

    static juce::ValueTree find (juce::ValueTree tree, const Path& path);
    static juce::ValueTree findOrCreate (juce::ValueTree tree, const Path& path);
    static bool copyOne (const Change& change, const juce::ValueTree& from, juce::ValueTree& onto);

    // In the order first set, which is the order in which properties new
    // to the file are added to it.
    std::vector<Change> changes;
};
