/*
    The memory that the framework's tree of one document may take, shared by
    the XmlTreeBuilders that read parts of it on several threads at once.

    A reply is held to 64 MiB of text, but the tree of the same bytes can
    take twenty times as much: a list of tiny elements costs an element,
    a text element, an attribute and a string for every eight bytes. What
    the builders build is counted against this budget as they build it, and
    a document that would pass it is refused before it has taken more.
*/
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

class XmlTreeBudget
{
public:
    explicit XmlTreeBudget (size_t bytes) noexcept;

    /** What the budget was made with. */
    size_t getSize() const noexcept             { return size; }

    /** Takes up to `bytes` of what is left, and says how much it took.
        Safe to call from any thread.
    */
    size_t take (size_t bytes) noexcept;

    /** Notes that a builder needed more than was left. */
    void markExceeded() noexcept                { exceeded = true; }

    /** True once some builder needed more than was left. */
    bool wasExceeded() const noexcept           { return exceeded; }

    /** About what the framework's tree takes on the heap of a 64-bit
        system, in the allocator's chunks: an element, an attribute, and a
        string of this many bytes.
    */
    static constexpr size_t elementCost = 48;
    static constexpr size_t attributeCost = 32;
    static size_t stringCost (size_t numBytes) noexcept;

private:
    const size_t size;
    std::atomic<size_t> left;
    std::atomic<bool> exceeded { false };

    JUCE_DECLARE_NON_COPYABLE (XmlTreeBudget)
};
