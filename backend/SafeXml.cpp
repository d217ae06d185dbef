#include "SafeXml.h"
#include "XmlReplyParser.h"
#include "XmlTreeBudget.h"

#include <optional>
#include <string>

namespace
{
    bool isUtf16 (const char* bytes, size_t size) noexcept
    {
        return size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                              || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes));
    }

    /** UTF-16 after its byte-order mark, as UTF-8; nothing when the bytes
        are no UTF-16 text. A character beyond the first 65 536 is a high
        surrogate followed by a low one; any other surrogate, and an odd last
        byte, make no text. (The framework's own decoding pairs a surrogate
        with whatever unit follows it, and leaves an odd byte out.) A unit of
        zero stays in the text, for the reader to refuse as it refuses one in
        UTF-8.
    */
    std::optional<std::string> decodeUtf16 (const char* bytes, size_t size)
    {
        if (size % 2 != 0)
            return {};

        const auto bigEndian = juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes);
        const auto unitAt = [bytes, bigEndian] (size_t i) -> juce::uint32
        {
            return bigEndian ? juce::ByteOrder::bigEndianShort (bytes + i) : juce::ByteOrder::littleEndianShort (bytes + i);
        };

        const auto isHigh = [] (juce::uint32 unit) { return unit >= 0xd800 && unit <= 0xdbff; };
        const auto isLow  = [] (juce::uint32 unit) { return unit >= 0xdc00 && unit <= 0xdfff; };

        // No unit takes more than three bytes of UTF-8, nor a pair more than four.
        std::string text (size / 2 * 3, '\0');
        juce::CharPointer_UTF8 out (text.data());

        for (size_t i = 2; i < size; i += 2)
        {
            auto character = unitAt (i);

            if (isLow (character))
                return {};

            if (isHigh (character))
            {
                if (i + 2 >= size || ! isLow (unitAt (i + 2)))
                    return {};

                i += 2;
                character = 0x10000 + ((character - 0xd800) << 10) + (unitAt (i) - 0xdc00);
            }

            out.write ((juce::juce_wchar) character);
        }

        text.resize ((size_t) (out.getAddress() - text.data()));
        return text;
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
        return text.has_value() ? XmlReplyParser::parse (text->data(), text->size(), budget) : nullptr;
    }

    // UTF-8, with its mark or without, goes to expat as it is: expat checks
    // that it is whole, valid text.
    return XmlReplyParser::parse (bytes, size, budget);
}
