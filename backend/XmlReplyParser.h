/*
    Reads a backend reply as XML into the framework's tree, the way
    juce::parseXML would, in a fraction of its time for a long list.

    A product list is a megabyte or more of small elements, and building its
    tens of thousands of elements is most of a catalogue refresh. The reply
    is read with expat (XmlTreeBuilder), and the longest list near its root
    is cut between its items into a few slices that are built on threads of
    their own and joined in order. Every slice is checked as well-formed on
    its own, and so the whole reply is: the joined tree is the one a single
    pass gives.

    A reply that is not a plain UTF-8 XML document (see XmlTreeBuilder) is
    refused, and its caller parses it with the framework through SafeXml.
    So is a reply nested deeper than SafeXml's bound, which SafeXml then
    refuses too.
*/
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class XmlReplyParser
{
public:
    /** The reply's root element, read on at most `maxThreads` threads, this
        one included; nullptr when the reply is refused.
    */
    static std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size, int maxThreads = 4);

private:
    XmlReplyParser() = delete;
};
