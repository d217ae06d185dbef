#include "XmlTreeBuilder.h"

#include <algorithm>
#include <cstring>
#include <new>

XmlTreeBuilder::XmlTreeBuilder (int depthLimit, XmlTreeBudget* sharedBudget)
    : maxDepth ((size_t) std::max (1, depthLimit)),
      budget (sharedBudget),
      emptyText (juce::XmlElement::createTextElement ({})),
      textAttribute (emptyText->getAttributeName (0))
{
    reset();
}

XmlTreeBuilder::~XmlTreeBuilder()
{
    clearTree();

    if (parser != nullptr)
        XML_ParserFree (parser);
}

void XmlTreeBuilder::reset()
{
    // The bytes are read as UTF-8 whatever the declaration says: UTF-16 is
    // decoded by its mark before it comes here (see SafeXml), and text in
    // any other encoding is refused.
    if (parser == nullptr)
        parser = XML_ParserCreate ("UTF-8");
    else
        XML_ParserReset (parser, "UTF-8");

    if (parser == nullptr)
        throw std::bad_alloc();

    // A reset parser has no handlers left.
    XML_SetUserData (parser, this);
    XML_SetElementHandler (parser, startElement, endElement);
    XML_SetCharacterDataHandler (parser, characterData);
    XML_SetCdataSectionHandler (parser, startCdata, endCdata);
    XML_SetStartDoctypeDeclHandler (parser, startDoctype);

    if (ownBudget != nullptr || budget == nullptr)
    {
        ownBudget = std::make_unique<XmlTreeBudget> (SafeXml::maxTreeBytes);
        budget = ownBudget.get();
        budgetInHand = 0;
    }

    clearTree();
    refused = false;
    ended = false;
}

void XmlTreeBuilder::feed (const char* data, size_t size)
{
    // Expat takes at most INT_MAX bytes a call.
    constexpr size_t largestPiece = 1 << 30;

    while (! refused && ! ended && size > 0)
    {
        const auto piece = std::min (size, largestPiece);

        if (XML_Parse (parser, data, (int) piece, XML_FALSE) != XML_STATUS_OK)
            refuse();

        data += piece;
        size -= piece;
    }
}

juce::XmlElement* XmlTreeBuilder::getEmptyOpenElement() const noexcept
{
    if (refused || openElements.empty() || children.size() != openElements.back().firstChild || ! text.empty())
        return nullptr;

    return openElements.back().element;
}

std::unique_ptr<juce::XmlElement> XmlTreeBuilder::finish()
{
    if (! refused && ! ended && XML_Parse (parser, nullptr, 0, XML_TRUE) != XML_STATUS_OK)
        refuse();

    ended = true;

    if (refused || root == nullptr)
    {
        clearTree();
        return {};
    }

    return std::move (root);
}

//==============================================================================
void XmlTreeBuilder::refuse()
{
    // From inside a handler this ends the parse once the handler returns;
    // after a failed parse it changes nothing.
    if (! refused)
        XML_StopParser (parser, XML_FALSE);

    refused = true;
    clearTree();
}

/* The budget is taken in pieces, so that builders sharing one seldom meet
   at it; what one holds unspent is at most a piece.
*/
bool XmlTreeBuilder::spend (size_t bytes)
{
    constexpr size_t piece = 64 * 1024;

    if (budgetInHand < bytes)
        budgetInHand += budget->take (std::max (piece, bytes - budgetInHand));

    if (budgetInHand < bytes)
    {
        budget->markExceeded();
        refuse();
        return false;
    }

    budgetInHand -= bytes;
    return true;
}

void XmlTreeBuilder::clearTree()
{
    for (auto* element : children)
        delete element;

    for (auto& open : openElements)
        delete open.element;

    children.clear();
    openElements.clear();
    root.reset();
    text.clear();
    textHasContent = false;
    inCdata = false;
}

/* A run of text becomes one text element, whitespace included, unless it is
   nothing but whitespace; comments inside it do not split it.
*/
void XmlTreeBuilder::endText()
{
    if (textHasContent && spend (textCost()))
        children.push_back (newTextElement());

    text.clear();
    textHasContent = false;
}

/* The framework's createTextElement() looks the attribute's name up in the
   name pool, behind its lock, for every text element: on several threads
   at once they would mostly wait for each other. A copy of an empty text
   element has the same name without the lookup.
*/
juce::XmlElement* XmlTreeBuilder::newTextElement() const
{
    auto* element = new juce::XmlElement (*emptyText);
    element->setAttribute (textAttribute, juce::String::fromUTF8 (text.data(), (int) text.size()));
    return element;
}

size_t XmlTreeBuilder::textCost() const noexcept
{
    return XmlTreeBudget::elementCost + XmlTreeBudget::attributeCost + XmlTreeBudget::stringCost (text.size());
}

/* The framework pools every tag and attribute name behind one lock; here a
   name is looked up there once per builder, not once per element.
*/
const juce::Identifier& XmlTreeBuilder::pooledName (const char* name)
{
    auto found = names.find (name);

    if (found == names.end())
        found = names.emplace (name, juce::Identifier (juce::String::fromUTF8 (name))).first;

    return found->second;
}

//==============================================================================
void XmlTreeBuilder::onStartElement (const char* name, const char** attributes)
{
    if (openElements.size() >= maxDepth)
        return refuse();

    endText();

    auto cost = XmlTreeBudget::elementCost;

    for (auto** a = attributes; a[0] != nullptr; a += 2)
        cost += XmlTreeBudget::attributeCost + XmlTreeBudget::stringCost (std::strlen (a[1]));

    if (refused || ! spend (cost))
        return;

    auto* element = new juce::XmlElement (pooledName (name));

    for (auto** a = attributes; a[0] != nullptr; a += 2)
        element->setAttribute (pooledName (a[0]), juce::String::fromUTF8 (a[1]));

    openElements.push_back ({ element, children.size() });
}

void XmlTreeBuilder::onEndElement()
{
    endText();

    if (refused)
        return;

    const auto open = openElements.back();
    openElements.pop_back();

    for (auto i = children.size(); i > open.firstChild; --i)
        open.element->prependChildElement (children[i - 1]);

    children.resize (open.firstChild);

    if (openElements.empty())
        root.reset (open.element);
    else
        children.push_back (open.element);
}

void XmlTreeBuilder::onText (const char* data, int length)
{
    // Expat reports no text outside the root; this is only a guard.
    if (openElements.empty())
        return;

    text.append (data, (size_t) length);

    const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };

    if (! inCdata && ! textHasContent)
        textHasContent = ! std::all_of (data, data + length, isSpace);
}

// A CDATA section is a text element of its own, kept even when empty.
void XmlTreeBuilder::onStartCdata()
{
    endText();
    inCdata = true;
}

void XmlTreeBuilder::onEndCdata()
{
    if (! spend (textCost()))
        return;

    children.push_back (newTextElement());
    text.clear();
    inCdata = false;
}

//==============================================================================
/* Expat may still call a handler after parsing was stopped from one (the
   end of an empty element tag whose start was refused): such calls are
   ignored.
*/
XmlTreeBuilder* XmlTreeBuilder::building (void* userData)
{
    auto* b = static_cast<XmlTreeBuilder*> (userData);
    return b->refused ? nullptr : b;
}

void XMLCALL XmlTreeBuilder::startElement (void* u, const XML_Char* name, const XML_Char** attributes)
{
    if (auto* b = building (u))
        b->onStartElement (name, attributes);
}

void XMLCALL XmlTreeBuilder::endElement (void* u, const XML_Char*)
{
    if (auto* b = building (u))
        b->onEndElement();
}

void XMLCALL XmlTreeBuilder::characterData (void* u, const XML_Char* data, int length)
{
    if (auto* b = building (u))
        b->onText (data, length);
}

void XMLCALL XmlTreeBuilder::startCdata (void* u)
{
    if (auto* b = building (u))
        b->onStartCdata();
}

void XMLCALL XmlTreeBuilder::endCdata (void* u)
{
    if (auto* b = building (u))
        b->onEndCdata();
}

/* Called before anything the declaration holds is read. Entities are
   declared inside it, in its internal or external subset, and expanded
   without bound: a declaration that can hold any is refused.
*/
void XMLCALL XmlTreeBuilder::startDoctype (void* u, const XML_Char*, const XML_Char* systemId, const XML_Char* publicId,
                                           int hasInternalSubset)
{
    if (auto* b = building (u); b != nullptr && (systemId != nullptr || publicId != nullptr || hasInternalSubset != 0))
        b->refuse();
}
