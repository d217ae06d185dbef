/*
    The one way this program reads XML that comes from outside: backend
    replies, the settings files and the remembered login.

    The bytes are decoded as the framework loads a text file (UTF-8, after
    its byte-order mark if it has one, or UTF-16 by its byte-order mark) and
    read by expat through XmlReplyParser and XmlTreeBuilder into the
    framework's tree. Expat keeps its element stack on the heap, and the
    builder refuses a document nested deeper than maxDepth before it builds
    a tree too deep to free, and any document type that could declare an
    entity. Text that is not whole, well-formed XML (cut short, inside a
    character too, or in another encoding) is refused like any malformed
    document.
*/
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class SafeXml
{
public:
    /** Far above anything the backend's replies or the settings files use. */
    static constexpr int maxDepth = 256;

    /** The document's root element, or nullptr when the bytes are no XML
        document, too deep, or would not be read safely. Safe to call from
        any thread; a long reply is read on a few threads at once.
    */
    static std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size);

private:
    SafeXml() = delete;
};
