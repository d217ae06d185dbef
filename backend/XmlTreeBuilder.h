/*
    Builds the framework's XML tree from UTF-8 text with Debian's expat: the
    one reader of every document from outside (see SafeXml).

    Elements, attributes, text, comments, CDATA sections and the predefined
    and numeric character references give the tree that the program's
    callers were written for, the framework's own parser's for such a
    document: a run of text is one text element (left out when it is only
    white space), a CDATA section one of its own. Processing
    instructions are passed over. A document type declaration is read only
    when it declares nothing (no internal subset, no external one), so that
    no entity is ever expanded; any other, and text that is not well-formed
    UTF-8 XML, are refused and finish() gives nullptr.

    A document nested deeper than the builder's depth is refused too, before
    anything deeper is built, so that no tree it gives is too deep to free.
    It is SafeXml's bound unless a part of a document is read on its own.
    So is one whose tree would take more memory than its budget (see
    XmlTreeBudget), before it takes more; builders that read parts of one
    document share theirs.

    Feed it whole buffers, or a few large pieces: expat 2.5 reparses a token
    cut across many small pieces from its start each time (fixed only in
    later versions), which grows with the square of the token's length.

    One instance builds one document at a time, on one thread.
*/
#pragma once

#include "SafeXml.h"
#include "XmlTreeBudget.h"

#include <juce_core/juce_core.h>

#include <expat.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class XmlTreeBuilder
{
public:
    /** Refuses elements nested deeper than maxDepth, the root being at
        depth 1, and trees that would pass the budget: the one given, which
        must outlive the builder, or one of its own of SafeXml's bound.
    */
    explicit XmlTreeBuilder (int maxDepth = SafeXml::maxDepth, XmlTreeBudget* sharedBudget = nullptr);
    ~XmlTreeBuilder();

    /** Forgets what was read and starts a new document; a budget of the
        builder's own starts full again, a shared one stays as it is.
    */
    void reset();

    /** Reads the next piece of the document: a whole buffer, or a large
        part of one (see above). Once it is refused, the rest is ignored at
        no cost.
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
    bool spend (size_t bytes);
    void clearTree();
    void endText();
    juce::XmlElement* newTextElement() const;
    size_t textCost() const noexcept;
    const juce::Identifier& pooledName (const char* name);

    void onStartElement (const char* name, const char** attributes);
    void onEndElement();
    void onText (const char* data, int length);
    void onStartCdata();
    void onEndCdata();

    static XmlTreeBuilder* building (void* userData);
    static void XMLCALL startElement (void*, const XML_Char*, const XML_Char**);
    static void XMLCALL endElement (void*, const XML_Char*);
    static void XMLCALL characterData (void*, const XML_Char*, int);
    static void XMLCALL startCdata (void*);
    static void XMLCALL endCdata (void*);
    static void XMLCALL startDoctype (void*, const XML_Char*, const XML_Char*, const XML_Char*, int);

    XML_Parser parser = nullptr;
    const size_t maxDepth;

    std::unique_ptr<XmlTreeBudget> ownBudget;
    XmlTreeBudget* budget;
    size_t budgetInHand = 0;   // taken from the budget, not spent yet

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
