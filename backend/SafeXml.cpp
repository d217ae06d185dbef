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
    // A juce::String made of bytes that end partway through a character is
    // walked past its end by the framework: only whole text is made one.
    const auto* text = static_cast<const char*> (data);

    if (size == 0 || size > (size_t) std::numeric_limits<int>::max()
         || std::memchr (text, 0, size) != nullptr
         || ! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return {};

    return parse (juce::String::fromUTF8 (text, (int) size));
}
