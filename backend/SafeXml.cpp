#include "SafeXml.h"
#include "XmlReplyParser.h"
#include "XmlTreeBudget.h"

#include <limits>
#include <vector>

namespace
{
    bool isUtf16 (const char* bytes, size_t size) noexcept
    {
        return size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                              || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes));
    }

    /** UTF-16 after its byte-order mark, as text. A pair of surrogates makes
        one character (the framework's own decoding takes each apart); a
        surrogate without its pair is kept as it is, and the XML reader
        refuses it. An odd last byte is left out, as the framework does.
    */
    juce::String decodeUtf16 (const char* bytes, size_t size)
    {
        const auto bigEndian = juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes);
        std::vector<juce::CharPointer_UTF16::CharType> units;
        units.reserve (size / 2);

        for (size_t i = 2; i + 1 < size; i += 2)
            units.push_back ((juce::CharPointer_UTF16::CharType) (bigEndian ? juce::ByteOrder::bigEndianShort (bytes + i)
                                                                            : juce::ByteOrder::littleEndianShort (bytes + i)));

        units.push_back (0);
        return juce::String (juce::CharPointer_UTF16 (units.data()));
    }
}

std::unique_ptr<juce::XmlElement> SafeXml::parse (const void* data, size_t size)
{
    XmlTreeBudget budget (maxTreeBytes);
    return parse (data, size, budget);
}

std::unique_ptr<juce::XmlElement> SafeXml::parse (const void* data, size_t size, XmlTreeBudget& budget)
{
    const auto* bytes = static_cast<const char*> (data);

    // UTF-16 is turned into UTF-8 whole, and given to the reader as one
    // buffer, as it must be.
    if (isUtf16 (bytes, size))
    {
        const auto text = decodeUtf16 (bytes, size);
        return XmlReplyParser::parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), budget);
    }

    // UTF-8, with its mark or without, goes to expat as it is: expat checks
    // that it is whole, valid text.
    return XmlReplyParser::parse (bytes, size, budget);
}
