/*
    The one way this program reads XML that comes from outside: backend
    replies, the settings files and the remembered login.

    The bytes are decoded as the framework loads a text file (UTF-8, after
    its byte-order mark if it has one, or UTF-16 by its byte-order mark,
    whose surrogates count only as whole pairs) and read by expat through
    XmlReplyParser and XmlTreeBuilder into the framework's tree. Expat keeps
    its element stack on the heap, and the builder refuses a document nested
    deeper than maxDepth before it builds a tree too deep to free, one whose
    tree would take more memory than maxTreeBytes before it takes more, and
    any document type that could declare an entity. Text that is not whole,
    well-formed XML (cut short, inside a character too, or in another
    encoding) is refused like any malformed document.
*/
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class XmlTreeBudget;

class SafeXml
{
public:
    /** Far above anything the backend's replies or the settings files use. */
    static constexpr int maxDepth = 256;

    /** About what the tree of one document may take: a list of 300 000
        short products (32 MiB) takes about 200 MiB, a real catalogue a few
        megabytes. A reply of the REST client's largest size (64 MiB) made
        of tiny elements would take 1.3 GB; with this bound the program
        stays under 1 GiB whatever a reply holds.
    */
    static constexpr size_t maxTreeBytes = 384 * 1024 * 1024;

    /** The document's root element, or nullptr when the bytes are no XML
        document, too deep, or would not be read safely. Safe to call from
        any thread; a long reply is read on a few threads at once.
    */
    static std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size);

    /** The same, with the tree held to the budget given: once it is
        refused for that, budget.wasExceeded() says so.
    */
    static std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size, XmlTreeBudget& budget);

private:
    SafeXml() = delete;
};
