#include "XmlDepthScanner.h"

#include <cstring>

/*  Each step below repeats what juce_XmlDocument.cpp (JUCE 7.0.5) does at
    the same point, so that the input moves exactly as the parser's would;
    only the building of elements is left out. Where the parser recurses,
    this counts.
*/
namespace
{
    // The parser's characters of a tag or attribute name.
    bool isIdentifierChar (juce::juce_wchar c) noexcept
    {
        static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

        if ((int) c < (int) juce::numElementsInArray (legalChars) * 32)
            return (legalChars[c >> 5] & (juce::uint32) (1 << (c & 31))) != 0;

        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    juce::String::CharPointerType findEndOfToken (juce::String::CharPointerType p) noexcept
    {
        while (isIdentifierChar (*p))
            ++p;

        return p;
    }
}

//==============================================================================
bool XmlDepthScanner::isSafeToParse (const juce::String& text, int maxDepth)
{
    return XmlDepthScanner (text.getCharPointer(), maxDepth).scanDocument();
}

XmlDepthScanner::XmlDepthScanner (Pointer text, int depthLimit)
    : input (text), maxDepth (depthLimit)
{
}

bool XmlDepthScanner::scanDocument()
{
    if (input.isEmpty() || ! parseHeader() || ! parseDocumentType())
        return true;   // given up by the parser before any element

    readElement (1);
    return ! refused;
}

juce::juce_wchar XmlDepthScanner::readNextChar() noexcept
{
    auto c = input.getAndAdvance();

    if (c == 0)
    {
        outOfData = true;
        --input;
    }

    return c;
}

//==============================================================================
/* The parser's readNextElement with everything below it. It recurses once
   per level through readChildElements; here `open` counts the elements
   whose children are being read. True when the parser would give an
   element.
*/
bool XmlDepthScanner::readElement (int depth)
{
    int open = 0;

    for (;;)
    {
        const auto start = readElementStart (depth + open);

        if (refused)
            return false;

        if (start == ElementStart::withChildren)
        {
            ++open;
        }
        else if (start == ElementStart::none)
        {
            // No element: the enclosing element's children end there, and
            // that element goes to its parent, whose children go on.
            if (open == 0)
                return false;

            if (--open == 0)
                return true;
        }
        else if (open == 0)
        {
            return true;
        }

        for (;;)
        {
            const auto before = input;
            const auto step = readChildStep (depth + open - 1);

            if (refused)
                return false;

            if (step == ChildStep::element)
                break;

            if (step == ChildStep::end && --open == 0)
                return true;

            // Text right after a processing instruction: the parser rolls
            // back to the instruction, reads no text there and starts the
            // same turn again, for ever.
            if (step == ChildStep::more && input == before)
            {
                refused = true;
                return false;
            }
        }
    }
}

/* Up to the end of the start tag. The parser makes the element as soon as
   it has its name, so that is where the depth is checked.
*/
XmlDepthScanner::ElementStart XmlDepthScanner::readElementStart (int depth)
{
    skipNextWhiteSpace();

    if (outOfData || *input != '<')
        return ElementStart::none;

    ++input;
    auto endOfToken = findEndOfToken (input);

    if (endOfToken == input)
    {
        skipNextWhiteSpace();
        endOfToken = findEndOfToken (input);

        if (endOfToken == input)
            return ElementStart::none;   // "tag name missing"
    }

    if (depth > maxDepth)
    {
        refused = true;
        return ElementStart::none;
    }

    input = endOfToken;

    for (;;)
    {
        skipNextWhiteSpace();
        const auto c = *input;

        if (c == '/' && input[1] == '>')
        {
            input += 2;
            return ElementStart::withoutChildren;
        }

        if (c == '>')
        {
            ++input;
            return ElementStart::withChildren;
        }

        if (! isIdentifierChar (c))
            return ElementStart::withoutChildren;   // an illegal character, or the end: the element ends here

        input = findEndOfToken (input);
        skipNextWhiteSpace();

        if (readNextChar() != '=')
            return ElementStart::withoutChildren;   // "expected '='"

        skipNextWhiteSpace();

        if (*input != '"' && *input != '\'')
            return ElementStart::withoutChildren;   // an unquoted value ends the element

        readQuotedString();

        if (refused)
            return ElementStart::none;
    }
}

/* One turn of the parser's readChildElements loop. */
XmlDepthScanner::ChildStep XmlDepthScanner::readChildStep (int parentDepth)
{
    const auto beforeWhiteSpace = input;
    skipNextWhiteSpace();

    if (outOfData)
        return ChildStep::end;

    if (*input == '<')
    {
        if (input[1] == '/')
        {
            const auto closeTag = input.indexOf ((juce::juce_wchar) '>');

            if (closeTag >= 0)
                input += closeTag + 1;

            return ChildStep::end;
        }

        if (input[1] == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
        {
            input += 9;

            for (;;)
            {
                const auto c = *input;

                if (c == 0)
                {
                    outOfData = true;
                    break;
                }

                if (c == ']' && input[1] == ']' && input[2] == '>')
                {
                    input += 3;
                    break;
                }

                ++input;
            }

            return ChildStep::more;
        }

        return ChildStep::element;
    }

    input = beforeWhiteSpace;
    return readText (parentDepth) ? ChildStep::more : ChildStep::end;
}

/* A run of text; false where the parser leaves readChildElements from
   inside it. An entity whose text starts with '<' is read as elements,
   children of the element around it.
*/
bool XmlDepthScanner::readText (int parentDepth)
{
    for (;;)
    {
        const auto c = *input;

        if (c == '<')
        {
            if (input[1] == '!' && input[2] == '-' && input[3] == '-')
            {
                input += 4;
                const auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                if (closeComment < 0)
                {
                    outOfData = true;
                    return false;
                }

                input += closeComment + 3;
                continue;
            }

            return true;
        }

        if (c == 0)
        {
            outOfData = true;
            return false;
        }

        if (c == '&')
        {
            const auto entity = readEntity();

            if (refused)
                return false;

            if (entity.startsWithChar ('<') && entity[1] != 0)
            {
                // An entity's text holds no ';', so no entity inside it can
                // expand again; should one, its depth would be unknown.
                if (insideEntity)
                {
                    refused = true;
                    return false;
                }

                const auto oldInput = input;
                const auto oldOutOfData = outOfData;
                input = entity.getCharPointer();
                outOfData = false;
                insideEntity = true;

                while (readElement (parentDepth + 1))
                {
                }

                insideEntity = false;

                if (refused)
                    return false;

                input = oldInput;
                outOfData = oldOutOfData;
            }

            continue;
        }

        for (;; ++input)
        {
            auto next = *input;

            if (next == '\r')
            {
                next = '\n';

                if (input[1] == '\n')
                    continue;
            }

            if (next == '<' || next == '&')
                break;

            if (next == 0)
            {
                outOfData = true;
                return false;
            }
        }
    }
}

void XmlDepthScanner::readQuotedString()
{
    const auto quote = readNextChar();

    while (! outOfData)
    {
        const auto c = readNextChar();

        if (c == quote)
            break;

        --input;

        if (c == '&')
        {
            readEntity();

            if (refused)
                return;

            continue;
        }

        for (;;)
        {
            const auto character = *input;

            if (character == quote)
            {
                ++input;
                return;
            }

            if (character == '&')
                break;

            if (character == 0)
            {
                outOfData = true;
                break;
            }

            ++input;
        }
    }
}

/* Steps over an entity as the parser does. Gives the text the parser would
   read in its place only where that can be more than one character: the
   name of an entity it does not know.
*/
juce::String XmlDepthScanner::readEntity()
{
    ++input;

    for (auto* predefined : { "amp;", "quot;", "apos;", "lt;", "gt;" })
    {
        const auto length = (int) std::strlen (predefined);

        if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (predefined), length) == 0)
        {
            input += length;
            return {};
        }
    }

    if (*input == '#')
    {
        readCharacterReference();
        return {};
    }

    const auto closingSemiColon = input.indexOf ((juce::juce_wchar) ';');

    if (closingSemiColon < 0)
    {
        outOfData = true;
        return {};
    }

    // With a document type, the parser looks the name up there, and an
    // entity found may refer to itself.
    if (hasDocumentType)
    {
        refused = true;
        return {};
    }

    const juce::String name (input, (size_t) closingSemiColon);
    input += closingSemiColon + 1;
    return name;
}

/* A numeric character reference: the digits are read up to ';', but no
   more than the parser reads (8 hexadecimal, 12 decimal).
*/
void XmlDepthScanner::readCharacterReference()
{
    ++input;

    if (*input == 'x' || *input == 'X')
    {
        ++input;
        int numChars = 0;

        while (input[0] != ';')
        {
            if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                break;

            ++input;
        }

        // The parser steps over whatever ended the digits, even the end
        // of its input, and reads on beyond it.
        if (*input == 0)
        {
            refused = true;
            return;
        }

        ++input;
    }
    else if (input[0] >= '0' && input[0] <= '9')
    {
        int numChars = 0;

        for (;;)
        {
            const auto c = input[0];

            if (c == 0)
                return;

            if (c == ';' || ++numChars > 12)
                break;

            ++input;
        }

        ++input;
    }
}

//==============================================================================
void XmlDepthScanner::skipNextWhiteSpace()
{
    for (;;)
    {
        input.incrementToEndOfWhitespace();

        if (input.isEmpty())
        {
            outOfData = true;
            break;
        }

        if (*input == '<')
        {
            if (input[1] == '!' && input[2] == '-' && input[3] == '-')
            {
                input += 4;
                const auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                if (closeComment < 0)
                {
                    outOfData = true;
                    break;
                }

                input += closeComment + 3;
                continue;
            }

            if (input[1] == '?')
            {
                input += 2;
                const auto closeBracket = input.indexOf (juce::CharPointer_ASCII ("?>"));

                if (closeBracket < 0)
                {
                    outOfData = true;
                    break;
                }

                input += closeBracket + 2;
                continue;
            }
        }

        break;
    }
}

bool XmlDepthScanner::parseHeader()
{
    skipNextWhiteSpace();

    if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
    {
        const auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));

        if (headerEnd.isEmpty())
            return false;

        input = headerEnd + 2;
        skipNextWhiteSpace();
    }

    return true;
}

bool XmlDepthScanner::parseDocumentType()
{
    if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
    {
        input += 9;
        const auto start = input;

        for (int n = 1; n > 0;)
        {
            const auto c = readNextChar();

            if (outOfData)
                return false;

            if (c == '<')
                ++n;
            else if (c == '>')
                --n;
        }

        hasDocumentType = juce::String (start, input - 1).trim().isNotEmpty();
    }

    return true;
}
