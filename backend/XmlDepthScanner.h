/*
    Tells, without recursing, whether the framework's XML parser can read a
    text without recursing deeper than a given number of element levels.

    juce::XmlDocument reads an element's children by calling itself, one
    level per element level, and the tree it gives is freed the same way: a
    text nested a hundred thousand levels deep overflows the stack. It
    recurses through entities too: a name between '&' and ';' that starts
    with '<' is read as elements, and the entities of a document type may
    expand into themselves without end.

    The scanner walks the text the way that parser does, step for step (white
    space, comments, processing instructions, attributes, CDATA sections,
    text and entities, and the parser's errors, after most of which it reads
    on), counting levels where the parser would build elements. A document
    with a document type that refers to any entity but the predefined and
    numeric ones is refused: there is no telling how far it expands. So is
    a text on which the parser would step past the end of its input, and
    one on which it would never end (text right after a processing
    instruction inside an element sends it round the same turn for ever).
*/
#pragma once

#include <juce_core/juce_core.h>

class XmlDepthScanner
{
public:
    /** True when juce::parseXML on this text ends, within its input, with
        at most maxDepth nested elements (the root being at depth 1). A text
        that the parser refuses without going deep is safe, and passes.
    */
    static bool isSafeToParse (const juce::String& text, int maxDepth);

private:
    using Pointer = juce::String::CharPointerType;

    enum class ElementStart { none, withoutChildren, withChildren };
    enum class ChildStep { more, element, end };

    XmlDepthScanner (Pointer text, int maxDepth);

    bool scanDocument();
    bool readElement (int depth);
    ElementStart readElementStart (int depth);
    ChildStep readChildStep (int parentDepth);
    bool readText (int parentDepth);
    void readQuotedString();
    juce::String readEntity();
    void readCharacterReference();
    bool parseHeader();
    bool parseDocumentType();
    void skipNextWhiteSpace();
    juce::juce_wchar readNextChar() noexcept;

    Pointer input;
    const int maxDepth;
    bool outOfData = false;
    bool hasDocumentType = false;
    bool insideEntity = false;
    bool refused = false;

    JUCE_DECLARE_NON_COPYABLE (XmlDepthScanner)
};
