/*
    Reads UTF-8 XML into the framework's tree with expat (XmlTreeBuilder),
    in a fraction of the framework's time for a long list. SafeXml hands it
    every document from outside.

    A product list is a megabyte or more of small elements, and building its
    tens of thousands of elements is most of a catalogue refresh. The
    longest list near the root is cut between its items into a few slices
    that are built on threads of their own and joined in order. Every slice
    is checked as well-formed on its own, and so the whole document is: the
    joined tree is the one a single pass gives. Each slice is fed to expat
    as one whole buffer (see XmlTreeBuilder).

    A document that is not a plain UTF-8 XML document (see XmlTreeBuilder),
    is nested deeper than SafeXml's bound, or whose tree would take more
    memory than its budget, is refused. The slices share the one budget.
*/
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class XmlTreeBudget;

class XmlReplyParser
{
public:
    /** The document's root element, read on at most `maxThreads` threads,
        this one included; nullptr when the document is refused.
    */
    static std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size, int maxThreads = 4);

    /** The same, with the tree held to the budget given: once it is
        refused for that, budget.wasExceeded() says so.
    */
    static std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size, XmlTreeBudget& budget, int maxThreads = 4);

private:
    XmlReplyParser() = delete;
};
