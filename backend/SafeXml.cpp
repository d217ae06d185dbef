#include "SafeXml.h"
#include "XmlDepthScanner.h"

#include <cstring>
#include <limits>

std::unique_ptr<juce::XmlElement> SafeXml::parse (const juce::String& text)
{
    if (! XmlDepthScanner::isSafeToParse (text, maxDepth))
        return {};

    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> SafeXml::parse (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    if (size < 2 || size > (size_t) std::numeric_limits<int>::max())
        return {};

    // Decoded as the framework loads a file: UTF-16 by its byte-order mark,
    // into whole characters.
    if (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
        return parse (juce::String::createStringFromData (bytes, (int) size));

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        size -= 3;
    }

    // Otherwise UTF-8. A juce::String made of bytes that end partway through
    // a character is walked past its end by the framework: only whole text
    // is made one.
    if (size == 0 || std::memchr (bytes, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return {};

    return parse (juce::String::fromUTF8 (bytes, (int) size));
}
