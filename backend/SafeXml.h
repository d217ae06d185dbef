/*
    The one way this program parses XML that comes from outside: backend
    replies, the settings files and the remembered login.

    The framework's parser recurses once per element level, and so does
    freeing the tree it gives: a document nested deep enough overflows the
    stack, and a few odd ones (a self-referring entity, text after a
    processing instruction) never end. A document deeper than maxDepth, or
    one the parser would not come back from, is refused before the parser
    sees it, like any malformed document. No format of the program comes
    near that depth; XmlTreeBuilder holds to the same bound.
*/
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class SafeXml
{
public:
    /** Far above anything the backend's replies or the settings files use. */
    static constexpr int maxDepth = 256;

    /** The document's root element as juce::parseXML gives it, or nullptr
        when the text is no XML, too deep, or would not be read safely.
    */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

    /** As parse(), for bytes read from a file, decoded as the framework
        loads a file: UTF-8, after its byte-order mark if it has one, or
        UTF-16 by its byte-order mark. Nullptr too when UTF-8 bytes are not
        whole, valid text (a character cut short, a stray byte, a NUL).
    */
    static std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size);

private:
    SafeXml() = delete;
};
