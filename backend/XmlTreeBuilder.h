/*
    Builds the framework's XML tree from UTF-8 text with Debian's expat, fed
    in pieces.

    The tree is the one juce::parseXML gives for the same text. That holds
    for plain documents: elements, attributes, text, comments, CDATA
    sections and the predefined and numeric character references. Anything
    else is refused and finish() gives nullptr: a document type declaration
    (its entities are the framework's to expand), a processing instruction
    inside the root, a line break or tab inside a start tag with attributes
    (expat turns them into spaces in values, the framework keeps them), a
    carriage return inside a CDATA section (expat makes line ends of them,
    the framework keeps them), a character reference with more than 8 hex
    or 12 decimal digits (the framework reads no further and takes what the
    digits so far give), a tag or attribute name with characters outside
    ASCII (the framework's names depend on the locale), and text that is
    not well-formed UTF-8 XML. The caller then parses with the framework
    (through SafeXml).

    A document nested deeper than the builder's depth is refused too, before
    anything deeper is built, so that no tree it gives is too deep to free.
    It is SafeXml's bound unless a part of a document is read on its own.

    One instance builds one document at a time, on one thread.
*/
#pragma once

#include "SafeXml.h"

#include <juce_core/juce_core.h>

#include <expat.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class XmlTreeBuilder
{
public:
    /** Refuses elements nested deeper than maxDepth, the root being at depth 1. */
    explicit XmlTreeBuilder (int maxDepth = SafeXml::maxDepth);
    ~XmlTreeBuilder();

    /** Forgets what was read and starts a new document. */
    void reset();

    /** Reads the next piece of the document. Once it is refused, the rest
        is ignored at no cost.
    */
    void feed (const char* data, size_t size);

    /** The innermost element open at this point, when nothing has been read
        inside it yet; otherwise nullptr. It stays owned by the tree, and
        lives as long as the tree finish() hands over.
    */
    juce::XmlElement* getEmptyOpenElement() const noexcept;

    /** Ends the document and hands over its root element, or nullptr when
        the document was refused or is incomplete.
    */
    std::unique_ptr<juce::XmlElement> finish();

private:
    struct OpenElement
    {
        juce::XmlElement* element;   // owned until it is closed
        size_t firstChild;           // where its children start in `children`
    };

    void refuse();
    void clearTree();
    void endText();
    juce::XmlElement* newTextElement() const;
    const juce::Identifier& pooledName (const char* name);
    std::string_view getEventBytes() const;
    bool isStartTagReadAlike() const;
    bool isCharacterDataReadAlike (const char* data, int length) const;

    void onStartElement (const char* name, const char** attributes);
    void onEndElement();
    void onText (const char* data, int length);
    void onStartCdata();
    void onEndCdata();
    void onProcessingInstruction();

    static XmlTreeBuilder* building (void* userData);
    static void XMLCALL startElement (void*, const XML_Char*, const XML_Char**);
    static void XMLCALL endElement (void*, const XML_Char*);
    static void XMLCALL characterData (void*, const XML_Char*, int);
    static void XMLCALL startCdata (void*);
    static void XMLCALL endCdata (void*);
    static void XMLCALL processingInstruction (void*, const XML_Char*, const XML_Char*);
    static void XMLCALL startDoctype (void*, const XML_Char*, const XML_Char*, const XML_Char*, int);

    XML_Parser parser = nullptr;
    const size_t maxDepth;

    // The framework's elements keep their children in a singly linked list
    // whose append walks the whole list: a list of 2 000 items would cost
    // 2 million steps. The children of every open element wait here instead
    // and are linked in once, last first, when their element closes.
    std::vector<OpenElement> openElements;
    std::vector<juce::XmlElement*> children;   // owned until linked into their element

    std::unique_ptr<juce::XmlElement> root;
    std::string text;
    bool textHasContent = false, inCdata = false, refused = false, ended = false;

    std::unordered_map<std::string, juce::Identifier> names;
    const std::unique_ptr<const juce::XmlElement> emptyText;
    const juce::Identifier textAttribute;

    JUCE_DECLARE_NON_COPYABLE (XmlTreeBuilder)
};
